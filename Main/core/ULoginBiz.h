#pragma once
// What brindle-login does, without widgets: the taxpayers of a base folder, the first installation, and
// the sign-in that checks the user against S_User and starts Brindle with the taxpayer, the user code
// and the sign-in launcher of the base folder. Failures are shown through the dialog port and nothing
// stored is changed by them.
#include <string>
#include <vector>

struct TLoginInstallFields {
    std::string TaxpayerID;
    std::string EnterpriseName;
    std::string TaxDeptCode;
    std::string Server;
};

// The field a refused creation puts the focus on.
enum TLoginInstallField : int { lfNone = 0, lfTaxpayerID, lfEnterpriseName, lfTaxDeptCode, lfServer };

class TLoginBiz {
public:
    // The base folder with a trailing "/".
    explicit TLoginBiz(const std::string& baseFolder);

    // Each user's default: "$XDG_DATA_HOME/brindle/" (default ~/.local/share/brindle/).
    static std::string DefaultBaseFolder();
    // The program the sign-in starts: $BRINDLE_PROGRAM when set, else "Brindle" beside this program.
    static std::string MainProgram();

    const std::string& BaseFolder() const { return base_; }
    std::string SystemDatabaseFile() const { return base_ + "dat/Master.mdb"; }
    // The folders of dat/ that hold a taxpayer database, sorted.
    std::vector<std::string> Taxpayers() const;
    // A system database and at least one taxpayer: otherwise the first start creates an installation.
    bool HasInstallation() const;

    // Creates (or completes) the installation with the checks of brindle-admin init; the fields are
    // checked first with the settings dialogs' messages, and a base folder that cannot be written is
    // refused before anything is made. True with the installation in place; otherwise focus names the
    // field to correct (lfNone when no field is at fault).
    bool CreateInstallation(const TLoginInstallFields& fields, TLoginInstallField& focus);
    bool CreateInstallation(const TLoginInstallFields& fields) {
        TLoginInstallField focus = lfNone;
        return CreateInstallation(fields, focus);
    }

    // Checks the user and password of the taxpayer and starts Brindle. Refusals, in this order: no
    // taxpayer, no user code, a base folder that cannot be written, a system database that cannot be
    // read (left as it is), a wrong user or password (one message for both), Brindle already running.
    // True once Brindle runs.
    bool SignIn(const std::string& taxpayerID, const std::string& userCode, const std::string& password);

    // Messages of the refusals (exact texts, also for the window's tests).
    static constexpr const char* kWrongCredentials = "用户代码或密码错误！";
    static constexpr const char* kNoTaxpayer = "请选择纳税人！";
    static constexpr const char* kNoUserCode = "用户代码不能为空！";
    static constexpr const char* kNoTaxpayerID = "纳税人识别号不能为空！";

private:
    // True when new files can be made in each folder (tried, not guessed from the modes); otherwise the
    // error box names the first folder that refuses.
    bool CheckWritable(const std::vector<std::string>& folders, const std::string& what) const;

    std::string base_;
};
