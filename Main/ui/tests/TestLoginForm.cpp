// brindle-login's window driven with keys and clicks: the first start creates an installation, a wrong
// password is refused with the one message and typed again, the right one closes the window with
// Brindle started; a damaged system database is reported and kept.
#include "UInstallation.h"
#include "UModalDriver.h"
#include "UTestSupport.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"
#include "UdsQtFrontEnd.h"
#include "dsEdit.h"
#include "login/ULoginForm.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// The taxpayer identifier is typed on the first start. The tests then expect it back in the
// taxpayer list and as the second field of the recorded start command.
constexpr const char* kTaxpayer = "370101000000001";

// Each test gets its own temporary folder, so the installation under base and the program under
// bin never outlive the test.
class LoginForm : public ::testing::Test {
protected:
    // The run folder must exist before XDG_RUNTIME_DIR points at it. The program is a do-nothing
    // shell script, made executable and named through BRINDLE_PROGRAM.
    void SetUp() override {
        ::mkdir((temp / "run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (temp / "run").c_str(), 1);
        // The bin folder is created first; the script cannot be written into a folder that does
        // not exist.
        TdsIOUtils::ForceFolders(temp / "bin");
        WriteFileBytes(program, "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        ::setenv("BRINDLE_PROGRAM", program.c_str(), 1);
        TdsQtFrontEnd::Install();
        // Installed after the front end: nothing is really started.
        application = std::make_unique<TRecordingApplication>();
    }
    // Teardown runs in the reverse order of SetUp: the recording application goes before the front
    // end it was installed over.
    void TearDown() override {
        application.reset();
        TdsQtFrontEnd::Uninstall();
        ::unsetenv("BRINDLE_PROGRAM");
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    // The window is activated so that focus checks and key clicks reach its widgets. A failure
    // here is reported but does not stop the step.
    static void Activate(TModalWindow& w) {
        w.Widget()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.Widget()));
    }
    // A zero-delay single shot runs the action once the current driver step has returned. A click
    // that opens a modal box would otherwise block inside that step, and the driver would not see
    // the box as the next window.
    static void Later(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }
    // Each box is checked for the caption, text and icon, then closed with its first button.
    static TModalDriver::TAction Box(const QString& text, const QString& icon) {
        return [text, icon](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "提示");
            EXPECT_EQ(w.Text(), text);
            EXPECT_EQ(w.Icon(), icon);
            w.Press(w.Buttons().value(0));
        };
    }
    // The edit is cleared first, so prefilled text does not stay. For example, edtUserCode holds
    // "admin" after creation; typing "zhang" leaves exactly "zhang".
    static void Type(TModalWindow& w, const char* edit, const QString& text) {
        auto* e = w.Find<TdsEdit>(edit);
        e->setFocus();
        e->clear();
        // Keys for what a keyboard types; Chinese arrives committed by the input method.
        bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
        if (ascii)
            QTest::keyClicks(e, text);
        else
            e->insert(text);
    }

    // Members are initialised in declaration order, so temp exists before base and program are
    // built from it. base ends in "/", which lets later code append "dat/Master.mdb" directly.
    TTempFolder temp;
    std::string base = temp / "base/";
    std::string program = temp / "bin/Brindle";
    std::unique_ptr<TRecordingApplication> application;
};

// The driver's steps are consumed in order, one for each modal window that appears while ShowModal
// runs.
TEST_F(LoginForm, FirstStartCreatesThenSignsIn) {
    TModalDriver driver;
    driver
        .Then([&](TModalWindow& w) {
            Activate(w);
            EXPECT_EQ(w.Caption(), "远程抄报税系统");
            auto* form = qobject_cast<TLoginForm*>(w.Widget());
            // An ASSERT inside the lambda only returns from that step; later steps still run.
            ASSERT_TRUE(form && form->Creating());
            EXPECT_FALSE(w.Find<QPushButton>("btnBack")->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), w.Find<TdsEdit>("edtTaxpayerID"));
            QTest::keyClicks(w.Find<TdsEdit>("edtTaxpayerID"), kTaxpayer);
            Type(w, "edtEnterpriseName", "测试企业");
            Type(w, "edtTaxDeptCode", "13701000000");
            Later([b = w.Find<QPushButton>("btnCreate")] { QTest::mouseClick(b, Qt::LeftButton); });
        })
        .Then(Box(
            QString(
                "纳税人“%1”已建立。\n\n请以系统管理员 admin 登录（初始密码为空），并在“用户管理”中设置密码。")
                .arg(kTaxpayer),
            "information"))
        .Then([&](TModalWindow& w) {
            Activate(w);
            auto* form = qobject_cast<TLoginForm*>(w.Widget());
            ASSERT_FALSE(form->Creating());
            EXPECT_EQ(w.Find<QComboBox>("cbxTaxpayer")->currentText(), kTaxpayer);
            EXPECT_EQ(w.Find<TdsEdit>("edtUserCode")->text(), "admin");
            auto* password = w.Find<TdsEdit>("edtPassword");
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            EXPECT_EQ(QApplication::focusWidget(), password);
            // A user with a password, added the way user management adds one.
            TdsAdoDBKit db;
            std::string error;
            ASSERT_TRUE(db.Connect(base + "dat/Master.mdb", TInstallation::kDatabasePassword, false, error));
            // The insert must report exactly one affected row before signing in as that user.
            ASSERT_EQ(
                db.ExecSQL("INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('zhang', '张三', "
                           "'pw1', False)"),
                1);
            Type(w, "edtUserCode", "zhang");
            Type(w, "edtPassword", "bad");
            // Return in the password edit submits the sign-in, just as the button does.
            Later([password] { QTest::keyClick(password, Qt::Key_Return); });
        })
        .Then(Box("用户代码或密码错误！", "critical"))
        .Then([&](TModalWindow& w) {
            Activate(w);
            // A refused password starts nothing. It empties the password and keeps the user code,
            // so only the password is typed again.
            EXPECT_TRUE(application->Started.empty());
            EXPECT_EQ(w.Find<TdsEdit>("edtPassword")->text(), "");
            EXPECT_EQ(w.Find<TdsEdit>("edtUserCode")->text(), "zhang");
            Type(w, "edtPassword", "pw1");
            Later([b = w.Find<QPushButton>("btnLogin")] { QTest::mouseClick(b, Qt::LeftButton); });
        });
    TLoginForm form(base);
    // mrOk comes only from the successful sign-in that closes the window.
    EXPECT_EQ(form.ShowModal(), mrOk);
    // A count of zero means every queued step met its window.
    EXPECT_EQ(driver.Pending(), 0);
    ASSERT_EQ(application->Started.size(), 1u);
    // The command is five fields joined by "|": program, taxpayer, user, base + "brindle-login.sh"
    // and base, e.g. ".../bin/Brindle|370101000000001|zhang|...".
    EXPECT_EQ(application->Started[0],
              program + "|" + kTaxpayer + "|zhang|" + base + "brindle-login.sh|" + base);
}

