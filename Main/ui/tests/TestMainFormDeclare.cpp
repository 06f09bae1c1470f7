// The real main window through a whole period: the regular declaration, the result query and the
// clear-card unlock, each started from its action, against the platform emulator, the virtual tax IC card
// behind pcscd and the virtual tax disk, with every box and dialog answered through the modal driver as a
// person answers it. Afterwards the taxpayer database holds the declaration, its figures and the unlock.
#include "DiskUtils.h"
#include "UCardTestSupport.h"
#include "UDiskTestSupport.h"
#include "UEmulatorTestSupport.h"
#include "UGlobal.h"
#include "UInstallation.h"
#include "UMainTestSupport.h"
#include "UModalDriver.h"
#include "UQtModalForms.h"
#include "UStartup.h"
#include "UTestSupport.h"
#include "UVirtualCardSteps.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"
#include "UdsQtFrontEnd.h"
#include "mainwindow/UDeclareGuageFrame.h"
#include "mainwindow/UMainForm.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace {

const std::string kTaxpayer = "370101000000001";
const std::string kCard = "12345678901234";
const std::string kDisk = "661234567890";

const std::string kCardSteps = VirtualCardSteps("12345678");

bool WaitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> out;
    TVirtualTable table;
    EXPECT_GE(Global->TaxpayerDB->OpenQuery(table, sql), 0) << sql;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i)
            row += (i ? "|" : "") + (table.Field(i).IsNull() ? "<null>" : table.Field(i).AsString());
        out.push_back(row);
    }
    return out;
}

} // namespace

class MainFormDeclare : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        stand_ = new TCardStand();
        if (!stand_->Start("", standError_))
            standError_ = "the card stand did not start: " + standError_;
    }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(standError_, "");
        emulator = std::make_unique<TPlatformEmulator>(temp / "emu/", kCardSteps);
        disk = std::make_unique<TVirtualDisk>(
            std::string(BRINDLE_SOURCE_DIR) + "/tools/virtual-disk/virtual_disk.py", temp / "");
        ASSERT_TRUE(
            disk->Start(ReadFileBytes(std::string(BRINDLE_SOURCE_DIR) + "/tools/scenarios/default.json")));
        TInstallOptions options;
        options.BaseFolder = temp / "base/";
        options.TaxpayerID = kTaxpayer;
        options.EnterpriseName = "测试企业";
        options.TaxDeptCode = "13701000000";
        options.AuthenServer = emulator->Address();
        TInstallReport report;
        std::string error;
        ASSERT_TRUE(TInstallation::Install(options, report, error)) << error;
        // The disk's verification values, read from the ini file beside the program.
        WriteFileBytes(temp / "verify.ini", "[Disk]\nVerifyParam4=11223344\nVerifyParam2=5566\n");
        GetDiskUtils().IniFileName = temp / "verify.ini";
        TdsIOUtils::ForceFolders(temp / "run");
        setenv("XDG_RUNTIME_DIR", (temp / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        ProcessInstanceLock().Release();
        TdsQtFrontEnd::Install();

        TGlobalFrontEnd frontEnd;
        frontEnd.BusyForm = TdsQtFrontEnd::CreateBusyForm();
        frontEnd.ModalForms = &forms;
        ASSERT_TRUE(
            BrindleStartup({kTaxpayer, "admin", options.BaseFolder + "Brindle.sh"}, std::move(frontEnd)));
        // The network password the server knows, the period's notices read, one card with its disk.
        for (const std::string& sql :
             {std::string("UPDATE S_Config SET FValue = '12345678' WHERE FCategory = 'Network' AND FKey = "
                          "'AuthenPassword'"),
              std::string("UPDATE S_Config SET FValue = '0' WHERE FKey = 'IsFirstLogin'"),
              "INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, FOrder, FDiskNumber) VALUES('" +
                  kCard + "', '0', True, '前台', '000', '" + kDisk + "')"})
            ASSERT_GE(Global->TaxpayerDB->ExecSQL(sql), 0) << sql;
        window = std::make_unique<TMainForm>();
        ASSERT_TRUE(window->FormCreate());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        if (window) {
            window->Session().Close();
            window.reset();
        }
        FreeGlobal();
        ProcessInstanceLock().Release();
        GetDiskUtils().IniFileName.clear();
        TdsQtFrontEnd::Uninstall();
    }

    // Triggers the action and waits until it has run to its end (its boxes are answered meanwhile).
    void Run(const char* action, int ms = 120000) {
        int ended = 0;
        QMetaObject::Connection c =
            QObject::connect(window.get(), &TMainForm::RunningChanged, [&](bool running) {
                if (!running)
                    ++ended;
            });
        window->Action(action)->trigger();
        const bool done = WaitFor([&] { return ended > 0; }, ms);
        QObject::disconnect(c);
        ASSERT_TRUE(done) << action;
    }

    static TCardStand* stand_;
    static std::string standError_;
    TTempFolder temp;
    std::unique_ptr<TPlatformEmulator> emulator;
    std::unique_ptr<TVirtualDisk> disk;
    TQtModalForms forms;
    std::unique_ptr<TMainForm> window;
};

TCardStand* MainFormDeclare::stand_ = nullptr;
std::string MainFormDeclare::standError_;

// A press that closes the window and lets the flow go on to its next window: made once the driver's
// action has returned, so the driver meets that next window as a new one.
void PressLater(TModalWindow& w, const QString& button) {
    QTimer::singleShot(0, w.Widget(), [window = w, button]() mutable { window.Press(button); });
}

