// The HTTP client's and the certificate store's prompts in the Qt front end, each answered both ways, and
// the one-call installation of every backend.
#include "UModalDriver.h"
#include "UdsApplication.h"
#include "UdsCAPICOM.h"
#include "UdsClock.h"
#include "UdsDialogs.h"
#include "UdsHTTP.h"
#include "UdsQtApplication.h"
#include "UdsQtCertPrompts.h"
#include "UdsQtClock.h"
#include "UdsQtDialogs.h"
#include "UdsQtFrontEnd.h"
#include "UdsQtHTTPPrompts.h"
#include "UdsQtWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <typeinfo>

namespace {

// Installs the Qt front end around each test, so the prompt backends reached below are the Qt
// ones.
class QtPromptsTest : public ::testing::Test {
protected:
    void SetUp() override { TdsQtFrontEnd::Install(); }
    void TearDown() override { TdsQtFrontEnd::Uninstall(); }
};

// Waits until the dialog really is active, because the offscreen platform gives no focus and the
// focus checks depend on it.
void Activate(TModalWindow& w) {
    w.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.Widget()));
}

// Builds a certificate valid from 1 March 08:30 of fromYear to 28 February 23:59 of toYear; the
// chooser shows only the dates, so 2023 and 2025 appear as "2023-03-01" and "2025-02-28".
TdsCertificate Certificate(const std::string& subject, const std::string& issuer, int fromYear, int toYear,
                           const std::string& thumbprint) {
    TdsCertificate c;
    c.SubjectName = subject;
    c.IssuerName = issuer;
    c.ValidFromDate = TDateTime::Encode(fromYear, 3, 1, 8, 30);
    c.ValidToDate = TDateTime::Encode(toYear, 2, 28, 23, 59);
    c.Thumbprint = thumbprint;
    return c;
}

} // namespace

// A plain TEST rather than the fixture, because it installs and uninstalls itself and checks the
// backends in both states.
TEST(QtFrontEnd, InstallPutsEveryBackendOnQtAndUninstallTakesThemOff) {
    TdsQtFrontEnd::Install();
    // dynamic_cast accepts each Qt backend class or any subclass of it.
    EXPECT_NE(dynamic_cast<TdsQtDialogs*>(&TdsDialogs::Backend()), nullptr);
    EXPECT_NE(dynamic_cast<TdsQtApplication*>(&TdsApplication::Backend()), nullptr);
    EXPECT_NE(dynamic_cast<TdsQtClock*>(&TdsClock::Backend()), nullptr);
    EXPECT_NE(dynamic_cast<TdsQtHTTPPrompts*>(&TdsHTTPPrompts::Backend()), nullptr);
    EXPECT_NE(dynamic_cast<TdsQtCertPrompts*>(&TdsCertPrompts::Backend()), nullptr);
    TdsQtFrontEnd::Uninstall();
    EXPECT_NE(dynamic_cast<TdsConsoleDialogs*>(&TdsDialogs::Backend()), nullptr);
    // typeid equality demands exactly the base application backend and the system clock after
    // uninstalling, not a subclass of them.
    EXPECT_TRUE(typeid(TdsApplication::Backend()) == typeid(TdsApplicationBackend));
    EXPECT_TRUE(typeid(TdsClock::Backend()) == typeid(TdsSystemClock));
    // For the HTTP and certificate prompts, only the absence of the Qt classes is checked.
    EXPECT_EQ(dynamic_cast<TdsQtHTTPPrompts*>(&TdsHTTPPrompts::Backend()), nullptr);
    EXPECT_EQ(dynamic_cast<TdsQtCertPrompts*>(&TdsCertPrompts::Backend()), nullptr);
    // The console prompts decline without asking anyone.
    std::string user = "u", password;
    EXPECT_FALSE(TdsHTTPPrompts::Backend().AskProxyCredentials(nullptr, "proxy:3128", user, password));
    // -1 is the same answer the Qt chooser gives when cancelled.
    EXPECT_EQ(TdsCertPrompts::Backend().ChooseCertificate({Certificate("a", "b", 2024, 2025, "AA")}), -1);
}

