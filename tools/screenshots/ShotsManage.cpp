// The management windows: the certificate manager with a default certificate, the certificate chooser and
// the private-key password, the certificate details, the declaration history with its query condition
// dialog, and the operation log. Certificates are made with the openssl command in a temporary store.
#include "UCertPasswordForm.h"
#include "UCertSelectForm.h"
#include "UCertsManageBiz.h"
#include "UGlobal.h"
#include "UInstallation.h"
#include "UScreenshots.h"
#include "UdsAdoDBKit.h"
#include "UdsCAPICOM.h"
#include "UdsClock.h"
#include "UdsIOUtils.h"
#include "certs/UCertDetailsForm.h"
#include "certs/UCertsManageForm.h"
#include "dsGrid.h"
#include "history/UDeclareHistoryForm.h"
#include "history/ULogManageForm.h"
#include "history/UQueryConditionForm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// The taxpayer the installation is made for, and whose database receives the history and log rows
// below.
constexpr const char* kTaxpayer = "370101000000001";

// A certificate store of its own with three certificates (one with its key), and the global state over
// an installation unless another file's shots made one already.
class TManageShots {
public:
    // Built on the first call, which comes from a shot's Make while main runs the shots in
    // registration order, and destroyed after main returns.
    static TManageShots& Get() {
        static TManageShots shots;
        return shots;
    }
    // True only when every setup step in the constructor succeeded; each early return leaves it
    // false, and the shots that need the store then draw a placeholder.
    bool Ready() const { return ready_; }
    const std::string& CertFolder() const { return certs_; }
    // Frees the global state only when this object created it; a global state made by another
    // file's shots is left to that file.
    ~TManageShots() {
        if (ownGlobal_)
            FreeGlobal();
    }

private:
    // The members, folder_ first, are built before this body runs, so the temporary folder exists
    // when its path is read here; the data home is set before any certificate is imported.
    TManageShots() {
        const std::string root = folder_.path().toStdString() + "/";
        setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
        // Kept with a trailing slash so file names can be appended directly.
        certs_ = root + "certs/";
        TdsIOUtils::ForceFolders(certs_);
        // One shell line: a self-signed CA, then for n = 1, 2, 3 a key, a request whose common
        // name is the n-th word of the echoed list, a certificate signed by the CA for 365·n days
        // with client-authentication usage, and a PKCS#12 file with the password "pw".
        const std::string make =
            "cd '" + certs_ +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -utf8 "
            "-subj '/C=CN/O=国家税务总局/CN=税务数字证书中心' 2>/dev/null"
            " && for n in 1 2 3; do openssl req -newkey rsa:2048 -nodes -keyout c$n.key -out c$n.csr -utf8 "
            "-subj \"/C=CN/O=济南示例商贸有限公司/CN=$(echo 济南示例商贸有限公司 张三 李四 | cut -d' ' "
            "-f$n)\" "
            "2>/dev/null && printf 'keyUsage=critical,digitalSignature,keyEncipherment\\n"
            "extendedKeyUsage=clientAuth\\n' > c$n.ext && openssl x509 -req -in c$n.csr -CA ca.pem -CAkey "
            "ca.key "
            "-set_serial 0x5a3c01$n -days $((365 * n)) -extfile c$n.ext -out c$n.pem 2>/dev/null"
            " && openssl pkcs12 -export -in c$n.pem -inkey c$n.key -passout pass:pw -out c$n.pfx; done";
        // A non-zero status from the shell (openssl missing or failing) stops the setup with the
        // store left without certificates.
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "brindle-screenshots: openssl could not make the certificates\n");
            return;
        }
        // Only c1 comes from its PKCS#12 file with the private key; c2 and c3 are imported as
        // plain certificates. Any exception ends the setup.
        try {
            TdsCAPICOM store;
            store.ImportCertificate(certs_ + "c1.pfx", "pw");
            store.ImportCertificate(certs_ + "c2.pem", "");
            store.ImportCertificate(certs_ + "c3.pem", "");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "brindle-screenshots: %s\n", e.what());
            return;
        }
        // A global state made by another file's shots is reused as it is; only without one is an
        // installation made and a global state created here.
        if (!Global) {
            const std::string base = root + "base/";
            if (!InstallForShots(base, kTaxpayer, "济南示例商贸有限公司"))
                return;
            Global =
                new TGlobal({kTaxpayer, "admin", base + TInstallation::kLauncherName}, TGlobalFrontEnd());
            // Set before the database is opened, so the destructor frees this global state even
            // when the opening fails.
            ownGlobal_ = true;
            Global->TaxpayerID = kTaxpayer;
            if (!Global->OpenTaxpayerDatabase(Global->PathInfo->GetTaxpayerDatabaseFile()))
                return;
        }
        // These apply to the global state whichever file made it, so the forms always show the "K"
        // media and the admin user.
        Global->TaxMediaKind = "K";
        Global->UserInfo->Code = "admin";
        Global->UserInfo->Name = "系统管理员";
        // The DELETEs come first so rows written by other shots do not appear; the last
        // declaration row has an empty unlock time.
        const char* rows[] = {
            "DELETE FROM KDR_DeclareInfo",
            "DELETE FROM S_OpLog",
            "INSERT INTO KDR_DeclareInfo (FIndex, FTaxMedia, FMediaID, FDeclareTime, FAcceptID, FUnlockTime) "
            "VALUES ('20261003091520123', 'K', '37010100000012', '2026-10-03 09:15:20', '37012026100017', "
            "'2026-10-05 10:02:41')",
            "INSERT INTO KDR_DeclareInfo (FIndex, FTaxMedia, FMediaID, FDeclareTime, FAcceptID, FUnlockTime) "
            "VALUES ('20261102140311456', 'K', '37010100000012', '2026-11-02 14:03:11', '37012026110042', "
            "'2026-11-03 08:47:09')",
            "INSERT INTO KDR_DeclareInfo (FIndex, FTaxMedia, FMediaID, FDeclareTime, FAcceptID, FUnlockTime) "
            "VALUES ('20261102151907789', 'K', '37010100000029', '2026-11-02 15:19:07', '37012026110045', "
            "'2026-11-03 09:12:30')",
            "INSERT INTO KDR_DeclareInfo (FIndex, FTaxMedia, FMediaID, FDeclareTime, FAcceptID, FUnlockTime) "
            "VALUES ('20261201093015250', 'K', '37010100000012', '2026-12-01 09:30:15', '37012026120001', "
            "'')",
        };
        // Chained with &&, so after the first failure the later statements are not run; a row
        // statement counts as done when ExecSQL returns zero or more.
        bool ok = true;
        for (const char* sql : rows)
            ok = ok && Global->TaxpayerDB->ExecSQL(sql) >= 0;
        // Fixed times, whatever clock another file's shots left installed.
        const char* entries[][2] = {
            {"2026-12-01 09:12:05.120", "登录系统"},     {"2026-12-01 09:13:40.508", "常规报税"},
            {"2026-12-02 10:20:11.031", "报税结果查询"}, {"2026-12-02 10:25:47.266", "清卡解锁"},
            {"2026-12-02 10:31:02.745", "数据备份"},     {"2026-12-02 10:33:18.090", "证书管理"},
            {"2026-12-02 10:35:54.613", "退出系统"}};
        // Each log entry must report exactly one inserted row.
        for (const auto& e : entries)
            ok = ok &&
                 Global->TaxpayerDB->ExecSQL(std::string("INSERT INTO S_OpLog(FOpTime, FTaxMedia, FUserCode, "
                                                         "FUserName, FOpContent) VALUES('") +
                                             e[0] + "', '', 'admin', '系统管理员', '" + e[1] + "')") == 1;
        // The second certificate is the default one.
        TdsCAPICOM store;
        // Ready requires exactly three certificates in the store; indices are 1-based, as in
        // StoreCertificates, so index 2 is the second one, whose thumbprint is written under the
        // installation's base folder.
        ready_ = ok && store.Count() == 3 &&
                 TCertsManageBiz::WriteDefaultCert(Global->PathInfo->GetBaseFolder(),
                                                   store.GetCertificate(2).Thumbprint);
    }

    // Holds data, certs and base; it is removed when the object is destroyed, after the destructor
    // body has freed the global state.
    QTemporaryDir folder_;
    std::string certs_;
    bool ownGlobal_ = false;
    bool ready_ = false;
};

