#include "UdsCAPICOM.h"

#include "UdsDateUtils.h"
#include "UdsExceptions.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include "UCertTestSupport.h"
#include "UTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

std::string Q(const std::string& path) {
    return "'" + path + "'";
}

std::vector<std::string> Thumbprints(const TdsCAPICOM& store) {
    std::vector<std::string> list;
    for (int i = 1; i <= store.Count(); ++i)
        list.push_back(store.GetCertificate(i).Thumbprint);
    return list;
}

// Every file of the store folder with its bytes: "nothing added" means this did not change.
std::vector<std::pair<std::string, std::string>> StoreFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    std::string folder = TdsCAPICOM::StoreFolder();
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files.push_back({e.path().filename().string(), ReadFileBytes(e.path().string())});
    std::sort(files.begin(), files.end());
    return files;
}

int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class CAPICOMTest : public ::testing::Test {
protected:
    TTempCertStore home;
    TTempFolder files;
    TTestCertificates ca{files.Path()};
};

} // namespace

TEST_F(CAPICOMTest, StoreFolderFollowsXdgDataHome) {
    EXPECT_EQ(TdsCAPICOM::StoreFolder(), home.StoreFolder());
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(TdsCAPICOM::StoreFolder(),
              TdsIOUtils::IncludeSlash(std::getenv("HOME")) + ".local/share/Brindle/certs/");
}

