// brindle-admin cert: the user's certificate store from the command line.
//
//   cert list [--base BASE]                 one line per certificate, tab-separated: thumbprint, subject,
//                                           issuer, valid from, valid to, and "*" for the default of BASE
//   cert import FILE [--password | --password-file PWFILE]
//                                           prints the thumbprint and subject of the imported certificate;
//                                           the private-key password comes from the terminal (no echo),
//                                           standard input or PWFILE, never from an argument
//   cert remove THUMBPRINT [--base BASE]    clears BASE's default mark when it named this certificate
//   cert default THUMBPRINT --base BASE     writes BASE/DefaultCert.dat
//
// BASE is an installation's base folder (the folder of DefaultCert.dat).
#include "admin/UAdminCommand.h"

#include "UCertsManageBiz.h"
#include "USecretInput.h"
#include "UdsCAPICOM.h"
#include "UdsDateUtils.h"
#include "UdsExceptions.h"
#include "UdsIOUtils.h"

#include <iostream>
#include <optional>

namespace {

// Holds the options of all four actions, parsed together. Cert then checks which of them the
// chosen action may take.
struct TCertArgs {
    std::vector<std::string> Positional;
    std::optional<std::string> Base;
    // --password or --password-file: the import reads a password.
    bool Password = false;
    std::string PasswordFile;
};

// False on an unknown option or an option without its value.
bool ParseArgs(const std::vector<std::string>& given, TCertArgs& out) {
    // Copied because TakeFileOption erases from the vector. It runs first, so --password-file may
    // stand anywhere and then also counts as --password.
    std::vector<std::string> args = given;
    if (!TSecretInput::TakeFileOption(args, out.PasswordFile))
        return false;
    out.Password = !out.PasswordFile.empty();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--base") {
            if (i + 1 >= args.size())
                return false;
            // A repeated --base overwrites the earlier value.
            out.Base = args[++i];
        } else if (a == "--password") {
            // --password given twice, or together with --password-file, is refused.
            if (out.Password)
                return false;
            out.Password = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            return false;
        } else {
            out.Positional.push_back(a);
        }
    }
    return true;
}

bool CheckBase(const std::optional<std::string>& base, std::string& error) {
    // An absent base passes this check; only list and remove can run without one.
    if (base && !TdsIOUtils::FolderExists(*base)) {
        error = "base folder \"" + *base + "\" does not exist";
        return false;
    }
    return true;
}

std::string DefaultMark(const std::optional<std::string>& base) {
    // The stored default goes through NormalizeThumbprint, the same as the thumbprints taken from
    // the command line. Without a base, the mark is empty.
    return base ? TdsCAPICOM::NormalizeThumbprint(TCertsManageBiz::ReadDefaultCert(*base)) : "";
}

int List(const TCertArgs& a) {
    std::string error;
    if (!CheckBase(a.Base, error))
        return AdminFail(error, aeData);
    std::string mark = DefaultMark(a.Base);
    TdsCAPICOM store;
    // With --json, nothing is printed here: the rows go to AdminData, and the entry point prints
    // them as one object.
    if (AdminJson()) {
        nlohmann::json rows = nlohmann::json::array();
        // The store is indexed from 1 up to and including Count().
        for (int i = 1; i <= store.Count(); ++i) {
            const TdsCertificate& c = store.GetCertificate(i);
            rows.push_back({{"thumbprint", c.Thumbprint},
                            {"subject", c.SubjectName},
                            {"issuer", c.IssuerName},
                            {"validFrom", TdsDateUtils::FormatDateTime(c.ValidFromDate)},
                            {"validTo", TdsDateUtils::FormatDateTime(c.ValidToDate)},
                            {"default", c.Thumbprint == mark}});
        }
        return AdminData({{"rows", rows}});
    }
    for (int i = 1; i <= store.Count(); ++i) {
        const TdsCertificate& c = store.GetCertificate(i);
        std::cout << c.Thumbprint << "\t" << c.SubjectName << "\t" << c.IssuerName << "\t"
                  << TdsDateUtils::FormatDateTime(c.ValidFromDate) << "\t"
                  << TdsDateUtils::FormatDateTime(c.ValidToDate) << "\t" << (c.Thumbprint == mark ? "*" : "")
                  << "\n";
    }
    return aeOK;
}

