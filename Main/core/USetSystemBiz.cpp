/*
 * Reads and writes the taxpayer's S_Config rows in the taxpayer database and turns them into the
 * values the settings dialogs show, check and save. Every read takes the first cell of a query
 * through FirstValue, and every write is an UPDATE built from quoted text, so a key without a row
 * is never added. Each save method checks its trimmed fields in a fixed order and stops at the
 * first refusal with a warning and the field to focus. Only after all checks pass does it write
 * the rows and copy the values into the global state or the platform client.
 */
#include "USetSystemBiz.h"

#include "UGlobal.h"
#include "ULogManager.h"
#include "UQelPlatform.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsDialogs.h"
#include "UdsEnvironment.h"
#include "UdsHTTP.h"
#include "UdsIOUtils.h"
#include "UdsRegExp.h"
#include "UdsStrUtils.h"

#include <cctype>
#include <climits>

namespace {

std::string FirstValue(TVirtualTable& table, const std::string& sql) {
    // A failed query or an empty result both give "". The field count is tested before Value(0, 0)
    // so that a result without columns is never indexed.
    if (Global->TaxpayerDB->OpenQuery(table, sql) <= 0 || table.FieldCount() == 0)
        return "";
    return table.Value(0, 0).AsString();
}

} // namespace

// Both category and key go through QuotedStr, so a quote inside either stays part of the text and
// does not end the SQL string.
std::string TSetSystemBiz::ReadConfigValue(const std::string& category, const std::string& key) {
    TVirtualTable table;
    return FirstValue(table,
                      "SELECT FValue FROM S_Config WHERE FCategory = " + TdsStrUtils::QuotedStr(category) +
                          " AND FKey = " + TdsStrUtils::QuotedStr(key));
}

bool TSetSystemBiz::WriteConfigValue(const std::string& category, const std::string& key,
                                     const std::string& value) {
    return Global->TaxpayerDB->ExecSQL("UPDATE S_Config SET FValue = " + TdsStrUtils::QuotedStr(value) +
                                       " WHERE FCategory = " + TdsStrUtils::QuotedStr(category) +
                                       " AND FKey = " + TdsStrUtils::QuotedStr(key)) > 0;
}

std::string TSetSystemBiz::GetDefaultRootPath() {
    std::string edition = Global->Copyright.find("40387") != std::string::npos ? "WRQ40387/" : "Lumbrane/";
    return TdsEnvironment::SpecialFolder(1) + edition;
}

std::string TSetSystemBiz::GetSystemPath(const std::string& key) {
    // Example: a stored " /data/bak " is trimmed to "/data/bak"; if that folder exists, the result
    // is "/data/bak/". A blank value or a missing folder falls back to the default root.
    std::string path = TdsStrUtils::Trim(ReadConfigValue("System", key));
    if (path.empty() || !TdsIOUtils::FolderExists(path))
        path = GetDefaultRootPath();
    if (!TdsStrUtils::EndsText("/", path))
        path += "/";
    // The check runs again after the slash is added, because the fallback root may not exist yet.
    // ForceFolders then makes it together with its parents.
    if (!TdsIOUtils::FolderExists(path))
        TdsIOUtils::ForceFolders(path);
    return path;
}

std::string TSetSystemBiz::ReadInitialAuthenPassword() {
    // This reads the FDefault column, not FValue, so the initial password is returned even after a
    // change has been stored.
    SQL = "SELECT FDefault FROM S_Config WHERE FCategory = 'Network' AND FKey = 'AuthenPassword'";
    return FirstValue(*vdsTemp, SQL);
}

std::string TSetSystemBiz::ReadInformServer() {
    // Only the exact text "1" enables the server; "true", " 1" or a missing node all give "".
    std::string enabled = FindChildNode(Global->Options, "InformServerEnabled", false).Text();
    if (enabled != "1")
        return "";
    return ReadConfigValue("Network", "InformServer");
}

bool TSetSystemBiz::WriteInformServer(const std::string& value) {
    return WriteConfigValue("Network", "InformServer", value);
}

int TSetSystemBiz::ReadTimeOut() {
    return TimeOutValue(ReadConfigValue("Network", "TimeOut"));
}

