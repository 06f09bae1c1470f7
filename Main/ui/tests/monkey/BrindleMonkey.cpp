// brindle-monkey: the real main window, as the program sets it up, clicked at random.
//
//   brindle-monkey [--seed N] [--steps N] [--runs N] [--tick MS] [--verbose]
//
// --runs N makes N runs with the seeds S, S+1, … (S from --seed), each on a fresh installation.
//
// A seeded random walk over the enabled actions, the buttons and fields of every dialog that comes up
// (with hostile texts) and the answers of every box, against the platform emulator whose faults are
// switched on and off at random, with the virtual card pulled and put back and the virtual disk gone and
// back. After the steps everything is put right, the open windows are answered, and the stored state is
// checked: both databases pass the integrity check, every declaration record has its acceptance number,
// no acceptance number is recorded twice, and the system and network settings pass their dialogs' checks.
// Exit code 0 when all of that held; otherwise the failures and the seed are printed (the seed replays
// the same walk of choices; the timing of the network may still differ).
#include "DiskUtils.h"
#include "UCardTestSupport.h"
#include "UDiskTestSupport.h"
#include "UEmulatorTestSupport.h"
#include "UGlobal.h"
#include "UInstallation.h"
#include "UQtModalForms.h"
#include "USetSystemBiz.h"
#include "UStartup.h"
#include "UTestSupport.h"
#include "UVirtualCardSteps.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsApplication.h"
#include "UdsFonts.h"
#include "UdsIOUtils.h"
#include "UdsQtFrontEnd.h"
#include "history/UManageActions.h"
#include "mainwindow/UMainForm.h"
#include "settings/USettingsActions.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

const std::string kTaxpayer = "370101000000001";
const std::string kCard = "12345678901234";
const std::string kDisk = "661234567890";

const std::string kCardSteps = VirtualCardSteps("12345678");

// The operations the faults are aimed at ("" is every operation).
const char* const kOperations[] = {
    "",           "UploadData.do", "DownloadData.do", "DownloadBSData.do", "getLastClearICInfo.do",
    "GetBDJG.do", "status.do",     "ChangePwd.do",    "DownloadNotice.do", "UpdateSoft.do"};
const char* const kFaultKinds[] = {
    "{\"kind\": \"http500\"}",
    "{\"kind\": \"http\", \"status\": 404}",
    "{\"kind\": \"malformed\"}",
    "{\"kind\": \"lowercase\"}",
    "{\"kind\": \"missing-node\"}",
    "{\"kind\": \"missing-node\", \"node\": \"SLXH\"}",
    "{\"kind\": \"refuse\", \"message\": \"服务器忙<>&\\\"'%s\"}",
    "{\"kind\": \"slow\", \"seconds\": 1}",
    "{\"kind\": \"drop\"}",
    "{\"kind\": \"truncate\"}",
    "{\"kind\": \"truncate\", \"bytes\": 3}",
    "{\"kind\": \"empty-filename\"}",
    "{\"kind\": \"package-without-file\"}",
    "{\"kind\": \"not-zip\"}",
    "{\"kind\": \"empty-data\"}",
    "{\"kind\": \"huge-data\", \"megabytes\": 2}",
};

// Actions of the window the walk may trigger: all of them. Re-login, exit and the restore's re-login end
// the session; the walk then starts the program again as the launcher would.
const char* const kActions[] = {"actFS", "actFL", "actFX", "actTG", "actTU", "actTR", "actTH",
                                "actSU", "actSS", "actSN", "actSP", "actSA", "actSL", "actSB",
                                "actSR", "actSC", "actHC", "actHV", "actHD", "actHU", "actHA"};

// Keeps the window's event loop but records what would leave the test: starting the launcher again, the
// help viewer, the end of the program.
class TMonkeyApplication : public TdsApplicationBackend {
public:
    TdsApplicationBackend* Inner = nullptr;
    bool Ended = false;
    int Opened = 0;
    void ProcessMessages() override { Inner->ProcessMessages(); }
    void SetWaitCursor(bool on) override { Inner->SetWaitCursor(on); }
    void Terminate() override { Ended = true; }
    bool Terminated() const override { return Ended; }
    bool ShellOpen(const std::string&, const std::string&, const std::string&, bool) override {
        ++Opened;
        return true;
    }
};

