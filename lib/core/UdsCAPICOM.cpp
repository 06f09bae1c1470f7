/*
 * Reads X.509 certificates and PKCS#12 files with OpenSSL and keeps a per-user certificate store
 * in a folder of PEM files. Each stored file is named by the SHA-1 thumbprint of the certificate's
 * DER bytes and holds a CERTIFICATE block plus, when there is one, a PKCS#8 PRIVATE KEY block; an
 * order file lists thumbprints in import order. TdsCAPICOM reads the folder on construction and on
 * Refresh, keeps files whose content matches their name and passes the filter, and serves them by
 * 1-based position. Import and removal write the folder first and then reload it.
 */
#include "UdsCAPICOM.h"

#include "UdsEnvironment.h"
#include "UdsExceptions.h"
#include "UdsHexUtils.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds one normalized thumbprint per line in import order; ReadOrder reads it, and the import and
// removal paths rewrite it whole.
const char* const kOrderFile = "Order.txt";

// Adapts an OpenSSL free function as a unique_ptr deleter, so objects are released on every exit,
// including the exceptions thrown by Refuse.
template <typename T, void (*Free)(T*)> struct TOpenSSLFree {
    void operator()(T* p) const { Free(p); }
};
using TX509 = std::unique_ptr<X509, TOpenSSLFree<X509, X509_free>>;
using TPKey = std::unique_ptr<EVP_PKEY, TOpenSSLFree<EVP_PKEY, EVP_PKEY_free>>;
using TBio = std::unique_ptr<BIO, TOpenSSLFree<BIO, BIO_free_all>>;
using TPKCS12 = std::unique_ptr<PKCS12, TOpenSSLFree<PKCS12, PKCS12_free>>;
using TP8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, TOpenSSLFree<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// Frees the stack together with every certificate still in it.
void FreeCertStack(STACK_OF(X509) * stack) {
    sk_X509_pop_free(stack, X509_free);
}
using TCertStack = std::unique_ptr<STACK_OF(X509), TOpenSSLFree<STACK_OF(X509), FreeCertStack>>;

// The reason OpenSSL gives for the last failure, in parentheses; empty when it gave none.
std::string OpenSSLReason() {
    // Takes the most recent error, then clears the queue so a later failure does not report this
    // one's reason.
    unsigned long code = ERR_peek_last_error();
    std::string text;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text = std::string("（") + buffer + "）";
    }
    ERR_clear_error();
    return text;
}

// Every import failure ends here; the message names the file and the reason.
[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
    throw EdsError(TdsStrUtils::Format("无法导入证书“%s”：%s", {file, reason}));
}

// Legacy .pfx files (RC2-40, 3DES as `openssl pkcs12 -export -legacy` and older Windows write them) need
// the legacy provider; loading it by hand means loading the default provider by hand too. Done once; a
// missing legacy module only leaves those files unreadable.
void LoadLegacyProvider() {
    // Unloaded at exit, before OpenSSL's own clean-up (registered earlier, so it runs later).
    struct TProviders {
        OSSL_PROVIDER* Default = OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER* Legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        ~TProviders() {
            if (Legacy)
                OSSL_PROVIDER_unload(Legacy);
            if (Default)
                OSSL_PROVIDER_unload(Default);
        }
    };
    static TProviders providers;
    // A failed load leaves errors queued; clearing them keeps them out of OpenSSLReason for an
    // unrelated failure later.
    ERR_clear_error();
}

std::string Der(X509* cert) {
    unsigned char* out = nullptr;
    // With out null, i2d_X509 allocates the buffer itself, which is copied and released; failure
    // yields empty text.
    int size = i2d_X509(cert, &out);
    if (size <= 0)
        return "";
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(size));
    OPENSSL_free(out);
    return der;
}

std::string KeyDer(EVP_PKEY* key) {
    // Any key type is stored as a PKCS#8 PrivateKeyInfo, the content of a PRIVATE KEY PEM block;
    // empty text means the conversion failed.
    TP8 p8(EVP_PKEY2PKCS8(key));
    if (!p8)
        return "";
    unsigned char* out = nullptr;
    int size = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &out);
    if (size <= 0)
        return "";
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(size));
    OPENSSL_free(out);
    return der;
}

