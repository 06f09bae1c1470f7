// The main window on the offscreen platform, started as the program starts it (the start-up on an
// installation, then the window created and shown): the rights on its actions and buttons, the caption
// and the debug warning, the first start, the long taxpayer identifier, and an action running with its
// boxes answered, Esc and the close question.
#include "UEmulatorTestSupport.h"
#include "UGlobal.h"
#include "UInstallation.h"
#include "UMainTestSupport.h"
#include "UModalDriver.h"
#include "UServerIdle.h"
#include "UStartup.h"
#include "UTestSupport.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsControls.h"
#include "UdsIOUtils.h"
#include "UdsQtFrontEnd.h"
#include "UdsXMLParser.h"
#include "mainwindow/UDeclareGuageFrame.h"
#include "mainwindow/UMainForm.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

const std::string kTaxpayer = "370101000000001";

bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets the event loop run for a while (timers included).
void Pump(int ms) {
    WaitFor([] { return false; }, ms);
}

void Exec(const std::string& file, const std::string& sql) {
    TdsAdoDBKit kit;
    std::string error;
    ASSERT_TRUE(kit.Connect(file, "pavrid", false, error)) << error;
    ASSERT_GE(kit.ExecSQL(sql), 0) << sql;
}

std::string Value(const std::string& file, const std::string& sql) {
    TdsAdoDBKit kit;
    std::string error;
    EXPECT_TRUE(kit.Connect(file, "pavrid", false, error)) << error;
    TVirtualTable table;
    EXPECT_GE(kit.OpenQuery(table, sql), 0) << sql;
    table.First();
    return table.Eof() ? "<none>" : table.Field(0).AsString();
}

std::string SetConfig(const std::string& category, const std::string& key, const std::string& value) {
    return "UPDATE S_Config SET FValue = '" + value + "' WHERE FCategory = '" + category + "' AND FKey = '" +
           key + "'";
}

} // namespace

