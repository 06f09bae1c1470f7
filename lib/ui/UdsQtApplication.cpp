#include "UdsQtApplication.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

TdsQtApplication::~TdsQtApplication() {
    if (cursorSet_ && qApp)
        QApplication::restoreOverrideCursor();
}

void TdsQtApplication::ProcessMessages() {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TdsQtApplication::SetWaitCursor(bool on) {
    // The core counts the pushes and pops; here only the first push and the last pop arrive.
    if (on == cursorSet_)
        return;
    cursorSet_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TdsQtApplication::Terminate() {
    TdsApplicationBackend::Terminate();
    // quit() would send every window a close event first; exit() leaves the loops as they are.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

bool TdsQtApplication::ShellOpen(const std::string& file, const std::string& parameters,
                                 const std::string& workingFolder, bool maximised) {
    struct stat st {};
    const bool executable =
        ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
    if (executable)
        return TdsApplicationBackend::ShellOpen(file, parameters, workingFolder, maximised);
    const QUrl url = QUrl::fromUserInput(QString::fromStdString(file), QString::fromStdString(workingFolder),
                                         QUrl::AssumeLocalFile);
    if (url.isValid() && QDesktopServices::openUrl(url))
        return true;
    // Platforms without desktop services (offscreen, minimal) still have the desktop's opener.
    return TdsApplicationBackend::ShellOpen(file, parameters, workingFolder, maximised);
}