QString EditText(TModalWindow& w, const char* name) {
    auto* edit = w.Find<QLineEdit>(name);
    return edit ? edit->text() : QString("<no %1>").arg(name);
}

TEST_F(MainFormDeclare, DeclareQueryTheResultAndUnlockFromTheWindow) {
    // What the window shows while the declaration runs, looked at every 100 ms.
    std::set<QString> clockTexts, frameTexts, enabledWhileRunning;
    QTimer sampler;
    sampler.setInterval(100);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!window->Session().ActionRunning())
            return;
        for (QAction* action : window->findChildren<QAction*>(QRegularExpression("^act")))
            if (action->isEnabled())
                enabledWhileRunning.insert(action->objectName());
        TDeclareGuageFrame* frame = window->ProgressFrame();
        if (!frame->isVisible())
            return;
        frameTexts.insert(frame->MessageLabel()->text());
        if (frame->TimeLabel()->isVisible())
            clockTexts.insert(frame->TimeLabel()->text());
    });
    sampler.start();

    // The period's notices first: the action shows them in the notices window.
    {
        TModalDriver driver;
        driver.Then([](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "通知管理");
            PressLater(w, "返回");
        });
        Run("actHD");
    }
    EXPECT_EQ(emulator->Requests("DownloadNotice.do").size(), 1u);

    // --- the regular declaration ---
    {
        TModalDriver driver;
        driver.ThenPress("是(Y)").ThenPress("是(Y)").ThenPress("确定");
        Run("actTG");
        EXPECT_EQ(
            driver.Seen(),
            (QStringList{QString::fromStdString("提示|请确认您插入的税控IC卡编号为“" + kCard + "”！"),
                         QString::fromStdString("提示|请确认您插入的报税盘编号为“" + kDisk + "”！"),
                         "提示|常规报税数据发送成功！\n\n请稍后查询报税结果，以确定常规报税是否成功！"}));
    }
    EXPECT_EQ(emulator->Requests("UploadData.do").size(), 3u);
    const std::vector<std::string> records =
        Rows("SELECT FMediaID, FAcceptID, FUnlockTime FROM KDR_DeclareInfo");
    ASSERT_EQ(records.size(), 1u);
    const std::string acceptID =
        records[0].substr(kCard.size() + 1, records[0].rfind('|') - kCard.size() - 1);
    EXPECT_FALSE(acceptID.empty());
    EXPECT_EQ(records[0], kCard + "|" + acceptID + "|<null>");
    // While it ran: no action offered, the frame with the run's messages, the clock going.
    EXPECT_TRUE(enabledWhileRunning.empty()) << enabledWhileRunning.begin()->toStdString();
    EXPECT_TRUE(frameTexts.count("正在进行常规报税，请不要拔卡、盘！"));
    EXPECT_TRUE(clockTexts.count("00:00:00"));
    EXPECT_TRUE(clockTexts.count("00:00:02")) << clockTexts.size();

    // --- the result query: the figures shown and stored; only "返回" is offered ---
    {
        TModalDriver driver;
        driver.Then([](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "报税结果查询");
            EXPECT_EQ(w.Buttons(), QStringList{"返回"});
            EXPECT_EQ(EditText(w, "edtQCKC"), "10");
            EXPECT_EQ(EditText(w, "edtQMJY"), "15");
            PressLater(w, "返回");
        });
        Run("actTR");
    }
    EXPECT_EQ(Rows("SELECT FAcceptID, FTaxKind, QCKC, QMJY FROM KDR_DeclareResult ORDER BY FTaxKind"),
              (std::vector<std::string>{acceptID + "|1|10|15", acceptID + "|2|5|2"}));

    // --- the clear-card unlock, through "开始清卡" ---
    {
        TModalDriver driver;
        driver.ThenPress("是(Y)")
            .Then([](TModalWindow& w) {
                EXPECT_EQ(w.Caption(), "报税结果查询");
                PressLater(w, "开始清卡");
            })
            .ThenPress("是(Y)")
            .ThenPress("确定");
        Run("actTU");
        const QStringList seen = driver.Seen();
        ASSERT_EQ(seen.size(), 4) << seen.join('\n').toStdString();
        EXPECT_EQ(seen[0].toStdString(), "提示|请确认是否已完成常规报税？");
        EXPECT_TRUE(seen[1].startsWith("报税结果查询|")) << seen[1].toStdString();
        EXPECT_EQ(seen[2].toStdString(), "提示|请确认您正确插入税控IC卡和税控盘！");
        EXPECT_EQ(seen[3].toStdString(), "提示|清卡解锁成功！");
    }
    const std::vector<std::string> unlocked = Rows("SELECT FAcceptID, FUnlockTime FROM KDR_DeclareInfo");
    ASSERT_EQ(unlocked.size(), 1u);
    EXPECT_EQ(unlocked[0].substr(0, acceptID.size() + 1), acceptID + "|");
    // "yyyy-mm-dd hh:nn:ss"
    EXPECT_EQ(unlocked[0].size(), acceptID.size() + 1 + 19) << unlocked[0];
    EXPECT_EQ(emulator->Requests("GetBDJG.do").size(), 3u);
    std::vector<std::string> log = Rows("SELECT FOpContent FROM S_OpLog ORDER BY FOpTime");
    for (const char* entry : {"常规报税数据发送成功", "清卡解锁成功"})
        EXPECT_NE(std::find(log.begin(), log.end(), entry), log.end()) << entry;
    // Every action is back as the rights give it.
    EXPECT_TRUE(window->Action("actTG")->isEnabled());
    EXPECT_FALSE(window->ProgressFrame()->isVisible());
}