class TMonkey {
public:
    TMonkey(uint64_t seed, int steps, int tickMs, bool verbose)
        : seed_(seed), rng_(seed), steps_(steps), tickMs_(tickMs), verbose_(verbose) {}

    bool Run();

private:
    // ---- the stand and the program ----
    bool SetUpStand();
    bool StartProgram();
    void StopProgram();

    // ---- the walk ----
    void Tick();
    void Later(std::function<void()> what) { QTimer::singleShot(0, qApp, std::move(what)); }
    void Note(const std::string& what);
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    QString HostileText();
    QWidget* TopWindow() const;
    void ActOn(QWidget* window);
    void ActOnBox(QMessageBox* box);
    void ActOnFileDialog(QFileDialog* dialog);
    void EditField(QWidget* window);
    void PressButton(QWidget* window);
    void TriggerAction();
    void ToggleFaults();
    void ToggleCard();
    void ToggleDisk();
    // Everything back in order: no faults, the card in, the disk there, the server reachable.
    void Heal();
    void SettleTick();
    // The outer loop, where no action and no dialog is open: starts the program again after re-login,
    // exit or a restore; ends the settling once the window has been idle for a while.
    void OuterLoop();

    // ---- the checks after the run ----
    void Check();
    void Fail(const std::string& what);
    std::vector<std::string> Column(TdsAdoDBKit& db, const std::string& sql);
    // Opens the dialog of the action and presses its "确定": no box may come up and the dialog closes.
    void CheckDialogAccepts(const char* action, const QString& caption);

    uint64_t seed_;
    std::mt19937_64 rng_;
    int steps_;
    int tickMs_;
    bool verbose_;
    int step_ = 0;
    enum { kWalking, kSettling, kDone } phase_ = kWalking;
    QElapsedTimer clock_;
    qint64 settleStart_ = -1;
    std::vector<std::string> failures_;

    TTempFolder temp_;
    std::unique_ptr<TCardStand> card_;
    std::unique_ptr<TPlatformEmulator> emulator_;
    std::unique_ptr<TVirtualDisk> disk_;
    std::string diskScenario_;
    bool cardIn_ = true;
    bool diskThere_ = true;
    bool faultsOn_ = false;
    TMonkeyApplication application_;
    TQtModalForms forms_;
    std::unique_ptr<TMainForm> window_;
    int restarts_ = 0;
    int actionsRun_ = 0;
    int boxesAnswered_ = 0;
    std::string previousFolder_;
    int cardPulls_ = 0;
    int diskGone_ = 0;
};

void TMonkey::Note(const std::string& what) {
    if (verbose_)
        std::fprintf(stderr, "[%d %.1fs] %s\n", step_, clock_.elapsed() / 1000.0, what.c_str());
}

QString TMonkey::HostileText() {
    switch (Pick(14)) {
    case 0:
        return "";
    case 1:
        return QString(Pick(2) ? 5000 : 300, QChar('A' + Pick(26)));
    case 2:
        return QString::fromUtf8("测试").repeated(1 + Pick(800));
    case 3:
        return QString::fromUtf8("a\x01\x02\tb\r\nc\x1b[31m\x7f");
    case 4:
        return "'\"`; DROP TABLE S_Config; --";
    case 5:
        return "<>&amp;<![CDATA[x]]>&#0;";
    case 6:
        return QString::fromUtf8("１２３４５６７８ＡＢＣ　，。：；“”");
    case 7:
        return "%s%n%x%%%d{}";
    case 8:
        return QString(QChar(0)) + "x" + QString(QChar(0));
    case 9:
        return "   ";
    case 10:
        return QString::number(std::uniform_int_distribution<long long>(-1, 99999999999LL)(rng_));
    case 11:
        // Plausible values, so the checks also let some through.
        return QString::fromStdString(std::vector<std::string>{
            "12345678", "87654321", "127.0.0.1", "http://127.0.0.1", std::to_string(emulator_->Port()),
            "13701000000", "测试企业", kCard, kDisk, temp_ / "backup", "abcdef", "1.2.3.4"}[Pick(12)]);
    case 12:
        return "../../../../etc/passwd";
    default:
        return QString::fromUtf8("\xF0\x9F\x98\x80\xE2\x80\xAE\xEF\xBB\xBF"); // emoji, RTL override, BOM
    }
}

