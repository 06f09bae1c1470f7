/*
 * Sets up the Qt front end: fonts, Qt's Chinese texts, then one bundle of Qt backends whose
 * members the dialog, application, clock, HTTP-prompt and certificate-prompt facades point to.
 * Install may run again; the bundle is made only on the first call and reused, so the facades get
 * the same objects. Uninstall first points every facade back to null and only then destroys the
 * bundle, so no facade holds a pointer to freed backends.
 */
#include "UdsQtFrontEnd.h"

#include "UdsCAPICOM.h"
#include "UdsClock.h"
#include "UdsDialogs.h"
#include "UdsFonts.h"
#include "UdsHTTP.h"
#include "UdsQtApplication.h"
#include "UdsQtCertPrompts.h"
#include "UdsQtClock.h"
#include "UdsQtDialogs.h"
#include "UdsQtHTTPPrompts.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The installed backends; the facades hold plain pointers to them.
struct TBackends {
    TdsQtDialogs dialogs;
    TdsQtApplication application;
    TdsQtClock clock;
    TdsQtHTTPPrompts httpPrompts;
    TdsQtCertPrompts certPrompts;
};

// The bundle lives past each call in this function's static; Install creates it and Uninstall
// resets it.
std::unique_ptr<TBackends>& Installed() {
    static std::unique_ptr<TBackends> backends;
    return backends;
}

} // namespace

void TdsQtFrontEnd::Install() {
    TdsFonts::Install();
    InstallTranslations();
    auto& backends = Installed();
    if (!backends)
        backends = std::make_unique<TBackends>();
    TdsDialogs::SetBackend(&backends->dialogs);
    TdsApplication::SetBackend(&backends->application);
    TdsClock::SetBackend(&backends->clock);
    TdsHTTPPrompts::SetBackend(&backends->httpPrompts);
    TdsCertPrompts::SetBackend(&backends->certPrompts);
}

void TdsQtFrontEnd::Uninstall() {
    TdsDialogs::SetBackend(nullptr);
    TdsApplication::SetBackend(nullptr);
    TdsClock::SetBackend(nullptr);
    TdsHTTPPrompts::SetBackend(nullptr);
    TdsCertPrompts::SetBackend(nullptr);
    // Destroyed only after every facade has let go of it.
    Installed().reset();
}

void TdsQtFrontEnd::InstallTranslations() {
    // Runs once per process, even across Uninstall and a later Install, so the translator is never
    // installed twice.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Lives as long as the application: Qt keeps only a pointer.
    static QTranslator qtbase;
    // The build's translations folder is tried first, then Qt's own; if neither has the file, Qt's
    // texts stay untranslated.
    if (qtbase.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", BRINDLE_QT_TRANSLATIONS) ||
        qtbase.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtbase);
}