std::string Utf8(const ASN1_STRING* value) {
    unsigned char* out = nullptr;
    // Converts whatever string type the entry uses to UTF-8; a negative size means failure and
    // yields empty text.
    int size = ASN1_STRING_to_UTF8(&out, value);
    if (size < 0)
        return "";
    std::string text(reinterpret_cast<char*>(out), static_cast<size_t>(size));
    OPENSSL_free(out);
    return text;
}

// The common name, else the value of the first entry.
std::string SimpleName(const X509_NAME* name) {
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0)
        index = X509_NAME_entry_count(name) > 0 ? 0 : -1;
    if (index < 0)
        return "";
    return Utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

// Every value of the name, most specific first, joined with ", " (the text the filter searches).
std::string NameValues(const X509_NAME* name) {
    std::string text;
    // Example: a name encoded as C=CN, O=Example, CN=Demo gives "Demo, Example, CN".
    for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
        if (!text.empty())
            text += ", ";
        text += Utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
    }
    return text;
}

TDateTime LocalTime(const ASN1_TIME* time) {
    struct tm utc {};
    // A missing or unparsable time gives the default TDateTime rather than an error.
    if (!time || ASN1_TIME_to_tm(time, &utc) != 1)
        return TDateTime();
    // ASN1_TIME_to_tm yields UTC fields, so timegm (not mktime) turns them into seconds before
    // localtime_r moves them to the local zone.
    time_t seconds = timegm(&utc);
    struct tm local {};
    localtime_r(&seconds, &local);
    // struct tm counts years from 1900 and months from 0.
    return TDateTime::Encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec);
}

std::string Sha1Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // SHA-1 gives 20 bytes, so the thumbprint is 40 hex characters, the length the store's file
    // names use.
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr) != 1)
        throw EdsError("SHA-1 is not available");
    return TdsHexUtils::BytesToHex(std::string(reinterpret_cast<char*>(digest), size));
}

TdsCertificate Describe(X509* cert, const std::string& keyDer) {
    TdsCertificate c;
    // Only the DER bytes are hashed, so the thumbprint is the same whether the file was PEM, DER
    // or PKCS#12.
    c.CertificateDER = Der(cert);
    c.Thumbprint = Sha1Hex(c.CertificateDER);
    c.SubjectName = SimpleName(X509_get_subject_name(cert));
    c.IssuerName = SimpleName(X509_get_issuer_name(cert));
    c.ValidFromDate = LocalTime(X509_get0_notBefore(cert));
    c.ValidToDate = LocalTime(X509_get0_notAfter(cert));
    c.PrivateKeyDER = keyDer;
    return c;
}

TX509 ParseDer(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances p past what it consumed. Example: 1200 bytes of certificate followed by 2
    // more leave p 2 short of the end, so the result below is null.
    TX509 cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // Bytes after the certificate mean the file is something else or damaged.
    if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        cert.reset();
    return cert;
}

// One PEM block of a text: its label and its decoded bytes.
struct TPemBlock {
    std::string Name;
    std::string Data;
};

std::vector<TPemBlock> ReadPemBlocks(const std::string& text) {
    std::vector<TPemBlock> blocks;
    // The buffer is read in place; text outlives bio within this function.
    TBio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio)
        return blocks;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long size = 0;
        // Stops at the first failure: the end of the text, or a block that cannot be read, which
        // drops that block and every later one.
        if (PEM_read_bio(bio.get(), &name, &header, &data, &size) != 1)
            break;
        // Header lines are read but not kept.
        blocks.push_back({name, std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size))});
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    ERR_clear_error(); // the end of the text reads as "no start line"
    return blocks;
}

