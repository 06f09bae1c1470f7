// The main window's management actions (actTH, actSL, actSA, actSB, actSR) open the management windows
// and run the backup and the restore; a restore that succeeded ends in the re-login.
#include "UCertTestSupport.h"
#include "UGlobal.h"
#include "UMainTestSupport.h"
#include "UModalDriver.h"
#include "UStartup.h"
#include "UTestSupport.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"
#include "UdsQtFrontEnd.h"
#include "history/UManageActions.h"
#include "mainwindow/UMainForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const kTaxpayer = "370101000000001";

// Reads the System/EnterpriseName row of S_Config from the given database file, so a backup file
// can be compared with the live database. A failed connect returns the error text, so comparing
// two such files does not pass on two empty names; a missing or duplicated row gives the empty
// string.
std::string EnterpriseName(const std::string& file) {
    TdsAdoDBKit kit;
    std::string error;
    if (!kit.Connect(file, "pavrid", false, error))
        return error;
    TVirtualTable table;
    kit.OpenQuery(table,
                  "SELECT FValue FROM S_Config WHERE FCategory = 'System' AND FKey = 'EnterpriseName'");
    return table.RecordCount() == 1 ? table.Value(0, 0).AsString() : "";
}

// Changes that same row inside a backup file, so a later restore can be recognised by the value it
// brings back; exactly one row must be updated or the test fails.
void SetEnterpriseName(const std::string& file, const std::string& value) {
    TdsAdoDBKit kit;
    std::string error;
    ASSERT_TRUE(kit.Connect(file, "pavrid", false, error)) << error;
    ASSERT_EQ(kit.ExecSQL("UPDATE S_Config SET FValue = '" + value +
                              "' WHERE FCategory = 'System' AND FKey = 'EnterpriseName'",
                          error),
              1)
        << error;
}

// The assertion on the edit makes a step fail at once when the window in front is not the file
// dialog.
void TypeFileName(TModalWindow& w, const std::string& file) {
    auto* edit = w.Find<QLineEdit>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(file));
    w.Key(Qt::Key_Return);
}

