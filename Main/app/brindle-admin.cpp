// brindle-admin: installation tooling. The help text below is the manual page's source too.
#include "admin/UAdminCommand.h"

#include "UdsDialogs.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>

#ifndef BRINDLE_VERSION
// Used by --version when the build does not define the version.
#define BRINDLE_VERSION "unknown"
#endif

namespace {
// This state is shared by the handlers and main. Dispatch sets json from --json, AdminData
// replaces data as a whole, and messages collects every failure and usage text. Main reads all
// three only to print the --json object.
bool json = false;
nlohmann::json data;
nlohmann::json messages = nlohmann::json::array();
} // namespace

// The usage line takes the command's argument pattern from the registry, or shows the bare name
// when the command is unknown or has none. Only the short "usage: brindle-admin NAME" is recorded
// for the JSON messages.
int AdminUsage(const std::string& name) {
    const TAdminCommand* c = TAdminRegistry::Find(name);
    std::cerr << "brindle-admin: " << name << ": wrong arguments\n"
              << "usage: brindle-admin " << name << (c && !c->Usage.empty() ? " " + c->Usage : "") << "\n";
    messages.push_back("usage: brindle-admin " + name);
    return aeUsage;
}

// The code comes back unchanged, so a handler can write return AdminFail(...) and still continue.
// Taxpayers uses this to keep the last failure code while listing the rest.
int AdminFail(const std::string& text, int code) {
    std::cerr << "brindle-admin: " << text << "\n";
    messages.push_back(text);
    return code;
}

bool AdminJson() {
    return json;
}

// Each call replaces the previous value, so the last call of a run is the one printed.
int AdminData(nlohmann::json value) {
    data = std::move(value);
    return aeOK;
}

