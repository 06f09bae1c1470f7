/*
 * Cleans up the server addresses and path prefix handed to the setters, then posts named
 * operations to them. SendRequest goes through SendTo to MainServer and, only when that fails and
 * HasStandbyServer holds, repeats the post on StandbyServer, each attempt under its own busy
 * scope. SendToNoticeServer posts to NoticeServer alone. After each attempt SendTo records in
 * TdsFailure whether the network or the server failed, and ReportError shows the last error text.
 */
#include "UCommPlatform.h"

#include "UGlobal.h"
#include "UdsDialogs.h"
#include "UdsFailure.h"
#include "UdsStrUtils.h"

namespace {

std::string NormaliseServer(const std::string& address) {
    std::string s = TdsStrUtils::Trim(address);
    if (TdsStrUtils::StartsText("http://", s))
        s.erase(0, 7);
    if (!s.empty() && s.back() == '/')
        s.pop_back();
    if (s.find(':') == std::string::npos)
        s += ":80";
    return s;
}

} // namespace

void TCommPlatform::SetMainServer(const std::string& address) {
    MainServer = NormaliseServer(address);
}

void TCommPlatform::SetStandbyServer(const std::string& address) {
    std::string s = TdsStrUtils::Trim(address);
    StandbyServer = TdsStrUtils::SameText(s, "http://:") ? "" : NormaliseServer(s);
}

void TCommPlatform::SetNoticeServer(const std::string& address) {
    // Kept as typed apart from trimming: no scheme is removed and no port is added.
    NoticeServer = TdsStrUtils::Trim(address);
}

void TCommPlatform::SetSubDomain(const std::string& prefix) {
    std::string s = TdsStrUtils::Trim(prefix);
    // Example: " api/ " becomes "/api". A lone "/" stays "/" because the size check keeps its only
    // character, and an empty prefix stays empty.
    if (!s.empty()) {
        if (s.front() != '/')
            s.insert(s.begin(), '/');
        if (s.size() > 1 && s.back() == '/')
            s.pop_back();
    }
    SubDomain = s;
}

bool TCommPlatform::HasStandbyServer() const {
    return !StandbyServer.empty() && !TdsStrUtils::StartsText("http://:", StandbyServer) &&
           StandbyServer.front() != ':';
}

TdsBusyScope TCommPlatform::StartBusy(TdsWindow* ownerWindow, bool showBusy, const std::string& text) {
    // Without showBusy, or without a busy form, an empty scope comes back, so callers can call
    // Stop on it in either case.
    if (showBusy && Global && Global->BusyForm)
        return Global->BusyForm->StartBusyText(ownerWindow, 2, 2, text);
    return {};
}

void TCommPlatform::StopBusy(bool showBusy) {
    if (showBusy && Global && Global->BusyForm)
        Global->BusyForm->StopBusy();
}

bool TCommPlatform::SendTo(TdsWindow* ownerWindow, const std::string& server, size_t bodyLength,
                           const char* body, const std::string& headers, const std::string& name,
                           std::string& errorText) {
    // The path is SubDomain joined with the operation name, so every server gets the same prefix.
    bool ok = SendHttpRequest(ownerWindow, server, errorText, bodyLength, body, "", headers, true,
                              JoinPath(SubDomain, name));
    // Recovered runs after any successful post, whichever server answered.
    if (ok) {
        // The standby answered after the main server failed: the network is no longer the cause.
        TdsFailure::Recovered(fcNetwork);
    } else {
        // An HTTP status is the server's answer; no status means it was not reached.
        TdsFailure::Note(!StatusCode.empty() && StatusCode != "200" ? fcServer : fcNetwork);
    }
    return ok;
}

void TCommPlatform::ReportError(const std::string& errorText, const std::string& name) const {
    // Servers without a status operation must not produce a message.
    if (name == "status.do" && (StatusCode == "400" || StatusCode == "404"))
        return;
    TdsDialogs::ShowError(errorText);
}

bool TCommPlatform::SendRequest(TdsWindow* ownerWindow, bool showBusy, size_t bodyLength, const char* body,
                                const std::string& headers, const std::string& name) {
    std::string errorText;
    TdsBusyScope busy = StartBusy(ownerWindow, showBusy, "正在与主服务器通讯");
    // The busy scope is stopped before the fallback so that the standby attempt gets its own text.
    bool ok = SendTo(ownerWindow, MainServer, bodyLength, body, headers, name, errorText);
    busy.Stop();
    if (ok)
        return true;
    // With no standby configured, the main server's error is the one shown.
    if (!HasStandbyServer()) {
        ReportError(errorText, name);
        return false;
    }
    busy = StartBusy(ownerWindow, showBusy, "正在与备用服务器通讯");
    // errorText is overwritten by this attempt, so only the standby's error can reach ReportError.
    ok = SendTo(ownerWindow, StandbyServer, bodyLength, body, headers, name, errorText);
    busy.Stop();
    if (!ok)
        ReportError(errorText, name);
    return ok;
}

bool TCommPlatform::SendHeaders(TdsWindow* ownerWindow, bool showBusy, const std::string& headers,
                                const std::string& name) {
    return SendRequest(ownerWindow, showBusy, 0, nullptr, headers, name);
}

bool TCommPlatform::SendToNoticeServer(TdsWindow* ownerWindow, const std::string& name, bool showBusy,
                                       const std::string& headers, bool reportFailure) {
    std::string errorText;
    TdsBusyScope busy = StartBusy(ownerWindow, showBusy, "正在与通知服务器通讯");
    // A notice request has no body; only the headers carry data.
    bool ok = SendTo(ownerWindow, NoticeServer, 0, nullptr, headers, name, errorText);
    busy.Stop();
    // Without showBusy or reportFailure a failure stays silent, and the caller sees only false.
    if (!ok && (showBusy || reportFailure))
        TdsDialogs::ShowError(TdsStrUtils::ReplaceAll(errorText, "服务器", "通知服务器"));
    return ok;
}

bool TCommPlatform::CheckInitialPassword() {
    // Debug mode, or a password that differs from the initial one, lets the caller go on.
    if (Global->IsDebugMode() || Global->AuthenPassword != Global->InitialAuthenPassword)
        return true;
    TdsDialogs::ShowWarning("请修改初始网络抄报密码！");
    return false;
}
