/*
 * Implements the tax platform's operations on top of the communication base. Each one rebuilds the
 * identification headers with BuildCommonHeaders, adds its own header lines and sends through
 * SendRequest, SendHeaders or SendToNoticeServer. It then runs ParseAnswer, which fills ResultNode
 * and DataNode for the operation to read. The three downloads share ProcessDownload, which turns
 * the DATA items into a "RETRY;" text, an "ERROR;" text or the path of a file in the temporary
 * folder. The notice operations sign in with their own identity, derived from a configured or
 * built-in key, and store received notices in the taxpayer database.
 */
#include "UQelPlatform.h"

#include "SysLog.h"
#include "UGlobal.h"
#include "UModalForms.h"
#include "USetSystemBiz.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsClock.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsEncoding.h"
#include "UdsExceptions.h"
#include "UdsFailure.h"
#include "UdsIOUtils.h"
#include "UdsIniFile.h"
#include "UdsSecurity.h"
#include "UdsStrUtils.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

const char* const kUnknownAnswer = "服务器端出现未知异常！";

// Keeps only the first two numbers of the kernel release: "5.15.0-91" gives "5.15" and "6" gives
// "6.0". If uname fails, or the release does not start with a digit, sscanf leaves the zeros and
// the result is "0.0".
std::string ReadOSVersion() {
    utsname u{};
    int major = 0, minor = 0;
    if (uname(&u) == 0)
        std::sscanf(u.release, "%d.%d", &major, &minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

// An empty string is false, so "" never counts as a number; the cast to unsigned char keeps
// isdigit defined for bytes above 0x7f.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// " 42 " gives 42, while "abc" or "3000000000" (outside the 32-bit range) give the fallback.
int IntOf(const std::string& text, int fallback) {
    long long v = 0;
    if (!TdsStrUtils::TryStrToInt(TdsStrUtils::Trim(text), v) || v < INT32_MIN || v > INT32_MAX)
        return fallback;
    return static_cast<int>(v);
}

// The plain files directly in the folder, by name.
std::vector<std::string> PlainFiles(const std::string& folder) {
    std::vector<std::string> names;
    // The error_code overloads make a missing or unreadable folder yield an empty list instead of
    // throwing; symbolic links are left out even when they point at regular files.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && !e.is_symlink(ec))
            names.push_back(e.path().filename().string());
    // Sorting by name makes the first match in ProcessDownload independent of the order in which
    // the directory lists its entries.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The version is read once here and then sent as OS_VER with every request.
TQelPlatform::TQelPlatform() : OSVersion(ReadOSVersion()) {}

void TQelPlatform::AddHeader(const std::string& name, const std::string& value) {
    // The value is inserted as given, so server text that is sent back in a header is checked
    // first (see UploadData).
    RequestHeaders += name + ": " + value + "\r\n";
}

void TQelPlatform::BuildCommonHeaders() {
    // Cleared first so that no line of the previous request carries over; every operation calls
    // this before its own AddHeader calls.
    RequestHeaders.clear();
    AddHeader("Content-Type", "application/x-www-form-urlencoded");
    AddHeader("DELFLAG", "1");
    AddHeader("CFLAG", "1");
    AddHeader("NSRSBH", Global->TaxpayerID);
    AddHeader("PASSWORD", Global->AuthenPassword);
    AddHeader("SWJGDM", Global->TaxDeptCode);
    AddHeader("SOFT_VER", Global->Version);
    AddHeader("VERSION", Global->Version);
    AddHeader("OS_VER", OSVersion);
    AddHeader("SWJGDM", Global->TaxDeptCode.empty() ? "NULL" : Global->TaxDeptCode);
}

std::string TQelPlatform::NoticeKey() {
    std::string key;
    // Without Global or PathInfo the key stays empty, fails the check below and so falls back to
    // the default.
    if (Global && Global->PathInfo) {
        TdsIniFile ini(Global->PathInfo->GetIniFile());
        key = TdsStrUtils::Trim(ini.ReadString("Notice", "ServiceKey", ""));
    }
    // Exactly 15 characters, only a to z and 0 to 9: a key with one upper-case letter or 16
    // characters is not used.
    bool usable = key.size() == 15 && std::all_of(key.begin(), key.end(), [](unsigned char c) {
                      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                  });
    return usable ? key : kDefaultNoticeKey;
}

std::string TQelPlatform::NoticePassword() {
    // 32 upper-case hex digits, so the password changes whenever the configured key changes.
    std::string hex = TdsSecurity::MD5Hex(NoticeKey());
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
    return hex;
}

void TQelPlatform::ApplyNoticeIdentity() {
    // SetHeaderValue replaces the lines BuildCommonHeaders wrote, so this must run after it;
    // BuildCommonHeaders clears everything, including these values.
    SetHeaderValue(RequestHeaders, "NSRSBH", "lumbrane");
    SetHeaderValue(RequestHeaders, "PASSWORD", NoticePassword());
}

bool TQelPlatform::ParseAnswer() {
    // Reset first, so a failed parse leaves both nodes null and no caller reads items of the
    // previous answer.
    ResultNode = TdsXMLNode();
    DataNode = TdsXMLNode();
    // Whatever fails below, the server answered: an unreadable answer is its fault too.
    std::string error;
    // Tag names go through UpperCaseTags before parsing, and every path below is written in upper
    // case.
    if (!Parser.LoadFromXML(UpperCaseTags(ResponseText()), error)) {
        TdsFailure::Note(fcServer);
        StopBusy(true);
        TdsDialogs::ShowError(kUnknownAnswer);
        return false;
    }
    ResultNode = Parser.FindNode("RESPONSE/RESULT");
    DataNode = Parser.FindNode("RESPONSE/DATA");
    TdsXMLNode value = FindNodeByPath(ResultNode, "RESULTVALUE", true);
    if (ResultNode.IsNull() || value.IsNull()) {
        // Well-formed, but not the platform's envelope.
        TdsFailure::Note(fcServer);
        StopBusy(true);
        TdsDialogs::ShowError(kUnknownAnswer);
        return false;
    }
    // Only "0" after trimming is success: " 0 " passes, "00" counts as a refusal.
    if (TdsStrUtils::Trim(value.Text()) == "0")
        return true;
    TdsFailure::Note(fcServer);
    // An absent RESULTMESSAGE gives an empty text, which is still shown and logged.
    std::string message = FindNodeByPath(ResultNode, "RESULTMESSAGE", true).Text();
    StopBusy(true);
    TdsDialogs::ShowError(message);
    WriteSysLog("服务端返回错误信息：" + message);
    return false;
}

// Callers must test IsNull and return false without a message of their own, because the user has
// already been told; the item is named with a "DATA/" prefix.
TdsXMLNode TQelPlatform::RequireData(const std::string& name) {
    TdsXMLNode node = FindNodeByPath(DataNode, name, true);
    if (node.IsNull()) {
        StopBusy(true);
        TdsDialogs::ShowError(TdsStrUtils::Format("服务器应答不完整，缺少数据项“%s”！", {"DATA/" + name}));
    }
    return node;
}

bool TQelPlatform::UploadData(TdsWindow* ownerWindow, const std::string& fileName, int& upgradeFlag,
                              std::string& SLXH, const std::string& STEPID, const std::string& EXTNUM,
                              const std::string& EXTCODE, const std::string& ICCODE,
                              const std::string& fileData, long long LENGTH) {
    if (!CheckInitialPassword())
        return false;
    BuildCommonHeaders();
    // LENGTH carries the caller's value, not the body size; fileData is appended after "FILEDATA="
    // without any encoding here.
    AddHeader("LENGTH", std::to_string(LENGTH));
    AddHeader("FILENAME", TdsIOUtils::ExtractName(fileName));
    AddHeader("ICCODE", ICCODE);
    AddHeader("EXTCODE", EXTCODE);
    AddHeader("EXTNUM", EXTNUM);
    AddHeader("STEPID", STEPID);
    // The caller's current serial number; it is replaced only when the whole answer is accepted.
    AddHeader("SLXH", SLXH);
    std::string body = "FILEDATA=" + fileData;
    if (!SendRequest(ownerWindow, false, body.size(), body.data(), RequestHeaders, "UploadData.do"))
        return false;
    if (!ParseAnswer())
        return false;
    TdsXMLNode slxh = RequireData("SLXH");
    if (slxh.IsNull())
        return false;
    // The number goes back in later request headers and into the records: nothing but a plain token.
    const std::string serial = TdsStrUtils::Trim(slxh.Text());
    // Only ASCII letters and digits, '-' and '_': "A12-3" passes, "12 3" fails. The c < 0x80 test
    // keeps bytes above 0x7f out whatever isalnum says for them.
    if (serial.empty() || !std::all_of(serial.begin(), serial.end(), [](unsigned char c) {
            return (c < 0x80 && std::isalnum(c)) || c == '-' || c == '_';
        })) {
        StopBusy(true);
        TdsDialogs::ShowError("服务器应答的数据项“DATA/SLXH”格式不正确！");
        return false;
    }
    std::string upgrade = TdsStrUtils::Trim(FindNodeByPath(DataNode, "UPGRADE", true).Text());
    // Only the first character is read: "2" gives 2, "15" gives 1, and "3" or an empty item is
    // rejected.
    if (upgrade.empty() || upgrade[0] < '0' || upgrade[0] > '2') {
        StopBusy(true);
        TdsDialogs::ShowError("服务器处理异常，无效的升级标识！");
        return false;
    }
    // Both outputs are written only after every check has passed, so a rejected answer leaves the
    // caller's values untouched.
    SLXH = serial;
    upgradeFlag = upgrade[0] - '0';
    TdsXMLNode inform = FindNodeByPath(DataNode, "INFORMSERVER", true);
    // An absent INFORMSERVER leaves the notice server as it is; a different one is switched to and
    // stored in the settings.
    if (!inform.IsNull() && inform.Text() != NoticeServer) {
        SetNoticeServer(inform.Text());
        TSetSystemBiz::WriteInformServer(NoticeServer);
    }
    return true;
}

// True means resultText holds the outcome (RETRY, ERROR or a file path). False means the answer
// could not be used and the user has already been told.
bool TQelPlatform::ProcessDownload(TDownloadKind kind, const std::string& SLXH, std::string& resultText) {
    // The texts name the serial number, except for the clear-card query which has none.
    auto text = [&](const std::string& withSerial, const std::string& plain) {
        return kind == dkClearIC ? plain : TdsStrUtils::Format(withSerial, {SLXH});
    };
    // Returns true on purpose: a processing error is a result for the caller, recorded as a server
    // failure.
    auto fail = [&](const std::string& f) {
        resultText = "ERROR;" + TdsStrUtils::Format("常规报税出错（%s）", {f});
        TdsFailure::Note(fcServer);
        return true;
    };
    TdsXMLNode stateNode = RequireData("STATE");
    if (stateNode.IsNull())
        return false;
    std::string state = TdsStrUtils::Trim(stateNode.Text());
    // States 0 and 1 mean still queued or in progress, so the caller is told to retry; any state
    // other than 0, 1 or 2 is an error.
    if (state == "0") {
        resultText = "RETRY;上传的数据正在待处理状态！";
        return true;
    }
    if (state == "1") {
        resultText = "RETRY;上传的数据正在处理中！";
        return true;
    }
    if (state != "2")
        return fail("上传的受理序号错误！");
    TdsXMLNode codeNode = RequireData("ERRCODE");
    if (codeNode.IsNull())
        return false;
    long long code = 0;
    // An ERRCODE that is not an integer is treated as an unreadable answer, not as a processing
    // error.
    if (!TdsStrUtils::TryStrToInt(TdsStrUtils::Trim(codeNode.Text()), code)) {
        StopBusy(true);
        TdsDialogs::ShowError(kUnknownAnswer);
        return false;
    }
    // Code 5 with ERRINFO "x" gives an ERROR text ending in "（#5 x）".
    if (code != 0)
        // The server's text is appended, never used as a format.
        return fail("#" + std::to_string(code) + " " + FindNodeByPath(DataNode, "ERRINFO", true).Text());

    std::string packageName = TdsStrUtils::Trim(FindNodeByPath(DataNode, "FILENAME", true).Text());
    if (packageName.empty())
        return fail(text("受理序号为“%s”的数据包为空！", "数据包为空！"));
    // The name comes from the server: only its last part is used, so it stays in the temporary folder.
    packageName = TdsIOUtils::ExtractName(TdsStrUtils::ReplaceAll(packageName, "\\", "/"));
    if (packageName.empty() || packageName == "." || packageName == "..")
        return fail(text("受理序号为“%s”的数据包为空！", "数据包为空！"));

    std::string tempFolder = Global->PathInfo->GetTempFolder();
    // The folder is joined without a separator, so GetTempFolder's text must end with one.
    std::string packageFile = tempFolder + packageName;
    std::string bytes;
    try {
        // A Base64 decoding failure is treated as an empty package.
        bytes = TdsIOUtils::Base64Decode(FindNodeByPath(DataNode, "ATTESTRESULT", true).Text());
    } catch (const EdsError&) {
        bytes.clear();
    }
    std::error_code ec;
    // Any earlier file of the same name is removed first, so a failed write never leaves an old
    // package in its place.
    std::filesystem::remove(packageFile, ec);
    if (bytes.empty() || !TdsIOUtils::WriteTextFile(bytes, packageFile))
        return fail(text("受理序号为“%s”的数据包中无数据！", "数据包中无数据！"));

    // "R123.dat" and "R123" both become "R123.zip"; a name that already ends in .zip is used as it
    // is, and any earlier .zip file is removed before the rename.
    std::string zipFile = std::filesystem::path(packageFile).replace_extension(".zip").string();
    if (zipFile != packageFile) {
        std::filesystem::remove(zipFile, ec);
        std::filesystem::rename(packageFile, zipFile, ec);
        if (ec)
            return fail(text("受理序号为“%s”的数据包解压缩失败！", "数据包解压缩失败！"));
    }
    std::string taxpayerTemp = Global->PathInfo->GetTaxpayerTempFolder();
    std::string chosen;
    // Result packages extract only their first entry, and the archive is removed either way. Data
    // and clear-card packages unpack completely and then take the first plain file, in name order,
    // whose name contains "KDR_Card_" or "_KDR".
    if (kind == dkResult) {
        bool ok = TdsIOUtils::UnzipFirst(zipFile, taxpayerTemp, chosen);
        std::filesystem::remove(zipFile, ec);
        if (!ok)
            return fail(text("受理序号为“%s”的数据包解压缩失败！", "数据包解压缩失败！"));
    } else {
        if (TdsIOUtils::UnzipTo(zipFile, taxpayerTemp, false) <= 0)
            return fail(text("受理序号为“%s”的数据包解压缩失败！", "数据包解压缩失败！"));
        const std::string part = kind == dkData ? "KDR_Card_" : "_KDR";
        for (const std::string& name : PlainFiles(taxpayerTemp))
            if (name.find(part) != std::string::npos) {
                chosen = taxpayerTemp + name;
                break;
            }
        if (chosen.empty())
            return fail(text("受理序号为“%s”的数据包中没有所需的文件！", "数据包中没有所需的文件！"));
    }
    // The chosen file moves into the temporary folder under its own name. Its path becomes
    // resultText, and it carries neither the RETRY nor the ERROR prefix.
    std::string target = tempFolder + TdsIOUtils::ExtractName(chosen);
    if (!TdsIOUtils::MoveFileTo(chosen, target))
        return fail(text("受理序号为“%s”的数据包中无数据！", "数据包中无数据！"));
    resultText = target;
    return true;
}

bool TQelPlatform::DownloadData(TdsWindow* ownerWindow, const std::string& SLXH, bool& requestFailed,
                                std::string& resultText, const std::string& STEPID) {
    resultText.clear();
    BuildCommonHeaders();
    AddHeader("SLXH", SLXH);
    AddHeader("STEPID", STEPID);
    // requestFailed separates a transport failure from a refusal or an unreadable answer; both
    // return false, and ParseAnswer does not run after a failed send.
    requestFailed = !SendHeaders(ownerWindow, false, RequestHeaders, "DownloadData.do");
    if (requestFailed || !ParseAnswer())
        return false;
    return ProcessDownload(dkData, SLXH, resultText);
}

bool TQelPlatform::GetLastClearICInfo(TdsWindow* ownerWindow, const std::string& STEPID, bool& requestFailed,
                                      std::string& resultText) {
    resultText.clear();
    BuildCommonHeaders();
    AddHeader("STEPID", STEPID);
    requestFailed = !SendHeaders(ownerWindow, false, RequestHeaders, "getLastClearICInfo.do");
    if (requestFailed || !ParseAnswer())
        return false;
    return ProcessDownload(dkClearIC, "", resultText);
}

bool TQelPlatform::DownloadBSData(TdsWindow* ownerWindow, const std::string& SLXH, std::string& resultText) {
    resultText.clear();
    BuildCommonHeaders();
    AddHeader("SLXH", SLXH);
    // Has no requestFailed output: a failed send and a bad answer both simply return false.
    if (!SendHeaders(ownerWindow, true, RequestHeaders, "DownloadBSData.do") || !ParseAnswer())
        return false;
    return ProcessDownload(dkResult, SLXH, resultText);
}

bool TQelPlatform::GetBDJG(TdsWindow* ownerWindow, const std::string& SLXH, int& BDJG) {
    BuildCommonHeaders();
    AddHeader("SLXH", SLXH);
    if (!SendHeaders(ownerWindow, false, RequestHeaders, "GetBDJG.do") || !ParseAnswer())
        return false;
    TdsXMLNode node = RequireData("BDJG");
    if (node.IsNull())
        return false;
    // A BDJG that is not an integer reads as 0.
    BDJG = IntOf(node.Text(), 0);
    return true;
}

bool TQelPlatform::GetStatus(TdsWindow* ownerWindow, bool& busy, int& waitTime) {
    BuildCommonHeaders();
    if (!SendHeaders(ownerWindow, false, RequestHeaders, "status.do") || !ParseAnswer())
        return false;
    TdsXMLNode status = RequireData("STATUS");
    if (status.IsNull())
        return false;
    TdsXMLNode wait = RequireData("WAITTIME");
    if (wait.IsNull())
        return false;
    // Any nonzero integer STATUS means busy; non-numeric STATUS or WAITTIME text reads as 0.
    busy = IntOf(status.Text(), 0) != 0;
    waitTime = IntOf(wait.Text(), 0);
    return true;
}

bool TQelPlatform::ChangePwd(TdsWindow* ownerWindow, const std::string& oldPassword,
                             const std::string& newPassword) {
    BuildCommonHeaders();
    // The old password replaces the PASSWORD line, sent as "NULL" when empty; success means the
    // send worked and RESULTVALUE was "0".
    SetHeaderValue(RequestHeaders, "PASSWORD", oldPassword.empty() ? "NULL" : oldPassword);
    AddHeader("NEWPASSWORD", newPassword);
    return SendHeaders(ownerWindow, true, RequestHeaders, "ChangePwd.do") && ParseAnswer();
}

bool TQelPlatform::QueryInform(TdsWindow* ownerWindow, int& status, bool showBusy, std::string& errorText) {
    errorText.clear();
    // Without a notice server the result is false with no message and errorText stays empty.
    if (NoticeServer.empty())
        return false;
    BuildCommonHeaders();
    ApplyNoticeIdentity();
    if (!SendToNoticeServer(ownerWindow, "inform0.do", showBusy, RequestHeaders) || !ParseAnswer())
        return false;
    TdsXMLNode node = RequireData("SLSERVER/STATUS");
    if (node.IsNull())
        return false;
    status = IntOf(node.Text(), 0);
    errorText = FindNodeByPath(DataNode, "SLSERVER/ERROR", true).Text();
    return true;
}

std::string TQelPlatform::NoticeDate(const std::string& text) {
    std::string s = TdsStrUtils::Trim(text);
    std::string read = s;
    // Six digits not beginning with "20" are yymmdd of this century, whatever today's year.
    if (s.size() == 6 && AllDigits(s) && s.compare(0, 2, "20") != 0)
        read = "20" + s;
    // "2024-03-15" and "2024/3/15" are handed to ParseDate as they are; any other form, such as
    // "abc" or a seven-digit number, comes back untrimmed, exactly as received.
    bool separated = s.find('-') != std::string::npos || s.find('/') != std::string::npos;
    TDateTime date;
    if ((separated || (AllDigits(s) && (s.size() == 6 || s.size() == 8))) &&
        TdsDateUtils::ParseDate(read, date))
        return TdsDateUtils::FormatDate(date);
    return text;
}

bool TQelPlatform::DownloadNotice(TdsWindow* ownerWindow, bool showMessages, int& softUpdFlag, int& count) {
    softUpdFlag = 0;
    count = 0;
    if (!CheckInitialPassword())
        return false;
    TVirtualTable current;
    // The IDs of stored notices that have not yet expired go comma-separated into NOTICEIDS; the
    // expiry dates are compared as text against today's formatted date.
    std::string today = TdsDateUtils::FormatDate(TdsClock::Today());
    // A negative result means the query failed; the outputs stay 0.
    if (Global->TaxpayerDB->OpenQuery(current, "SELECT FID FROM KDR_Inform WHERE FExpireDate >= " +
                                                   TdsStrUtils::QuotedStr(today)) < 0)
        return false;
    std::string ids;
    for (int r = 0; r < current.RecordCount(); ++r)
        ids += (ids.empty() ? "" : ",") + current.Value(r, 0).AsString();
    BuildCommonHeaders();
    AddHeader("NOTICEIDS", ids);
    bool sent;
    if (!NoticeServer.empty()) {
        ApplyNoticeIdentity();
        // Without messages (the check before an action) a failure still ends the action: the user must
        // learn why.
        sent = SendToNoticeServer(ownerWindow, "DownloadNotice0.do", showMessages, RequestHeaders, true);
    } else {
        if (!CheckInitialPassword())
            return false;
        sent = SendHeaders(ownerWindow, true, RequestHeaders, "DownloadNotice.do");
    }
    if (!sent || !ParseAnswer())
        return false;
    // SOFTUPDFLAG is read from RESULT, not DATA; when it is absent or not numeric it reads as 0.
    softUpdFlag = IntOf(FindNodeByPath(ResultNode, "SOFTUPDFLAG", true).Text(), 0);
    // Each child of DATA is one notice; a null DATA means none.
    std::vector<TdsXMLNode> notices = DataNode.IsNull() ? std::vector<TdsXMLNode>() : DataNode.ChildNodes();
    std::string now = TdsDateUtils::FormatDateTime(TdsClock::Now(), true);
    TdsStrings script;
    for (const TdsXMLNode& n : notices) {
        std::string content;
        try {
            // The content is Base64 of ANSI text and is converted to UTF-8 before it is stored.
            content = TdsEncoding::AnsiToUtf8(TdsIOUtils::Base64Decode(n.Text()));
        } catch (const EdsError&) {
            // Not Base64: kept as it came rather than losing the notice.
            content = n.Text();
        }
        // Every value goes through QuotedStr, and both dates go through NoticeDate; all notices of
        // one call share the same receive time.
        script.Add(TdsStrUtils::Format(
            "INSERT INTO KDR_Inform(FID, FTitle, FContent, FPubDate, FReceiveTime, FExpireDate) "
            "VALUES(%s, %s, %s, %s, %s, %s)",
            {TdsStrUtils::QuotedStr(n.Attribute("ID")), TdsStrUtils::QuotedStr(n.Attribute("ITITLE")),
             TdsStrUtils::QuotedStr(content), TdsStrUtils::QuotedStr(NoticeDate(n.Attribute("PUBDATE"))),
             TdsStrUtils::QuotedStr(now), TdsStrUtils::QuotedStr(NoticeDate(n.Attribute("EXPIREDATE")))}));
    }
    // One transaction: a failure stores none of them, so the server offers them again.
    if (script.Count() > 0 && !Global->TaxpayerDB->ExecScriptOK(script))
        return false;
    // count is set only after the notices are stored. The notice window opens when any arrived;
    // the "no new notices" information appears only when showMessages is true.
    count = static_cast<int>(notices.size());
    if (count > 0) {
        if (Global->ModalForms)
            Global->ModalForms->ShowNotices();
    } else if (showMessages) {
        TdsDialogs::ShowInfo("现在没有新的通知！");
    }
    return true;
}