// The window a person would see in front: the active modal one, else any other visible top-level window.
QWidget* TMonkey::TopWindow() const {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != window_.get() && qobject_cast<QDialog*>(w))
            return w;
    return nullptr;
}

void TMonkey::ActOnBox(QMessageBox* box) {
    QList<QAbstractButton*> buttons = box->buttons();
    QPointer<QMessageBox> guard(box);
    ++boxesAnswered_;
    if (buttons.isEmpty()) {
        Note("box: Esc");
        Later([guard] {
            if (guard)
                guard->reject();
        });
        return;
    }
    // Mostly the first button ("是", "确定"), as a person goes on; sometimes any.
    QPointer<QAbstractButton> button(buttons[Pick(10) < 7 ? 0 : Pick(buttons.size())]);
    Note("box \"" + box->text().left(60).toStdString() + "\": " + button->text().toStdString());
    Later([button] {
        if (button && button->isVisible())
            button->click();
    });
}

void TMonkey::ActOnFileDialog(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    if (Pick(3) == 0) {
        Note("file dialog: cancel");
        Later([guard] {
            if (guard)
                guard->reject();
        });
        return;
    }
    // A folder or file of the test's own, or one that is not there.
    const std::string choices[] = {temp_ / "backup/", temp_ / "backup/x.bak", temp_ / "missing/",
                                   temp_ / "base/"};
    const QString path = QString::fromStdString(choices[Pick(4)]);
    Note("file dialog: " + path.toStdString());
    TdsIOUtils::ForceFolders(temp_ / "backup/");
    Later([guard, path] {
        if (!guard)
            return;
        guard->selectFile(path);
        static_cast<QDialog*>(guard.data())->accept();
    });
}

void TMonkey::EditField(QWidget* window) {
    QList<QWidget*> fields;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled())
            continue;
        if (qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()) &&
            !qobject_cast<QComboBox*>(w->parentWidget()))
            fields << w;
        else if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                 qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                 qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabWidget*>(w))
            fields << w;
    }
    if (fields.isEmpty())
        return;
    QPointer<QWidget> field(fields[Pick(fields.size())]);
    const QString text = HostileText();
    const int pick = Pick(1000);
    Note("field " + field->objectName().toStdString() + " (" + field->metaObject()->className() + ")");
    Later([field, text, pick] {
        if (!field || !field->isVisible() || !field->isEnabled())
            return;
        field->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            if (edit->isReadOnly())
                return;
            if (pick % 2)
                edit->selectAll();
            // As typed or pasted: the validator and the length limit apply, textEdited is sent.
            edit->insert(text);
        } else if (auto* text1 = qobject_cast<QTextEdit*>(field)) {
            if (!text1->isReadOnly())
                text1->insertPlainText(text);
        } else if (auto* text2 = qobject_cast<QPlainTextEdit*>(field)) {
            if (!text2->isReadOnly())
                text2->insertPlainText(text);
        } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
            if (combo->isEditable() && pick % 3 == 0)
                combo->setEditText(text);
            else if (combo->count() > 0)
                combo->setCurrentIndex(pick % combo->count());
        } else if (auto* spin = qobject_cast<QSpinBox*>(field)) {
            spin->setValue(spin->minimum() + pick % (spin->maximum() - spin->minimum() + 1));
        } else if (auto* spin2 = qobject_cast<QAbstractSpinBox*>(field)) {
            spin2->stepBy(pick % 7 - 3);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(field)) {
            if (tabs->count() > 0)
                tabs->setCurrentIndex(pick % tabs->count());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(field)) {
            QAbstractItemModel* model = view->model();
            if (!model || model->rowCount() == 0)
                return;
            const int row = pick % model->rowCount();
            const int column = model->columnCount() ? (pick / 7) % model->columnCount() : 0;
            view->setCurrentIndex(model->index(row, column));
            // A check box in a tree or grid cell: its state flips on the space key.
            if (pick % 5 == 0)
                QTest::keyClick(view, Qt::Key_Space);
        }
    });
}

void TMonkey::PressButton(QWidget* window) {
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled() && b->window() == window)
            buttons << b;
    if (buttons.isEmpty())
        return;
    QPointer<QAbstractButton> button(buttons[Pick(buttons.size())]);
    Note("button " + button->objectName().toStdString() + " \"" + button->text().toStdString() + "\"");
    Later([button] {
        if (button && button->isVisible() && button->isEnabled())
            button->click();
    });
}