class MainForm : public ::testing::Test {
protected:
    // One installation per suite; each test works on a copy.
    static void SetUpTestSuite() {
        suite_ = new TTempFolder();
        std::string error;
        if (!InstallTestBase(suite_->Path() + "base/", kTaxpayer, error)) {
            setUpError_ = error;
            return;
        }
        const std::string master = suite_->Path() + "base/dat/Master.mdb";
        for (const char* sql : {"INSERT INTO S_User VALUES ('zhang', '张三', '', False)",
                                "INSERT INTO S_User VALUES ('boss', '经理', '', True)",
                                "INSERT INTO S_User VALUES ('li', '李四', '', False)",
                                "INSERT INTO S_User VALUES ('wang', '王五', '', False)",
                                "INSERT INTO S_Authority VALUES ('li', 'KDR', 'SU')",
                                "INSERT INTO S_Authority VALUES ('wang', 'KDR', 'S')",
                                // Rights of another kind are never read.
                                "INSERT INTO S_Authority VALUES ('zhang', 'XYZ', 'TG')"})
            Exec(master, sql);
        Exec(suite_->Path() + "base/dat/" + kTaxpayer + "/Brindle.mdb",
             SetConfig("Login", "IsFirstLogin", "0"));
    }
    static void TearDownTestSuite() {
        delete suite_;
        suite_ = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(setUpError_, "");
        base = temp / "base/";
        std::filesystem::copy(suite_->Path() + "base", base, std::filesystem::copy_options::recursive);
        TdsIOUtils::ForceFolders(temp / "run");
        setenv("XDG_RUNTIME_DIR", (temp / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        ProcessInstanceLock().Release();
        TdsQtFrontEnd::Install();
        GetServerIdle()->Cancelled = false;
    }
    void TearDown() override {
        window.reset();
        FreeGlobal();
        ProcessInstanceLock().Release();
        TdsQtFrontEnd::Uninstall();
    }

    std::string TaxpayerDatabase(const std::string& taxpayer = kTaxpayer) const {
        return base + "dat/" + taxpayer + "/Brindle.mdb";
    }

    bool Start(const std::string& user = "admin", const std::string& taxpayer = kTaxpayer) {
        TGlobalFrontEnd frontEnd;
        frontEnd.BusyForm = TdsQtFrontEnd::CreateBusyForm();
        frontEnd.ModalForms = &forms;
        return BrindleStartup({taxpayer, user, base + "Brindle.sh"}, std::move(frontEnd));
    }
    // The window as the program makes it: created, then shown.
    void Open() {
        window = std::make_unique<TMainForm>();
        ASSERT_TRUE(window->FormCreate());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }
    // The session ends as the program ends it, without the question.
    void CloseWithoutQuestion() {
        window->Session().Close();
        window->hide();
    }

    // The enabled actions among all of the menu, by name.
    QString EnabledActions() const {
        QStringList names;
        for (QAction* action : window->findChildren<QAction*>(QRegularExpression("^act")))
            if (action->isEnabled())
                names << action->objectName();
        names.sort();
        return names.join(' ');
    }
    QString EnabledButtons() const {
        QStringList names;
        for (QToolButton* button : window->findChildren<QToolButton*>(QRegularExpression("^btn")))
            if (button->isEnabled())
                names << button->objectName();
        names.sort();
        return names.join(' ');
    }
    QString StatusText(int panel) const {
        return window->findChild<TdsStatusBar*>("sbrMain")->Panels(panel).Text();
    }

    static TTempFolder* suite_;
    static std::string setUpError_;
    TTempFolder temp;
    std::string base;
    TScriptedModalForms forms;
    std::unique_ptr<TMainForm> window;
};

TTempFolder* MainForm::suite_ = nullptr;
std::string MainForm::setUpError_;

// Who gets which actions and buttons; the status bar shows the code and the name.
TEST_F(MainForm, RightsOnTheActionsAndToolButtons) {
    const QString class0 = "actFL actFX actHA actHC";
    const QString all = "actFL actFS actFX actHA actHC actHD actHU actHV actSA actSB actSC actSL actSN actSP "
                        "actSR actSS actSU actTG actTH actTR actTU";
    const QString allButtons = "btnFL btnFS btnFX btnTG btnTH btnTR btnTU";
    struct {
        std::string user;
        QString actions, buttons, name;
    } cases[] = {
        {"zhang", class0, "btnFL btnFX", "张三"}, // no rights rows (of this system)
        {"ADMIN", all, allButtons, "系统管理员"}, // the preset admin in any letter case
        {"user", "actFL actFX actHA actHC actHD actHU actHV actTG actTH actTR actTU",
         "btnFL btnFX btnTG btnTH btnTR btnTU", "操作员"},
        {"boss", class0, "btnFL btnFX", "经理"}, // another preset user: everyone's actions only
        {"li", "actFL actFX actHA actHC actSU", "btnFL btnFX", "李四"},
        {"wang", "actFL actFX actHA actHC actSA actSB actSC actSL actSN actSP actSR actSS actSU",
         "btnFL btnFX", "王五"},
        {"nobody", class0, "btnFL btnFX", ""}, // no such user
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(Start(c.user));
        Open();
        EXPECT_EQ(EnabledActions(), c.actions);
        EXPECT_EQ(EnabledButtons(), c.buttons);
        EXPECT_EQ(StatusText(0), "用户代码");
        EXPECT_EQ(StatusText(1).toStdString(), c.user);
        EXPECT_EQ(StatusText(2), "用户名称");
        EXPECT_EQ(StatusText(3), c.name);
        EXPECT_EQ(StatusText(4).toStdString(), Global->Copyright);
        CloseWithoutQuestion();
        window.reset();
        FreeGlobal();
        ProcessInstanceLock().Release();
    }
}

// The window's parts where the program and its tests look for them, the child area it keeps in the global
// state, the captions, and the private refresh message.
TEST_F(MainForm, LayoutCaptionsChildAreaAndTheRefreshMessage) {
    ASSERT_TRUE(Start());
    Open();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->windowTitle().toStdString(),
              Global->AppTitle + "[税控IC卡、税控盘][" + kTaxpayer + "]");
    for (const char* name : {"btnFS", "btnTG", "btnTU", "btnTR", "btnTH"})
        EXPECT_EQ(window->findChild<QToolButton*>(name)->size(), QSize(97, 51)) << name;
    for (const char* name : {"btnFL", "btnFX"})
        EXPECT_EQ(window->findChild<QToolButton*>(name)->size(), QSize(73, 51)) << name;
    EXPECT_EQ(window->findChild<QWidget*>("pnlTaxMedia")->height(), 32);
    EXPECT_EQ(window->findChild<QWidget*>("sbrMain")->height(), 20);
    auto* frame = window->findChild<TDeclareGuageFrame*>("fraDeclareGuage");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parentWidget()->objectName(), "pnlMain");
    EXPECT_FALSE(frame->isVisible());