int TSetSystemBiz::TimeOutValue(const std::string& text) {
    long long value = 0;
    // Examples: "30000" gives 30000; "", "abc", "0" and "-5" give 60000; "3000000000" is above
    // INT_MAX and also gives 60000, so the cast below never narrows.
    if (!TdsStrUtils::TryStrToInt(text, value) || value <= 0 || value > INT_MAX)
        return kDefaultTimeOut;
    return static_cast<int>(value);
}

std::string TSetSystemBiz::CurrentAuthenPassword() {
    return Global->AuthenPassword.empty() ? Global->InitialAuthenPassword : Global->AuthenPassword;
}

bool TSetSystemBiz::ChangeAuthenPassword(TdsWindow* owner, const std::string& current,
                                         const std::string& newPassword, const std::string& confirmation,
                                         TPasswordField& focus) {
    focus = pfNone;
    // This counts bytes, so six ASCII characters pass. Both local checks run before ChangePwd, so
    // a refused entry never reaches the server.
    if (newPassword.size() < 6) {
        TdsDialogs::ShowWarning("新密码必须大于等于6位！");
        focus = pfNew;
        return false;
    }
    if (newPassword != confirmation) {
        TdsDialogs::ShowWarning("两次输入的新密码不一致！");
        focus = pfConfirm;
        return false;
    }
    // The server changes first; the stored value and Global->AuthenPassword follow only on
    // success, so local state never gets ahead of the server.
    if (!Global->Platform->ChangePwd(owner, current, newPassword))
        return false;
    WriteConfigValue("Network", "AuthenPassword", newPassword);
    Global->AuthenPassword = newPassword;
    Global->LogManager->AddLog("修改网络抄报密码");
    TdsDialogs::ShowInfo("密码修改成功！");
    return true;
}