void TMonkey::ActOn(QWidget* window) {
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        ActOnBox(box);
        return;
    }
    if (auto* files = qobject_cast<QFileDialog*>(window)) {
        ActOnFileDialog(files);
        return;
    }
    const int what = Pick(10);
    if (what < 6) {
        EditField(window);
    } else if (what < 9) {
        PressButton(window);
    } else {
        Note("dialog " + window->windowTitle().toStdString() + ": Esc");
        QPointer<QWidget> guard(window);
        Later([guard] {
            if (guard && guard->isVisible())
                QTest::keyClick(guard->focusWidget() ? guard->focusWidget() : guard.data(), Qt::Key_Escape);
        });
    }
}

void TMonkey::TriggerAction() {
    std::vector<QAction*> enabled;
    for (const char* name : kActions)
        if (QAction* a = window_->Action(name); a && a->isEnabled()) {
            // The declaration flows count three times.
            const bool flow = std::strcmp(name, "actTG") == 0 || std::strcmp(name, "actTU") == 0 ||
                              std::strcmp(name, "actTR") == 0;
            enabled.insert(enabled.end(), flow ? 3 : 1, a);
        }
    if (enabled.empty())
        return;
    QPointer<QAction> action(enabled[Pick(static_cast<int>(enabled.size()))]);
    Note("action " + action->objectName().toStdString());
    ++actionsRun_;
    Later([action] {
        if (action && action->isEnabled())
            action->trigger();
    });
}

void TMonkey::ToggleFaults() {
    std::string list = "[";
    const int count = faultsOn_ ? 0 : 1 + Pick(3);
    for (int i = 0; i < count; ++i) {
        nlohmann::json fault = nlohmann::json::parse(kFaultKinds[Pick(std::size(kFaultKinds))]);
        const std::string operation = kOperations[Pick(std::size(kOperations))];
        if (!operation.empty())
            fault["operation"] = operation;
        fault["skip"] = Pick(3);
        if (Pick(2))
            fault["times"] = 1 + Pick(3);
        list += (i ? ", " : "") + fault.dump();
    }
    list += "]";
    faultsOn_ = count > 0;
    Note("faults " + list);
    try {
        emulator_->Control("{\"faults\": " + list + "}");
    } catch (const std::exception& e) {
        Fail(std::string("the emulator did not take the faults: ") + e.what());
    }
}

void TMonkey::ToggleCard() {
    cardIn_ = !cardIn_;
    cardPulls_ += cardIn_ ? 0 : 1;
    Note(cardIn_ ? "card in" : "card out");
    card_->Control(cardIn_ ? "insert" : "remove");
}

void TMonkey::ToggleDisk() {
    diskThere_ = !diskThere_;
    diskGone_ += diskThere_ ? 0 : 1;
    Note(diskThere_ ? "disk back" : "disk gone");
    if (diskThere_) {
        if (!disk_->Start(diskScenario_))
            Fail("the virtual disk did not start again");
    } else {
        disk_->Stop();
    }
}

void TMonkey::Heal() {
    if (faultsOn_)
        ToggleFaults();
    if (!cardIn_)
        ToggleCard();
    if (!diskThere_)
        ToggleDisk();
}

void TMonkey::Tick() {
    if (phase_ == kDone)
        return;
    QTimer::singleShot(tickMs_, qApp, [this] { Tick(); });
    if (phase_ == kSettling) {
        SettleTick();
        return;
    }
    if (++step_ >= steps_) {
        Note("the walk is over; settling");
        phase_ = kSettling;
        Heal();
        return;
    }
    if (step_ % 100 == 0)
        std::fprintf(stderr, "monkey: step %d of %d, %d actions, %d boxes, %d restarts\n", step_, steps_,
                     actionsRun_, boxesAnswered_, restarts_);
    if (!window_ || application_.Ended)
        return;
    // Faults and pulled media come and go: rarely switched on, soon switched off again, so that some
    // declarations run through and some break at every point.
    const int roll = Pick(1000);
    if (roll < (faultsOn_ ? 60 : 15)) {
        ToggleFaults();
        return;
    }
    if (roll >= 100 && roll < (cardIn_ ? 102 : 200)) {
        ToggleCard();
        return;
    }
    if (roll >= 200 && roll < (diskThere_ ? 202 : 300)) {
        ToggleDisk();
        return;
    }
    if (QWidget* top = TopWindow()) {
        ActOn(top);
        return;
    }
    if (!window_->isVisible())
        return;
    if (!window_->Session().ActionRunning()) {
        TriggerAction();
    } else if (roll >= 320 && roll < 325) {
        // The title bar's close button while a flow runs.
        Note("close the window");
        QPointer<TMainForm> w(window_.get());
        Later([w] {
            if (w)
                w->close();
        });
    } else if (roll >= 300 && roll < 320) {
        // Esc on the window while a flow runs (it may offer to stop).
        Note("Esc on the window");
        QPointer<TMainForm> w(window_.get());
        Later([w] {
            if (w)
                QTest::keyClick(w, Qt::Key_Escape);
        });
    }
}

