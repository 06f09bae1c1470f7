// The settings, the wizard, user management and the card register, over an installation made in a
// temporary folder for the run: the system and network settings with their values, the password dialog
// with a new password typed, the wizard's first and last page, the user page, the rights page in edit
// mode with partly checked menu entries, and the register with a main card and its extension cards.
#include "UGlobal.h"
#include "UInstallation.h"
#include "UMainMenu.h"
#include "UScreenshots.h"
#include "USetSystemBiz.h"
#include "UdsAdoDBKit.h"
#include "cards/UICCardsForm.h"
#include "dsEdit.h"
#include "dsGrid.h"
#include "settings/USetAuthenPwdForm.h"
#include "settings/USetNetworkForm.h"
#include "settings/USetSystemForm.h"
#include "settings/UWizardSystemForm.h"
#include "users/UUserManageForm.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

constexpr const char* kTaxpayer = "370101000000001";

// The global state these pictures need. The declaration pictures (ShotsDeclare.cpp, registered before
// these) may have made one already: it is taken as it is and completed; otherwise one is made here and
// released when the program ends.
class TSettingsInstallation {
public:
    static bool Ready() {
        static TSettingsInstallation installation;
        return installation.ready_;
    }
    ~TSettingsInstallation() {
        if (owned_)
            FreeGlobal();
    }

private:
    TSettingsInstallation() : folder_(QDir::tempPath() + "/Lumbrane-XXXXXX") {
        std::string base = folder_.path().toStdString() + "/";
        if (!Global) {
            if (!folder_.isValid() || !InstallForShots(base, kTaxpayer))
                return;
            Global =
                new TGlobal({kTaxpayer, "admin", base + TInstallation::kLauncherName}, TGlobalFrontEnd());
            Global->TaxpayerID = kTaxpayer;
            owned_ = true;
            if (!Global->OpenTaxpayerDatabase(Global->PathInfo->GetTaxpayerDatabaseFile()))
                return;
        }
        // The register shows a main card and an extension card whichever pictures ran first.
        Global->TaxpayerDB->ExecSQL("DELETE FROM KDR_ICCards");
        Global->TaxpayerDB->ExecSQL("INSERT INTO KDR_ICCards (FNumber, FKind, FRemark, FOrder, "
                                    "FDiskNumber) VALUES ('37010100000012', "
                                    "'1', '主机', '000', '66112233445566778801')");
        Global->TaxpayerDB->ExecSQL("INSERT INTO KDR_ICCards (FNumber, FKind, FRemark, FOrder, "
                                    "FDiskNumber) VALUES ('37010100000029', "
                                    "'2', '', '001', '66112233445566778802')");
        if (!Global->SystemDB->Connected() && !Global->OpenSystemDatabase())
            return;
        Global->UserInfo->Code = "admin";
        QDir(folder_.path()).mkpath("backup");
        const std::pair<const char*, std::string> settings[] = {
            {"EnterpriseName", "济南示例商贸有限公司"},
            {"TaxDeptCode", "13701020000"},
            {"TaxDeptName", "国家税务总局济南市历下区税务局"},
            {"Path_Backup", folder_.path().toStdString() + "/backup"},
            {"AuthenServer", "https://fp.tax.example.gov:443"},
            {"StandbyServer", "10.37.1.20:7001"},
        };
        for (const auto& [key, value] : settings)
            TSetSystemBiz::WriteConfigValue(
                std::string(key) == "EnterpriseName" || std::string(key) == "Path_Backup" ? "System"
                                                                                          : "Network",
                key, value);
        Global->CompleteOnShow();
        const char* users[] = {
            "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('clerk', '张会计', 'pw1', False)",
            "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('teller', '李出纳', 'pw2', "
            "False)",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'TG')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'TR')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'SC')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'HV')",
        };
        ready_ = true;
        for (const char* sql : users)
            ready_ = ready_ && Global->SystemDB->ExecSQL(sql) >= 0;
    }

    QTemporaryDir folder_;
    bool owned_ = false;
    bool ready_ = false;
};

template <typename Make> QWidget* Installed(Make make) {
    if (!TSettingsInstallation::Ready())
        return new QLabel("no installation for this picture");
    return make();
}

TShotRegistrar system("SetSystemForm",
                      [] { return Installed([]() -> QWidget* { return new TSetSystemForm; }); });
TShotRegistrar network("SetNetworkForm",
                       [] { return Installed([]() -> QWidget* { return new TSetNetworkForm; }); });
TShotRegistrar password("SetAuthenPwdForm", [] {
    return Installed([]() -> QWidget* {
        auto* form = new TSetAuthenPwdForm;
        form->findChild<TdsEdit*>("edtNewPwd")->setText("nw2026ab");
        form->findChild<TdsEdit*>("edtNewPwd2")->setText("nw2026ab");
        return form;
    });
});
TShotRegistrar wizard("WizardSystemForm", []() -> QWidget* { return new TWizardSystemForm; });
TShotRegistrar wizardLast("WizardSystemForm-Step3", []() -> QWidget* {
    // The last page as "下一步" leaves it (its dialog is not opened here).
    auto* form = new TWizardSystemForm;
    form->findChild<QStackedWidget*>("pgcSteps")->setCurrentIndex(3);
    form->findChild<QPushButton*>("btnPrior")->setEnabled(true);
    form->findChild<QPushButton*>("btnCurrent")->setEnabled(true);
    form->findChild<QPushButton*>("btnNext")->setEnabled(false);
    return form;
});
// The dialog over the main menu's table, as the main window hands it over.
TUserManageForm* NewUserManageForm() {
    TdsActionMenu menu(MainMenu());
    TVirtualTable table;
    menu.LoadMenuTable(table);
    return new TUserManageForm(table);
}

TShotRegistrar users("UserManageForm", [] {
    return Installed([]() -> QWidget* {
        auto* form = NewUserManageForm();
        form->findChild<TdsGrid*>("dgdUser")->LocateRow("FCode", "clerk");
        return form;
    });
});
TShotRegistrar rights("UserManageForm-Rights", [] {
    return Installed([]() -> QWidget* {
        auto* form = NewUserManageForm();
        form->findChild<QTabWidget*>("pgcMain")->setCurrentIndex(1);
        auto* tree = form->findChild<QTreeWidget*>("tvUser");
        tree->setCurrentItem(tree->findItems("clerk", Qt::MatchExactly | Qt::MatchRecursive).value(0));
        // "报税管理", "系统管理" and "帮助" partly checked by the user's rights.
        form->findChild<QTreeWidget*>("tvMenu")->scrollToTop();
        return form;
    });
});
TShotRegistrar cards("ICCardsForm", [] { return Installed([]() -> QWidget* { return new TICCardsForm; }); });

} // namespace
