// brindle-cli … settings show | settings system [OPTIONS] | settings network [OPTIONS]: the system and
// network settings dialogs without a window. What an option leaves out keeps the value the dialog would
// show; the dialog's checks run in its order with its messages, and what its edits could not take is
// refused before them.
#include "cli/UCliCommand.h"

#include "UGlobal.h"
#include "UMainSession.h"
#include "USetSystemBiz.h"
#include "UdsDialogs.h"
#include "UdsStrUtils.h"

#include <cctype>
#include <iostream>
#include <map>

namespace {

// Usage lines shared by the registration text below.
const char* kSystemUsage = "system [--name TEXT] [--dept-code CODE] [--dept-name TEXT] [--backup FOLDER]";
const char* kNetworkUsage =
    "network [--main ADDRESS] [--main-port PORT] [--standby ADDRESS] [--standby-port PORT]";

std::string Line(const std::string& value) {
    return TdsConsoleDialogs::OneLine(value);
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx); "税务" is 6 bytes but counts as
// 2.
size_t CharCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// "--option VALUE" pairs of the allowed names; false for anything else or a missing value.
bool TakeOptions(const std::vector<std::string>& args, const std::vector<std::string>& names,
                 std::map<std::string, std::string>& values) {
    // args[0] is the subcommand, so pairs start at 1. For "system --name A --backup", i reaches 3
    // and 4 >= 4, so the missing value is refused. A name that is given twice is refused too.
    for (size_t i = 1; i < args.size(); i += 2) {
        if (std::find(names.begin(), names.end(), args[i]) == names.end() || i + 1 >= args.size() ||
            values.count(args[i]))
            return false;
        values[args[i]] = args[i + 1];
    }
    return true;
}

// Writes into value only when the option was given, so an option that is left out keeps the value
// read from the settings.
bool Given(const std::map<std::string, std::string>& values, const std::string& name, std::string& value) {
    auto it = values.find(name);
    if (it == values.end())
        return false;
    value = it->second;
    return true;
}

// What an edit of the given length and kind could hold; "" when it fits.
std::string EditProblem(const std::string& what, const std::string& value, size_t maxLength,
                        int (*accepts)(int) = nullptr) {
    // The length is counted in characters; with an accepts function every byte is checked, so any
    // non-ASCII byte is refused.
    if (CharCount(value) > maxLength)
        return what + " \"" + value + "\" is longer than " + std::to_string(maxLength) + " characters";
    if (accepts)
        for (unsigned char c : value)
            if (c >= 0x80 || !accepts(c))
                return what + " \"" + value + "\" holds a character its field does not take";
    return "";
}

int LettersDigits(int c) {
    return std::isalnum(c);
}
int UrlCharacters(int c) {
    return std::isalnum(c) || c == '.' || c == '/' || c == ':';
}
int Digits(int c) {
    return std::isdigit(c);
}

int Show() {
    const TSystemSettings s = TSetSystemBiz::ReadSystemSettings();
    if (CliJson()) {
        nlohmann::json data = {{"TaxpayerID", s.TaxpayerID},
                               {"TaxpayerName", s.EnterpriseName},
                               {"TaxDeptCode", s.TaxDeptCode},
                               {"TaxDeptName", s.TaxDeptName},
                               {"Path_Backup", s.BackupPath}};
        // The server lines are printed only with the network settings' right, in the JSON form as
        // in the text form.
        if (CliSession().MayRun("SN")) {
            const TNetworkSettings n = TSetSystemBiz::ReadNetworkSettings();
            data["ServerAddr"] = n.MainAddress;
            data["ServerPort"] = n.MainPort;
            data["StandbyAddr"] = n.StandbyAddress;
            data["StandbyPort"] = n.StandbyPort;
        }
        return CliData(data);
    }
    std::cout << "TaxpayerID=" << Line(s.TaxpayerID) << "\nTaxpayerName=" << Line(s.EnterpriseName)
              << "\nTaxDeptCode=" << Line(s.TaxDeptCode) << "\nTaxDeptName=" << Line(s.TaxDeptName)
              << "\nPath_Backup=" << Line(s.BackupPath) << "\n";
    // The servers belong to the network settings' right.
    if (CliSession().MayRun("SN")) {
        const TNetworkSettings n = TSetSystemBiz::ReadNetworkSettings();
        std::cout << "ServerAddr=" << Line(n.MainAddress) << "\nServerPort=" << Line(n.MainPort)
                  << "\nStandbyAddr=" << Line(n.StandbyAddress) << "\nStandbyPort=" << Line(n.StandbyPort)
                  << "\n";
    }
    std::cout.flush();
    return std::cout ? ceOK : ceFailed;
}

int System(const std::vector<std::string>& args) {
    std::map<std::string, std::string> options;
    if (!TakeOptions(args, {"--name", "--dept-code", "--dept-name", "--backup"}, options))
        return CliUsage("settings");
    TSystemSettings s = TSetSystemBiz::ReadSystemSettings();
    std::string problem;
    // Only the first problem is kept: each later check runs only while problem is still empty, but
    // Given still copies the later values into s.
    if (Given(options, "--name", s.EnterpriseName))
        problem = EditProblem("the enterprise name", s.EnterpriseName, 50);
    if (Given(options, "--dept-code", s.TaxDeptCode) && problem.empty()) {
        // Whether the code may be set depends on the taxpayer identifier, before the edit's own
        // limits are checked.
        if (!TSetSystemBiz::TaxDeptCodeEditable(s.TaxpayerID))
            problem = "the tax authority code of a taxpayer identifier longer than 15 characters comes from "
                      "outside and cannot be set";
        else
            problem = EditProblem("the tax authority code", s.TaxDeptCode, 15, LettersDigits);
    }
    if (Given(options, "--dept-name", s.TaxDeptName) && problem.empty())
        problem = EditProblem("the tax authority name", s.TaxDeptName, 50);
    if (Given(options, "--backup", s.BackupPath) && problem.empty())
        problem = EditProblem("the backup folder", s.BackupPath, 100);
    if (!problem.empty())
        return CliFail(problem);
    TSystemField focus = sfNone;
    // Saving runs the dialog's own checks, which report their messages and refuse what they do not
    // accept.
    return TSetSystemBiz::SaveSystemSettings(s, focus) ? ceOK : ceFailed;
}

int Network(const std::vector<std::string>& args) {
    std::map<std::string, std::string> options;
    if (!TakeOptions(args, {"--main", "--main-port", "--standby", "--standby-port"}, options))
        return CliUsage("settings");
    TNetworkSettings s = TSetSystemBiz::ReadNetworkSettings();
    std::string problem;
    // The pointers point into s, so Given writes a given address straight into the settings to be
    // saved.
    const std::pair<const char*, std::string*> addresses[] = {{"--main", &s.MainAddress},
                                                              {"--standby", &s.StandbyAddress}};
    for (const auto& [name, value] : addresses)
        if (Given(options, name, *value) && problem.empty())
            problem = EditProblem("the server address", *value, 30, UrlCharacters);
    const std::pair<const char*, std::string*> ports[] = {{"--main-port", &s.MainPort},
                                                          {"--standby-port", &s.StandbyPort}};
    for (const auto& [name, value] : ports)
        if (Given(options, name, *value) && problem.empty())
            problem = EditProblem("the port", *value, 6, Digits);
    if (!problem.empty())
        return CliFail(problem);
    // What the dialog does when a port edit is left empty.
    if (TdsStrUtils::Trim(s.MainPort).empty())
        s.MainPort = TSetSystemBiz::DefaultPort(s.MainAddress);
    if (TdsStrUtils::Trim(s.StandbyPort).empty() && !TdsStrUtils::Trim(s.StandbyAddress).empty())
        s.StandbyPort = TSetSystemBiz::DefaultPort(s.StandbyAddress);
    // What the dialog's own checks let through must still be an address the client will send to; the
    // dialog's refusals come first, with its messages.
    for (const auto& [address, port] :
         {std::pair{&s.MainAddress, &s.MainPort}, {&s.StandbyAddress, &s.StandbyPort}}) {
        // Only a filled, valid address with a port is checked further; an earlier problem has
        // already returned, so problem is empty on entry and the main server is checked before the
        // standby.
        const std::string a = TdsStrUtils::Trim(*address), p = TdsStrUtils::Trim(*port);
        if (!a.empty() && !p.empty() && TSetSystemBiz::IsValidServerAddress(a))
            problem = TSetSystemBiz::ServerProblem(a, p);
        if (!problem.empty())
            return CliFail(problem);
    }
    TNetworkField focus = nfNone;
    // The dialog's save checks still run here and can refuse what has passed so far.
    return TSetSystemBiz::SaveNetworkSettings(s, focus) ? ceOK : ceFailed;
}

int Settings(const std::vector<std::string>& args) {
    // show takes no further words; system and network parse their own options from args.
    if (args.size() == 1 && args[0] == "show")
        return Show();
    if (!args.empty() && args[0] == "system")
        return System(args);
    if (!args.empty() && args[0] == "network")
        return Network(args);
    return CliUsage("settings");
}

// "settings network" is the network settings' right, the rest the system settings'.
std::string SettingsRight(const std::vector<std::string>& args) {
    // The right is chosen from the first word alone, so a plain "settings" or a wrong subcommand
    // is checked against SS.
    return !args.empty() && args[0] == "network" ? "SN" : "SS";
}

// The right is given as a function of the arguments, not a fixed code, because it depends on the
// subcommand.
TCliRegistrar settings("settings", std::string("show | ") + kSystemUsage + " | " + kNetworkUsage,
                       "Show the settings, or change the system (\"系统参数配置\") or network settings "
                       "(\"网络参数配置\") with the dialogs' checks.",
                       Settings, SettingsRight);

} // namespace