bool TMonkey::SetUpStand() {
    std::string error;
    // Another test's pcscd may be finishing (the stand refuses while its pid file names a live one): wait
    // for it a while rather than count a busy machine as a finding.
    card_ = std::make_unique<TCardStand>();
    for (int attempt = 0; !card_->Start("", error); ++attempt) {
        std::fprintf(stderr, "monkey: the card stand did not start: %s\n", error.c_str());
        if (attempt == 60)
            return false;
        card_ = std::make_unique<TCardStand>();
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    // Long runs outlast the emulator's default lifetime.
    emulator_ = std::make_unique<TPlatformEmulator>(temp_ / "emu/", kCardSteps,
                                                    std::vector<std::string>{"--max-seconds", "86400"});
    disk_ = std::make_unique<TVirtualDisk>(
        std::string(BRINDLE_SOURCE_DIR) + "/tools/virtual-disk/virtual_disk.py", temp_ / "");
    diskScenario_ = ReadFileBytes(std::string(BRINDLE_SOURCE_DIR) + "/tools/scenarios/default.json");
    if (!disk_->Start(diskScenario_)) {
        std::fprintf(stderr, "monkey: the virtual disk did not start\n");
        return false;
    }
    TInstallOptions options;
    options.BaseFolder = temp_ / "base/";
    options.TaxpayerID = kTaxpayer;
    options.EnterpriseName = "测试企业";
    options.TaxDeptCode = "13701000000";
    options.AuthenServer = emulator_->Address();
    TInstallReport report;
    if (!TInstallation::Install(options, report, error)) {
        std::fprintf(stderr, "monkey: installation failed: %s\n", error.c_str());
        return false;
    }
    WriteFileBytes(temp_ / "verify.ini", "[Disk]\nVerifyParam4=11223344\nVerifyParam2=5566\n");
    GetDiskUtils().IniFileName = temp_ / "verify.ini";
    TdsIOUtils::ForceFolders(temp_ / "run");
    TdsIOUtils::ForceFolders(temp_ / "backup");
    setenv("XDG_RUNTIME_DIR", (temp_ / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
    setenv("HOME", (temp_ / "home").c_str(), 1);
    TdsIOUtils::ForceFolders(temp_ / "home");
    // Exports and file dialogs start in the working folder: the run's own, never the source tree.
    char* previous = getcwd(nullptr, 0);
    previousFolder_ = previous ? previous : "/";
    std::free(previous);
    if (chdir((temp_ / "home").c_str()) != 0)
        return false;
    TdsQtFrontEnd::Install();
    application_.Inner = &TdsApplication::Backend();
    TdsApplication::SetBackend(&application_);
    return true;
}

bool TMonkey::StartProgram() {
    ProcessInstanceLock().Release();
    application_.Ended = false;
    TGlobalFrontEnd frontEnd;
    frontEnd.BusyForm = TdsQtFrontEnd::CreateBusyForm();
    frontEnd.ModalForms = &forms_;
    if (!BrindleStartup({kTaxpayer, "admin", temp_ / "base/Brindle.sh"}, std::move(frontEnd)))
        return false;
    if (restarts_ == 0) {
        // The network password the server knows, the first start behind us (with the tax authority's
        // name the wizard asks for), one card with its disk.
        for (const std::string& sql :
             {std::string(
                  "UPDATE S_Config SET FValue = '济南市税务局' WHERE FCategory = 'Network' AND FKey = "
                  "'TaxDeptName'"),
              std::string("UPDATE S_Config SET FValue = '12345678' WHERE FCategory = 'Network' AND FKey = "
                          "'AuthenPassword'"),
              std::string("UPDATE S_Config SET FValue = '0' WHERE FKey = 'IsFirstLogin'"),
              "INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, FOrder, FDiskNumber) VALUES('" +
                  kCard + "', '0', True, '前台', '000', '" + kDisk + "')"})
            if (Global->TaxpayerDB->ExecSQL(sql) < 0)
                return false;
    }
    window_ = std::make_unique<TMainForm>();
    QObject::connect(window_.get(), &TMainForm::RunningChanged,
                     [this](bool running) { Note(running ? "(action started)" : "(action ended)"); });
    RegisterManageActions(*window_);
    RegisterSettingsActions(*window_);
    if (!window_->FormCreate())
        return false;
    window_->show();
    return QTest::qWaitForWindowExposed(window_.get());
}

void TMonkey::StopProgram() {
    if (window_) {
        if (window_->isVisible()) {
            window_->Session().Close();
            window_->hide();
        }
        window_.reset();
    }
    FreeGlobal();
}

// After the walk: the windows that are open are closed one by one (the last button of a box, which is
// "否", "取消" or the only one; Esc on a dialog), and a flow still running is let run to its end.
void TMonkey::SettleTick() {
    if (settleStart_ < 0)
        settleStart_ = clock_.elapsed();
    if (clock_.elapsed() - settleStart_ > 300000) {
        // A window that never comes to rest is a finding; the flows cannot be unwound from here.
        Fail("the window did not come to rest within 5 minutes after the walk");
        disk_.reset();
        emulator_.reset();
        card_.reset();
        std::fflush(stderr);
        std::_Exit(1);
    }
    QWidget* top = TopWindow();
    if (!top)
        return;
    QPointer<QWidget> guard(top);
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
        QList<QAbstractButton*> buttons = box->buttons();
        QPointer<QAbstractButton> b(buttons.isEmpty() ? nullptr : buttons.last());
        Note("settling: box \"" + box->text().left(60).toStdString() + "\"");
        Later([b, guard] {
            if (b)
                b->click();
            else if (guard)
                static_cast<QDialog*>(guard.data())->reject();
        });
    } else if (auto* dialog = qobject_cast<QDialog*>(top)) {
        Note("settling: dialog " + dialog->windowTitle().toStdString());
        QPointer<QDialog> d(dialog);
        Later([d] {
            if (d && d->isVisible())
                d->reject();
        });
    }
}

std::vector<std::string> TMonkey::Column(TdsAdoDBKit& db, const std::string& sql) {
    std::vector<std::string> out;
    TVirtualTable table;
    if (db.OpenQuery(table, sql) < 0) {
        Fail("query failed: " + sql);
        return out;
    }
    for (table.First(); !table.Eof(); table.Next())
        out.push_back(table.Field(0).IsNull() ? "<null>" : table.Field(0).AsString());
    return out;
}

void TMonkey::CheckDialogAccepts(const char* action, const QString& caption) {
    QAction* a = window_->Action(action);
    if (!a || !a->isEnabled()) {
        Fail(std::string(action) + " is not offered after the run");
        return;
    }
    std::vector<std::string> seen;
    bool opened = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top)
            return;
        QPointer<QWidget> guard(top);
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            seen.push_back((box->windowTitle() + "|" + box->text()).toStdString());
            Later([guard] {
                if (guard)
                    static_cast<QMessageBox*>(guard.data())->buttons().last()->click();
            });
            return;
        }
        if (top->windowTitle() != caption || opened) {
            // A second time: the dialog did not close on "确定".
            seen.push_back(("still open: " + top->windowTitle()).toStdString());
            Later([guard] {
                if (guard)
                    static_cast<QDialog*>(guard.data())->reject();
            });
            return;
        }
        opened = true;
        QAbstractButton* ok = nullptr;
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text().remove('&').startsWith("确定"))
                ok = b;
        if (!ok) {
            seen.push_back("no 确定 in " + caption.toStdString());
            Later([guard] {
                if (guard)
                    static_cast<QDialog*>(guard.data())->reject();
            });
            return;
        }
        QPointer<QAbstractButton> b(ok);
        Later([b] {
            if (b)
                b->click();
        });
    });
    poll.start();
    int ended = 0;
    QMetaObject::Connection c =
        QObject::connect(window_.get(), &TMainForm::RunningChanged, [&](bool running) {
            if (!running)
                ++ended;
        });
    a->trigger();
    QElapsedTimer timer;
    timer.start();
    while (ended == 0 && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(c);
    poll.stop();
    if (!opened)
        Fail(std::string(action) + ": the dialog \"" + caption.toStdString() + "\" did not open");
    for (const std::string& s : seen)
        Fail(std::string(action) + ": the stored settings were refused: " + s);
}

