/*
 * Registers the main window's settings, user and card actions by name, each handler opening its
 * dialog through that dialog's static Execute. The user and card handlers capture the window by
 * reference. RunCardRegister runs the card dialog and refreshes the window's declaration state
 * only after mrOk.
 */
#include "USettingsActions.h"

#include "../cards/UICCardsForm.h"
#include "../mainwindow/UMainForm.h"
#include "../users/UUserManageForm.h"
#include "USetAuthenPwdForm.h"
#include "USetNetworkForm.h"
#include "USetSystemForm.h"
#include "UWizardSystemForm.h"
#include "UdsApplication.h"

void RegisterSettingsActions(TMainForm& window) {
    // The dialogs' results are not used here: each dialog saves its own changes.
    window.SetActionHandler("actFS", [] { TWizardSystemForm::Execute(); });
    window.SetActionHandler("actSS", [] { TSetSystemForm::Execute(); });
    window.SetActionHandler("actSN", [] { TSetNetworkForm::Execute(); });
    window.SetActionHandler("actSP", [] { TSetAuthenPwdForm::Execute(); });
    // The dialog builds its menu tree from the window's own menu.
    window.SetActionHandler("actSU", [&window] { TUserManageForm::Execute(window.Session().Menu()); });
    window.SetActionHandler("actSC", [&window] { RunCardRegister(window); });
}

int RunCardRegister(TMainWindowPort& window) {
    int result = TICCardsForm::Execute();
    if (result == mrOk) {
        // Pending events are processed first, then the state is refreshed.
        TdsApplication::ProcessMessages();
        window.RefreshDeclareState();
    }
    return result;
}
