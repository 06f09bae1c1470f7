// The main of the window tests: one QApplication for the whole binary, on the offscreen platform unless
// QT_QPA_PLATFORM names another (xcb under Xvfb), with the program's fonts and Qt's Chinese texts.
#include "UdsFonts.h"
#include "UdsQtFrontEnd.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No theme or desktop settings of the machine change what a test sees.
    setenv("QT_QPA_PLATFORMTHEME", "", 1);
    QApplication app(argc, argv);
    TdsFonts::Install();
    TdsQtFrontEnd::InstallTranslations();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