void TMonkey::Check() {
    if (!Global || !Global->SystemDB || !Global->TaxpayerDB) {
        Fail("the program is not running after the walk");
        return;
    }
    for (auto* db : {Global->SystemDB.get(), Global->TaxpayerDB.get()}) {
        std::vector<std::string> rows = Column(*db, "PRAGMA integrity_check");
        if (rows != std::vector<std::string>{"ok"})
            Fail("integrity check: " + (rows.empty() ? std::string("no answer") : rows[0]));
    }
    for (const std::string& id : Column(*Global->TaxpayerDB, "SELECT FMediaID FROM KDR_DeclareInfo WHERE "
                                                             "FAcceptID IS NULL OR TRIM(FAcceptID) = ''"))
        Fail("a declaration record without its acceptance number (card " + id + ")");
    for (const std::string& id :
         Column(*Global->TaxpayerDB,
                "SELECT FAcceptID FROM KDR_DeclareInfo GROUP BY FAcceptID HAVING COUNT(*) > 1"))
        Fail("acceptance number recorded twice: " + id);
    std::vector<std::string> declared = Column(*Global->TaxpayerDB, "SELECT COUNT(*) FROM KDR_DeclareInfo");
    std::fprintf(stderr, "monkey: %s declaration records\n", declared.empty() ? "?" : declared[0].c_str());
    // The password dialog takes no new password shorter than 6 bytes; the user page no blank code, name or
    // password.
    std::vector<std::string> password =
        Column(*Global->TaxpayerDB,
               "SELECT FValue FROM S_Config WHERE FCategory = 'Network' AND FKey = 'AuthenPassword'");
    if (password.size() != 1 || password[0].size() < 6)
        Fail("the stored network password is one the password dialog refuses: \"" +
             (password.empty() ? std::string("<no row>") : password[0]) + "\"");
    for (const std::string& code :
         Column(*Global->SystemDB, "SELECT FCode FROM S_User WHERE FReserve = 0 AND (TRIM(FCode) = '' OR "
                                   "TRIM(COALESCE(FName, '')) = '' OR TRIM(COALESCE(FPassword, '')) = '')"))
        Fail("a user the user page refuses: \"" + code + "\"");
    // What the program holds is what is stored: no setting kept in the window but not in the database.
    const std::pair<std::string, std::pair<const char*, const char*>> held[] = {
        {Global->EnterpriseName, {"System", "EnterpriseName"}},
        {Global->TaxDeptCode, {"Network", "TaxDeptCode"}},
        {Global->TaxDeptName, {"Network", "TaxDeptName"}}};
    for (const auto& [value, where] : held)
        if (TSetSystemBiz::ReadConfigValue(where.first, where.second) != value)
            Fail(std::string("half-saved setting ") + where.second + ": the program holds \"" + value +
                 "\", the database \"" + TSetSystemBiz::ReadConfigValue(where.first, where.second) + "\"");
    CheckDialogAccepts("actSS", "系统参数配置");
    CheckDialogAccepts("actSN", "网络配置");
    CheckDialogAccepts("actSC", "税控IC卡维护");
}

