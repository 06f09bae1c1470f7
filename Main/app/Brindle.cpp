// Brindle: the main program with its window.
//
//   Brindle TAXPAYER USER LAUNCHER
//
// Started by the launcher with the taxpayer, the user code and the launcher's own path. The start-up
// (single instance, command line, both databases, the user, the region) refuses with its boxes; then
// the main window runs until it is closed. On the way out the window writes the sign-out, goes with
// its business objects, and the global state is released last.
//
// --help and --version answer on standard output before anything else happens (no window, no lock).
//
// BRINDLE_QUIT_AFTER_PAINT=1 (for the start-up benchmark only) ends the program right after the main
// window's first paint.
#include "UGlobal.h"
#include "UQtModalForms.h"
#include "UStartup.h"
#include "UdsQtFrontEnd.h"
#include "history/UManageActions.h"
#include "mainwindow/UMainForm.h"
#include "settings/USettingsActions.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kHelp =
    "usage: Brindle TAXPAYER USER LAUNCHER\n"
    "       Brindle --help | --version\n"
    "\n"
    "The main program of the VAT declaration client, with its window. It is started by brindle-login\n"
    "once a user has signed in:\n"
    "  TAXPAYER  the taxpayer identifier (a folder under the base folder's dat/)\n"
    "  USER      the signed-in user code (S_User of dat/Master.mdb)\n"
    "  LAUNCHER  the launcher file; its folder is the base folder, and re-login opens it again\n"
    "Only one instance runs per user.\n";

} // namespace

int main(int argc, char** argv) {
    // Answered before Qt or the global state exist: a terminal without a display gets them too.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Brindle %s\n", BRINDLE_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("");
    TdsQtFrontEnd::Install();

    // The dialogs the flows open.
    static TQtModalForms forms;
    TGlobalFrontEnd frontEnd;
    frontEnd.BusyForm = TdsQtFrontEnd::CreateBusyForm();
    // The progress frame is the main window's; it installs it when it is made.
    frontEnd.ModalForms = &forms;
    // QApplication has taken its own options out of the command line.
    std::vector<std::string> params(argv + 1, argv + argc);
    if (!BrindleStartup(params, std::move(frontEnd)))
        return 1;
    QApplication::setApplicationName(QString::fromStdString(Global->AppTitle));
    QApplication::setWindowIcon(QIcon(QString::fromStdString(Global->IconFile)));

    int result = 0;
    {
        auto window = std::make_unique<TMainForm>();
        // The management forms' actions: history, log, certificates, backup and restore;
        // then the settings, the wizard, users and the card register.
        RegisterManageActions(*window);
        RegisterSettingsActions(*window);
        if (!window->FormCreate()) {
            window.reset();
            FreeGlobal();
            return 1;
        }
        const char* quitAfterPaint = std::getenv("BRINDLE_QUIT_AFTER_PAINT");
        if (quitAfterPaint && std::strcmp(quitAfterPaint, "1") == 0)
            QObject::connect(window.get(), &TMainForm::FirstPainted, &app, [] { QCoreApplication::exit(0); });
        window->show();
        result = QApplication::exec();
        // Re-login (or the benchmark's switch) ends the loop with the window open: the session ends
        // without the question.
        if (window->isVisible()) {
            window->Session().Close();
            window->hide();
        }
    }
    FreeGlobal();
    return result;
}