int Import(const TCertArgs& a) {
    const std::string& file = a.Positional[0];
    std::string password;
    // Without --password, no prompt is shown and the empty password is used.
    if (a.Password) {
        TSecretInput input(a.PasswordFile);
        if (!input.Next("私钥密码: ", password))
            return AdminFail(input.Error());
    }
    // The certificate is loaded from the file only so its thumbprint and subject can be printed;
    // the store then imports the same file separately.
    TdsCertificate c = TdsCAPICOM::LoadCertificateFile(file, password);
    TdsCAPICOM store;
    store.ImportCertificate(file, password);
    std::cout << c.Thumbprint << "\t" << c.SubjectName << (c.HasPrivateKey() ? "\twith private key" : "")
              << "\n";
    return aeOK;
}

int Remove(const TCertArgs& a) {
    std::string error;
    if (!CheckBase(a.Base, error))
        return AdminFail(error);
    // Normalized once and then used for the removal, the error text and the comparison with the
    // base's default mark.
    std::string thumbprint = TdsCAPICOM::NormalizeThumbprint(a.Positional[0]);
    TdsCAPICOM store;
    if (!store.RemoveCertificate(thumbprint))
        return AdminFail("no certificate with thumbprint " + thumbprint + " in " + TdsCAPICOM::StoreFolder());
    // The default mark is cleared only when it named the removed certificate. If clearing fails,
    // the removal stays done and only the message reports it.
    if (a.Base && DefaultMark(a.Base) == thumbprint && !TCertsManageBiz::WriteDefaultCert(*a.Base, ""))
        return AdminFail("removed, but cannot clear " + TCertsManageBiz::DefaultCertFile(*a.Base));
    return aeOK;
}

int Default(const TCertArgs& a) {
    std::string error;
    if (!CheckBase(a.Base, error))
        return AdminFail(error);
    std::string thumbprint = TdsCAPICOM::NormalizeThumbprint(a.Positional[0]);
    TdsCAPICOM store;
    // A default may only name a certificate that is already in the store.
    if (store.FindByThumbprint(thumbprint).IsNull())
        return AdminFail("no certificate with thumbprint " + thumbprint + " in " + TdsCAPICOM::StoreFolder());
    // Base is set here, because Cert calls Default only when --base was given.
    if (!TCertsManageBiz::WriteDefaultCert(*a.Base, thumbprint))
        return AdminFail("cannot write " + TCertsManageBiz::DefaultCertFile(*a.Base));
    return aeOK;
}

int Cert(const std::vector<std::string>& args) {
    TCertArgs a;
    // args[0] is the action and only the rest is parsed, so anything after it that is not an
    // option counts as positional.
    if (args.empty() || !ParseArgs(std::vector<std::string>(args.begin() + 1, args.end()), a))
        return AdminUsage("cert");
    const std::string& action = args[0];
    try {
        // Each action accepts only its own options: list takes no positional and no password,
        // import refuses --base, and default requires --base. Any other combination, or an unknown
        // action, falls through to the usage text.
        if (action == "list" && a.Positional.empty() && !a.Password)
            return List(a);
        if (action == "import" && a.Positional.size() == 1 && !a.Base)
            return Import(a);
        if (action == "remove" && a.Positional.size() == 1 && !a.Password)
            return Remove(a);
        if (action == "default" && a.Positional.size() == 1 && a.Base && !a.Password)
            return Default(a);
    } catch (const EdsError& e) {
        return AdminFail(e.what());
    }
    return AdminUsage("cert");
}

TAdminRegistrar
    cert("cert",
         "list [--base BASE] | import FILE [--password | --password-file PWFILE] | "
         "remove THUMBPRINT [--base BASE] | "
         "default THUMBPRINT --base BASE",
         "List, import or remove certificates of the user's store, or set an installation's default.", Cert);

} // namespace