// Each test gets a fresh installation, a start-up as the program runs it, and a shown main window
// that carries the management actions.
class ManageActions : public ::testing::Test {
protected:
    void SetUp() override {
        // Both folders keep a trailing slash, because the paths below are built by plain string
        // concatenation (base + "dat/").
        base = temp / "base/";
        backups = temp / "backups/";
        std::string error;
        ASSERT_TRUE(InstallTestBase(base, kTaxpayer, error)) << error;
        ASSERT_TRUE(TdsIOUtils::ForceFolders(backups));
        database = base + "dat/" + kTaxpayer + "/Brindle.mdb";
        {
            TdsAdoDBKit kit;
            ASSERT_TRUE(kit.Connect(database, "pavrid", false, error)) << error;
            // Before the start-up, IsFirstLogin is set to '0' and Path_Backup is pointed at the
            // test's backups folder. ASSERT_GE with 0 accepts a statement that matched no row.
            for (const std::string& sql :
                 {std::string(
                      "UPDATE S_Config SET FValue = '0' WHERE FCategory = 'Login' AND FKey = 'IsFirstLogin'"),
                  "UPDATE S_Config SET FValue = '" + backups +
                      "' WHERE FCategory = 'System' AND FKey = 'Path_Backup'"})
                ASSERT_GE(kit.ExecSQL(sql, error), 0) << error;
        }
        // The runtime and config locations move into the temporary folder, so anything the program
        // puts there stays with this test.
        TdsIOUtils::ForceFolders(temp / "run");
        setenv("XDG_RUNTIME_DIR", (temp / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        // The lock is released here as well as in TearDown, so each start-up begins with no
        // instance lock held by this process.
        ProcessInstanceLock().Release();
        TdsQtFrontEnd::Install();
        // Installed over the Qt application port: the re-login is recorded, nothing is started.
        application = std::make_unique<TRecordingApplication>();

        TGlobalFrontEnd frontEnd;
        frontEnd.BusyForm = TdsQtFrontEnd::CreateBusyForm();
        // The window's modal forms point at the fixture member, which is declared before window
        // and so is destroyed after it.
        frontEnd.ModalForms = &forms;
        ASSERT_TRUE(BrindleStartup({kTaxpayer, "admin", base + "Brindle.sh"}, std::move(frontEnd)));
        window = std::make_unique<TMainForm>();
        RegisterManageActions(*window);
        ASSERT_TRUE(window->FormCreate());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }
    // Teardown runs in reverse of SetUp: the session closes while the window still exists,
    // FreeGlobal runs after the window is gone, and the front end is uninstalled last.
    void TearDown() override {
        if (window) {
            window->Session().Close();
            window->hide();
        }
        window.reset();
        FreeGlobal();
        ProcessInstanceLock().Release();
        application.reset();
        TdsQtFrontEnd::Uninstall();
    }

    // Triggers the action and waits until it has run to its end (its windows are driven meanwhile).
    void Run(const char* action) {
        // Counts RunningChanged(false) signals. The wait ends when the action has finished, not
        // when trigger returns, because the action's modal windows are driven in between.
        int ended = 0;
        QMetaObject::Connection c =
            QObject::connect(window.get(), &TMainForm::RunningChanged, [&](bool running) {
                if (!running)
                    ++ended;
            });
        window->Action(action)->trigger();
        // The wait gives up after 30 seconds; the assertion then names the action that did not
        // end.
        const bool done = QTest::qWaitFor([&] { return ended > 0; }, 30000);
        // Disconnected before returning, since the lambda holds a reference to the local counter.
        QObject::disconnect(c);
        ASSERT_TRUE(done) << action;
    }

    // Declared first so it is destroyed last, after the window and the application that use files
    // inside it.
    TTempFolder temp;
    std::string base, backups, database;
    TScriptedModalForms forms;
    std::unique_ptr<TRecordingApplication> application;
    std::unique_ptr<TMainForm> window;
};

} // namespace

TEST_F(ManageActions, TheActionsOpenTheManagementWindows) {
    TTempCertStore store;
    // The child area comes from the start-up. It is asserted to be non-empty so the geometry check
    // below can fail meaningfully.
    const TRect area = Global->ChildArea;
    ASSERT_GT(area.Right, area.Left);
    struct {
        const char* action;
        const char* caption;
        const char* close;
    } cases[] = {
        {"actTH", "抄报历史", "tbtnClose"},
        {"actSL", "日志管理", "tbtnClose"},
        {"actSA", "数字证书管理器", "btnClose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), c.caption);
            if (std::string(c.action) != "actSA") { // the list windows fill the child area
                EXPECT_EQ(w.Widget()->geometry(),
                          QRect(area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top));
            }
            auto* button = w.Widget()->findChild<QAbstractButton*>(c.close);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        Run(c.action);
        // A pending step left over means the expected window never came up.
        EXPECT_EQ(driver.Pending(), 0);
    }
}

TEST_F(ManageActions, BackupThenRestoreEndsInTheReLogin) {
    const std::string file = backups + "mine.bak";
    TModalDriver driver;
    driver.Then([&](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "数据备份");
        TypeFileName(w, file);
    });
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Text(), "数据备份成功！");
        w.Press("确定");
    });
    Run("actSB");
    EXPECT_EQ(driver.Pending(), 0);
    // Right after the backup, the backup file carries the same enterprise name as the database.
    EXPECT_EQ(EnterpriseName(file), EnterpriseName(database));
    // Only the backup is changed, so after the restore the live database must show this value.
    SetEnterpriseName(file, "恢复前的备份");

    // The restore first asks a question whose default is No; pressing Yes leads on to the file
    // dialog.
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Icon(), "question");
        EXPECT_EQ(w.DefaultButton(), "否(N)");
        EXPECT_TRUE(w.Text().startsWith("您正准备恢复备份数据。")) << w.Text().toStdString();
        w.Press("是(Y)");
    });
    driver.Then([&](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "数据恢复");
        TypeFileName(w, file);
    });
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Text(), "数据恢复成功，单击“确定”系统将重新登录！");
        w.Press("确定");
    });
    Run("actSR");
    EXPECT_EQ(driver.Pending(), 0);
    EXPECT_EQ(EnterpriseName(database), "恢复前的备份");
    // The recording application gets one open of the start script, the exact string being script
    // path, "||", base folder and "|normal", and one termination. This is the re-login, and the
    // session is left terminating.
    EXPECT_EQ(application->Opened, std::vector<std::string>{base + "Brindle.sh||" + base + "|normal"});
    EXPECT_EQ(application->Terminations, 1);
    EXPECT_TRUE(window->Session().Terminating());
}
