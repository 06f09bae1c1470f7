// brindle-cli: the main program without a window, for automation and end-to-end tests.
//
//   brindle-cli TAXPAYER USER LAUNCHER [OPTIONS] COMMAND [ARGS]
//
// The first three arguments are the main program's command line. The program runs the start-up
// (single-instance lock, start-up check), completes the global state as the main window does when it is
// created and shown, runs the command and ends the session ("退出系统") as closing the main window does.
// Every message box prints as one line on standard error; questions are answered Yes with --yes, else No.
// The options may stand anywhere on the line; they are taken out before the positions are counted. The
// help text below is the manual page's source too.
#include "cli/UCliCommand.h"
#include "cli/UCliForms.h"

#include "UGlobal.h"
#include "UMainSession.h"
#include "UProgressFrame.h"
#include "UStartup.h"
#include "UdsBusyForm.h"
#include "UdsDialogs.h"
#include "UdsFailure.h"
#include "UdsStrUtils.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#ifndef BRINDLE_VERSION
// Used by --version when the build does not define the version.
#define BRINDLE_VERSION "unknown"
#endif

namespace {
// This points at the running TMainSession only between rights being applied and the session
// closing in Run. CliSession throws logic_error at any other time.
TMainSession* session = nullptr;
bool json = false;
// A command can set this through CliFailureExit to name its exit code. Run uses it only when the
// command returns ceFailed.
int failureExit = ceOK;
// --help, --version and "help": no run, no object.
bool informational = false;
// Commands fill "data" through CliData or CliResult. Finish adds the fixed fields and sets "data"
// to null when no command set it.
nlohmann::json result = nlohmann::json::object();
// The boxes and the program's own error lines of the run, for the --json object.
nlohmann::json messages = nlohmann::json::array();
// These options are shared by the help text and both usage messages, so all of them show the same
// options.
constexpr const char* kOptions = "[--yes] [--printed] [--card N] [--json] [--wait SECONDS]";
} // namespace

TMainSession& CliSession() {
    if (!session)
        throw std::logic_error("no session");
    return *session;
}

// This prints the command's usage line, built like PrintCommandHelp's, and adds nothing to
// messages.
int CliUsage(const std::string& name) {
    const TCliCommand* c = TCliRegistry::Find(name);
    std::cerr << "brindle-cli: " << name << ": wrong arguments\n"
              << "usage: brindle-cli TAXPAYER USER LAUNCHER " << kOptions << " " << name
              << (c && !c->Usage.empty() ? " " + c->Usage : "") << "\n";
    return ceUsage;
}

// The text is recorded with kind "program", matching its "brindle-cli: " line on standard error.
int CliFail(const std::string& text, int code) {
    std::cerr << "brindle-cli: " << text << "\n";
    messages.push_back({{"kind", "program"}, {"text", text}});
    return code;
}

void CliFailureExit(int code) {
    failureExit = code;
}

bool CliJson() {
    return json;
}

nlohmann::json& CliResult() {
    return result;
}

// Any earlier "data" is replaced as a whole; the return value lets a handler end with return
// CliData(...).
int CliData(nlohmann::json data) {
    result["data"] = std::move(data);
    return ceOK;
}