namespace {

// Characters, not bytes: the edits count what the user typed.
size_t CharCount(const std::string& text) {
    // Only UTF-8 continuation bytes (10xxxxxx) are skipped. Example: "税务" is six bytes and counts
    // as 2, while "12345" counts as 5.
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// Returns false so that a caller can refuse, warn and set the focus in a single return statement.
template <typename TField> bool Refuse(const char* text, TField field, TField& focus) {
    TdsDialogs::ShowWarning(text);
    focus = field;
    return false;
}

} // namespace

TSystemSettings TSetSystemBiz::ReadSystemSettings() {
    TSystemSettings s;
    s.TaxpayerID = Global->TaxpayerID;
    s.EnterpriseName = Global->EnterpriseName;
    s.TaxDeptCode = ReadConfigValue("Network", "TaxDeptCode");
    s.TaxDeptName = ReadConfigValue("Network", "TaxDeptName");
    s.BackupPath = GetBackupPath();
    return s;
}

bool TSetSystemBiz::TaxDeptCodeEditable(const std::string& taxpayerID) {
    // Example: a 15-character identifier can be edited; an 18-character one cannot.
    return taxpayerID.size() <= 15;
}

bool TSetSystemBiz::SaveSystemSettings(const TSystemSettings& settings, TSystemField& focus) {
    focus = sfNone;
    const std::string name = TdsStrUtils::Trim(settings.EnterpriseName);
    const std::string code = TdsStrUtils::Trim(settings.TaxDeptCode);
    const std::string deptName = TdsStrUtils::Trim(settings.TaxDeptName);
    const std::string backup = TdsStrUtils::Trim(settings.BackupPath);
    // All checks run on the trimmed values, which are also what gets stored, so stray blanks never
    // reach S_Config.
    if (name.empty())
        return Refuse("企业名称不能为空！", sfTaxpayerName, focus);
    // The name goes into XML documents the server reads.
    if (name.find_first_of("<>&") != std::string::npos)
        return Refuse("企业名称中包含非法字符“< > &”，您可以换用相应的全角符号！", sfTaxpayerName, focus);
    if (CharCount(code) < 5 || CharCount(code) > 15)
        return Refuse("税务机关代码必须在5～15位之间！", sfTaxDeptCode, focus);
    if (deptName.empty())
        return Refuse("税务机关名称不能为空！", sfTaxDeptName, focus);
    if (backup.empty() || !TdsIOUtils::FolderExists(backup))
        return Refuse("系统备份路径不存在！", sfBackupPath, focus);
    // A failing write has been reported by the kit; the rest is still stored.
    WriteConfigValue("System", "EnterpriseName", name);
    WriteConfigValue("Network", "TaxDeptCode", code);
    WriteConfigValue("Network", "TaxDeptName", deptName);
    WriteConfigValue("System", "Path_Backup", backup);
    // The global state is updated only after all four writes, whatever their results; the backup
    // path is not copied, because GetBackupPath reads it again from S_Config.
    Global->EnterpriseName = name;
    Global->TaxDeptCode = code;
    Global->TaxDeptName = deptName;
    return true;
}

void TSetSystemBiz::SplitServer(const std::string& stored, std::string& address, std::string& port) {
    const std::string text = TdsStrUtils::Trim(stored);
    size_t colon = text.rfind(':');
    // "https://host" has no port: the only colon is the scheme's.
    if (colon == std::string::npos || text.compare(colon, 3, "://") == 0) {
        address = text;
        port.clear();
    } else {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (!TdsStrUtils::StartsText("http", address))
        address = "http://" + address;
}

TNetworkSettings TSetSystemBiz::ReadNetworkSettings() {
    TNetworkSettings s;
    SplitServer(ReadConfigValue("Network", "AuthenServer"), s.MainAddress, s.MainPort);
    std::string standby = ReadConfigValue("Network", "StandbyServer");
    if (!TdsStrUtils::Trim(standby).empty())
        SplitServer(standby, s.StandbyAddress, s.StandbyPort);
    return s;
}

std::string TSetSystemBiz::DefaultPort(const std::string& address) {
    return TdsStrUtils::StartsText("https", TdsStrUtils::Trim(address)) ? "443" : "80";
}

bool TSetSystemBiz::IsValidServerAddress(const std::string& address) {
    std::string host = address;
    if (TdsStrUtils::StartsText("http://", address) || TdsStrUtils::StartsText("https://", address))
        host = address.substr(address.find("//") + 2);
    for (unsigned char c : host)
        if (!(std::isalnum(c) && c < 0x80) && c != '.')
            return false;
    int dots = TdsStrUtils::CountChar('.', host);
    return dots >= 2 && dots <= 3 && host.find("..") == std::string::npos;
}

std::string TSetSystemBiz::ServerProblem(const std::string& address, const std::string& port) {
    const std::string shown = "the server address \"" + address + "\"";
    size_t scheme = address.find("://");
    std::string host = address;
    if (scheme != std::string::npos) {
        const std::string name = address.substr(0, scheme);
        if (name != "http" && name != "https")
            return shown + " is refused: only \"http://\" or \"https://\" (in lower case) may begin it";
        host = address.substr(scheme + 3);
    }
    // The checks go from the most specific reason to the general one, so the user is told the
    // first concrete problem rather than a bare refusal.
    if (TdsStrUtils::Trim(host).empty())
        return shown + " is refused: it names no host";
    if (host.find_first_of("[]") != std::string::npos || TdsStrUtils::CountChar(':', host) > 0)
        return shown + " is refused: IPv6 addresses are not taken; give an IPv4 address or a domain name";
    for (unsigned char c : host) {
        if (c >= 'A' && c <= 'Z')
            return shown + " is refused: the host must be written in lower case";
        if (!(std::isalnum(c) && c < 0x80) && c != '.')
            return shown + " is refused: the host may hold only letters, digits and dots (no blanks, hyphens "
                           "or paths)";
    }
    const int dots = TdsStrUtils::CountChar('.', host);
    if (dots == 0)
        return shown + " is refused: a single name such as \"localhost\" is not taken; give an IPv4 address "
                       "(127.0.0.1) or a domain name with two or three dots (tax.example.com)";
    if (dots > 3 || dots < 2 || host.find("..") != std::string::npos || host.front() == '.' ||
        host.back() == '.')
        return shown + " is refused: the host needs two or three dots, never two in a row or at an end";
    // The earlier checks cover this test's rules; the call keeps the dialog's own check as the
    // rule this method cannot accept less than.
    if (!IsValidServerAddress(address))
        return shown + " is refused";
    if (!port.empty()) {
        long long number = 0;
        if (!TdsStrUtils::IsDigits(port) || !TdsStrUtils::TryStrToInt(port, number))
            return "the port \"" + port + "\" is refused: it must be a number";
        if (port.size() > 4 || number < 1)
            return "the port \"" + port +
                   "\" is refused: the client takes ports of one to four digits, 1 to "
                   "9999";
    }
    // The client's own check decides last: an IPv4 address of four numbers, or a name whose last label
    // has 2 to 6 letters.
    const std::string stored = address + ":" + (port.empty() ? DefaultPort(address) : port);
    std::string parsedHost, path;
    int parsedPort = 0;
    bool https = false;
    if (!IsValidURL(stored) || !TdsHTTP::ParseServerAddress(stored, parsedHost, parsedPort, https, path))
        return shown + " is refused: give an IPv4 address of four numbers (127.0.0.1) or a domain name whose "
                       "last part has 2 to 6 letters (tax.example.com)";
    return "";
}

bool TSetSystemBiz::ParseServerValue(const std::string& text, std::string& stored, std::string& problem) {
    stored.clear();
    problem.clear();
    // The colon of any scheme is no port's; ServerProblem says which schemes are taken.
    size_t hostStart = text.find("://");
    hostStart = hostStart == std::string::npos ? 0 : hostStart + 3;
    std::string address = text, port;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos && colon >= hostStart) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const bool hasPort = colon != std::string::npos && colon >= hostStart;
    // "a.b.c:" names a port but gives none; it is refused here rather than being given the
    // default.
    if (hasPort && port.empty()) {
        problem = "the port after \"" + address + ":\" is missing";
        return false;
    }
    problem = ServerProblem(address, port);
    if (!problem.empty())
        return false;
    if (!hasPort)
        port = DefaultPort(address);
    stored = address + ":" + port;
    return true;
}

std::string TSetSystemBiz::MainServerValue(const TNetworkSettings& settings) {
    return TdsStrUtils::Trim(settings.MainAddress) + ":" + TdsStrUtils::Trim(settings.MainPort);
}

std::string TSetSystemBiz::StandbyServerValue(const TNetworkSettings& settings) {
    std::string address = TdsStrUtils::Trim(settings.StandbyAddress);
    // An empty standby address stores "", which clears StandbyServer even if a port was typed.
    return address.empty() ? "" : address + ":" + TdsStrUtils::Trim(settings.StandbyPort);
}

bool TSetSystemBiz::SaveNetworkSettings(const TNetworkSettings& settings, TNetworkField& focus) {
    focus = nfNone;
    const std::string standby = TdsStrUtils::Trim(settings.StandbyAddress);
    // Only IsValidServerAddress and a non-empty port are checked here; the port's text is stored
    // as typed.
    if (!IsValidServerAddress(TdsStrUtils::Trim(settings.MainAddress)))
        return Refuse("主报税服务器地址不正确！", nfMainAddress, focus);
    if (TdsStrUtils::Trim(settings.MainPort).empty())
        return Refuse("主报税服务器端口号不能为空！", nfMainPort, focus);
    if (!standby.empty()) {
        if (!IsValidServerAddress(standby))
            return Refuse("备用报税服务器地址不正确！", nfStandbyAddress, focus);
        if (TdsStrUtils::Trim(settings.StandbyPort).empty())
            return Refuse("备用报税服务器端口号不能为空！", nfStandbyPort, focus);
    }
    const std::string mainServer = MainServerValue(settings);
    const std::string standbyServer = StandbyServerValue(settings);
    // The rows are written before the platform client is updated, so the client takes the same
    // values that a later ReadNetworkSettings will show.
    WriteConfigValue("Network", "AuthenServer", mainServer);
    WriteConfigValue("Network", "StandbyServer", standbyServer);
    Global->Platform->SetMainServer(mainServer);
    Global->Platform->SetStandbyServer(standbyServer);
    return true;
}
