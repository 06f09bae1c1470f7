// brindle-login: the sign-in window that starts Brindle.
//
//   brindle-login [--base FOLDER]
//
// Lists the taxpayers of the base folder (default $XDG_DATA_HOME/brindle), checks the user code and
// password against the system database and starts Brindle with the taxpayer, the user code and the
// base folder's sign-in launcher, which re-login opens to come back here. Without an installation the
// window creates one first. Exit status: 0 once Brindle runs, 1 when the window is closed without
// signing in, 2 for a usage error.
#include "ULoginBiz.h"
#include "UdsQtFrontEnd.h"
#include "UdsSysUtils.h"
#include "login/ULoginForm.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* kHelp =
    "usage: brindle-login [--base FOLDER]\n"
    "       brindle-login --help | --version\n"
    "\n"
    "The sign-in window of the VAT declaration client: choose the taxpayer, type the user\n"
    "code and the password; the main program Brindle then starts for that user. On the\n"
    "first start, with no taxpayer yet, the window creates the installation.\n"
    "  --base FOLDER  the base folder (default $XDG_DATA_HOME/brindle, that is\n"
    "                 ~/.local/share/brindle)\n"
    "Environment: BRINDLE_PROGRAM names the main program to start (default: Brindle\n"
    "beside brindle-login).\n";

int Usage(const char* problem) {
    std::fprintf(stderr, "brindle-login: %s\n%s", problem, kHelp);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string base;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("brindle-login %s\n", BRINDLE_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--base") == 0 && i + 1 < argc)
            base = argv[++i];
        else if (std::strncmp(arg, "--base=", 7) == 0)
            base = arg + 7;
        else
            return Usage(
                (std::string(arg[0] == '-' ? "unknown option \"" : "unexpected argument \"") + arg + "\"")
                    .c_str());
        if (base.empty())
            return Usage("--base needs a folder");
    }
    if (base.empty())
        base = TLoginBiz::DefaultBaseFolder();

    // What the sign-in creates (an installation, the launcher) is the user's alone, as Brindle's files.
    ::umask(077);
    QApplication app(argc, argv);
    QApplication::setApplicationName("远程抄报税系统");
    TdsQtFrontEnd::Install();
    TLoginForm form(base);
    return form.ShowModal() == mrOk ? 0 : 1;
}