void TMonkey::OuterLoop() {
    int quietSince = -1;
    while (phase_ != kDone) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool running = window_ && window_->Session().ActionRunning();
        if (window_ && (application_.Ended || !window_->isVisible()) && !running && !TopWindow()) {
            Note("the program ended; starting it again");
            ++restarts_;
            StopProgram();
            if (!StartProgram()) {
                Fail("the program did not start again");
                phase_ = kDone;
                return;
            }
        }
        if (phase_ == kSettling) {
            const int now = static_cast<int>(clock_.elapsed());
            if (running || TopWindow())
                quietSince = -1;
            else if (quietSince < 0)
                quietSince = now;
            else if (now - quietSince > 1000)
                phase_ = kDone;
        }
        QTest::qWait(5);
    }
}

void TMonkey::Fail(const std::string& what) {
    std::fprintf(stderr, "monkey: FAILED (seed %llu, step %d): %s\n", static_cast<unsigned long long>(seed_),
                 step_, what.c_str());
    failures_.push_back(what);
}

bool TMonkey::Run() {
    std::fprintf(stderr, "monkey: seed %llu, %d steps (replay: --seed %llu --steps %d)\n",
                 static_cast<unsigned long long>(seed_), steps_, static_cast<unsigned long long>(seed_),
                 steps_);
    if (!SetUpStand() || !StartProgram()) {
        Fail("the stand or the program did not start");
        return false;
    }
    clock_.start();
    QTimer::singleShot(tickMs_, qApp, [this] { Tick(); });
    OuterLoop();
    if (window_ && (application_.Ended || !window_->isVisible())) {
        ++restarts_;
        StopProgram();
        if (!StartProgram())
            Fail("the program did not start again");
    }
    if (failures_.empty())
        Check();
    std::fprintf(stderr,
                 "monkey: %d steps, %d actions, %d boxes answered, %d restarts, card pulled %d times, disk "
                 "gone %d times\n",
                 step_, actionsRun_, boxesAnswered_, restarts_, cardPulls_, diskGone_);
    StopProgram();
    // What the server was put through: the requests and the faults it served, by kind.
    std::map<std::string, int> served;
    int requests = 0;
    for (const nlohmann::json& request : emulator_->Requests()) {
        ++requests;
        const std::string kind = TPlatformEmulator::Text(request, "answer/fault");
        if (!kind.empty())
            ++served[kind];
    }
    std::string tally;
    for (const auto& [kind, count] : served)
        tally += " " + kind + "=" + std::to_string(count);
    std::fprintf(stderr, "monkey: %d requests, faults served:%s\n", requests,
                 tally.empty() ? " none" : tally.c_str());
    ProcessInstanceLock().Release();
    GetDiskUtils().IniFileName.clear();
    TdsApplication::SetBackend(nullptr);
    TdsQtFrontEnd::Uninstall();
    disk_.reset();
    emulator_.reset();
    card_.reset();
    if (!previousFolder_.empty() && chdir(previousFolder_.c_str()) != 0)
        Fail("cannot go back to " + previousFolder_);
    if (!failures_.empty()) {
        std::fprintf(stderr, "monkey: %zu failure(s); replay with --seed %llu --steps %d\n", failures_.size(),
                     static_cast<unsigned long long>(seed_), steps_);
        return false;
    }
    std::fprintf(stderr, "monkey: clean (seed %llu)\n", static_cast<unsigned long long>(seed_));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QPA_PLATFORMTHEME", "", 1);
    uint64_t seed = std::random_device{}();
    int steps = 300;
    int tickMs = 60;
    int runs = 1;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--steps" && i + 1 < argc)
            steps = std::atoi(argv[++i]);
        else if (arg == "--tick" && i + 1 < argc)
            tickMs = std::atoi(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--verbose")
            verbose = true;
    }
    // The offscreen platform's notes on every dialog would bury the walk's own lines.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.startsWith("This plugin does not support"))
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);
    TdsFonts::Install();
    TdsQtFrontEnd::InstallTranslations();
    // Several runs, each on a fresh installation with the next seed: the card stand (one for the whole
    // machine) is free between them for other tests that wait for it.
    std::vector<uint64_t> failed;
    QElapsedTimer total;
    total.start();
    for (int run = 0; run < runs; ++run) {
        TMonkey monkey(seed + run, steps, tickMs, verbose);
        if (!monkey.Run())
            failed.push_back(seed + run);
    }
    if (runs > 1) {
        std::string list;
        for (uint64_t s : failed)
            list += " " + std::to_string(s);
        std::fprintf(stderr, "monkey: %d runs of %d steps in %.0f s; failing seeds:%s\n", runs, steps,
                     total.elapsed() / 1000.0, failed.empty() ? " none" : list.c_str());
    }
    return failed.empty() ? 0 : 1;
}
