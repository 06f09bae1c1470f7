#pragma once
// The Qt front end of the ds library's ports in one call: message and question boxes, folder and file
// dialogs, the application (messages, hourglass, ending, opening with the desktop), the clock whose waits
// keep the event loop running, the HTTP client's prompts and the certificate store's prompts. Nothing is
// left on its console default by accident.
#include "UdsBusyForm.h"

#include <memory>

class TdsQtFrontEnd {
public:
    // Installs every backend (and Qt's Chinese texts); call once the QApplication exists.
    static void Install();
    // Puts the console defaults back (tests).
    static void Uninstall();
    // Qt's own texts (standard buttons, file and print dialogs, context menus) in Chinese.
    static void InstallTranslations();
    // A busy indicator of the Qt front end, for the global state to own.
    static std::unique_ptr<TdsBusyForm> CreateBusyForm();
};
