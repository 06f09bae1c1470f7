// brindle-cli … status | download-notices | query-inform | notices | change-password: the
// platform client's operations as the main window and its dialogs call them, results on standard output.
#include "cli/UCliCommand.h"

#include "UGlobal.h"
#include "UMainSession.h"
#include "UNoticeBiz.h"
#include "UQelPlatform.h"
#include "USecretInput.h"
#include "USetSystemBiz.h"
#include "UdsDialogs.h"

#include <iostream>
#include <unistd.h>

namespace {

// Flattens line breaks so that a value cannot split its Name=value line.
std::string Line(const std::string& value) {
    return TdsConsoleDialogs::OneLine(value);
}

// Fails as well when standard output has gone bad, e.g. a closed pipe, so a lost result is not
// reported as success.
int Done(bool ok) {
    std::cout.flush();
    return ok && std::cout ? ceOK : ceFailed;
}

int Status(const std::vector<std::string>& args) {
    if (!args.empty())
        return CliUsage("status");
    bool busy = false;
    int waitTime = 0;
    if (!Global->Platform->GetStatus(nullptr, busy, waitTime))
        return ceFailed;
    // With --json the values go into the run's single object and nothing is printed here.
    if (CliJson())
        return CliData({{"busy", busy}, {"waittime", waitTime}});
    std::cout << "busy=" << (busy ? 1 : 0) << "\nwaittime=" << waitTime << "\n";
    return Done(true);
}

// The menu's "下载通知": with messages; new notices open the notice list.
int DownloadNotices(const std::vector<std::string>& args) {
    if (!args.empty())
        return CliUsage("download-notices");
    int flag = 0, count = 0;
    // The session shows the same messages as the menu item; flag is what the output names
    // softupdflag.
    if (!CliSession().DownloadNotices(flag, count))
        return ceFailed;
    if (CliJson())
        return CliData({{"count", count}, {"softupdflag", flag}});
    std::cout << "count=" << count << "\nsoftupdflag=" << flag << "\n";
    return Done(true);
}

// The announcement check after start-up; a status other than 0 shows the server's text as an error.
int QueryInform(const std::vector<std::string>& args) {
    if (!args.empty())
        return CliUsage("query-inform");
    // Checked before any request, so a missing server address ends with the data exit code and not
    // as a network failure.
    if (Global->Platform->NoticeServer.empty())
        return CliFail("no notice server is configured (Network/InformServer of the installation)", ceData);
    int status = 0;
    std::string errorText;
    // RunAction returns false when the call could not run; a refusal shown through status is still
    // printed below and ends with ceOK.
    if (!CliSession().RunAction(
            [&] { return Global->Platform->QueryInform(nullptr, status, true, errorText); }))
        return ceFailed;
    if (status != 0)
        TdsDialogs::ShowError(errorText);
    if (CliJson())
        return CliData({{"status", status}, {"error", errorText}});
    std::cout << "status=" << status << "\nerror=" << Line(errorText) << "\n";
    return Done(true);
}

int Notices(const std::vector<std::string>& args) {
    if (!args.empty())
        return CliUsage("notices");
    std::vector<TNoticeRow> rows;
    if (!TNoticeBiz::ListNotices(rows))
        return ceFailed;
    if (CliJson()) {
        nlohmann::json list = nlohmann::json::array();
        for (const TNoticeRow& r : rows)
            list.push_back(
                {{"id", r.ID}, {"pubDate", r.PubDate}, {"receiveDate", r.ReceiveDate}, {"title", r.Title}});
        return CliData({{"rows", list}});
    }
    // One tab-separated line per notice, each field flattened to one line.
    for (const TNoticeRow& r : rows)
        std::cout << Line(r.ID) << "\t" << Line(r.PubDate) << "\t" << Line(r.ReceiveDate) << "\t"
                  << Line(r.Title) << "\n";
    return Done(true);
}

// The password dialog's "确定": the server first; only an accepted change is stored and logged. The
// current and the new password come one per line (a terminal also asks for the confirmation), never as
// arguments.
int ChangePassword(const std::vector<std::string>& given) {
    // Copied because TakeFileOption removes the --password-file pair from the list it is given.
    std::vector<std::string> args = given;
    std::string passwordFile;
    // After the option is taken out nothing may remain: passwords are never taken as arguments.
    if (!TSecretInput::TakeFileOption(args, passwordFile) || !args.empty())
        return CliUsage("change-password");
    TSecretInput input(passwordFile);
    std::string current, newPassword, confirmation;
    bool read = input.Next("当前密码: ", current) && input.Next("新密码: ", newPassword);
    // The confirmation is asked only of an interactive terminal without a password file; otherwise
    // it is set equal to the new password, so the equality check cannot refuse a script.
    if (read && passwordFile.empty() && isatty(STDIN_FILENO))
        read = input.Next("确认新密码: ", confirmation);
    else
        confirmation = newPassword;
    if (!read) {
        std::cerr << "brindle-cli: " << input.Error() << "\n";
        return ceFailed;
    }
    TPasswordField focus = pfNone;
    // The server sees the change first; ChangeAuthenPassword stores it only after it is accepted.
    bool changed = CliSession().RunAction([&] {
        return TSetSystemBiz::ChangeAuthenPassword(nullptr, current, newPassword, confirmation, focus);
    });
    return changed ? ceOK : ceFailed;
}

TCliRegistrar status("status", "",
                     "Ask the declaration server whether it is busy and how long to wait (busy=, waittime=).",
                     Status);
TCliRegistrar
    downloadNotices("download-notices", "",
                    "Download new notices from the server (\"下载通知\"); prints count= and softupdflag=.",
                    DownloadNotices, "HD");
TCliRegistrar queryInform("query-inform", "",
                          "Ask the notice server for the service announcement (status=, error=).",
                          QueryInform);
TCliRegistrar notices("notices", "", "List the stored notices, newest first: ID, published, received, title.",
                      Notices, "HV");
TCliRegistrar
    changePassword("change-password", "[--password-file FILE]",
                   "Change the network password at the server, then store it (\"网络抄报密码设置\"); "
                   "reads the current and the new password.",
                   ChangePassword, "SP");

} // namespace