std::string PemBlock(const char* name, const std::string& der) {
    TBio bio(BIO_new(BIO_s_mem()));
    // An empty header string writes no header lines.
    if (!bio || PEM_write_bio(bio.get(), name, "", reinterpret_cast<const unsigned char*>(der.data()),
                              static_cast<long>(der.size())) <= 0)
        throw EdsError("cannot encode PEM");
    char* data = nullptr;
    // The pointer refers to the BIO's own memory, so the text is copied before bio is freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

TdsCertificate LoadCer(const std::string& file, const std::string& bytes) {
    TX509 cert;
    // Any -----BEGIN marks PEM: the first certificate block is used and other blocks are ignored;
    // PEM text with no certificate block leaves cert null and is refused.
    if (bytes.find("-----BEGIN") != std::string::npos) {
        for (const auto& block : ReadPemBlocks(bytes))
            if (block.Name == "CERTIFICATE" || block.Name == "X509 CERTIFICATE") {
                cert = ParseDer(block.Data);
                break;
            }
    } else {
        cert = ParseDer(bytes);
    }
    if (!cert)
        Refuse(file, "文件已损坏或不是有效的证书文件。" + OpenSSLReason());
    return Describe(cert.get(), "");
}

TdsCertificate LoadPfx(const std::string& file, const std::string& bytes, const std::string& password) {
    // Runs before parsing so that files with legacy encryption can be read.
    LoadLegacyProvider();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    TPKCS12 p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p12)
        Refuse(file, "文件已损坏或不是有效的PKCS#12证书文件。" + OpenSSLReason());
    // An empty password may have been written as no password or as the empty one; PKCS12_parse tries
    // both, so the check here does too.
    if (PKCS12_mac_present(p12.get())) {
        // Checking the MAC first turns a wrong password into its own message instead of the
        // general parse failure below.
        bool good =
            password.empty()
                ? PKCS12_verify_mac(p12.get(), nullptr, 0) == 1 || PKCS12_verify_mac(p12.get(), "", 0) == 1
                : PKCS12_verify_mac(p12.get(), password.c_str(), static_cast<int>(password.size())) == 1;
        if (!good) {
            ERR_clear_error();
            Refuse(file, "私钥密码不正确。");
        }
    }
    EVP_PKEY* rawKey = nullptr;
    X509* rawCert = nullptr;
    STACK_OF(X509)* rawCa = nullptr;
    int parsed = PKCS12_parse(p12.get(), password.c_str(), &rawKey, &rawCert, &rawCa);
    // Ownership is taken before parsed is checked, so whatever a failed parse returned is still
    // freed.
    TPKey key(rawKey);
    TX509 cert(rawCert);
    TCertStack ca(rawCa);
    if (parsed != 1)
        Refuse(file, "无法读取文件中的证书和私钥。" + OpenSSLReason());
    // A file without a key carries its certificates in the other list.
    if (!cert && ca && sk_X509_num(ca.get()) > 0)
        cert.reset(sk_X509_shift(ca.get()));
    if (!cert)
        Refuse(file, "文件中没有证书。");
    std::string keyDer;
    // A key that cannot be converted refuses the whole file rather than storing the certificate
    // without it.
    if (key) {
        keyDer = KeyDer(key.get());
        if (keyDer.empty())
            Refuse(file, "无法读取证书的私钥。" + OpenSSLReason());
    }
    return Describe(cert.get(), keyDer);
}

bool IsThumbprintFileName(const std::string& name) {
    // 40 hex characters plus ".pem" make 44; the order file and any other name do not match.
    return name.size() == 44 && name.compare(40, 4, ".pem") == 0 &&
           TdsHexUtils::IsHexText(name.substr(0, 40));
}

// A stored certificate file; false when it holds no readable certificate.
bool ReadStoredFile(const std::string& file, TdsCertificate& certificate) {
    std::string text;
    if (!TdsIOUtils::TryReadTextFile(file, text))
        return false;
    TX509 cert;
    std::string keyDer;
    // Only the first CERTIFICATE and the first PRIVATE KEY block count; the key bytes are kept as
    // stored, in the PKCS#8 form ImportCertificate writes.
    for (const auto& block : ReadPemBlocks(text)) {
        if (block.Name == "CERTIFICATE" && !cert)
            cert = ParseDer(block.Data);
        else if (block.Name == "PRIVATE KEY" && keyDer.empty())
            keyDer = block.Data;
    }
    // Clears errors a damaged block may have queued, so they do not surface in a later reason.
    ERR_clear_error();
    if (!cert)
        return false;
    certificate = Describe(cert.get(), keyDer);
    return true;
}

std::vector<std::string> ReadOrder(const std::string& folder) {
    std::vector<std::string> order;
    TdsStrUtils::SplitText(TdsIOUtils::ReadTextFile(folder + kOrderFile), "\n", true, order);
    // Normalized so entries compare equal to thumbprints despite stray blanks, colons, line-end
    // characters or letter case.
    for (auto& t : order)
        t = TdsCAPICOM::NormalizeThumbprint(t);
    return order;
}

