#include "UQtModalForms.h"

#include "declare/UDeclarePromptForm.h"
#include "declare/UDeclareResultForm.h"
#include "declare/USelectCardAndDiskForm.h"
#include "notices/UInformForm.h"
#include "settings/USetAuthenPwdForm.h"
#include "settings/USetSystemForm.h"
#include "settings/UWizardSystemForm.h"

int TQtModalForms::ShowWizard() {
    return TWizardSystemForm::Execute();
}

int TQtModalForms::ShowSystemSettings() {
    return TSetSystemForm::Execute();
}

int TQtModalForms::ShowPasswordSetting() {
    return TSetAuthenPwdForm::Execute();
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
    return TBusinessForm::ShowModalInstance(new TDeclareResultForm(fromUnlock, acceptID));
}
