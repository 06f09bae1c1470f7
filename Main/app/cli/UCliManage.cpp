// brindle-cli … backup | restore | certs: the main window's "数据备份", "数据恢复" and "证书管理" without
// their dialogs. Questions are answered from --yes; each command needs the user's menu right.
//
//   backup [FILE]                  the taxpayer database copied to FILE, or under its proposed name into
//                                  the backup folder; prints the file written
//   restore FILE                   the restore question, the checks of FILE and the copy; the program ends
//                                  afterwards (a window would sign in again, a console has nothing to reopen)
//   certs list                     the manager's list: picture (Cert, or Select for the default), subject,
//                                  issuer, validity and thumbprint
//   certs import FILE [--password | --password-file PWFILE]
//                                  a .cer, or a .pfx with its private-key password (from the terminal,
//                                  standard input or PWFILE, read when the file asks for it)
//   certs remove THUMBPRINT        removes it (after the question), clearing the default mark it carried
//   certs default THUMBPRINT       marks it as the default certificate
#include "cli/UCliCommand.h"

#include "UCertsManageBiz.h"
#include "UGlobal.h"
#include "USecretInput.h"
#include "USetSystemBiz.h"
#include "USystemBiz.h"
#include "UdsCAPICOM.h"
#include "UdsDialogs.h"
#include "UdsExceptions.h"
#include "UdsStrUtils.h"

#include <iostream>

namespace {

int Backup(const std::vector<std::string>& args) {
    if (args.size() > 1 || (args.size() == 1 && args[0].empty()))
        return CliUsage("backup");
    TSystemBiz biz;
    const std::string file =
        args.empty() ? biz.SetSystemBiz().GetBackupPath() + TSystemBiz::ProposedBackupName() : args[0];
    if (!biz.BackupTo(file))
        return ceFailed;
    if (CliJson())
        return CliData({{"file", file}});
    std::cout << file << "\n";
    return ceOK;
}

int Restore(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty())
        return CliUsage("restore");
    if (!TdsDialogs::Confirm(TSystemBiz::kRestoreQuestion, mkInformation))
        return ceFailed;
    if (!TSystemBiz().RestoreFrom(args[0]))
        return ceFailed;
    TdsDialogs::ShowInfo("数据恢复成功！");
    return ceOK;
}

// The password for the prompt a .pfx import asks, read then; without an input the prompt is cancelled.
class TConsolePassword : public TdsCertPromptsBackend {
public:
    explicit TConsolePassword(TSecretInput* input) : input_(input) { TdsCertPrompts::SetBackend(this); }
    ~TConsolePassword() override { TdsCertPrompts::SetBackend(nullptr); }
    TConsolePassword(const TConsolePassword&) = delete;
    TConsolePassword& operator=(const TConsolePassword&) = delete;
    int ChooseCertificate(const std::vector<TdsCertificate>&) override { return -1; }
    bool AskPrivateKeyPassword(std::string& password) override {
        if (!input_)
            return false;
        if (input_->Next("私钥密码: ", password))
            return true;
        std::cerr << "brindle-cli: " << input_->Error() << "\n";
        return false;
    }

private:
    TSecretInput* input_;
};

// The row of the thumbprint made current; false with a message when the store has none.
bool Locate(TCertsManageBiz& biz, const std::string& thumbprint) {
    const std::string wanted = TdsCAPICOM::NormalizeThumbprint(thumbprint);
    for (size_t i = 0; i < biz.Rows().size(); ++i)
        if (biz.Rows()[i].Thumbprint == wanted) {
            biz.SetCurrentRow(static_cast<int>(i));
            return true;
        }
    TdsDialogs::ShowWarning(TdsStrUtils::Format("证书存储中没有指纹为“%s”的证书！", {wanted}));
    return false;
}

int Certs(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    std::string passwordFile;
    if (args.empty() || !TSecretInput::TakeFileOption(args, passwordFile) ||
        (!passwordFile.empty() && args[0] != "import"))
        return CliUsage("certs");
    const std::string& action = args[0];
    try {
        TCertsManageBiz biz;
        if (action == "list" && args.size() == 1 && CliJson()) {
            nlohmann::json rows = nlohmann::json::array();
            for (const TCertRow& r : biz.Rows())
                rows.push_back({{"default", r.Image == "Select"},
                                {"subject", r.SubjectName},
                                {"issuer", r.IssuerName},
                                {"validFrom", r.ValidFromDate},
                                {"validTo", r.ValidToDate},
                                {"thumbprint", r.Thumbprint}});
            return CliData({{"rows", rows}});
        }
        if (action == "list" && args.size() == 1) {
            std::cout << "数字证书管理器\n证书\t颁发给\t颁发者\t起始日期\t截止日期\tThumbprint\n";
            for (const TCertRow& r : biz.Rows())
                std::cout << r.Image << "\t" << r.SubjectName << "\t" << r.IssuerName << "\t"
                          << r.ValidFromDate << "\t" << r.ValidToDate << "\t" << r.Thumbprint << "\n";
            std::cout.flush();
            return std::cout ? ceOK : ceFailed;
        }
        const bool askPassword = args.size() == 3 && args[2] == "--password" && passwordFile.empty();
        if (action == "import" && (args.size() == 2 || askPassword)) {
            TSecretInput input(passwordFile);
            TConsolePassword prompts(askPassword || !passwordFile.empty() ? &input : nullptr);
            return biz.ImportFile(args[1]) ? ceOK : ceFailed;
        }
        if (action == "remove" && args.size() == 2)
            return Locate(biz, args[1]) && biz.RemoveCurrent() ? ceOK : ceFailed;
        if (action == "default" && args.size() == 2)
            return Locate(biz, args[1]) && biz.SetCurrentDefault() ? ceOK : ceFailed;
    } catch (const EdsError& e) {
        TdsDialogs::ShowError(e.what());
        return ceFailed;
    }
    return CliUsage("certs");
}

TCliRegistrar backup("backup", "[FILE]",
                     "Copy the taxpayer database to FILE, or under its proposed name into the backup folder.",
                     Backup, "SB");
TCliRegistrar restore("restore", "FILE",
                      "Restore the taxpayer database from a backup FILE (asks first; --yes).", Restore, "SR");
TCliRegistrar certs("certs",
                    "list | import FILE [--password | --password-file PWFILE] | remove THUMBPRINT | "
                    "default THUMBPRINT",
                    "List, import or remove certificates of the user's store, or mark the default "
                    "(\"证书管理\").",
                    Certs, "SA");

} // namespace
