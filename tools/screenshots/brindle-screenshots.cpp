// brindle-screenshots FOLDER [NAME…]: renders every registered form (or the named ones) into
// FOLDER/NAME.png, on the platform QT_QPA_PLATFORM names (offscreen by default), with the program's fonts.
#include "UInstallation.h"
#include "UScreenshots.h"
#include "UdsFonts.h"
#include "UdsQtFrontEnd.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <set>

// Places the program file at base + "bin/Brindle"; the enterprise name is empty unless given, and
// the report is not used.
bool InstallForShots(const std::string& base, const std::string& taxpayer, const std::string& enterprise) {
    TInstallOptions options;
    options.BaseFolder = base;
    options.TaxpayerID = taxpayer;
    options.EnterpriseName = enterprise;
    options.ProgramFile = base + "bin/Brindle";
    TInstallReport report;
    std::string error;
    if (TInstallation::Install(options, report, error))
        return true;
    std::fprintf(stderr, "brindle-screenshots: no installation: %s\n", error.c_str());
    return false;
}

int main(int argc, char** argv) {
    // The last argument 0 keeps a QT_QPA_PLATFORM already set; it must precede QApplication, which
    // chooses the platform when it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TdsFonts::Install();
    TdsQtFrontEnd::InstallTranslations();
    if (argc < 2) {
        std::fprintf(stderr, "usage: brindle-screenshots FOLDER [NAME...]\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) {
        std::fprintf(stderr, "brindle-screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    // The names after the folder; an empty set means every registered shot.
    std::set<std::string> wanted(argv + 2, argv + argc);
    int written = 0, failed = 0;
    for (const TShot& shot : TShots::All()) {
        if (!wanted.empty() && !wanted.count(shot.Name))
            continue;
        // Make runs only here, so the lazy setups in the shot files happen during this loop, in
        // registration order.
        QWidget* widget = shot.Make();
        widget->show();
        // Let layouts settle and animations draw their first frame.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTimer timer;
            timer.start(20);
            while (timer.remainingTime() > 0)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        QString file = folder.filePath(QString::fromStdString(shot.Name) + ".png");
        // The ".png" suffix picks the image format; each path written goes to standard output.
        if (widget->grab().save(file)) {
            std::printf("%s\n", file.toLocal8Bit().constData());
            ++written;
        } else {
            std::fprintf(stderr, "brindle-screenshots: cannot write %s\n", file.toLocal8Bit().constData());
            ++failed;
        }
        // Each widget is closed and deleted before the next shot is made.
        widget->close();
        delete widget;
    }
    // Reached when no name matched a registered shot.
    if (written == 0 && failed == 0) {
        std::fprintf(stderr, "brindle-screenshots: nothing to render\n");
        return 1;
    }
    return failed ? 1 : 0;
}
