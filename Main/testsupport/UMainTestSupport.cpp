#include "UMainTestSupport.h"

#include "UGlobal.h"
#include "UInstallation.h"

namespace {

// Each call consumes the front value. Example: with {mrOk} queued, the first call gives mrOk and
// every later call gives the fallback.
int Next(std::deque<int>& script, int fallback) {
    if (script.empty())
        return fallback;
    int v = script.front();
    script.pop_front();
    return v;
}

} // namespace

void TRecordingProgressFrame::Changed() {
    // A text is recorded only while the frame is visible and only when it differs from the last
    // one recorded, so repeated Changed calls with the same text leave one entry.
    if (Visible() && (Shown.empty() || Shown.back() != Text()))
        Shown.push_back(Text());
}

int TScriptedModalForms::ShowWizard() {
    Opened.push_back("wizard");
    return mrOk;
}

int TScriptedModalForms::ShowSystemSettings() {
    Opened.push_back("settings");
    return Next(SettingsResults, mrCancel);
}

int TScriptedModalForms::ShowPasswordSetting() {
    Opened.push_back("password");
    return Next(PasswordResults, mrCancel);
}

void TScriptedModalForms::ShowNotices() {
    Opened.push_back("notices");
}

int TScriptedModalForms::ShowDeclarePrompt() {
    Opened.push_back("prompt");
    return Next(PromptResults, mrNo);
}

bool TScriptedModalForms::SelectCardAndDisk(TCardAndDisk& choice) {
    Opened.push_back("chooser");
    if (Choices.empty())
        return false;
    choice = Choices.front();
    Choices.pop_front();
    return true;
}

int TScriptedModalForms::ShowDeclareResult(bool, const std::string& acceptID) {
    Opened.push_back("result " + acceptID);
    return Next(ResultDialogResults, mrCancel);
}

void TRecordingBusyForm::DoShow(TdsWindow*, int, bool) {
    Texts.push_back(Text());
    Events.push_back("show " + Text());
}

void TRecordingBusyForm::DoHide(TdsWindow*) {
    Events.push_back("hide");
}

void TRecordingBusyForm::DoLower(bool lowered) {
    Events.push_back(lowered ? "lower" : "raise");
}

void TRecordingBusyForm::DoProgress(int) {
    // Every DoProgress call is counted. Example: with CancelAtProgress 3, calls 1 and 2 do
    // nothing, and call 3 and each call after it press cancel again.
    ++progressCalls_;
    if (CancelAtProgress > 0 && progressCalls_ >= CancelAtProgress)
        PressCancel();
}

bool InstallTestBase(const std::string& base, const std::string& taxpayer, std::string& error) {
    TInstallOptions options;
    options.BaseFolder = base;
    options.TaxpayerID = taxpayer;
    options.ProgramFile = base + "bin/Brindle";
    TInstallReport report;
    return TInstallation::Install(options, report, error);
}

bool OpenTestInstallation(const std::string& base, const std::string& taxpayer, std::string& error) {
    if (!InstallTestBase(base, taxpayer, error))
        return false;
    std::string folder = base;
    // The trailing slash is added so "Brindle.sh" lands under base; InstallTestBase received base
    // as given and appended "bin/Brindle" to it directly.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    Global = new TGlobal({taxpayer, "admin", folder + "Brindle.sh"}, TGlobalFrontEnd());
    Global->TaxpayerID = taxpayer;
    Global->TaxMediaKind = "K";
    if (Global->OpenTaxpayerDatabase(Global->PathInfo->GetTaxpayerDatabaseFile()))
        return true;
    error = "cannot open the taxpayer database";
    return false;
}
