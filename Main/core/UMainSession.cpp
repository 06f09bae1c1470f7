#include "UMainSession.h"

#include "UGlobal.h"
#include "ULogManager.h"
#include "UMainMenu.h"
#include "UModalForms.h"
#include "UQelPlatform.h"
#include "UUserManageBiz.h"
#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <exception>

TMainSession::TMainSession(TMainWindowPort& window) : window_(window), flows_(window), menu_(MainMenu()) {}

// ---- Rights ----

void TMainSession::ApplyUserRights() {
    TUserManageBiz users;
    users.LoadAuthorities(authorities_);
    ::ApplyUserRights(menu_, authorities_, Global->UserInfo->Code, Global->UserInfo->Reserved);
}

void TMainSession::RefreshDeclareRight() {
    if (TdsActionMenuItem* item = menu_.FindItem("TG"))
        menu_.Apply(*item, true);
}

bool TMainSession::MayRun(const std::string& code) const {
    const TdsActionMenuItem* item = menu_.FindItem(code);
    return item && item->Enabled;
}

bool TMainSession::RunAction(const std::function<bool()>& action) {
    if (running_)
        return false;
    struct TRunning {
        TMainSession& session;
        explicit TRunning(TMainSession& s) : session(s) {
            session.running_ = true;
            session.window_.ActionStateChanged(true);
        }
        ~TRunning() {
            session.running_ = false;
            session.window_.ActionStateChanged(false);
        }
    };
    bool result = false;
    {
        TRunning running(*this);
        try {
            result = action();
        } catch (const std::exception& e) {
            TdsDialogs::ShowError(e.what());
            result = false;
        }
    }
    if (closePending_) {
        closePending_ = false;
        closeConfirmed_ = true;
        window_.CloseWindow();
    }
    return result;
}

// ---- Creating and showing ----

bool TMainSession::Create() {
    return Global->CompleteOnCreate();
}

std::string TMainSession::Caption() const {
    std::string caption =
        Global->AppTitle + "[税控IC卡、税控盘]" + TdsStrUtils::Format("[%s]", {Global->TaxpayerID});
    if (Global->IsDebugMode())
        caption += "[Debug Mode]";
    return caption;
}

void TMainSession::Show() {
    if (Global->IsDebugMode() && !debugWarned_) {
        debugWarned_ = true;
        TdsDialogs::ShowWarning("请注意当前为调试模式！");
    }
    Global->CompleteOnShow();
}

void TMainSession::FirstTimer() {
    RunAction([this] {
        TUserManageBiz users;
        if (users.CheckFirstLogin()) {
            if (Global->ModalForms)
                Global->ModalForms->ShowWizard();
            return true;
        }
        if (Global->Platform->NoticeServer.empty())
            return true;
        int status = 0;
        std::string errorText;
        if (!Global->Platform->QueryInform(window_.OwnerWindow(), status, false, errorText))
            return false;
        if (status != 0)
            TdsDialogs::ShowError(errorText);
        return true;
    });
}

// ---- Actions ----

bool TMainSession::DoRegularDeclaration() {
    return RunAction([this] { return flows_.DoRegularDeclaration(); });
}

bool TMainSession::DoClearCardUnlock() {
    return RunAction([this] { return flows_.DoClearCardUnlock(); });
}

bool TMainSession::DoQueryResult() {
    return RunAction([this] { return flows_.DoQueryResult(); });
}

bool TMainSession::DownloadNotices(int& softUpdFlag, int& count) {
    softUpdFlag = count = 0;
    return RunAction(
        [&] { return Global->Platform->DownloadNotice(window_.OwnerWindow(), true, softUpdFlag, count); });
}

bool TMainSession::CheckUpgrade(bool showMessages) {
    return RunAction([&] { return Global->Platform->UpdateSoft(window_.OwnerWindow(), showMessages); });
}

bool TMainSession::Relogin() {
    return RunAction([this] {
        if (!TdsApplication::ShellOpen(Global->ParamStr(3), "", Global->PathInfo->GetBaseFolder(), false)) {
            TdsDialogs::ShowError(TdsStrUtils::Format("无法启动登录程序“%s”！", {Global->ParamStr(3)}));
            return false;
        }
        terminating_ = true;
        TdsApplication::Terminate();
        return true;
    });
}

bool TMainSession::ShowHelp() {
    return RunAction([] {
        std::string file = Global->PathInfo->GetHelpFile();
        if (!TdsIOUtils::FileExists(file)) {
            TdsDialogs::ShowError(
                TdsStrUtils::Format("帮助文件“%s”不存在！", {TdsIOUtils::ExtractName(file)}));
            return false;
        }
        return TdsApplication::ShellOpen(file, "", "", false);
    });
}

// ---- Keys and closing ----

void TMainSession::EscapePressed() {
    flows_.EscapePressed();
}

bool TMainSession::CloseQuery() {
    if (terminating_ || closeConfirmed_)
        return true;
    if (!flows_.CloseQuery())
        return false;
    if (!running_)
        return true;
    closePending_ = true;
    return false;
}

void TMainSession::Close() {
    if (closed_)
        return;
    closed_ = true;
    Global->LogManager->AddLog("退出系统");
}