// An empty widget, so main still grabs and saves a picture for the name; the reason goes to
// standard error.
QWidget* Missing(const char* what) {
    std::fprintf(stderr, "brindle-screenshots: %s not available\n", what);
    return new QWidget();
}

// Indices run from 1 to Count(); an empty store gives an empty vector.
std::vector<TdsCertificate> StoreCertificates() {
    TdsCAPICOM store;
    std::vector<TdsCertificate> out;
    for (int i = 1; i <= store.Count(); ++i)
        out.push_back(store.GetCertificate(i));
    return out;
}

TShotRegistrar certsManage("CertsManageForm", []() -> QWidget* {
    // Checked before the form is made, so the form opens over a prepared store and installation.
    if (!TManageShots::Get().Ready())
        return Missing("the certificate store");
    auto* form = new TCertsManageForm();
    form->findChild<TdsGrid*>("dgdCerts")->SetCurrentRow(2);
    return form;
});

TShotRegistrar certSelect("CertSelectForm", []() -> QWidget* {
    if (!TManageShots::Get().Ready())
        return Missing("the certificate store");
    return new TCertSelectForm(nullptr, StoreCertificates());
});

// This dialog needs neither the store nor the installation, so it has no Ready check.
TShotRegistrar certPassword("CertPasswordForm", []() -> QWidget* {
    auto* form = new TCertPasswordForm();
    form->findChild<QLineEdit*>("edtPassword")->setText("secret");
    return form;
});

TShotRegistrar certDetails("CertDetailsForm", []() -> QWidget* {
    if (!TManageShots::Get().Ready())
        return Missing("the certificate store");
    // Ready guarantees three certificates, so front() always has an element here.
    return new TCertDetailsForm(TdsCAPICOM::Describe(StoreCertificates().front()));
});

TShotRegistrar history("DeclareHistoryForm", []() -> QWidget* {
    if (!TManageShots::Get().Ready())
        return Missing("the installation");
    auto* form = new TDeclareHistoryForm();
    // Sized for the picture; the form shows the declaration rows inserted by TManageShots.
    form->resize(720, 420);
    return form;
});

TShotRegistrar queryCondition("QueryConditionForm", []() -> QWidget* {
    if (!TManageShots::Get().Ready())
        return Missing("the installation");
    auto* form = new TQueryConditionForm();
    form->findChild<QCheckBox*>("chkDeclareDate")->setChecked(true);
    form->findChild<QCheckBox*>("chkAcceptID")->setChecked(true);
    // A prefix shared by the accept IDs inserted by TManageShots.
    form->findChild<QLineEdit*>("edtAcceptID")->setText("370120261");
    return form;
});

TShotRegistrar logManage("LogManageForm", []() -> QWidget* {
    if (!TManageShots::Get().Ready())
        return Missing("the installation");
    auto* form = new TLogManageForm();
    // Wide enough for the log columns; the form shows the seven entries inserted by TManageShots.
    form->resize(900, 420);
    return form;
});

} // namespace
