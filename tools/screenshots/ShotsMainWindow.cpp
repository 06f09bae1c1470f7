// The main window with all rights and with only everyone's actions, and the progress frame during a step
// with its clock running and the gauge part-filled. The window pictures start the program's start-up on
// an installation of their own.
#include "UGlobal.h"
#include "UInstallation.h"
#include "UScreenshots.h"
#include "UStartup.h"
#include "UdsAdoDBKit.h"
#include "UdsClock.h"
#include "UdsQtFrontEnd.h"
#include "mainwindow/UDeclareGuageFrame.h"
#include "mainwindow/UMainForm.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

const char* kTaxpayer = "370101000000001";

// A clock that reads a fixed time since the frame's start, so the picture shows a running clock.
class TShotClock : public TdsClockBackend {
public:
    TDateTime Now() override { return TDateTime::Encode(2026, 12, 11, 9, 30, 0); }
    int64_t TickCount() override { return ticks; }
    void Sleep(int64_t milliseconds) override { ticks += milliseconds; }
    int64_t ticks = 1000000;
};

// One installation for the pictures, with an ordinary user without rights.
const std::string& Base() {
    static QTemporaryDir folder;
    static std::string base;
    if (!base.empty())
        return base;
    base = folder.path().toStdString() + "/";
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    TInstallOptions options;
    options.BaseFolder = base;
    options.TaxpayerID = kTaxpayer;
    options.EnterpriseName = "济南示例商贸有限公司";
    options.TaxDeptCode = "13701000000";
    TInstallReport report;
    std::string error;
    if (!TInstallation::Install(options, report, error))
        std::fprintf(stderr, "brindle-screenshots: %s\n", error.c_str());
    TdsAdoDBKit kit;
    if (kit.Connect(base + "dat/Master.mdb", TInstallation::kDatabasePassword, false, error))
        kit.ExecSQL("INSERT INTO S_User VALUES ('zhang', '张三', '', False)");
    TdsAdoDBKit taxpayer;
    if (taxpayer.Connect(base + "dat/" + kTaxpayer + "/Brindle.mdb", TInstallation::kDatabasePassword, false,
                         error))
        taxpayer.ExecSQL("UPDATE S_Config SET FValue = '0' WHERE FKey = 'IsFirstLogin'");
    return base;
}

// The picture taker closes what it pictured: the session ends without the question.
class TShotMainForm : public TMainForm {
protected:
    void closeEvent(QCloseEvent*) override { Session().Close(); }
};

QWidget* MainWindow(const std::string& user) {
    FreeGlobal();
    ProcessInstanceLock().Release();
    TdsQtFrontEnd::Install();
    TGlobalFrontEnd frontEnd;
    frontEnd.BusyForm = TdsQtFrontEnd::CreateBusyForm();
    if (!BrindleStartup({kTaxpayer, user, Base() + TInstallation::kLauncherName}, std::move(frontEnd)))
        std::fprintf(stderr, "brindle-screenshots: the start-up failed\n");
    auto* window = new TShotMainForm;
    window->FormCreate();
    // The picture is of a window, not of the whole screen.
    window->setWindowState(Qt::WindowNoState);
    window->resize(900, 600);
    return window;
}

TShotRegistrar allRights("MainWindow-AllRights", [] { return MainWindow("admin"); });
TShotRegistrar everyone("MainWindow-EveryonesActions", [] { return MainWindow("zhang"); });

TShotRegistrar frame("DeclareGuageFrame-Step", []() -> QWidget* {
    static TShotClock clock;
    TdsClock::SetBackend(&clock);
    auto* f = new TDeclareGuageFrame;
    f->ShowProgressFrame("正在进行清卡解锁，请不要拔卡、盘！", 7);
    f->SetStep(3, true);
    f->SetStepProgress(3, 60);
    clock.ticks += (2 * 60 + 17) * 1000;
    f->tmrStepTimer();
    return f;
});

} // namespace