// The doubtful server certificate: host and problem in Chinese, No the default, owned by the request's
// window even while a busy phase has it disabled.
TEST_F(QtPromptsTest, ServerCertificateDoubt) {
    // The main window is disabled before the prompt, as in a busy phase; the request's window
    // wraps it, and the box must still have it as parent and take its answer.
    QMainWindow main;
    main.show();
    main.setEnabled(false);
    TdsQtWindow owner(&main);
    struct {
        const char* problem;
        const char* explained;
        std::function<void(TModalWindow&)> answer;
        // Only pressing Yes gives true; Return picks the default No, and Escape also answers
        // false.
        bool expected;
    } cases[] = {
        {"SSL certificate problem: certificate has expired", "证书已过期。",
         [](TModalWindow& w) { w.Press("是(Y)"); }, true},
        {"SSL certificate problem: self-signed certificate", "自签名",
         [](TModalWindow& w) { w.Key(Qt::Key_Return); }, false},
        {"SSL: no alternative certificate subject name matches target host name '127.0.0.1'",
         "证书上的名称与服务器的地址不符。", [](TModalWindow& w) { w.Key(Qt::Key_Escape); }, false},
        {"SSL certificate problem: something new", "证书未通过检查。",
         [](TModalWindow& w) { w.Press("否(N)"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "安全警报");
            EXPECT_EQ(w.Icon(), "warning");
            EXPECT_EQ(w.Buttons(), (QStringList{"是(Y)", "否(N)"}));
            EXPECT_EQ(w.DefaultButton(), "否(N)");
            // The host must appear in Chinese quotation marks, next to the Chinese explanation and
            // the raw problem text.
            EXPECT_TRUE(w.Text().contains("“tax.example.cn”")) << w.Text().toStdString();
            EXPECT_TRUE(w.Text().contains(c.explained)) << w.Text().toStdString();
            EXPECT_TRUE(w.Text().contains(c.problem));
            EXPECT_EQ(w.Widget()->parentWidget(), &main);
            EXPECT_TRUE(w.Widget()->isEnabled());
            c.answer(w);
        });
        // The problem text decides the explanation: an expired or self-signed certificate and a
        // name mismatch each get their own text, and an unknown problem gets a general one.
        EXPECT_EQ(TdsHTTPPrompts::Backend().AcceptServerCertificate(&owner, "tax.example.cn", c.problem),
                  c.expected);
        EXPECT_EQ(driver.Handled(), 1);
    }
}

// The proxy login: the proxy named without the credentials written into its address, the last user name
// filled in and the focus on the password, which is masked; Cancel leaves both as they were.
TEST_F(QtPromptsTest, ProxyLogin) {
    struct {
        const char* name;
        const char* proxy;
        std::string user;
        const char* shownProxy;
        QString newUser; // typed over the user name, unless null
        bool ok;
        bool expected;
        // The user name and password after the call; a cancel leaves "alice" and "old".
        std::string resultUser, resultPassword;
    } cases[] = {
        {"last name kept", "http://bob:pw@proxy.example.com:3128/", "alice", "proxy.example.com:3128",
         QString(), true, true, "alice", "s3cret pw"},
        {"name changed", "proxy.example.com:8080", "alice", "proxy.example.com:8080", "carol", true, true,
         "carol", "s3cret pw"},
        {"cancelled", "http://proxy.example.com:3128", "alice", "proxy.example.com:3128", QString(), false,
         false, "alice", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            Activate(w);
            EXPECT_EQ(w.Caption(), "代理服务器身份验证");
            EXPECT_EQ(w.Buttons(), (QStringList{"确定", "取消"}));
            auto* proxy = w.Find<QLabel>("lblProxy");
            ASSERT_NE(proxy, nullptr);
            EXPECT_EQ(proxy->text(),
                      QString("代理服务器 %1 要求验证身份。\n请输入用户名和密码。").arg(c.shownProxy));
            auto* user = w.Find<QLineEdit>("edtUser");
            auto* password = w.Find<QLineEdit>("edtPassword");
            ASSERT_TRUE(user && password);
            EXPECT_EQ(user->text().toStdString(), c.user);
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            // The focus is on the password, so the first typing fills the password whether or not
            // the user name is changed afterwards.
            EXPECT_EQ(QApplication::focusWidget(), password);
            w.Type("s3cret pw");
            if (!c.newUser.isNull()) {
                // The double-click moves the focus to the user edit, and selectAll makes the typed
                // name replace "alice".
                QTest::mouseDClick(user, Qt::LeftButton);
                user->selectAll();
                w.Type(c.newUser);
            }
            if (c.ok)
                w.Key(Qt::Key_Return);
            else
                w.Press("取消");
        });
        // The password starts as "old", so the cancel case can show that it was not touched.
        std::string user = c.user, password = "old";
        EXPECT_EQ(TdsHTTPPrompts::Backend().AskProxyCredentials(nullptr, c.proxy, user, password),
                  c.expected);
        EXPECT_EQ(user, c.resultUser);
        EXPECT_EQ(password, c.resultPassword);
        EXPECT_EQ(driver.Handled(), 1);
    }
}