namespace {

// The console has no window to disable, no tool bar to refresh and nothing to close.
class TConsoleWindow : public TMainWindowPort {
public:
    // Both hooks are empty overrides: TMainSession calls them as it would on the window, and they
    // have no effect here.
    void SetEnabled(bool) override {}
    void RefreshDeclareState() override {}
};

// The boxes of the run, kept for the --json object while they still print on standard error.
class TRecordingDialogs : public TdsConsoleDialogs {
public:
    // Each box is recorded first and then printed by the console base class, so the JSON messages
    // keep the order seen on standard error.
    void ShowMessageBox(const std::string& text, const std::string& caption, int kind) override {
        messages.push_back({{"kind", KindTag(kind)}, {"text", text}});
        TdsConsoleDialogs::ShowMessageBox(text, caption, kind);
    }
    bool AskQuestionBox(const std::string& text, const std::string& caption, bool secondButtonDefault,
                        int kind) override {
        // The question is asked before it is recorded, so "answer" holds what the console backend
        // actually returned, following SetAnswer.
        bool yes = TdsConsoleDialogs::AskQuestionBox(text, caption, secondButtonDefault, kind);
        messages.push_back({{"kind", "question"}, {"text", text}, {"answer", yes ? "yes" : "no"}});
        return yes;
    }
};

// The function-local static is built on first use and lives until exit, so the backend pointer set
// in Run never dangles.
TRecordingDialogs& Dialogs() {
    static TRecordingDialogs dialogs;
    return dialogs;
}

const char* CauseName(int code) {
    switch (code) {
    case ceOK:
        return "ok";
    case ceUsage:
        return "usage";
    case ceServer:
        return "server";
    case ceNetwork:
        return "network";
    case ceDevice:
        return "device";
    case ceData:
        return "data";
    case ceRights:
        return "rights";
    case ceBusy:
        return "busy";
    default:
        return "other";
    }
}

// This maps the last recorded failure cause to an exit code; an unlisted cause becomes ceFailed.
int ExitOf(TdsFailureCause cause) {
    switch (cause) {
    case fcServer:
        return ceServer;
    case fcNetwork:
        return ceNetwork;
    case fcDevice:
        return ceDevice;
    case fcData:
        return ceData;
    case fcRights:
        return ceRights;
    default:
        return ceFailed;
    }
}

void PrintCommand(std::ostream& out, const TCliCommand& c) {
    out << "  " << c.Name << (c.Usage.empty() ? "" : " " + c.Usage) << "\n      " << c.Summary << "\n";
}

// help2man reads this: the usage lines first, then sections whose headings end with a colon.
void PrintHelp() {
    std::cout
        << "Usage: brindle-cli TAXPAYER USER LAUNCHER " << kOptions << " COMMAND [ARGS]\n"
        << "  or:  brindle-cli help [COMMAND]\n"
           "  or:  brindle-cli --help | --version\n"
           "Run the declaration flows, lists, settings and user management of Brindle without a window.\n"
           "\n"
           "TAXPAYER, USER and LAUNCHER are the main program's command line: the taxpayer identifier, the\n"
           "user code and the launcher file of the installation (BASE/Brindle.sh). Every message box prints "
           "as\n"
           "one line on standard error (\"[info] ...\", \"[warning] ...\", \"[error] ...\", \"[question] ... "
           "-> yes\"),\n"
           "errors of the program itself as \"brindle-cli: ...\".\n"
           "\n"
           "Options:\n"
           "  --yes           answer every question with Yes (default: No); also \"开始清卡\" in the unlock\n"
           "  --printed       answer the declaration prompt with \"已打印\" (default: \"未打印\")\n"
           "  --card N        choose row N (from 1) of the card-and-disk chooser; needed when several cards\n"
           "                  are registered and standard input is no terminal\n"
           "  --json          print one JSON object (UTF-8) on standard output instead of text; what would\n"
           "                  be printed otherwise goes to standard error\n"
           "  --wait SECONDS  wait up to SECONDS for another running Brindle or brindle-cli to end instead\n"
           "                  of failing at once (exit code 8)\n"
           "  -h, --help      print this help and exit\n"
           "  -V, --version   print the version and exit\n"
           "\n"
           "Commands:\n";
    for (const auto& c : TCliRegistry::Sorted())
        PrintCommand(std::cout, c);
    std::cout
        << "  help [COMMAND]\n      Print what COMMAND does, or every command with a line each.\n"
           "\n"
           "Dialogs:\n"
           "  Where the window would open a dialog, brindle-cli asks on the terminal when standard input is\n"
           "  one (passwords without echo: the network password of a fresh installation, the card chooser);\n"
           "  otherwise it fails and names the command or option that does the same (\"change-password\",\n"
           "  \"--card N\", \"settings system\"). Passwords never stand on the command line: they come from "
           "the\n"
           "  terminal, standard input or --password-file FILE (one per line).\n"
           "\n"
           "JSON output:\n"
           "  With --json every run prints exactly one object: {\"program\": \"brindle-cli\", \"command\": "
           "NAME,\n"
           "  \"ok\": true|false, \"exit\": CODE, \"cause\": "
           "\"ok\"|\"usage\"|\"server\"|\"network\"|\"device\"|\"data\"|\n"
           "  \"rights\"|\"busy\"|\"other\", \"messages\": [{\"kind\": "
           "\"info\"|\"warning\"|\"error\"|\"question\"|\"program\", \"text\": ...}] (\"program\": a line\n"
           "  \"brindle-cli: ...\"),\n"
           "  \"data\": ...}. \"data\" holds the command's result: an object of the NAME=value lines for "
           "info,\n"
           "  status, settings show, download-notices, query-inform, check-upgrade and backup; {\"rows\": "
           "[...]}\n"
           "  with one object per row for history (declareTime, mediaID, acceptID, unlockTime), log (time,\n"
           "  userCode, userName, content), notices (id, pubDate, receiveDate, title), users (code, name,\n"
           "  reserved), rights (code, state, caption, level) and certs list (default, subject, issuer,\n"
           "  validFrom, validTo, thumbprint); cards gives {\"mode\": \"single\"|\"main-branch\", \"rows\": "
           "[{\"kind\",\n"
           "  \"number\", \"diskNumber\", \"remark\"}]}. Field names do not change between versions.\n"
           "\n"
           "Exit status:\n"
           "  0  success\n"
           "  1  any other failure\n"
           "  2  usage error, or a choice only an option can make (--card N)\n"
           "  3  refused by the server (its answer was a refusal or could not be read)\n"
           "  4  network: the server was not reached or did not answer\n"
           "  5  device: card reader, tax IC card or tax disk\n"
           "  6  local data: the installation's databases, settings or files\n"
           "  7  refused by the user's rights\n"
           "  8  another Brindle or brindle-cli is running (see --wait)\n"
           "\n"
           "Environment:\n"
           "  XDG_RUNTIME_DIR      folder of the single-instance lock (else a private folder under /tmp)\n"
           "  XDG_CONFIG_HOME      per-user settings (Brindle/ below it)\n"
           "  XDG_DATA_HOME        the certificate store (Brindle/certs below it)\n"
           "  http_proxy, https_proxy, no_proxy\n"
           "                       the proxy for the servers\n"
           "  SSL_CERT_FILE, SSL_CERT_DIR, CURL_CA_BUNDLE\n"
           "                       the authorities an HTTPS server's certificate must chain to\n"
           "  QEL_CARDREADER_READER\n"
           "                       the PC/SC reader of the tax IC card\n"
           "  BRINDLE_DEBUG_OUTPUT when set, debugger output lines are printed on standard error\n";
}

void PrintCommandHelp(const std::string& name) {
    const TCliCommand* c = TCliRegistry::Find(name);
    // c is dereferenced without a check, so name must be a registered command; Main checks this
    // with Find before calling.
    std::cout << "Usage: brindle-cli TAXPAYER USER LAUNCHER " << kOptions << " " << name
              << (c->Usage.empty() ? "" : " " + c->Usage) << "\n"
              << c->Summary << "\n";
}

// Prints the --json object of a run that ends with code.
int Finish(int code, const std::string& commandName) {
    // json is set before any parsing, so even an early usage error ends with an object.
    // Informational runs print none.
    if (json && !informational) {
        result["program"] = "brindle-cli";
        result["command"] = commandName.empty() ? nlohmann::json() : nlohmann::json(commandName);
        result["ok"] = code == ceOK;
        result["exit"] = code;
        result["cause"] = CauseName(code);
        result["messages"] = messages;
        if (!result.contains("data"))
            result["data"] = nullptr;
        std::cout << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    std::cout.flush();
    // Standard error is flushed too, because a --json run sends command output there through the
    // redirected cout.
    std::cerr.flush();
    return code;
}

int UsageError(const std::string& text) {
    std::cerr << "brindle-cli: " << text << "\n"
              << "Usage: brindle-cli TAXPAYER USER LAUNCHER " << kOptions << " COMMAND [ARGS]\n"
              << "Try \"brindle-cli --help\" for the commands and options.\n";
    messages.push_back({{"kind", "program"}, {"text", text}});
    return ceUsage;
}

// Waits up to seconds for the single-instance lock; BrindleStartup then finds it held.
void WaitForInstanceLock(int seconds) {
    // The deadline uses the steady clock, so changes to the wall clock neither shorten nor stretch
    // the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool told = false;
    for (;;) {
        std::string error;
        // The loop ends when the lock is taken, when Acquire reports an error, or when the
        // deadline passes. It polls every 100 ms, so --wait 5 makes about 50 attempts and prints
        // its notice once.
        if (ProcessInstanceLock().Acquire(error) || !error.empty() ||
            std::chrono::steady_clock::now() >= until)
            return;
        if (!told) {
            std::cerr << "brindle-cli: another instance is running; waiting up to " << seconds
                      << " seconds\n";
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int Run(const TCliCommand& command, const std::vector<std::string>& startup,
        const std::vector<std::string>& args, const TConsoleFormsOptions& options, int waitSeconds) {
    // The Yes/No answer is set before the backend is installed, so even start-up questions follow
    // --yes.
    Dialogs().SetAnswer(options.Yes);
    TdsDialogs::SetBackend(&Dialogs());
    // The progress frame and forms are static because the front end keeps pointers to them beyond
    // this call. The forms learn once whether standard input is a terminal, which decides whether
    // they ask there or fail.
    static TConsoleProgressFrame progress;
    static TCliForms forms(options, isatty(STDIN_FILENO) != 0);

    TGlobalFrontEnd frontEnd;
    frontEnd.BusyForm = std::make_unique<TdsConsoleBusyForm>();
    frontEnd.ProgressFrame = &progress;
    frontEnd.ModalForms = &forms;
    // Clearing first makes TdsFailure::Last reflect only this run's failure.
    TdsFailure::Clear();
    if (waitSeconds > 0)
        WaitForInstanceLock(waitSeconds);
    if (!BrindleStartup(startup, std::move(frontEnd))) {
        std::string error;
        // If start-up failed without this process holding the instance lock, another instance
        // holds it, and the exit is ceBusy. The message depends on whether a wait was already
        // spent. Any other start-up failure maps its recorded cause.
        if (!ProcessInstanceLock().Held()) {
            if (waitSeconds > 0)
                return CliFail("the other instance did not end within " + std::to_string(waitSeconds) +
                                   " seconds",
                               ceBusy);
            return CliFail("another Brindle or brindle-cli is running; --wait SECONDS waits for it", ceBusy);
        }
        return ExitOf(TdsFailure::Last());
    }

    int code = ceFailed;
    {
        // What the main window does when it is created, shown and closed.
        TConsoleWindow window;
        // The order follows the window: create, show, then apply rights. Rights must be applied
        // before MayRun asks about them, and session is published only after that.
        TMainSession mainSession(window);
        if (!mainSession.Create()) {
            // A failed Create still frees the global state that start-up completed.
            FreeGlobal();
            return ExitOf(TdsFailure::Last());
        }
        mainSession.Show();
        mainSession.ApplyUserRights();
        session = &mainSession;
        try {
            // An empty menu code means the command is not tied to a menu item and skips the rights
            // check.
            const std::string menuCode = command.MenuCodeFor(args);
            if (!menuCode.empty() && !mainSession.MayRun(menuCode)) {
                // The same rights as the window's menu: a command the user's menu lacks is refused.
                const TdsActionMenuItem* item = mainSession.Menu().FindItem(menuCode);
                TdsDialogs::ShowWarning(
                    TdsStrUtils::Format("您没有“%s”的权限！", {item ? item->Caption : menuCode}));
                code = ceRights;
            } else {
                code = command.Handler(args);
            }
        } catch (const std::exception& e) {
            std::cerr << "brindle-cli: " << e.what() << "\n";
            code = ceFailed;
        }
        // Close and the reset of session run even after an exception from the handler, because it
        // is caught just above.
        mainSession.Close();
        session = nullptr;
    }
    FreeGlobal();
    // A plain ceFailed is refined here. For example, a handler that called
    // CliFailureExit(ceDevice) and returned ceFailed exits with ceDevice; without that call, the
    // last failure cause decides.
    if (code == ceFailed)
        code = failureExit != ceOK ? failureExit : ExitOf(TdsFailure::Last());
    return code;
}

bool IsHelp(const std::string& arg) {
    return arg == "-h" || arg == "--help";
}

int Main(int argc, char** argv, std::string& commandName) {
    std::vector<std::string> positional;
    std::vector<std::string> commandArgs;
    const TCliCommand* command = nullptr;
    TConsoleFormsOptions options;
    int waitSeconds = 0;
    bool help = false;
    // A usage error before the flag still answers with an object.
    json = std::find(argv + 1, argv + argc, std::string("--json")) != argv + argc;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--yes") {
            options.Yes = true;
        } else if (arg == "--printed") {
            options.Printed = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--card" || arg == "--wait") {
            long long value = 0;
            const bool card = arg == "--card";
            if (i + 1 >= argc || !TdsStrUtils::IsDigits(argv[i + 1]) ||
                !TdsStrUtils::TryStrToInt(argv[i + 1], value) || value < (card ? 1 : 0) ||
                value > (card ? 100000 : 86400))
                return UsageError(card ? "--card needs a row number from 1"
                                       : "--wait needs a number of seconds from 0 to 86400");
            (card ? options.CardRow : waitSeconds) = static_cast<int>(value);
            // This skips the option's value so it is not taken as a position.
            ++i;
        } else if (command) {
            commandArgs.push_back(arg);
        } else if (IsHelp(arg)) {
            help = true;
        } else if (arg == "-V" || arg == "--version") {
            informational = true;
            std::cout << "brindle-cli (Brindle) " << BRINDLE_VERSION << "\n";
            return ceOK;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option \"" + arg + "\"");
        } else if ((positional.empty() || positional.size() == 3) && arg == "help") {
            // "help [COMMAND]" needs no installation (and starts none after the three positions).
            informational = true;
            if (i + 1 < argc && !TCliRegistry::Find(argv[i + 1]))
                return UsageError("unknown command \"" + std::string(argv[i + 1]) + "\"");
            if (i + 1 < argc)
                PrintCommandHelp(argv[i + 1]);
            else
                for (const auto& c : TCliRegistry::Sorted())
                    std::cout << c.Name << "\t" << c.Summary << "\n";
            // An argument after "help COMMAND" is an error, but the command's help has already
            // been printed by then.
            return i + 2 < argc ? UsageError("help takes one command") : ceOK;
        } else if (positional.size() < 3) {
            positional.push_back(arg);
        } else {
            // The fourth non-option argument must name a registered command.
            command = TCliRegistry::Find(arg);
            if (!command)
                return UsageError("unknown command \"" + arg + "\"");
            commandName = arg;
        }
    }
    // --help counts only before the command name. It prints the full help even when the three
    // positions are missing or a command was given.
    if (help) {
        informational = true;
        PrintHelp();
        return ceOK;
    }
    if (!command)
        return UsageError(positional.size() < 3 ? "TAXPAYER, USER and LAUNCHER are needed"
                                                : "no command given");
    // In a --json run standard output carries the object alone; what a command or dialog would print
    // there goes to standard error.
    std::streambuf* out = std::cout.rdbuf();
    // The rdbuf of cout is swapped, so everything written to std::cout during the run lands on
    // standard error. It is restored before Finish prints the object.
    if (json)
        std::cout.rdbuf(std::cerr.rdbuf());
    int code = ceFailed;
    try {
        // Run's exceptions are caught here too, which leaves code at ceFailed.
        code = Run(*command, positional, commandArgs, options, waitSeconds);
    } catch (const std::exception& e) {
        std::cerr << "brindle-cli: " << e.what() << "\n";
    }
    std::cout.flush();
    std::cout.rdbuf(out);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    std::string commandName;
    int code = Main(argc, argv, commandName);
    // Every path through Main, including usage errors and early returns, ends in Finish, so a
    // --json run prints its object.
    return Finish(code, commandName);
}