    // The action's caption changed when shown; its menu item keeps its own.
    EXPECT_EQ(window->Action("actSC")->text(), "税控IC卡、税控盘维护(&C)");
    QStringList items;
    for (QAction* menu : window->menuBar()->actions())
        items << menu->text();
    EXPECT_EQ(items.join(' '), "文件(&F) 报税管理(&T) 系统管理(&S) 帮助(&H)");
    auto* system = window->findChild<QMenu*>("mnuS");
    ASSERT_NE(system, nullptr);
    QStringList systemItems;
    for (QAction* a : system->actions())
        systemItems << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(systemItems.join(' '),
              "用户管理(&U) - 系统参数配置(&S) 网络设置(&N) 网络抄报密码设置(&P) - "
              "证书管理(&A) 日志管理(&L) - 数据备份(&B) 数据恢复(&R) - 税控卡、盘维护(&C)");

    const QWidget* menuBar = window->menuBar();
    const QWidget* status = window->findChild<QWidget*>("sbrMain");
    const QPoint top = menuBar->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(Global->ChildArea.Top, top.y());
    EXPECT_EQ(Global->ChildArea.Left, window->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_EQ(Global->ChildArea.Right - Global->ChildArea.Left, window->width());
    EXPECT_EQ(Global->ChildArea.Bottom, status->mapToGlobal(QPoint(0, 0)).y());

    // The message answers with the declaration state: the declaration's entry enabled again.
    window->Session().Menu().Apply(*window->Session().Menu().FindItem("TG"), false);
    EXPECT_FALSE(window->Action("actTG")->isEnabled());
    QApplication::postEvent(window.get(), new QEvent(TMainForm::kRefreshMessage));
    EXPECT_TRUE(WaitFor([&] { return window->Action("actTG")->isEnabled(); }));
    EXPECT_TRUE(window->findChild<QToolButton*>("btnTG")->isEnabled());

    // The progress frame placed over the client area: centred, a tenth of the height above the middle.
    window->ShowProgressFrame("正在进行清卡解锁，请不要拔卡、盘！", 7);
    const QRect client = frame->parentWidget()->contentsRect();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->x(), client.left() + (client.width() - 348) / 2);
    EXPECT_EQ(frame->y(), client.top() + (client.height() - 140) / 2 - client.height() / 10);
    window->HideProgressFrame();
    EXPECT_FALSE(frame->isVisible());
    CloseWithoutQuestion();
}

// In debug mode the caption says so and the warning comes once, however often the window is shown.
TEST_F(MainForm, DebugCaptionAndTheWarningOnce) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(TdsIOUtils::WriteTextFile("<Request_Response/>", base + "Request_Response.xml"));
    TModalDriver driver;
    driver.ThenPress("确定");
    Open();
    EXPECT_EQ(driver.Seen(), QStringList{"提示|请注意当前为调试模式！"});
    EXPECT_TRUE(window->windowTitle().endsWith("[Debug Mode]"));
    window->hide();
    window->show();
    Pump(300);
    EXPECT_EQ(driver.Handled(), 1);
    CloseWithoutQuestion();
}

// The wizard opens through the forms port on the first start of the taxpayer database, 200 ms after
// showing, and not on the next start.
TEST_F(MainForm, TheWizardOnTheFirstStartOnly) {
    Exec(TaxpayerDatabase(), SetConfig("Login", "IsFirstLogin", "1"));
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(Start());
        const size_t opened = forms.Opened.size();
        Open();
        // Not yet: the timer comes 200 ms after showing.
        EXPECT_EQ(forms.Opened.size(), opened);
        Pump(400);
        CloseWithoutQuestion();
        window.reset();
        FreeGlobal();
        ProcessInstanceLock().Release();
    }
    EXPECT_EQ(forms.Opened, std::vector<std::string>{"wizard"});
    EXPECT_EQ(Value(TaxpayerDatabase(), "SELECT FValue FROM S_Config WHERE FKey = 'IsFirstLogin'"), "0");
}

