/*
 * Builds the program's main window from the main menu description and ties each part to the
 * session. The constructor creates the actions first, then the menu, tool bars, client area and
 * status bar, which look actions up by name, and then binds each action to a session call or a
 * registered handler. Rights come back through the session menu's OnActionEnabled callback and
 * through ActionStateChanged, and together with running_ they decide the enabled state of every
 * action and tool button. The first show fills the title, the status panels and the rights, and
 * arms a 200 ms single-shot timer for the session's first work. The window publishes its progress
 * frame and its screen rectangle through Global.
 */
#include "UMainForm.h"

#include "UAboutForm.h"
#include "UBusinessForm.h"
#include "UDeclareGuageFrame.h"
#include "UGlobal.h"
#include "UMainMenu.h"
#include "UMainPictures.h"
#include "UModalForms.h"
#include "UdsControls.h"
#include "UdsFonts.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMainButtonWidth = 97;
constexpr int kSystemButtonWidth = 73;
constexpr int kButtonHeight = 51;
const QColor kNavy(0, 0, 128);

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The stretched background picture of the client area.
class TBackground : public QWidget {
public:
    // The picture is built once here and stretched to the widget on every paint.
    explicit TBackground(QWidget* parent) : QWidget(parent), picture_(TMainPictures::Background()) {
        // The pixmap covers the whole rect, so Qt need not clear the background before paintEvent.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), picture_);
    }

private:
    QPixmap picture_;
};

} // namespace

// A function-local static, built on first use. BindActions binds each name here through
// actions_.at, so every name must also be an action of the main menu, or at() throws
// std::out_of_range.
const QStringList& TMainForm::ManagementActions() {
    static const QStringList names = {"actFS", "actTH", "actSU", "actSS", "actSN", "actSP",
                                      "actSA", "actSL", "actSB", "actSR", "actSC"};
    return names;
}

// Build order matters. BuildMenu, BuildToolBars and BindActions read actions_, which BuildActions
// fills, and BuildStatusBar adds to the layout that BuildClientArea creates.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), handle_(this), session_(*this) {
    setObjectName("MainForm");
    setFont(TdsFonts::Song(9));
    setWindowTitle("远程抄报税系统");
    BuildActions();
    BuildMenu();
    BuildToolBars();
    BuildClientArea();
    BuildStatusBar();
    BindActions();

    tmrFirst_.setObjectName("tmrFirst");
    tmrFirst_.setSingleShot(true);
    tmrFirst_.setInterval(200);
    connect(&tmrFirst_, &QTimer::timeout, this, &TMainForm::tmrFirstTimer);

    // The rights reach the actions as they change.
    session_.Menu().OnActionEnabled = [this](const TdsActionMenuItem& item, bool) {
        // The bool argument is not used; UpdateAction looks the item up again and also applies
        // running_.
        UpdateAction(item.Source->ActionName);
    };
    // Without Global, the flows have no progress frame to reach.
    if (Global)
        Global->ProgressFrame = fraDeclareGuage_;
    TBusinessForm::SetMainForm(this);
}

// Undoes the constructor's registrations, but only where they still point at this window or its
// frame. Clearing OnActionEnabled stops the session from calling back into a destroyed window.
TMainForm::~TMainForm() {
    session_.Menu().OnActionEnabled = nullptr;
    if (Global && Global->ProgressFrame == fraDeclareGuage_)
        Global->ProgressFrame = nullptr;
    if (TBusinessForm::MainForm() == this)
        TBusinessForm::SetMainForm(nullptr);
}