namespace {

// Gives the "cause" of the JSON object for an exit code; any code not listed reads "other".
const char* CauseName(int code) {
    switch (code) {
    case aeOK:
        return "ok";
    case aeUsage:
        return "usage";
    case aeServer:
        return "server";
    case aeNetwork:
        return "network";
    case aeData:
        return "data";
    default:
        return "other";
    }
}

// help2man reads this: the usage lines first, then sections whose headings end with a colon.
void PrintHelp() {
    std::cout
        << "Usage: brindle-admin COMMAND [ARGS] [--json]\n"
           "  or:  brindle-admin help [COMMAND]\n"
           "  or:  brindle-admin --help | --version\n"
           "Make and inspect Brindle installations: base folders, their taxpayers and card registers,\n"
           "encoded settings files, .vtd tables, the certificate store, and a connectivity check.\n"
           "\n"
           "Options:\n"
           "  --json          listings (taxpayers, cert list) print one JSON object (UTF-8) on standard\n"
           "                  output: {\"program\": \"brindle-admin\", \"command\": NAME, \"ok\": "
           "true|false,\n"
           "                  \"exit\": CODE, \"cause\": ..., \"messages\": [TEXT...], \"data\": ...}; "
           "taxpayers\n"
           "                  gives {\"base\", \"rows\": [{\"taxpayerID\", \"enterpriseName\", "
           "\"launcher\"}]},\n"
           "                  cert list {\"rows\": [{\"thumbprint\", \"subject\", \"issuer\", "
           "\"validFrom\",\n"
           "                  \"validTo\", \"default\"}]}\n"
           "  -h, --help      print this help and exit\n"
           "  -V, --version   print the version and exit\n"
           "\n"
           "Commands:\n";
    // The command list comes from the registry in its sorted order, between the fixed sections.
    for (const auto& c : TAdminRegistry::Sorted())
        std::cout << "  " << c.Name << (c.Usage.empty() ? "" : " " + c.Usage) << "\n      " << c.Summary
                  << "\n";
    std::cout
        << "  help [COMMAND]\n      Print what COMMAND does, or every command with a line each.\n"
           "\n"
           "Server addresses:\n"
           "  init --server and --standby take what the client sends to: an optional \"http://\" or\n"
           "  \"https://\", an IPv4 address (127.0.0.1) or a lower-case domain name with two or three dots\n"
           "  (tax.example.com), and an optional port of one to four digits (1 to 9999). \"localhost\",\n"
           "  IPv6 addresses and five-digit ports are refused with the reason.\n"
           "\n"
           "Exit status:\n"
           "  0  success\n"
           "  1  any other failure\n"
           "  2  usage error\n"
           "  3  http: the server answered with another status than 200\n"
           "  4  http: the server was not reached or did not answer\n"
           "  6  local data: an installation's folder, database or file cannot be used\n"
           "\n"
           "Environment:\n"
           "  BRINDLE_PROGRAM      the program the launcher made by init starts (default: Brindle beside\n"
           "                       brindle-admin)\n"
           "  XDG_DATA_HOME        the certificate store (Brindle/certs below it)\n"
           "  http_proxy, https_proxy, no_proxy, SSL_CERT_FILE, SSL_CERT_DIR, CURL_CA_BUNDLE\n"
           "                       proxy and trusted authorities of the http check\n";
}

// This is the general usage error for the whole command line; AdminUsage covers a known command's
// wrong arguments.
int UsageError(const std::string& text) {
    std::cerr << "brindle-admin: " << text << "\n"
              << "Usage: brindle-admin COMMAND [ARGS]\n"
              << "Try \"brindle-admin --help\" for the commands.\n";
    messages.push_back(text);
    return aeUsage;
}

int Dispatch(std::vector<std::string> args, std::string& commandName, bool& informational) {
    // Installations and certificate stores hold secrets: what this tool makes is the user's alone.
    ::umask(077);
    // Message boxes of the library print as one line on standard error; questions are answered No.
    static TdsConsoleDialogs console(false);
    // The console backend is static so the pointer handed to TdsDialogs stays valid after Dispatch
    // returns.
    TdsDialogs::SetBackend(&console);
    // Only the first "--json" is removed; a second one would reach the command as an ordinary
    // argument.
    auto jsonFlag = std::find(args.begin(), args.end(), "--json");
    if (jsonFlag != args.end()) {
        json = true;
        args.erase(jsonFlag);
    }
    if (args.empty())
        return UsageError("no command given");
    const std::string name = args[0];
    if (name == "-h" || name == "--help") {
        // Informational runs print text only, and main prints no JSON object for them.
        informational = true;
        PrintHelp();
        return aeOK;
    }
    if (name == "-V" || name == "--version") {
        informational = true;
        std::cout << "brindle-admin (Brindle) " << BRINDLE_VERSION << "\n";
        return aeOK;
    }
    if (name == "help") {
        informational = true;
        // "help" alone lists every command, "help NAME" prints that command's usage and summary,
        // and more than one name is a usage error.
        if (args.size() > 2)
            return UsageError("help takes one command");
        if (args.size() == 1) {
            for (const auto& c : TAdminRegistry::Sorted())
                std::cout << c.Name << "\t" << c.Summary << "\n";
            return aeOK;
        }
        const TAdminCommand* c = TAdminRegistry::Find(args[1]);
        if (!c)
            return UsageError("unknown command \"" + args[1] + "\"");
        std::cout << "Usage: brindle-admin " << c->Name << (c->Usage.empty() ? "" : " " + c->Usage) << "\n"
                  << c->Summary << "\n";
        return aeOK;
    }
    const TAdminCommand* command = TAdminRegistry::Find(name);
    if (!command)
        return UsageError("unknown command \"" + name + "\"");
    // commandName is set before the --json check, so the refusal's JSON object already names the
    // command.
    commandName = name;
    // Only the taxpayers and "cert list" listings accept --json. Any other command is refused
    // before its handler runs, so the refusal has no side effects.
    if (json && name != "taxpayers" && !(name == "cert" && args.size() > 1 && args[1] == "list"))
        return UsageError("--json is taken by the listings: taxpayers, cert list");
    try {
        // The handler gets the arguments after the command name. Any std::exception it throws
        // becomes a failure with AdminFail's default code.
        return command->Handler(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::exception& e) {
        return AdminFail(e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string commandName;
    bool informational = false;
    int code = Dispatch(std::vector<std::string>(argv + 1, argv + argc), commandName, informational);
    // With --json, exactly one object is printed on standard output per non-informational run,
    // including usage errors. "command" is null when no known command was reached.
    if (json && !informational) {
        nlohmann::json result = {
            {"program", "brindle-admin"},
            {"command", commandName.empty() ? nlohmann::json() : nlohmann::json(commandName)},
            {"ok", code == aeOK},
            {"exit", code},
            {"cause", CauseName(code)},
            {"messages", messages},
            {"data", data}};
        // dump(-1) prints a single line. The replace handler substitutes invalid UTF-8 in names or
        // messages instead of throwing at the last step.
        std::cout << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    std::cout.flush();
    return code;
}
