#pragma once
// The Qt front end of the forms the business flows open: each call shows its dialog modally over the
// main window and reports what the user chose.
#include "UModalForms.h"

class TQtModalForms : public TModalForms {
public:
    int ShowWizard() override;
    int ShowSystemSettings() override;
    int ShowPasswordSetting() override;
    void ShowNotices() override;
    int ShowDeclarePrompt() override;
    bool SelectCardAndDisk(TCardAndDisk& choice) override;
    int ShowDeclareResult(bool fromUnlock, const std::string& acceptID) override;
};
