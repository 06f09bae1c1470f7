#pragma once
// The program's main window: the menu built from the main menu's description, the tool bars, the
// client area with its background and the progress frame, the tax media strip and the status bar. What
// it does lives in the session (UMainSession): the window binds its actions to it, shows the user's
// rights on its actions and buttons, and offers the flows the window port.
#include "UDeclareFlows.h"
#include "UMainSession.h"
#include "UdsQtWindow.h"

#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <map>

class QAction;
class QMenuBar;
class TDeclareGuageFrame;
class TdsCoolBar;
class TdsPanel;
class TdsStatusBar;
class TdsToolBar;

class TMainForm : public QMainWindow, public TMainWindowPort {
    Q_OBJECT
public:
    // The private message that asks the window to refresh the declaration state.
    static constexpr QEvent::Type kRefreshMessage = static_cast<QEvent::Type>(0x800B);
    // The actions whose dialogs are registered by the management forms (SetActionHandler).
    static const QStringList& ManagementActions();

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // What creation adds that may fail (the region settings or the ini file became unreadable): false,
    // with the message shown, and the program ends. Also places the window maximised on the work area.
    bool FormCreate();

    TMainSession& Session() { return session_; }
    QAction* Action(const QString& name) const;
    TDeclareGuageFrame* ProgressFrame() const { return fraDeclareGuage_; }

    // The progress frame over the client area (the flows reach it through the progress frame port).
    void ShowProgressFrame(const std::string& text, int stepCount);
    void HideProgressFrame();
    // Each button of tbrMain follows the menu entry of its code ("btnTG" -> "TG").
    void ApplyToolButtons();

    // The handler of a management action (a dialog); it runs as the window's one running action. An
    // action without a handler does nothing.
    void SetActionHandler(const QString& actionName, std::function<void()> handler);
    // Asked by a handler (a restore that succeeded): re-login once the handler has ended.
    void RequestRelogin() { reloginRequested_ = true; }

    // ---- TMainWindowPort ----
    TdsWindow* OwnerWindow() override { return &handle_; }
    void SetEnabled(bool enabled) override;
    void RefreshDeclareState() override;
    void ActionStateChanged(bool running) override;
    void CloseWindow() override;

signals:
    // Once, after the window's first paint.
    void FirstPainted();
    // An action of the window started (true) or ended.
    void RunningChanged(bool running);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildActions();
    void BuildMenu();
    void BuildToolBars();
    void BuildClientArea();
    void BuildStatusBar();
    void BindActions();
    void FormShow();
    void FormResize();
    void tmrFirstTimer();
    void PlaceProgressFrame();
    // The action's state: what the rights give, none while an action runs.
    void UpdateAction(const std::string& actionName);
    void RunRegistered(const QString& actionName);
    void ShowAbout();
    void ShowNotices();

    TdsQtWindow handle_;
    TMainSession session_;
    std::map<std::string, QAction*> actions_;
    std::map<QString, std::function<void()>> handlers_;
    QMenuBar* ambMenu_ = nullptr;
    TdsCoolBar* cbrMain_ = nullptr;
    TdsToolBar* tbrMain_ = nullptr;
    TdsToolBar* tbrSystem_ = nullptr;
    TdsPanel* pnlMain_ = nullptr;
    QWidget* Image1_ = nullptr;
    TDeclareGuageFrame* fraDeclareGuage_ = nullptr;
    TdsPanel* pnlTaxMedia_ = nullptr;
    TdsToolBar* dsToolBar1_ = nullptr;
    TdsStatusBar* sbrMain_ = nullptr;
    QTimer tmrFirst_;
    bool running_ = false;
    bool shown_ = false;
    bool painted_ = false;
    bool reloginRequested_ = false;
};