void WriteStoreFile(const std::string& text, const std::string& file) {
    // Owner-only permissions, since the file may hold a private key; the errno of the failing call
    // goes into the message.
    if (!TdsIOUtils::WriteTextFile(text, file) || ::chmod(file.c_str(), 0600) != 0)
        throw EdsError(TdsStrUtils::Format("无法写入证书存储文件“%s”：%s", {file, std::strerror(errno)}));
}

std::string PrepareStoreFolder() {
    std::string folder = TdsCAPICOM::StoreFolder();
    // ForceFolders creates missing parents; the store folder itself is limited to its owner.
    if (!TdsIOUtils::ForceFolders(folder) || ::chmod(folder.c_str(), 0700) != 0)
        throw EdsError(TdsStrUtils::Format("无法创建证书存储目录“%s”：%s", {folder, std::strerror(errno)}));
    return folder;
}

// Subject criterion, then issuer criterion; an empty criterion does not narrow.
bool MatchesFilter(const TCertsFilter& filter, const TdsCertificate& certificate) {
    // The filter needs the full names, which the stored summary does not keep, so the DER is
    // parsed again; unparsable data never matches.
    TX509 cert = ParseDer(certificate.CertificateDER);
    if (!cert)
        return false;
    if (!filter.SubjectName.empty() &&
        !TdsStrUtils::ContainsText(NameValues(X509_get_subject_name(cert.get())), filter.SubjectName))
        return false;
    // Example: an issuer criterion Example matches an issuer whose values read "Demo CA, Example,
    // CN"; ContainsText does the comparison.
    return filter.IssuerName.empty() ||
           TdsStrUtils::ContainsText(NameValues(X509_get_issuer_name(cert.get())), filter.IssuerName);
}

// Name entries, most specific first, as "CN = 张三, O = Example".
std::string DistinguishedName(const X509_NAME* name) {
    std::string text;
    for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        // Keys are OpenSSL short names such as CN or O; the e-mail attribute shows as E, and an
        // attribute OpenSSL does not know shows as its dotted OID (the 1 forces numeric form).
        int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        std::string key;
        if (nid == NID_pkcs9_emailAddress)
            key = "E";
        else if (nid != NID_undef)
            key = OBJ_nid2sn(nid);
        else {
            char oid[80];
            OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
            key = oid;
        }
        text += (text.empty() ? "" : ", ") + key + " = " + Utf8(X509_NAME_ENTRY_get_data(entry));
    }
    return text;
}

std::string SerialText(const ASN1_INTEGER* serial) {
    std::string bytes;
    // The integer's content bytes as stored, each as two lower-case hex digits separated by
    // blanks: bytes 01 A2 give "01 a2". No serial gives empty text.
    if (serial)
        bytes.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                     static_cast<size_t>(ASN1_STRING_length(serial)));
    std::string text;
    for (unsigned char b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

// The system's short names for the usual algorithms.
std::string SignatureName(const X509* cert) {
    int nid = X509_get_signature_nid(cert);
    switch (nid) {
    case NID_sha1WithRSAEncryption:
        return "sha1RSA";
    case NID_sha256WithRSAEncryption:
        return "sha256RSA";
    case NID_sha384WithRSAEncryption:
        return "sha384RSA";
    case NID_sha512WithRSAEncryption:
        return "sha512RSA";
    case NID_ecdsa_with_SHA1:
        return "sha1ECDSA";
    case NID_ecdsa_with_SHA256:
        return "sha256ECDSA";
    case NID_ecdsa_with_SHA384:
        return "sha384ECDSA";
    case NID_ecdsa_with_SHA512:
        return "sha512ECDSA";
    // Other algorithms fall back to OpenSSL's long name; an undefined one gives empty text.
    default:
        return nid == NID_undef ? "" : OBJ_nid2ln(nid);
    }
}

std::string PublicKeyText(X509* cert) {
    // X509_get0_pubkey returns a key owned by the certificate, so it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (!key)
        return "";
    std::string kind;
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        kind = "RSA";
        break;
    case EVP_PKEY_EC:
        kind = "ECC";
        break;
    case EVP_PKEY_DSA:
        kind = "DSA";
        break;
    case EVP_PKEY_ED25519:
        kind = "Ed25519";
        break;
    default:
        kind = OBJ_nid2sn(EVP_PKEY_get_base_id(key));
        break;
    }
    // Example: a 2048-bit RSA key gives "RSA (2048 Bits)"; other key types use OpenSSL's short
    // name.
    return kind + " (" + std::to_string(EVP_PKEY_get_bits(key)) + " Bits)";
}