// Returns false without touching the geometry when session creation fails. The normal geometry is
// set to the screen's work area before maximising.
bool TMainForm::FormCreate() {
    if (!session_.Create())
        return false;
    if (QScreen* screen = this->screen())
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

// Returns null for a name with no action.
QAction* TMainForm::Action(const QString& name) const {
    auto it = actions_.find(name.toStdString());
    return it == actions_.end() ? nullptr : it->second;
}

// ---- Building

void TMainForm::BuildActions() {
    // Only menu items that carry an action get a QAction, one per item, keyed by ActionName. If
    // the same name appears twice, the map keeps the later QAction.
    for (const TdsMenuSource& menu : MainMenu())
        for (const TdsMenuSource& item : menu.Children) {
            if (!item.HasAction())
                continue;
            auto* action = new QAction(Q(item.ActionCaption), this);
            action->setObjectName(Q(item.ActionName));
            // The first three characters are dropped, so "actTG" gives the code "TG", which picks
            // the icon.
            const QString code = Q(item.ActionName.substr(3));
            const QString plain = Q(TdsActionMenu::PlainCaption(item.ActionCaption));
            // Buttons show the caption without its accelerator; the hint is the same text.
            action->setIconText(plain);
            action->setToolTip(plain);
            action->setIcon(TMainPictures::Icon(code));
            actions_[item.ActionName] = action;
        }
}

void TMainForm::BuildMenu() {
    ambMenu_ = new QMenuBar(this);
    ambMenu_->setObjectName("ambMenu");
    ambMenu_->setFont(TdsFonts::Song(9));
    ambMenu_->setNativeMenuBar(false);
    setMenuBar(ambMenu_);
    for (const TdsMenuSource& source : MainMenu()) {
        QMenu* menu = ambMenu_->addMenu(Q(source.Caption));
        // The menu's object name is "mnu" followed by the accelerator of its caption.
        menu->setObjectName("mnu" + Q(TdsActionMenu::Accelerator(source.Caption)));
        menu->setFont(TdsFonts::Song(9));
        for (const TdsMenuSource& item : source.Children) {
            if (item.IsSeparator()) {
                menu->addSeparator();
                continue;
            }
            // Every non-separator item must name an action created by BuildActions; at() throws
            // otherwise.
            QAction* action = actions_.at(item.ActionName);
            // When the captions match, the shared action itself goes into the menu, so the entry
            // follows its state and text directly.
            if (item.Caption == item.ActionCaption) {
                menu->addAction(action);
                continue;
            }
            // An item with a caption of its own ("税控卡、盘维护(&C)" for actSC) stands for its action.
            auto* entry = menu->addAction(action->icon(), Q(item.Caption));
            entry->setObjectName("mni" + Q(item.ActionName.substr(3)));
            entry->setEnabled(action->isEnabled());
            // The entry is a separate QAction. It copies the enabled state now and on every
            // change, and it triggers the real action when chosen. Both connections end when
            // either of the two actions is destroyed.
            connect(action, &QAction::changed, entry,
                    [entry, action] { entry->setEnabled(action->isEnabled()); });
            connect(entry, &QAction::triggered, action, [action] { action->trigger(); });
        }
    }
}

void TMainForm::BuildToolBars() {
    cbrMain_ = new TdsCoolBar(this);
    cbrMain_->setObjectName("cbrMain");
    tbrMain_ = new TdsToolBar;
    tbrMain_->setObjectName("tbrMain");
    tbrMain_->setIconSize(QSize(TMainPictures::kSize, TMainPictures::kSize));
    // Each named action must exist. The button names repeat the action codes, so ApplyToolButtons
    // can map "btnTG" back to "TG".
    tbrMain_->AddButton(actions_.at("actFS"), "btnFS", kMainButtonWidth, kButtonHeight);
    tbrMain_->addSeparator();
    tbrMain_->AddButton(actions_.at("actTG"), "btnTG", kMainButtonWidth, kButtonHeight);
    tbrMain_->AddButton(actions_.at("actTU"), "btnTU", kMainButtonWidth, kButtonHeight);
    tbrMain_->addSeparator();
    tbrMain_->AddButton(actions_.at("actTR"), "btnTR", kMainButtonWidth, kButtonHeight);
    tbrMain_->AddButton(actions_.at("actTH"), "btnTH", kMainButtonWidth, kButtonHeight);

    tbrSystem_ = new TdsToolBar;
    tbrSystem_->setObjectName("tbrSystem");
    tbrSystem_->setIconSize(QSize(TMainPictures::kSize, TMainPictures::kSize));
    tbrSystem_->AddButton(actions_.at("actFL"), "btnFL", kSystemButtonWidth, kButtonHeight);
    tbrSystem_->AddButton(actions_.at("actFX"), "btnFX", kSystemButtonWidth, kButtonHeight);

    // Auto-raise reaches only the buttons already in the bars, so it is set after all AddButton
    // calls.
    for (TdsToolBar* bar : {tbrMain_, tbrSystem_})
        for (QToolButton* button : bar->findChildren<QToolButton*>())
            button->setAutoRaise(true);
    cbrMain_->Band(0)->SetControl(tbrMain_);
    cbrMain_->Band(0)->SetMinHeight(kButtonHeight);
    cbrMain_->Band(1)->SetControl(tbrSystem_);
    cbrMain_->Band(1)->SetMinHeight(kButtonHeight);
    cbrMain_->FitBands();
}

void TMainForm::BuildClientArea() {
    auto* central = new QWidget(this);
    central->setObjectName("pnlClient");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(cbrMain_);

    pnlMain_ = new TdsPanel(central);
    pnlMain_->setObjectName("pnlMain");
    pnlMain_->setFrameStyle(QFrame::Box | QFrame::Plain);
    pnlMain_->setLineWidth(1);
    auto* mainLayout = new QGridLayout(pnlMain_);
    mainLayout->setContentsMargins(1, 1, 1, 1);
    Image1_ = new TBackground(pnlMain_);
    Image1_->setObjectName("Image1");
    mainLayout->addWidget(Image1_, 0, 0);
    // The progress frame is a child of pnlMain_ but not in its layout. It floats over the
    // background, and PlaceProgressFrame moves it by hand.
    fraDeclareGuage_ = new TDeclareGuageFrame(pnlMain_);
    fraDeclareGuage_->OnPlace = [this] { PlaceProgressFrame(); };
    // With stretch 1, the main panel takes all the height left over by the cool bar, the 32-pixel
    // media strip and the status bar.
    layout->addWidget(pnlMain_, 1);

    pnlTaxMedia_ = new TdsPanel(central);
    pnlTaxMedia_->setObjectName("pnlTaxMedia");
    pnlTaxMedia_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlTaxMedia_->setLineWidth(1);
    pnlTaxMedia_->setFixedHeight(32);
    auto* mediaLayout = new QHBoxLayout(pnlTaxMedia_);
    mediaLayout->setContentsMargins(1, 1, 1, 1);
    dsToolBar1_ = new TdsToolBar(pnlTaxMedia_);
    dsToolBar1_->setObjectName("dsToolBar1");
    mediaLayout->addWidget(dsToolBar1_);
    layout->addWidget(pnlTaxMedia_);
    setCentralWidget(central);
}

void TMainForm::BuildStatusBar() {
    // Parented to the central widget and appended last to its layout, below the media strip, so
    // BuildClientArea must run first.
    sbrMain_ = new TdsStatusBar(centralWidget());
    sbrMain_->setObjectName("sbrMain");
    sbrMain_->setFixedHeight(20);
    struct {
        const char* text;
        int width;
        bool navy;
        TdsPanelBevel bevel;
    } panels[] = {{"用户代码", 60, false, pbNone},
                  {"", 90, true, pbLowered},
                  {"用户名称", 60, false, pbNone},
                  {"", 90, true, pbLowered},
                  {"", 200, false, pbNone}};
    for (const auto& p : panels) {
        TdsStatusPanel& panel = sbrMain_->AddPanel();
        panel.SetText(p.text);
        panel.SetWidth(p.width);
        panel.SetAlignment(Qt::AlignCenter);
        panel.SetBevel(p.bevel);
        panel.SetFont(TdsFonts::Song(9));
        if (p.navy)
            panel.SetColor(kNavy);
    }
    // The cast relies on the central layout being the QVBoxLayout made in BuildClientArea.
    static_cast<QVBoxLayout*>(centralWidget()->layout())->addWidget(sbrMain_);
}

void TMainForm::BindActions() {
    // The handler is copied into the slot and posted again as a zero-delay single shot tied to
    // this window, so it is dropped if the window is destroyed first.
    auto on = [this](const char* name, auto handler) {
        // Run from the event loop, not from inside the click or the menu that triggered it.
        connect(actions_.at(name), &QAction::triggered, this,
                [this, handler] { QTimer::singleShot(0, this, handler); });
    };
    on("actTG", [this] { session_.DoRegularDeclaration(); });
    on("actTU", [this] { session_.DoClearCardUnlock(); });
    on("actTR", [this] { session_.DoQueryResult(); });
    on("actHD", [this] {
        // The session fills both values; they are not used here.
        int upgradeFlag = 0, count = 0;
        session_.DownloadNotices(upgradeFlag, count);
    });
    on("actHU", [this] { session_.CheckUpgrade(true); });
    on("actHV", [this] { ShowNotices(); });
    on("actHC", [this] { session_.ShowHelp(); });
    on("actHA", [this] { ShowAbout(); });
    on("actFL", [this] { session_.Relogin(); });
    on("actFX", [this] { close(); });
    // Each management name is bound to RunRegistered with the name captured by value; the UTF-8
    // pointer is used only during the call to on.
    for (const QString& name : ManagementActions())
        on(name.toUtf8().constData(), [this, name] { RunRegistered(name); });
}

// ---- Showing, sizing, keys, closing

void TMainForm::FormShow() {
    // Runs once, from the first showEvent. It needs Global and its UserInfo. ApplyUserRights comes
    // before ApplyToolButtons so that the buttons follow the fresh rights.
    setWindowTitle(Q(session_.Caption()));
    session_.Show();
    sbrMain_->Panels(4).SetText(Q(Global->Copyright));
    session_.ApplyUserRights();
    sbrMain_->Panels(1).SetText(Q(Global->UserInfo->Code));
    sbrMain_->Panels(3).SetText(Q(Global->UserInfo->Name));
    ApplyToolButtons();
    // Menu entries that share this action show the new text; an entry with a caption of its own
    // keeps that caption.
    actions_.at("actSC")->setText("税控IC卡、税控盘维护(&C)");
    RefreshDeclareState();
    tmrFirst_.start();
}

void TMainForm::FormResize() {
    cbrMain_->FitBands();
    if (!Global)
        return;
    // From the menu bar's top to the status bar's top, across the client width, on the screen.
    const QPoint topLeft = mapToGlobal(QPoint(0, ambMenu_->y()));
    const QPoint bottomRight = mapToGlobal(QPoint(width(), sbrMain_->mapTo(this, QPoint(0, 0)).y()));
    // Stored as screen coordinates in the order left, top, right, bottom, and recomputed on every
    // move and resize.
    Global->ChildArea = {topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y()};
}

void TMainForm::tmrFirstTimer() {
    tmrFirst_.stop();
    session_.FirstTimer();
}

bool TMainForm::event(QEvent* event) {
    // The private refresh event is consumed here; every other event goes to QMainWindow.
    if (event->type() == kRefreshMessage) {
        RefreshDeclareState();
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // showEvent fires again after a hide or a minimise, and shown_ limits FormShow to the first
    // one.
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
    // Only a visible frame is centred again; a hidden one is placed through OnPlace when it
    // appears.
    if (fraDeclareGuage_->isVisible())
        PlaceProgressFrame();
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    FormResize();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc is always consumed and never reaches QMainWindow.
        session_.EscapePressed();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // If CloseQuery refuses, the window stays open. Otherwise the first timer is stopped before
    // the session closes, so FirstTimer cannot run after Close.
    if (!session_.CloseQuery()) {
        event->ignore();
        return;
    }
    tmrFirst_.stop();
    session_.Close();
    event->accept();
}

void TMainForm::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (painted_)
        return;
    painted_ = true;
    // After the whole first paint pass (the children paint after the window).
    QTimer::singleShot(0, this, &TMainForm::FirstPainted);
}

// ---- The progress frame

void TMainForm::ShowProgressFrame(const std::string& text, int stepCount) {
    fraDeclareGuage_->ShowProgressFrame(text, stepCount);
}

void TMainForm::HideProgressFrame() {
    fraDeclareGuage_->HideProgressFrame();
}

// Centres the frame in the panel, then lifts it by a tenth of the client height. For a 1000x600
// client at (1,1) and a 348x140 frame, left is 1 + 326 = 327 and top is 1 + 230 - 60 = 171.
void TMainForm::PlaceProgressFrame() {
    const QRect client = pnlMain_->contentsRect();
    const int left = client.left() + (client.width() - fraDeclareGuage_->width()) / 2;
    const int top = client.top() + (client.height() - fraDeclareGuage_->height()) / 2 - client.height() / 10;
    fraDeclareGuage_->move(left, top);
}

// ---- Rights and running actions

void TMainForm::UpdateAction(const std::string& actionName) {
    // Names without a QAction are ignored, and a name with no menu item counts as disabled.
    auto it = actions_.find(actionName);
    if (it == actions_.end())
        return;
    const TdsActionMenuItem* item = session_.Menu().FindAction(actionName);
    it->second->setEnabled(!running_ && item && item->Enabled);
}

void TMainForm::ApplyToolButtons() {
    // Walks only tbrMain_ and only buttons named "btn...". A code with no menu item leaves its
    // button as it is, and tbrSystem_ is not touched.
    for (QToolButton* button : tbrMain_->findChildren<QToolButton*>()) {
        const QString name = button->objectName();
        if (!name.startsWith("btn"))
            continue;
        if (const TdsActionMenuItem* item = session_.Menu().FindItem(name.mid(3).toStdString()))
            button->setEnabled(!running_ && item->Enabled);
    }
}

void TMainForm::RefreshDeclareState() {
    session_.RefreshDeclareRight();
    ApplyToolButtons();
}

void TMainForm::ActionStateChanged(bool running) {
    // running_ must be set before the loop, because UpdateAction and ApplyToolButtons read it.
    running_ = running;
    for (const auto& [name, action] : actions_)
        UpdateAction(name);
    ApplyToolButtons();
    emit RunningChanged(running);
}

void TMainForm::SetEnabled(bool enabled) {
    // Only the menu bar, the tool bars, the media strip and the status bar are switched; the
    // client area with the progress frame keeps its state.
    for (QWidget* control : {static_cast<QWidget*>(ambMenu_), static_cast<QWidget*>(cbrMain_),
                             static_cast<QWidget*>(pnlTaxMedia_), static_cast<QWidget*>(sbrMain_)})
        control->setEnabled(enabled);
    // Esc reaches the window while its controls are off.
    if (!enabled && isActiveWindow())
        setFocus();
}

void TMainForm::CloseWindow() {
    close();
}

void TMainForm::SetActionHandler(const QString& actionName, std::function<void()> handler) {
    // Replaces any handler already set for the name. An empty function counts as no handler in
    // RunRegistered.
    handlers_[actionName] = std::move(handler);
}

void TMainForm::RunRegistered(const QString& actionName) {
    auto it = handlers_.find(actionName);
    if (it == handlers_.end() || !it->second)
        return;
    // The handler is copied before it runs, so a handler that replaces its own registration still
    // runs to its end.
    std::function<void()> handler = it->second;
    session_.RunAction([&handler] {
        handler();
        return true;
    });
    // The relogin waits until RunAction has returned, so it never starts inside the handler. The
    // flag is cleared first, so one request gives one relogin.
    if (reloginRequested_) {
        reloginRequested_ = false;
        session_.Relogin();
    }
}

void TMainForm::ShowAbout() {
    // The about fields are read from Global at the moment of the click.
    session_.RunAction([this] {
        TAboutInfo info;
        info.IconFile = Global->IconFile;
        info.AppTitle = Global->AppTitle;
        info.Version = Global->Version;
        info.Copyright = Global->Copyright;
        info.TaxpayerName = Global->EnterpriseName;
        info.TaxpayerID = Global->TaxpayerID;
        TBusinessForm::ShowModalInstance(new TAboutForm(info));
        return true;
    });
}

void TMainForm::ShowNotices() {
    session_.RunAction([] {
        // Without ModalForms nothing is shown, but the action still returns true.
        if (Global->ModalForms)
            Global->ModalForms->ShowNotices();
        return true;
    });
}