// The window opens on the sign-in page of an installation; a damaged system database is reported, kept,
// and the window stays for another try; "新建(&N)" and "返回(&B)" switch the pages.
TEST_F(LoginForm, DamagedSystemDatabaseIsReportedAndThePagesSwitch) {
    TInstallOptions options;
    options.BaseFolder = base;
    options.TaxpayerID = kTaxpayer;
    TInstallReport report;
    std::string error;
    ASSERT_TRUE(TInstallation::Install(options, report, error)) << error;
    const std::string master = base + "dat/Master.mdb";
    // The real installation's Master.mdb is overwritten with the seven bytes "damaged", which is
    // then checked to survive untouched.
    WriteFileBytes(master, "damaged");

    TModalDriver driver;
    driver
        .Then([&](TModalWindow& w) {
            Activate(w);
            EXPECT_FALSE(qobject_cast<TLoginForm*>(w.Widget())->Creating());
            Type(w, "edtUserCode", "admin");
            Later([b = w.Find<QPushButton>("btnLogin")] { QTest::mouseClick(b, Qt::LeftButton); });
        })
        .Then([&](TModalWindow& w) {
            // The error box is checked by its icon and the start of its text only, since the text
            // may carry more after the path.
            EXPECT_EQ(w.Icon(), "critical");
            EXPECT_TRUE(
                w.Text().startsWith(QString::fromStdString("系统数据库“" + master + "”已损坏或无法读取")))
                << w.Text().toStdString();
            w.Press(w.Buttons().value(0));
        })
        .Then([&](TModalWindow& w) {
            Activate(w);
            auto* form = qobject_cast<TLoginForm*>(w.Widget());
            QTest::mouseClick(w.Find<QPushButton>("btnNew"), Qt::LeftButton);
            EXPECT_TRUE(form->Creating());
            EXPECT_TRUE(w.Find<QPushButton>("btnBack")->isVisible());
            QTest::mouseClick(w.Find<QPushButton>("btnBack"), Qt::LeftButton);
            EXPECT_FALSE(form->Creating());
            // Esc closes the window, which is why ShowModal returns mrCancel and nothing is
            // started.
            QTest::keyClick(w.Widget(), Qt::Key_Escape);
        });
    TLoginForm form(base);
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(driver.Pending(), 0);
    // Reporting the damaged file must not repair, replace or delete it.
    EXPECT_EQ(ReadFileBytes(master), "damaged");
    EXPECT_TRUE(application->Started.empty());
}

} // namespace