// An identifier of 18 characters whose externally kept authority code is gone by the time the window
// shows: the stored code is cleared, and the next declaration asks for it.
TEST_F(MainForm, ALongIdentifierWithoutItsExternalCodeClearsTheStoredCode) {
    const std::string longID = "91370101MA3C00000X";
    TInstallOptions options;
    options.BaseFolder = base;
    options.TaxpayerID = longID;
    options.TaxDeptCode = "13701000000";
    TInstallReport report;
    std::string error;
    ASSERT_TRUE(TInstallation::Install(options, report, error)) << error;
    Exec(TaxpayerDatabase(longID), SetConfig("Login", "IsFirstLogin", "0"));
    ASSERT_TRUE(WriteTaxDeptCode(longID, "13701000000"));
    ASSERT_TRUE(Start("admin", longID));
    ASSERT_EQ(std::remove(TaxDeptCodeFile().c_str()), 0);
    Open();
    EXPECT_EQ(Global->TaxDeptCode, "");
    EXPECT_EQ(Value(TaxpayerDatabase(longID),
                    "SELECT FValue FROM S_Config WHERE FCategory = 'Network' AND FKey = 'TaxDeptCode'"),
              "");

    TModalDriver driver;
    driver.ThenPress("确定");
    QTest::mouseClick(window->findChild<QToolButton*>("btnTG"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return driver.Handled() == 1 && !window->Session().ActionRunning(); }));
    EXPECT_EQ(driver.Seen(), QStringList{"提示|税务机关代码不能为空！"});
    CloseWithoutQuestion();
}

// While the declaration runs no other action is offered, its boxes are answered as they come, and the
// window hears the keyboard: Esc ends the readiness wait. A second run is ended by the close question
// answered No, which keeps the window. Afterwards every action is back as the rights give it.
TEST_F(MainForm, WhileAnActionRunsTheWindowStaysResponsive) {
    TPlatformEmulator emulator(temp / "emu/", "{\"taxpayer\": \"" + kTaxpayer +
                                                  "\", \"platform\": {\"password\": \"secret-1\", "
                                                  "\"taxDeptCode\": \"13701000000\", \"notices\": [], "
                                                  "\"status\": {\"busy\": 1, \"waitTime\": 5}}}");
    for (const std::string& sql : {SetConfig("Network", "AuthenServer", emulator.Address()),
                                   SetConfig("Network", "AuthenPassword", "secret-1"),
                                   SetConfig("Network", "TaxDeptCode", "13701000000")})
        Exec(TaxpayerDatabase(), sql);
    ASSERT_TRUE(Start());
    Open();
    const QString enabledBefore = EnabledActions();
    forms.PromptResults = {mrYes, mrYes};

    for (const char* way : {"esc", "close-no"}) {
        SCOPED_TRACE(way);
        TModalDriver driver;
        // The medium questions of the run, answered Yes.
        auto yes = [](TModalWindow& w) { w.Press("是(Y)"); };
        driver.Then(yes);
        QString duringRun, buttonsDuringRun;
        bool waited = false;
        QTimer probe;
        probe.setInterval(50);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (waited || !GetServerIdle()->Busy || QApplication::activeModalWidget())
                return;
            waited = true;
            duringRun = EnabledActions();
            buttonsDuringRun = EnabledButtons();
            EXPECT_TRUE(window->ProgressFrame()->isVisible());
            EXPECT_EQ(window->ProgressFrame()->MessageLabel()->text(),
                      "正在获取服务器状态(按Esc键取消)......");
            if (std::string(way) == "esc") {
                QTest::keyClick(window.get(), Qt::Key_Escape);
            } else {
                driver.Then([](TModalWindow& w) { w.Press("否(N)"); });
                window->close();
            }
        });
        probe.start();
        window->Action("actTG")->trigger();
        ASSERT_TRUE(WaitFor([&] { return waited && !window->Session().ActionRunning(); }, 20000))
            << driver.Seen().join('\n').toStdString();
        probe.stop();
        EXPECT_EQ(duringRun, "");
        EXPECT_EQ(buttonsDuringRun, "");
        EXPECT_EQ(driver.Pending(), 0);
        EXPECT_TRUE(driver.Seen().first().startsWith("提示|请确认"))
            << driver.Seen().join('\n').toStdString();
        if (std::string(way) == "close-no") {
            EXPECT_EQ(driver.Seen().last(), "提示|您确定要退出本系统吗？");
        }
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->ProgressFrame()->isVisible());
        EXPECT_EQ(EnabledActions(), enabledBefore);
        EXPECT_TRUE(window->menuBar()->isEnabled());
    }
    EXPECT_GE(emulator.Requests("status.do").size(), 2u);
    CloseWithoutQuestion();
}