std::vector<std::string> KeyUsageWords(X509* cert) {
    static const struct {
        uint32_t Bit;
        const char* Word;
    } words[] = {{KU_DIGITAL_SIGNATURE, "数字签名"}, {KU_NON_REPUDIATION, "不可否认"},
                 {KU_KEY_ENCIPHERMENT, "密钥加密"},  {KU_DATA_ENCIPHERMENT, "数据加密"},
                 {KU_KEY_AGREEMENT, "密钥协商"},     {KU_KEY_CERT_SIGN, "证书签名"},
                 {KU_CRL_SIGN, "CRL 签名"},          {KU_ENCIPHER_ONLY, "仅加密"},
                 {KU_DECIPHER_ONLY, "仅解密"}};
    std::vector<std::string> out;
    // Without a key-usage extension the list is empty, not every usage; otherwise the words follow
    // the table's order.
    if (!(X509_get_extension_flags(cert) & EXFLAG_KUSAGE))
        return out;
    uint32_t usage = X509_get_key_usage(cert);
    for (const auto& w : words)
        if (usage & w.Bit)
            out.push_back(w.Word);
    return out;
}

std::vector<std::string> ExtendedKeyUsageWords(X509* cert) {
    std::vector<std::string> out;
    auto* list =
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
    if (!list)
        return out;
    for (int i = 0; i < sk_ASN1_OBJECT_num(list); ++i) {
        const ASN1_OBJECT* object = sk_ASN1_OBJECT_value(list, i);
        char oid[80];
        OBJ_obj2txt(oid, sizeof oid, object, 1);
        const char* word = nullptr;
        switch (OBJ_obj2nid(object)) {
        case NID_server_auth:
            word = "服务器身份验证";
            break;
        case NID_client_auth:
            word = "客户端身份验证";
            break;
        case NID_code_sign:
            word = "代码签名";
            break;
        case NID_email_protect:
            word = "安全电子邮件";
            break;
        case NID_time_stamp:
            word = "时间戳";
            break;
        case NID_OCSP_sign:
            word = "OCSP 签名";
            break;
        default:
            break;
        }
        // Known purposes show a word followed by the dotted OID, others the OID alone.
        out.push_back(word ? std::string(word) + " (" + oid + ")" : std::string(oid));
    }
    EXTENDED_KEY_USAGE_free(list);
    return out;
}

// The default prompts when no front end is installed: no certificate is chosen and no password is
// supplied.
class TConsoleCertPrompts : public TdsCertPromptsBackend {
public:
    int ChooseCertificate(const std::vector<TdsCertificate>&) override { return -1; }
    bool AskPrivateKeyPassword(std::string&) override { return false; }
};

TConsoleCertPrompts consolePrompts;
TdsCertPromptsBackend* currentPrompts = &consolePrompts;

} // namespace

void TdsCertPrompts::SetBackend(TdsCertPromptsBackend* backend) {
    // Null restores the console prompts, so Backend() always has an object to return.
    currentPrompts = backend ? backend : &consolePrompts;
}

TdsCertPromptsBackend& TdsCertPrompts::Backend() {
    return *currentPrompts;
}

// The filter is copied and the store is read at once, so a new object already lists its
// certificates; errors from Open leave the constructor.
TdsCAPICOM::TdsCAPICOM(const TCertsFilter& filter) : filter_(filter) {
    Open();
}

TdsCAPICOM::~TdsCAPICOM() {
    Close();
}

std::string TdsCAPICOM::StoreFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string data =
        xdg && xdg[0] == '/' ? std::string(xdg) : TdsEnvironment::SpecialFolder(1) + ".local/share";
    // A trailing slash is ensured because file names are appended directly.
    if (data.back() != '/')
        data += '/';
    return data + "Brindle/certs/";
}

bool TdsCAPICOM::IsKeyFile(const std::string& file) {
    // Chosen by extension alone; the content is not inspected.
    return TdsStrUtils::EndsText(".pfx", file) || TdsStrUtils::EndsText(".p12", file);
}

