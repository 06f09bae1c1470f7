#pragma once
// The main window's duties that are not about widgets, in one place for every front end: what the
// window adds to the global state when it is created and shown, its caption, the first-start check,
// the actions with their "one action at a time" rule, Esc, the close question, re-login and help. The
// Qt main window owns one session and calls it from its events and actions; brindle-cli drives the same
// session without a window.
#include "UDeclareFlows.h"
#include "UVirtualTable.h"
#include "UdsActionMenu.h"

#include <functional>
#include <string>

class TMainSession {
public:
    explicit TMainSession(TMainWindowPort& window);
    TMainSession(const TMainSession&) = delete;
    TMainSession& operator=(const TMainSession&) = delete;

    TDeclareFlows& Flows() { return flows_; }

    // ---- Rights ----

    // The menu's entries with the user's rights; the window binds its actions to them.
    TdsActionMenu& Menu() { return menu_; }
    // The rights rows loaded (vdsAuthority) and applied to the menu for the signed-in user.
    void ApplyUserRights();
    // The regular declaration's entry enabled again for a user who holds it.
    void RefreshDeclareRight();
    // Whether the user may run the action of the menu code ("TG"); false for an unknown code.
    bool MayRun(const std::string& code) const;

    // ---- One action at a time ----

    bool ActionRunning() const { return running_; }
    // Runs one action of the window unless another one runs; a trigger meanwhile (from inside the
    // running action's message processing) changes nothing and shows nothing, and gives false. The state
    // covers the whole action and is cleared on every way out; an error raised inside is shown as an
    // error box and ends the action (false). The window hears of every change of the state.
    bool RunAction(const std::function<bool()>& action);

    // ---- Creating and showing the window ----

    // RunMode and DeclareTimeOut of the global state; false (the error shown) when the region settings
    // file or the ini file became unreadable: the window is not created and the program ends.
    bool Create();
    // The window's caption: the title, "[税控IC卡、税控盘]", "[<taxpayer>]", and "[Debug Mode]" in debug
    // mode.
    std::string Caption() const;
    // Shows the debug warning "请注意当前为调试模式！" (once per session) and completes the global state
    // and the platform client from the taxpayer's settings.
    void Show();
    // 200 ms after showing, once: the configuration wizard on the first start of the taxpayer database,
    // otherwise the notice server's announcement (an error box when its status is not 0).
    void FirstTimer();

    // ---- The actions ----

    bool DoRegularDeclaration();
    bool DoClearCardUnlock();
    bool DoQueryResult();
    // "下载通知": the notices with messages.
    bool DownloadNotices(int& softUpdFlag, int& count);
    // "在线升级" (showMessages: asked from the menu) or the automatic check; true when the updater was
    // started.
    bool CheckUpgrade(bool showMessages);
    // "重新登录": the launcher file opened with the shell in the base folder, then the program ends
    // without the close question.
    bool Relogin();
    // "帮助主题": the help file beside the program opened with the shell; "帮助文件“%s”不存在！" with
    // the file's name when it is missing.
    bool ShowHelp();

    // ---- Keys and closing ----

    // Esc: cancels a running readiness wait.
    void EscapePressed();
    // The close request: asks "您确定要退出本系统吗？" (a running readiness wait is cancelled whatever the
    // answer). True when the window closes now. A Yes while an action runs is kept: the window closes
    // when the action has ended (CloseWindow of the window port), never under a running flow.
    bool CloseQuery();
    // The window closes: "退出系统" to the operation log (once).
    void Close();
    // The program ends by re-login: the window closes without the question.
    bool Terminating() const { return terminating_; }

private:
    TMainWindowPort& window_;
    TDeclareFlows flows_;
    TdsActionMenu menu_;
    TVirtualTable authorities_;
    bool running_ = false;
    bool closePending_ = false;
    bool closeConfirmed_ = false;
    bool terminating_ = false;
    bool closed_ = false;
    bool debugWarned_ = false;
};
