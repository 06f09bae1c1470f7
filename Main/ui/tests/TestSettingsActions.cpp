// The main window's actions of the settings, users and card register, on the real main window started as
// the program starts it, and the first start that opens the wizard once.
#include "UGlobal.h"
#include "UMainTestSupport.h"
#include "UModalDriver.h"
#include "UQtModalForms.h"
#include "UStartup.h"
#include "UTestSupport.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"
#include "UdsQtFrontEnd.h"
#include "mainwindow/UMainForm.h"
#include "settings/USettingsActions.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

const std::string kTaxpayer = "370101000000001";

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

class SettingsActions : public ::testing::Test {
protected:
    TTempFolder temp;
    TQtModalForms forms;
    std::unique_ptr<TMainForm> window;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(InstallTestBase(temp / "base/", kTaxpayer, error)) << error;
        TdsIOUtils::ForceFolders(temp / "run");
        setenv("XDG_RUNTIME_DIR", (temp / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        ProcessInstanceLock().Release();
        TdsQtFrontEnd::Install();
    }
    void TearDown() override {
        Close();
        ProcessInstanceLock().Release();
        TdsQtFrontEnd::Uninstall();
    }

    // Started as Brindle starts: the start-up, the window with this area's actions, shown; then the
    // first-start timer has run.
    void Open() {
        TGlobalFrontEnd frontEnd;
        frontEnd.BusyForm = TdsQtFrontEnd::CreateBusyForm();
        frontEnd.ModalForms = &forms;
        ASSERT_TRUE(BrindleStartup({kTaxpayer, "admin", temp / "base/Brindle.sh"}, std::move(frontEnd)));
        window = std::make_unique<TMainForm>();
        RegisterSettingsActions(*window);
        ASSERT_TRUE(window->FormCreate());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        Pump(600);
    }
    void Close() {
        if (window) {
            window->Session().Close();
            window->hide();
            window.reset();
        }
        FreeGlobal();
    }
};

// The wizard opens by itself on the first start of the taxpayer database only.
TEST_F(SettingsActions, WizardOnceOnAFreshTaxpayerDatabase) {
    {
        TModalDriver driver;
        driver.Then([](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "系统配置向导");
            w.Key(Qt::Key_Escape);
        });
        Open();
        EXPECT_EQ(driver.Handled(), 1);
    }
    Close();
    ProcessInstanceLock().Release();
    TModalDriver none; // any window that comes up fails the test
    Open();
    EXPECT_EQ(none.Handled(), 0);
}

// Each action opens its dialog.
TEST_F(SettingsActions, ActionsOpenTheirDialogs) {
    {
        TModalDriver first;
        first.ThenPress("完成(F)");
        Open();
    }
    const std::pair<const char*, const char*> actions[] = {
        {"actFS", "系统配置向导"},     {"actSS", "系统参数配置"}, {"actSN", "网络配置"},
        {"actSP", "网络抄报密码设置"}, {"actSU", "用户管理"},     {"actSC", "税控IC卡维护"},
    };
    for (const auto& [action, caption] : actions) {
        SCOPED_TRACE(action);
        QAction* a = window->Action(action);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled());
        std::string seen;
        TModalDriver driver;
        driver.Then([&seen](TModalWindow& w) {
            seen = w.Caption().toStdString();
            w.Key(Qt::Key_Escape);
        });
        QTimer::singleShot(0, a, &QAction::trigger);
        Pump(300);
        EXPECT_EQ(seen, caption);
        EXPECT_FALSE(window->Session().ActionRunning());
    }
}

// After the register was saved, pending messages go through before the declaration state is
// refreshed; a cancelled register refreshes nothing.
TEST_F(SettingsActions, CardRegisterRefreshesTheDeclarationStateAfterOk) {
    {
        TModalDriver first;
        first.ThenPress("完成(F)");
        Open();
    }
    TRecordingWindow port;
    TRecordingApplication application;
    application.OnProcessMessages = [&port] { port.Calls.push_back("messages"); };
    {
        TModalDriver driver;
        driver.ThenPress("取消");
        EXPECT_EQ(RunCardRegister(port), mrCancel);
    }
    EXPECT_TRUE(port.Calls.empty());
    {
        TModalDriver driver;
        driver.ThenPress("确定");
        EXPECT_EQ(RunCardRegister(port), mrOk);
    }
    ASSERT_FALSE(port.Calls.empty());
    EXPECT_EQ(port.Calls.back(), "refresh");
    EXPECT_EQ(port.Calls.front(), "messages");
}
