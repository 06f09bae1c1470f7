/*
 * The Qt side of the modal form port. The wizard, settings and password calls return mrCancel at
 * once without showing anything. Notices, the declare prompt and the declare result go through
 * TBusinessForm's modal helpers, and card selection is handed to the selection form's static call.
 */
#include "UQtModalForms.h"

#include "declare/UDeclarePromptForm.h"
#include "declare/UDeclareResultForm.h"
#include "declare/USelectCardAndDiskForm.h"
#include "notices/UInformForm.h"

// The settings dialogs replace these three; until they come, each is cancelled at once.
int TQtModalForms::ShowWizard() {
    return mrCancel;
}

int TQtModalForms::ShowSystemSettings() {
    return mrCancel;
}

int TQtModalForms::ShowPasswordSetting() {
    return mrCancel;
}

void TQtModalForms::ShowNotices() {
    TBusinessForm::ShowModalForm<TInformForm>();
}

int TQtModalForms::ShowDeclarePrompt() {
    return TBusinessForm::ShowModalForm<TDeclarePromptForm>();
}

bool TQtModalForms::SelectCardAndDisk(TCardAndDisk& choice) {
    return TFrmSelectCardAndDisk::SelectCardAndDisk(choice);
}

int TQtModalForms::ShowDeclareResult(bool fromUnlock, const std::string& acceptID) {
    // A new result form is built on each call with the caller's flag and accept ID, and
    // ShowModalInstance receives that instance.
    return TBusinessForm::ShowModalInstance(new TDeclareResultForm(fromUnlock, acceptID));
}
