#pragma once
// The dialogs a flow opens, for brindle-cli: on a terminal the ones a user must fill in ask there (the
// network password, the card-and-disk chooser); otherwise they end as the console forms do and name the
// command or option that does the same, so a script never ends at a dialog without knowing what to run.
#include "UConsoleForms.h"

#include <string>

class TCliForms : public TConsoleModalForms {
public:
    TCliForms(TConsoleFormsOptions options, bool terminal, std::ostream* out = nullptr);

    int ShowSystemSettings() override;
    int ShowPasswordSetting() override;
    bool SelectCardAndDisk(TCardAndDisk& choice) override;

    // "brindle-cli TAXPAYER USER LAUNCHER" of this run, quoted for a shell where needed.
    static std::string CommandPrefix();

private:
    TConsoleFormsOptions options_;
    bool terminal_;
};
