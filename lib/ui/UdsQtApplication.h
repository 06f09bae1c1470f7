#pragma once
// The Qt backend of the application port: pending events processed without blocking, the hourglass as Qt's
// override cursor, the end of the program by leaving the event loop, and opening files and addresses with
// the desktop.
#include "UdsApplication.h"

class TdsQtApplication : public TdsApplicationBackend {
public:
    ~TdsQtApplication() override;
    void ProcessMessages() override;
    void SetWaitCursor(bool on) override;
    // Leaves every running event loop with code 0 (or the main one as soon as it starts). Windows are not
    // asked to close, so the main window's close question does not come up.
    void Terminate() override;
    // Executables as the core starts them (detached, in the working folder); anything else through
    // QDesktopServices, and xdg-open when the platform has no desktop services.
    bool ShellOpen(const std::string& file, const std::string& parameters, const std::string& workingFolder,
                   bool maximised) override;

private:
    bool cursorSet_ = false;
};