// The certificate chooser lists subject, issuer and validity with the first row selected; it answers the
// chosen row, or -1 when cancelled; "确定" with no row selected warns and stays open.
TEST_F(QtPromptsTest, CertificateChooser) {
    const std::vector<TdsCertificate> certificates = {
        Certificate("张三", "测试 CA", 2024, 2026, "AA01"),
        Certificate("某某科技有限公司", "税务 CA", 2023, 2025, "BB02"),
        Certificate("李四", "测试 CA", 2025, 2027, "CC03"),
    };
    struct {
        const char* name;
        // The act function receives the driver, so a case can queue handlers for the windows that
        // come up later.
        std::function<void(TModalDriver&, TModalWindow&)> act;
        int expected;
    } cases[] = {
        {"first row taken", [](TModalDriver&, TModalWindow& w) { w.Press("确定"); }, 0},
        {"third row by keys",
         [](TModalDriver&, TModalWindow& w) {
             // The first row starts selected with the focus on the list, so two Downs reach row 2,
             // which Return then answers.
             w.Key(Qt::Key_Down);
             w.Key(Qt::Key_Down);
             w.Key(Qt::Key_Return);
         },
         2},
        {"cancelled",
         [](TModalDriver&, TModalWindow& w) {
             // Moving the selection before cancelling still gives -1.
             w.Key(Qt::Key_Down);
             w.Press("取消");
         },
         -1},
        {"nothing selected",
         [](TModalDriver& driver, TModalWindow& w) {
             // The chooser is kept as a pointer so the later handlers can compare against it and
             // need no reference to w.
             QWidget* chooser = w.Widget();
             driver
                 .Then([chooser](TModalWindow& warning) {
                     EXPECT_EQ(warning.Caption(), "提示");
                     EXPECT_EQ(warning.Icon(), "warning");
                     EXPECT_EQ(warning.Text(), "请选择要使用的数字证书！");
                     // In front of the chooser, which is the active modal window.
                     EXPECT_EQ(warning.Widget()->parentWidget(), chooser);
                     warning.Press("确定");
                 })
                 .Then([chooser](TModalWindow& again) {
                     // Back from the warning, the chooser is still open; the user cancels it.
                     EXPECT_EQ(again.Widget(), chooser);
                     again.Press("取消");
                 });
             // With the selection cleared, pressing "确定" has no row to answer and brings up the
             // warning instead.
             w.Find<QTreeWidget>("lstvCerts")->clearSelection();
             // Pressed once the driver is free to see the warning that comes up.
             QTimer::singleShot(0, chooser, [chooser] { TModalWindow(chooser).Press("确定"); });
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            Activate(w);
            EXPECT_EQ(w.Caption(), "选择数字证书");
            // The chooser must use the "新宋体" font family.
            EXPECT_EQ(w.Widget()->font().family(), "新宋体");
            EXPECT_EQ(w.Buttons(), (QStringList{"确定", "取消"}));
            auto* list = w.Find<QTreeWidget>("lstvCerts");
            ASSERT_NE(list, nullptr);
            QStringList headings;
            for (int i = 0; i < list->columnCount(); ++i)
                headings << list->headerItem()->text(i);
            EXPECT_EQ(headings, (QStringList{"颁发给", "颁发者", "起始日期", "截止日期"}));
            ASSERT_EQ(list->topLevelItemCount(), 3);
            QTreeWidgetItem* second = list->topLevelItem(1);
            EXPECT_EQ(second->text(0), "某某科技有限公司");
            EXPECT_EQ(second->text(1), "税务 CA");
            EXPECT_EQ(second->text(2), "2023-03-01");
            EXPECT_EQ(second->text(3), "2025-02-28");
            // Exactly the first row is selected and the list has the focus, which the "first row
            // taken" and keyboard cases rely on.
            EXPECT_EQ(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(0)});
            EXPECT_EQ(QApplication::focusWidget(), list);
            c.act(driver, w);
        });
        EXPECT_EQ(TdsCertPrompts::Backend().ChooseCertificate(certificates), c.expected);
    }
}

TEST_F(QtPromptsTest, PrivateKeyPassword) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "确定" : "取消");
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            Activate(w);
            EXPECT_EQ(w.Caption(), "私钥密码");
            EXPECT_EQ(w.Text(), "请输入证书私钥的密码:");
            EXPECT_EQ(w.Buttons(), (QStringList{"确定", "取消"}));
            auto* edit = w.Find<QLineEdit>("edtPassword");
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            EXPECT_EQ(QApplication::focusWidget(), edit);
            // Leading and trailing spaces show that the dialog hands back exactly what was typed.
            w.Type(" key pw ");
            w.Press(ok ? "确定" : "取消");
        });
        // The password starts as "before" so the cancel case can show that it is left unchanged.
        std::string password = "before";
        EXPECT_EQ(TdsCertPrompts::Backend().AskPrivateKeyPassword(password), ok);
        // The caller trims; the dialog gives what was typed.
        EXPECT_EQ(password, ok ? " key pw " : "before");
    }
}