std::string TdsCAPICOM::NormalizeThumbprint(const std::string& thumbprint) {
    std::string out;
    // Example: "ab:cd ef" becomes "ABCDEF"; any other character is kept as it is.
    for (char c : thumbprint)
        if (c != ' ' && c != ':' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return TdsStrUtils::UpperCase(out);
}

TdsCertificateDetails TdsCAPICOM::Describe(const TdsCertificate& certificate) {
    TX509 cert = ParseDer(certificate.CertificateDER);
    if (!cert) {
        ERR_clear_error();
        throw EdsError("无法读取证书的内容。");
    }
    TdsCertificateDetails d;
    // X509_get_version counts from 0, so a version 3 certificate gives 2 here and 3 in the
    // details.
    d.Version = static_cast<int>(X509_get_version(cert.get())) + 1;
    d.SerialNumber = SerialText(X509_get0_serialNumber(cert.get()));
    d.SignatureAlgorithm = SignatureName(cert.get());
    d.Subject = DistinguishedName(X509_get_subject_name(cert.get()));
    d.Issuer = DistinguishedName(X509_get_issuer_name(cert.get()));
    d.SubjectName = SimpleName(X509_get_subject_name(cert.get()));
    d.IssuerName = SimpleName(X509_get_issuer_name(cert.get()));
    d.ValidFrom = LocalTime(X509_get0_notBefore(cert.get()));
    d.ValidTo = LocalTime(X509_get0_notAfter(cert.get()));
    d.PublicKey = PublicKeyText(cert.get());
    d.KeyUsage = KeyUsageWords(cert.get());
    d.ExtendedKeyUsage = ExtendedKeyUsageWords(cert.get());
    d.IsCA = X509_check_ca(cert.get()) > 0;
    d.Thumbprint = Sha1Hex(certificate.CertificateDER);
    d.HasPrivateKey = certificate.HasPrivateKey();
    // Clears errors the helpers may have queued while reading optional parts.
    ERR_clear_error();
    return d;
}

TdsCertificate TdsCAPICOM::LoadCertificateFile(const std::string& file, const std::string& password) {
    std::string bytes;
    if (!TdsIOUtils::FileExists(file) || !TdsIOUtils::TryReadTextFile(file, bytes))
        Refuse(file, "文件不存在或无法读取。");
    ERR_clear_error();
    // The loader is chosen by extension, so a PKCS#12 file under another extension goes to LoadCer
    // and is refused; errors were cleared just before, so any reason belongs to this file.
    return IsKeyFile(file) ? LoadPfx(file, bytes, password) : LoadCer(file, bytes);
}

void TdsCAPICOM::Open() {
    certificates_.clear();
    std::string folder = StoreFolder();
    // A store that was never written is an empty, open store rather than an error.
    if (!TdsIOUtils::FolderExists(folder)) {
        open_ = true;
        return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        throw EdsError(TdsStrUtils::Format("无法打开证书存储“%s”：%s", {folder, std::strerror(errno)}));
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        if (IsThumbprintFileName(entry->d_name))
            names.push_back(entry->d_name);
    ::closedir(dir);

    // Import order from the order file, then what it does not know, by thumbprint.
    std::vector<std::string> order = ReadOrder(folder);
    // A name's rank is its thumbprint's position in the order file; names the file does not list
    // all share order.size(), after every listed one.
    auto rank = [&](const std::string& name) {
        auto it = std::find(order.begin(), order.end(), TdsStrUtils::UpperCase(name.substr(0, 40)));
        return it == order.end() ? order.size() : static_cast<size_t>(it - order.begin());
    };
    // Example: order B, A and files A, B, C sort as B, A, C; ties break by upper-cased name.
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        size_t ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : TdsStrUtils::UpperCase(a) < TdsStrUtils::UpperCase(b);
    });

    for (const auto& name : names) {
        TdsCertificate c;
        // The name is only a hint: a file whose content does not have that thumbprint is not ours.
        if (!ReadStoredFile(folder + name, c) || c.Thumbprint != TdsStrUtils::UpperCase(name.substr(0, 40)))
            continue;
        // The filter applies only at load time; GetCertificate and FindByThumbprint see only what
        // passed.
        if (filter_.Enabled && !MatchesFilter(filter_, c))
            continue;
        certificates_.push_back(std::move(c));
    }
    open_ = true;
}

void TdsCAPICOM::Close() {
    certificates_.clear();
    open_ = false;
}

