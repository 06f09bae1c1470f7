/*
 * Overrides three of the console forms' dialogs for brindle-cli. On a terminal each asks on
 * standard input: headings go to standard output as "[dialog] …" and prompts to standard error,
 * and the answers are stored through TSetSystemBiz. Without a terminal each runs the base console
 * dialog and then prints, through CliFail, the command that does the same, starting with
 * CommandPrefix. The card chooser also defers to the base when --card N is given, and ends with
 * the usage exit code when the row is missing or wrong.
 */
#include "cli/UCliForms.h"

#include "cli/UCliCommand.h"

#include "UGlobal.h"
#include "USecretInput.h"
#include "USetSystemBiz.h"
#include "UTaxMediaBiz.h"
#include "UdsDialogs.h"
#include "UdsStrUtils.h"

#include <iostream>

namespace {

// A word a shell takes as it is, or the word in single quotes.
std::string ShellWord(const std::string& word) {
    // An empty word starts as not plain, so it comes out as ''. Bytes of 0x80 and above count as
    // plain, so UTF-8 text stays unquoted.
    bool plain = !word.empty();
    for (unsigned char c : word)
        if (!(std::isalnum(c) || c >= 0x80 ||
              std::string("/._-+:=@%,").find(static_cast<char>(c)) != std::string::npos))
            plain = false;
    // Each quote closes the quoting, adds an escaped quote and reopens it; for example ab'c
    // becomes 'ab'\''c'.
    return plain ? word : "'" + TdsStrUtils::ReplaceAll(word, "'", "'\\''") + "'";
}

} // namespace

TCliForms::TCliForms(TConsoleFormsOptions options, bool terminal, std::ostream* out)
    : TConsoleModalForms(options, out), options_(options), terminal_(terminal) {}

std::string TCliForms::CommandPrefix() {
    std::string text = "brindle-cli";
    // Parameters 1 to 3 of this run; with no Global each is empty and shows as ''.
    for (int i = 1; i <= 3; ++i)
        text += " " + ShellWord(Global ? Global->ParamStr(i) : std::string());
    return text;
}

// The flow opens the dialog for the missing tax authority: a terminal is asked for it; the rest of the
// dialog keeps its values, and its checks decide as its "确定" does.
int TCliForms::ShowSystemSettings() {
    const std::string hint = CommandPrefix() + " settings system --dept-code CODE --dept-name NAME";
    // Without a terminal the console dialog's result is passed back unchanged; only the hint is
    // added.
    if (!terminal_) {
        int result = TConsoleModalForms::ShowSystemSettings();
        CliFail("the tax authority is not set; set it with: " + hint);
        return result;
    }
    std::cout << "[dialog] 系统参数配置\n" << std::flush;
    TSystemSettings settings = TSetSystemBiz::ReadSystemSettings();
    std::cerr << "税务机关代码: " << std::flush;
    // End of input at either prompt cancels without a message.
    if (!std::getline(std::cin, settings.TaxDeptCode))
        return mrCancel;
    std::cerr << "税务机关名称: " << std::flush;
    if (!std::getline(std::cin, settings.TaxDeptName))
        return mrCancel;
    TSystemField focus = sfNone;
    // SaveSystemSettings runs the dialog's checks with its messages; the focus it reports is not
    // used here.
    if (!TSetSystemBiz::SaveSystemSettings(settings, focus)) {
        CliFail("the settings were not stored; set them with: " + hint);
        return mrCancel;
    }
    return mrOk;
}

// The dialog's current-password edit starts with the stored (or initial) password, so the terminal asks
// only for the new one and its confirmation.
int TCliForms::ShowPasswordSetting() {
    if (!terminal_) {
        int result = TConsoleModalForms::ShowPasswordSetting();
        CliFail("the network password is still the initial one; change it with: " + CommandPrefix() +
                " change-password");
        return result;
    }
    std::cout << "[dialog] 网络抄报密码设置\n" << std::flush;
    TSecretInput input;
    std::string newPassword, confirmation;
    // A failure of either read reports the input's own error text.
    if (!input.Next("新密码: ", newPassword) || !input.Next("确认新密码: ", confirmation)) {
        CliFail(input.Error());
        return mrCancel;
    }
    TPasswordField focus = pfNone;
    // The stored password goes in as the current one, as the dialog's prefilled edit does.
    if (!TSetSystemBiz::ChangeAuthenPassword(nullptr, TSetSystemBiz::CurrentAuthenPassword(), newPassword,
                                             confirmation, focus))
        return mrCancel;
    // The flow that opened the dialog ends here, as it does in the window.
    CliFail("the network password is changed; run the command again");
    return mrOk;
}

bool TCliForms::SelectCardAndDisk(TCardAndDisk& choice) {
    // --card N, or no terminal, leaves the choice to the console chooser.
    if (options_.CardRow > 0 || !terminal_) {
        if (TConsoleModalForms::SelectCardAndDisk(choice))
            return true;
        // The rows are loaded only to phrase the message; for example, with 3 rows and --card 5 it
        // reads "--card 5 is not in the list: give 1 to 3". If they do not load, or there are
        // none, false comes back with no message.
        std::vector<TCardEntry> rows;
        if (TTaxMediaBiz::LoadChooserRows(rows) && !rows.empty()) {
            const std::string range = rows.size() == 1 ? "1" : "1 to " + std::to_string(rows.size());
            CliFail(options_.CardRow > 0
                        ? "--card " + std::to_string(options_.CardRow) + " is not in the list: give " + range
                        : "choose the card with --card N (" + range + ")",
                    ceUsage);
            // CliFail only prints and returns its code, and this method returns a bool, so the
            // run's exit code is set here.
            CliFailureExit(ceUsage);
        }
        return false;
    }
    std::vector<TCardEntry> rows;
    if (!TTaxMediaBiz::LoadChooserRows(rows))
        return false;
    std::cout << "[dialog] 选择报税卡、报税盘\n";
    for (size_t row = 0; row < rows.size(); ++row)
        std::cout << "  " << row + 1 << ". 报税卡 " << rows[row].Number << "  报税盘 " << rows[row].DiskNumber
                  << "  备注 " << rows[row].Remark << "\n";
    std::cout << std::flush;
    std::cerr << "选择 (1-" << rows.size() << "): " << std::flush;
    std::string line;
    long long row = 0;
    // Anything but a whole number from 1 to the row count fails, e.g. "0", "x" or "4" with 3 rows.
    if (!std::getline(std::cin, line) || !TdsStrUtils::TryStrToInt(TdsStrUtils::Trim(line), row) || row < 1 ||
        row > static_cast<long long>(rows.size())) {
        TdsDialogs::ShowWarning("请选择设备！");
        CliFailureExit(ceUsage);
        return false;
    }
    // The user counts from 1, so the index is row - 1.
    choice = TTaxMediaBiz::ChooserChoice(rows[static_cast<size_t>(row - 1)]);
    return true;
}