TEST_F(CAPICOMTest, ImportsEveryKindOfFileWithNamesDatesAndThumbprint) {
    TTestCert zhang = ca.Make("zhang", "/C=CN/O=Alpha Trading/CN=张三", "p@ss word");
    TTestCert org = ca.Make("org", "/O=Only Org/OU=Unit", "");
    TTestCert li = ca.Make("li", "/CN=Li Si", "secret", 30);
    TTestCert wang = ca.Make("wang", "/CN=Wang Wu", "secret");
    TTestCert zhao = ca.Make("zhao", "/CN=Zhao Liu", "secret");
    TTestCert open = ca.Make("open", "/CN=No Password", "");
    std::string upperPfx = files / "ZHAO.PFX";
    std::filesystem::copy_file(zhao.Pfx, upperPfx);

    struct Case {
        std::string file, password;
        const TTestCert* cert;
        std::string subject;
        bool key;
    } cases[] = {
        {zhang.CerDer, "", &zhang, "张三", false},          // DER .cer
        {org.CerPem, "", &org, "Only Org", false},          // PEM .cer; no common name: the first entry
        {li.Pfx, "secret", &li, "Li Si", true},             // AES-encrypted PKCS#12
        {wang.PfxLegacy, "secret", &wang, "Wang Wu", true}, // RC2/3DES PKCS#12
        {upperPfx, "secret", &zhao, "Zhao Liu", true},      // extension in capitals
        {open.Pfx, "", &open, "No Password", true},         // exported with an empty password
    };
    TdsCAPICOM store;
    EXPECT_EQ(store.Count(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(store.ImportCertificate(c.file, c.password));
        TdsCertificate got = store.FindByThumbprint(c.cert->Thumbprint);
        ASSERT_FALSE(got.IsNull());
        EXPECT_EQ(got.Thumbprint, c.cert->Thumbprint);
        EXPECT_EQ(got.SubjectName, c.subject);
        EXPECT_EQ(got.IssuerName, "Brindle Test CA");
        EXPECT_EQ(TdsDateUtils::FormatDateTime(got.ValidFromDate), c.cert->NotBefore);
        EXPECT_EQ(TdsDateUtils::FormatDateTime(got.ValidToDate), c.cert->NotAfter);
        EXPECT_EQ(got.CertificateDER, ReadFileBytes(c.cert->CerDer));
        EXPECT_EQ(got.HasPrivateKey(), c.key);
    }
    std::vector<std::string> order = {zhang.Thumbprint, org.Thumbprint,  li.Thumbprint,
                                      wang.Thumbprint,  zhao.Thumbprint, open.Thumbprint};
    EXPECT_EQ(Thumbprints(store), order);

    // The key kept is the certificate's own: its public half is the certificate's public key.
    TdsCertificate withKey = store.FindByThumbprint(wang.Thumbprint);
    WriteFileBytes(files / "kept.der", withKey.PrivateKeyDER);
    std::string fromKey, fromCert;
    ASSERT_EQ(RunCommand("openssl pkey -inform DER -in " + Q(files / "kept.der") + " -pubout", &fromKey), 0);
    ASSERT_EQ(RunCommand("openssl x509 -in " + Q(wang.CerPem) + " -noout -pubkey", &fromCert), 0);
    EXPECT_EQ(fromKey, fromCert);
    EXPECT_NE(fromKey, "");

    // Another store object (another dialog, the next run) sees the same store in the same order.
    TdsCAPICOM again;
    EXPECT_EQ(Thumbprints(again), order);
    EXPECT_EQ(again.FindByThumbprint(wang.Thumbprint).PrivateKeyDER, withKey.PrivateKeyDER);

    // Keys lie unencrypted in the files, so only the user may read them.
    EXPECT_EQ(Mode(home.StoreFolder()), 0700);
    for (const auto& [name, bytes] : StoreFiles())
        EXPECT_EQ(Mode(home.StoreFolder() + name), 0600) << name;
    EXPECT_NE(
        ReadFileBytes(home.StoreFolder() + wang.Thumbprint + ".pem").find("-----BEGIN PRIVATE KEY-----"),
        std::string::npos);
}

TEST_F(CAPICOMTest, FileThatCannotBeLoadedIsRefusedAndNothingAdded) {
    TTestCert good = ca.Make("good", "/CN=Good", "");
    TTestCert locked = ca.Make("locked", "/CN=Locked", "right");
    std::string der = ReadFileBytes(locked.CerDer);
    WriteFileBytes(files / "truncated.cer", der.substr(0, der.size() / 2));
    WriteFileBytes(files / "trailing.cer", der + "junk");
    WriteFileBytes(files / "text.cer",
                   "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n");
    std::string pfx = ReadFileBytes(locked.Pfx);
    for (size_t i = pfx.size() / 3; i < pfx.size() / 3 + 16; ++i)
        pfx[i] = static_cast<char>(pfx[i] ^ 0x5A);
    WriteFileBytes(files / "damaged.pfx", pfx);
    WriteFileBytes(files / "empty.pfx", "");

    TdsCAPICOM store;
    store.ImportCertificate(good.CerDer, "");
    auto before = StoreFiles();
    struct Case {
        std::string file, password, reason;
    } cases[] = {
        {locked.Pfx, "wrong", "私钥密码不正确"},
        {locked.Pfx, "", "私钥密码不正确"}, // the password dialog cancelled
        {locked.PfxLegacy, "Right", "私钥密码不正确"},
        {files / "damaged.pfx", "right", ""},
        {files / "empty.pfx", "right", ""},
        {files / "truncated.cer", "", ""},
        {files / "trailing.cer", "", ""},
        {files / "text.cer", "", ""},
        {files / "missing.cer", "", "不存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password);
        try {
            store.ImportCertificate(c.file, c.password);
            ADD_FAILURE() << "imported";
        } catch (const EdsError& e) {
            std::string text = e.what();
            EXPECT_EQ(text.rfind("无法导入证书“" + c.file + "”：", 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        EXPECT_EQ(StoreFiles(), before);
        EXPECT_EQ(Thumbprints(store), std::vector<std::string>{good.Thumbprint});
    }
    // The right password still works afterwards.
    EXPECT_TRUE(store.ImportCertificate(locked.PfxLegacy, "right"));
    EXPECT_TRUE(store.FindByThumbprint(locked.Thumbprint).HasPrivateKey());
}

TEST_F(CAPICOMTest, SameCertificateTwiceKeepsOneInItsPlaceAndPfxBringsTheKey) {
    TTestCert a = ca.Make("a", "/CN=A", "pw");
    TTestCert b = ca.Make("b", "/CN=B", "pw");
    TdsCAPICOM store;
    store.ImportCertificate(a.CerDer, "");
    store.ImportCertificate(b.CerPem, "");
    EXPECT_FALSE(store.FindByThumbprint(a.Thumbprint).HasPrivateKey());

    store.ImportCertificate(a.Pfx, "pw");
    EXPECT_EQ(Thumbprints(store), (std::vector<std::string>{a.Thumbprint, b.Thumbprint}));
    EXPECT_TRUE(store.FindByThumbprint(a.Thumbprint).HasPrivateKey());

    // A .cer of a certificate whose key is stored does not lose the key.
    store.ImportCertificate(a.CerPem, "");
    EXPECT_EQ(store.Count(), 2);
    EXPECT_TRUE(store.FindByThumbprint(a.Thumbprint).HasPrivateKey());
}

TEST_F(CAPICOMTest, FilterNarrowsBySubjectThenIssuer) {
    TTempFolder otherFiles;
    TTestCertificates other(otherFiles.Path(), "Other Issuing CA");
    TTestCert zhang = ca.Make("zhang", "/O=Alpha Trading/CN=张三", "");
    TTestCert li = ca.Make("li", "/O=Beta/CN=Li Si", "");
    TTestCert li2 = other.Make("li2", "/O=Beta/CN=Li Si", "");
    {
        TdsCAPICOM store;
        for (const auto* c : {&zhang, &li, &li2})
            store.ImportCertificate(c->CerDer, "");
    }
    struct Case {
        TCertsFilter filter;
        std::vector<std::string> expected;
    } cases[] = {
        {{false, "nobody", "nobody"}, {zhang.Thumbprint, li.Thumbprint, li2.Thumbprint}},
        {{true, "", ""}, {zhang.Thumbprint, li.Thumbprint, li2.Thumbprint}},
        {{true, "张三", ""}, {zhang.Thumbprint}},
        {{true, "alpha trad", ""}, {zhang.Thumbprint}}, // any part of the name, any letter case
        {{true, "LI SI", ""}, {li.Thumbprint, li2.Thumbprint}},
        {{true, "", "other issuing"}, {li2.Thumbprint}},
        {{true, "beta", "brindle test ca"}, {li.Thumbprint}},
        {{true, "张三", "Other"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.SubjectName + " / " + c.filter.IssuerName);
        TdsCAPICOM store(c.filter);
        EXPECT_EQ(Thumbprints(store), c.expected);
    }
}

TEST_F(CAPICOMTest, FindRemoveAndUnreadableStoreFiles) {
    TTestCert a = ca.Make("a", "/CN=A", "pw");
    TTestCert b = ca.Make("b", "/CN=B", "pw");
    TTestCert c = ca.Make("c", "/CN=C", "pw");
    TdsCAPICOM store;
    for (const auto* t : {&a, &b, &c})
        store.ImportCertificate(t->Pfx, "pw");

    // Thumbprints as other tools print them: lower case, with colons or blanks.
    std::string spaced;
    for (size_t i = 0; i < b.Thumbprint.size(); i += 2)
        spaced += (i ? ":" : "") + TdsStrUtils::LowerCase(b.Thumbprint.substr(i, 2));
    EXPECT_EQ(store.FindByThumbprint(spaced).SubjectName, "B");
    EXPECT_TRUE(store.FindByThumbprint(std::string(40, '0')).IsNull());
    EXPECT_TRUE(store.FindByThumbprint("").IsNull());
    EXPECT_THROW(store.GetCertificate(0), EdsError);
    EXPECT_THROW(store.GetCertificate(4), EdsError);

    EXPECT_TRUE(store.RemoveCertificate(b.Thumbprint));
    EXPECT_EQ(Thumbprints(store), (std::vector<std::string>{a.Thumbprint, c.Thumbprint}));
    EXPECT_FALSE(std::filesystem::exists(home.StoreFolder() + b.Thumbprint + ".pem"));
    EXPECT_FALSE(store.RemoveCertificate(b.Thumbprint));
    EXPECT_FALSE(store.RemoveCertificate("../Order"));

    // Files that are not certificates, or whose name is not their content's thumbprint, are left out.
    WriteFileBytes(home.StoreFolder() + std::string(40, 'A') + ".pem", "damaged");
    std::filesystem::copy_file(home.StoreFolder() + a.Thumbprint + ".pem",
                               home.StoreFolder() + std::string(40, 'B') + ".pem");
    WriteFileBytes(home.StoreFolder() + "notes.txt", "x");
    store.Refresh();
    EXPECT_EQ(Thumbprints(store), (std::vector<std::string>{a.Thumbprint, c.Thumbprint}));
    store.Close();
    EXPECT_EQ(store.Count(), 0);
    store.Open();
    EXPECT_EQ(store.Count(), 2);
}

TEST_F(CAPICOMTest, SelectCertificateAsksOnlyWhenThereIsAChoice) {
    TScriptedCertPrompts prompts;
    TTestCert a = ca.Make("a", "/CN=A", "pw");
    TTestCert b = ca.Make("b", "/CN=B", "pw");
    TTestCert c = ca.Make("c", "/CN=C", "pw");
    TdsCertificate chosen;
    chosen.Thumbprint = "stale";
    {
        TdsCAPICOM store;
        EXPECT_FALSE(store.SelectCertificate(chosen));
        EXPECT_TRUE(chosen.IsNull());
        store.ImportCertificate(a.Pfx, "pw");
        EXPECT_TRUE(store.SelectCertificate(chosen));
        EXPECT_EQ(chosen.Thumbprint, a.Thumbprint);
        EXPECT_TRUE(chosen.HasPrivateKey());
        EXPECT_TRUE(prompts.Choosers.empty()) << "one certificate is taken without asking";
        store.ImportCertificate(b.Pfx, "pw");
        store.ImportCertificate(c.Pfx, "pw");
    }
    TdsCAPICOM store;
    prompts.ChooseNext(2);
    prompts.ChooseNext(-1);
    EXPECT_TRUE(store.SelectCertificate(chosen));
    EXPECT_EQ(chosen.Thumbprint, c.Thumbprint);
    EXPECT_EQ(chosen.SubjectName, "C");
    EXPECT_TRUE(chosen.HasPrivateKey());
    EXPECT_TRUE(store.SelectCertificate(chosen));
    EXPECT_TRUE(chosen.IsNull()) << "cancelled";
    ASSERT_EQ(prompts.Choosers.size(), 2u);
    EXPECT_EQ(prompts.Choosers[0], (std::vector<std::string>{a.Thumbprint, b.Thumbprint, c.Thumbprint}));
    EXPECT_EQ(prompts.PasswordPrompts, 0);

    // Without a front end the console cancels the chooser.
    TdsCertPrompts::SetBackend(nullptr);
    EXPECT_TRUE(store.SelectCertificate(chosen));
    EXPECT_TRUE(chosen.IsNull());
    std::string password = "x";
    EXPECT_FALSE(TdsCertPrompts::Backend().AskPrivateKeyPassword(password));
    TdsCertPrompts::SetBackend(&prompts);
}

// The details dialog's description against what openssl itself prints of the same certificates.
TEST_F(CAPICOMTest, DescribeGivesTheDetailsOfTheCertificate) {
    const std::string dir = files.Path();
    ASSERT_EQ(
        RunCommand("cd " + Q(dir) +
                   " && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem -days 30 "
                   "-utf8 -subj '/C=CN/O=北京某某科技有限公司/CN=张三' -set_serial 0x1a2b3c "
                   "-addext keyUsage=critical,digitalSignature,keyEncipherment "
                   "-addext extendedKeyUsage=clientAuth,1.2.3.4 2>/dev/null"),
        0);
    TdsCertificate rsa = TdsCAPICOM::LoadCertificateFile(dir + "rsa.pem", "");
    TdsCertificateDetails d = TdsCAPICOM::Describe(rsa);
    EXPECT_EQ(d.Version, 3);
    EXPECT_EQ(d.SerialNumber, "1a 2b 3c");
    EXPECT_EQ(d.SignatureAlgorithm, "sha256RSA");
    EXPECT_EQ(d.Subject, "CN = 张三, O = 北京某某科技有限公司, C = CN");
    EXPECT_EQ(d.Issuer, d.Subject);
    EXPECT_EQ(d.SubjectName, "张三");
    EXPECT_EQ(d.PublicKey, "RSA (2048 Bits)");
    EXPECT_EQ(d.KeyUsage, (std::vector<std::string>{"数字签名", "密钥加密"}));
    EXPECT_EQ(d.ExtendedKeyUsage,
              (std::vector<std::string>{"客户端身份验证 (1.3.6.1.5.5.7.3.2)", "1.2.3.4"}));
    EXPECT_EQ(d.Thumbprint, rsa.Thumbprint);
    EXPECT_EQ(d.ValidFrom, rsa.ValidFromDate);
    EXPECT_EQ(d.ValidTo, rsa.ValidToDate);
    EXPECT_FALSE(d.HasPrivateKey);

    // A client certificate of the test CA from a .pfx: the key is held, no usages are restricted.
    TTestCert c = ca.Make("client", "/CN=Client/O=Example", "pw");
    TdsCertificate withKey = TdsCAPICOM::LoadCertificateFile(c.Pfx, "pw");
    d = TdsCAPICOM::Describe(withKey);
    EXPECT_TRUE(d.HasPrivateKey);
    EXPECT_EQ(d.Thumbprint, c.Thumbprint);
    EXPECT_EQ(d.Issuer, "O = Brindle Tests, CN = Brindle Test CA"); // its subject was written CN first
    EXPECT_EQ(d.SignatureAlgorithm, "sha256ECDSA");
    EXPECT_EQ(d.PublicKey, "ECC (256 Bits)");
    EXPECT_TRUE(d.KeyUsage.empty());
    EXPECT_FALSE(d.IsCA);
    std::string serial;
    ASSERT_EQ(RunCommand("openssl x509 -in " + Q(c.CerPem) + " -noout -serial", &serial), 0);
    std::string hex;
    for (size_t i = 0; i < d.SerialNumber.size(); ++i)
        if (d.SerialNumber[i] != ' ')
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(d.SerialNumber[i])));
    EXPECT_EQ("serial=" + hex + "\n", serial);

    TdsCertificate broken = rsa;
    broken.CertificateDER.resize(broken.CertificateDER.size() / 2);
    EXPECT_THROW(TdsCAPICOM::Describe(broken), EdsError);
}