void TdsCAPICOM::Refresh() {
    Close();
    Open();
}

const TdsCertificate& TdsCAPICOM::GetCertificate(int position) const {
    // Positions are 1-based, from 1 to Count().
    if (position < 1 || position > Count())
        throw EdsError(TdsStrUtils::Format("证书序号%d超出范围（共%d个证书）。",
                                           {std::to_string(position), std::to_string(Count())}));
    return certificates_[static_cast<size_t>(position - 1)];
}

TdsCertificate TdsCAPICOM::FindByThumbprint(const std::string& thumbprint) const {
    std::string wanted = NormalizeThumbprint(thumbprint);
    // Returns a copy; an empty or unknown thumbprint gives a default certificate.
    for (const auto& c : certificates_)
        if (!wanted.empty() && c.Thumbprint == wanted)
            return c;
    return TdsCertificate();
}

bool TdsCAPICOM::ImportCertificate(const std::string& file, const std::string& password) {
    // Loading comes first, so a file that cannot be read or parsed leaves the store untouched.
    TdsCertificate c = LoadCertificateFile(file, password);
    std::string folder = PrepareStoreFolder();
    // The file name is the thumbprint, so importing the same certificate again overwrites the same
    // file.
    std::string target = folder + c.Thumbprint + ".pem";

    // The same certificate imported before keeps the key it came with.
    TdsCertificate stored;
    if (!c.HasPrivateKey() && ReadStoredFile(target, stored) && stored.Thumbprint == c.Thumbprint)
        c.PrivateKeyDER = stored.PrivateKeyDER;

    std::string text = PemBlock("CERTIFICATE", c.CertificateDER);
    if (c.HasPrivateKey())
        text += PemBlock("PRIVATE KEY", c.PrivateKeyDER);
    WriteStoreFile(text, target);

    // A thumbprint already in the order file keeps its place; a new one goes to the end.
    std::vector<std::string> order = ReadOrder(folder);
    if (std::find(order.begin(), order.end(), c.Thumbprint) == order.end()) {
        order.push_back(c.Thumbprint);
        std::string list;
        for (const auto& t : order)
            list += t + "\n";
        WriteStoreFile(list, folder + kOrderFile);
    }
    // Reloads from disk, so the new certificate is listed only if it passes the filter; failures
    // before this throw, so reaching here returns true.
    Refresh();
    return true;
}

bool TdsCAPICOM::RemoveCertificate(const std::string& thumbprint) {
    std::string wanted = NormalizeThumbprint(thumbprint);
    std::string folder = StoreFolder();
    std::string file = folder + wanted + ".pem";
    // Only a name of the store's own 40-hex-character pattern is deleted; anything else, or a
    // missing file, returns false and leaves the store as it was.
    if (wanted.size() != 40 || !TdsHexUtils::IsHexText(wanted) || !TdsIOUtils::FileExists(file))
        return false;
    if (::unlink(file.c_str()) != 0)
        throw EdsError(TdsStrUtils::Format("无法删除证书“%s”：%s", {wanted, std::strerror(errno)}));
    std::vector<std::string> order = ReadOrder(folder);
    auto it = std::find(order.begin(), order.end(), wanted);
    if (it != order.end()) {
        order.erase(it);
        std::string list;
        for (const auto& t : order)
            list += t + "\n";
        // The certificate is gone already; a stale order entry is harmless, so this may fail quietly.
        if (TdsIOUtils::WriteTextFile(list, folder + kOrderFile))
            ::chmod((folder + kOrderFile).c_str(), 0600);
    }
    // Reloaded even when the order file could not be rewritten.
    Refresh();
    return true;
}

bool TdsCAPICOM::SelectCertificate(TdsCertificate& certificate) {
    certificate = TdsCertificate();
    if (certificates_.empty())
        return false;
    // A single certificate is taken without asking.
    if (certificates_.size() == 1) {
        certificate = certificates_.front();
        return true;
    }
    int index = TdsCertPrompts::Backend().ChooseCertificate(certificates_);
    // An index out of range, such as -1 from the console prompts, leaves certificate empty while
    // the result stays true, so callers test the certificate itself.
    if (index >= 0 && index < Count())
        certificate = FindByThumbprint(certificates_[static_cast<size_t>(index)].Thumbprint);
    return true;
}
