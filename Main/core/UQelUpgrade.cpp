/*
 * Carries out the online upgrade. GetUpgradeInfo asks the main server whether a newer package
 * exists, and CheckUpgrade fetches it, either from a URL through TdsDownloader or piece by piece
 * with DownloadPieces. It then checks the package's name and MD5, asks the user when the download
 * was not verified, unpacks it into the upgrade folder, starts the updater and ends the client.
 * DownloadPieces keeps a temporary file whose fixed text header records the index, the length and
 * the last byte received, so an interrupted download resumes where it stopped. infoVerified_ and
 * piecesVerified_ collect the Verified flag of each answer for the final confirmation.
 */
#include "UQelUpgrade.h"

#include "UGlobal.h"
#include "UQelPlatform.h"
#include "UdsApplication.h"
#include "UdsBusyForm.h"
#include "UdsDialogs.h"
#include "UdsEncoding.h"
#include "UdsExceptions.h"
#include "UdsFailure.h"
#include "UdsIOUtils.h"
#include "UdsSecurity.h"
#include "UdsStrUtils.h"
#include "dsDownloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

const char* const kUnknownAnswer = "服务器端出现未知异常！";
const char* const kBadPiece = "服务器返回的升级包数据不正确！";
const char* const kUnauthenticated =
    "无法验证升级包的来源：升级包不是经过证书验证的HTTPS连接下载的，或服务器没有提供升级包的MD5校验值。"
    "运行来源不明的升级程序可能危害您的计算机，是否仍要升级？";

// Null when Global is null or holds no busy form; every caller checks.
TdsBusyForm* Busy() {
    return Global ? Global->BusyForm.get() : nullptr;
}

// Right-aligns text in a field of spaces: PadLeft("123", 10) gives seven spaces then "123". Longer
// text is returned whole, so the field then overflows.
std::string PadLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The bounds are inclusive; value is left untouched on failure.
bool ReadInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    long long v = 0;
    if (!TdsStrUtils::TryStrToInt(TdsStrUtils::Trim(text), v) || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Closes the descriptor on every way out.
class TFileHandle {
public:
    // Owns the descriptor; copying is deleted so that it is closed once, and Close lets the owner
    // release it early.
    explicit TFileHandle(int fd) : fd_(fd) {}
    ~TFileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool WriteAt(int fd, const std::string& bytes, int64_t offset) {
    return TdsIOUtils::WriteAt(fd, bytes.data(), bytes.size(), offset);
}

// What the file holds from offset on, up to count bytes.
std::string ReadAt(int fd, size_t count, int64_t offset) {
    // A read past the end gives a shorter or empty string; a negative result also gives an empty
    // one, which the copy loop takes as the end.
    std::string bytes(count, '\0');
    const int64_t done = TdsIOUtils::ReadAt(fd, bytes.data(), count, offset);
    bytes.resize(done > 0 ? static_cast<size_t>(done) : 0);
    return bytes;
}

} // namespace

TQelUpgrade::TQelUpgrade(const TUpgradeParams& params) : Params(params) {}

// Only these fixed lines from Params; each request appends its own lines after them.
std::string TQelUpgrade::BaseHeaders() const {
    return "Content-Type: application/x-www-form-urlencoded\r\n"
           "DELFLAG: 1\r\n"
           "CFLAG: 1\r\n"
           "NSRSBH: " +
           Params.TaxpayerID + "\r\nPASSWORD: " + Params.Password + "\r\nVERSION: " + Params.ProgramVersion +
           "\r\n";
}

bool TQelUpgrade::Send(TdsWindow* ownerWindow, const std::string& extraLines, std::string& errorText) {
    // GET, and no standby server: the package comes from the main server only.
    return SendHttpRequest(ownerWindow, Params.Server, errorText, 0, nullptr, "", BaseHeaders() + extraLines,
                           false, JoinPath(Params.SubDomain, RequestName));
}

void TQelUpgrade::StopBusy() {
    if (TdsBusyForm* busy = Busy())
        busy->StopBusy();
}

// A parse failure and a missing RESULTVALUE reach the same check, because value then stays null;
// refusals are shown but not logged.
bool TQelUpgrade::ParseAnswer() {
    ResultNode = TdsXMLNode();
    DataNode = TdsXMLNode();
    std::string error;
    TdsXMLNode value;
    if (Parser.LoadFromXML(UpperCaseTags(ResponseText()), error)) {
        ResultNode = Parser.FindNode("RESPONSE/RESULT");
        DataNode = Parser.FindNode("RESPONSE/DATA");
        value = FindNodeByPath(ResultNode, "RESULTVALUE", true);
    }
    if (value.IsNull()) {
        StopBusy();
        TdsFailure::Note(fcServer);
        TdsDialogs::ShowError(kUnknownAnswer);
        return false;
    }
    if (TdsStrUtils::Trim(value.Text()) == "0")
        return true;
    StopBusy();
    TdsFailure::Note(fcServer);
    TdsDialogs::ShowError(FindNodeByPath(ResultNode, "RESULTMESSAGE", true).Text());
    return false;
}

bool TQelUpgrade::GetUpgradeInfo(TdsWindow* ownerWindow, TUpgradePackInfo& info) {
    info = TUpgradePackInfo();
    TdsBusyScope busy;
    if (TdsBusyForm* form = Busy())
        busy = form->StartBusyText(ownerWindow, 2, 2, "正在获取软件升级信息");
    std::string errorText;
    bool sent = Send(ownerWindow, "SLTYPE: Z\r\nDOWNREQUEST: TRUE\r\n", errorText);
    // The indicator stops right after the send, before any error dialog.
    busy.Stop();
    // Recorded from this single answer; a failed send leaves it false.
    infoVerified_ = sent && Verified;
    if (!sent) {
        TdsFailure::Note(fcNetwork);
        TdsDialogs::ShowError(errorText);
        return false;
    }
    if (!ParseAnswer())
        return false;
    auto item = [&](const std::string& name) { return FindNodeByPath(DataNode, name, true); };
    auto incomplete = [](const std::string& name) {
        TdsFailure::Note(fcServer);
        TdsDialogs::ShowError(TdsStrUtils::Format("服务器应答不完整，缺少数据项“%s”！", {"DATA/" + name}));
        return false;
    };
    TdsXMLNode state = item("STATE");
    if (state.IsNull())
        return incomplete("STATE");
    // STATE "0" means a newer version exists; any other value means none. VERSION, URL,
    // UPGRADEINDEX and FILEMD5 may all be absent.
    info.HasNewVersion = TdsStrUtils::Trim(state.Text()) == "0";
    info.NewVersion = item("VERSION").Text();
    std::string url = TdsStrUtils::Trim(item("URL").Text());
    if (!url.empty()) {
        try {
            // The URL is Base64 of ANSI text; a decoding failure is reported as a missing URL.
            info.URL = TdsStrUtils::Trim(TdsEncoding::AnsiToUtf8(TdsIOUtils::Base64Decode(url)));
        } catch (const EdsError&) {
            return incomplete("URL");
        }
    }
    info.UpgradeIndex = TdsStrUtils::Trim(item("UPGRADEINDEX").Text());
    info.FileMD5 = TdsStrUtils::Trim(item("FILEMD5").Text());
    // The length must lie between 0 and INT32_MAX; anything else reads as 0.
    if (!ReadInt(item("FILELENGTH").Text(), 0, INT32_MAX, info.FileLength)) {
        info.FileLength = 0;
        // Only the piecewise download needs the length.
        if (info.HasNewVersion && info.URL.empty())
            return incomplete("FILELENGTH");
    }
    return true;
}

// A ten-byte tag followed by three fields, each ten characters wide: index "A7", length 5000 and
// received -1 give eight spaces plus "A7", six spaces plus "5000" and eight spaces plus "-1". A
// received value of -1 means no byte has arrived yet.
std::string TQelUpgrade::FormatDownHeader(const TUpgradeDownInfo& info) {
    return "QELUPGRADE" + PadLeft(TdsEncoding::Utf8ToAnsi(info.UpgradeIndex), 10) +
           PadLeft(std::to_string(info.FileLength), 10) + PadLeft(std::to_string(info.ReceivedUpTo), 10);
}

// The tag is compared without regard to case. ReceivedUpTo may be -1, and info is written only
// when all three fields parse.
bool TQelUpgrade::ParseDownHeader(const std::string& bytes, TUpgradeDownInfo& info) {
    if (bytes.size() < static_cast<size_t>(kHeaderSize) ||
        !TdsStrUtils::SameText(bytes.substr(0, 10), "QELUPGRADE"))
        return false;
    TUpgradeDownInfo read;
    read.UpgradeIndex = TdsStrUtils::Trim(TdsEncoding::AnsiToUtf8(bytes.substr(10, 10)));
    if (!ReadInt(bytes.substr(20, 10), 0, INT64_MAX, read.FileLength) ||
        !ReadInt(bytes.substr(30, 10), -1, INT64_MAX, read.ReceivedUpTo))
        return false;
    info = read;
    return true;
}

bool TQelUpgrade::DownloadPieces(TdsWindow* ownerWindow, const std::string& upgradeIndex,
                                 std::string& packageFile, int64_t fileLength) {
    packageFile = Params.UpgradeFolder + kPackageName;
    const std::string tempFile = Params.UpgradeFolder + kTempName;
    auto fail = [&](const std::string& text) {
        StopBusy();
        TdsDialogs::ShowError(text);
        return false;
    };
    TdsBusyForm* busy = Busy();
    TdsBusyScope busyScope;
    if (busy)
        busyScope = busy->StartProgressText(ownerWindow, 5, 2, "正在下载升级包");
    // The header has ten places for the index, and it travels as a header line.
    bool plainIndex = TdsEncoding::Utf8ToAnsi(upgradeIndex).size() <= 10 &&
                      std::none_of(upgradeIndex.begin(), upgradeIndex.end(),
                                   [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (!plainIndex || fileLength < 0)
        return fail(TdsStrUtils::Format("无效的升级包序号“%s”！", {upgradeIndex}));

    TdsIOUtils::ForceFolders(Params.UpgradeFolder);
    // Starts true and is combined with each answer's Verified, so a single unverified piece marks
    // the whole package unverified.
    piecesVerified_ = true;
    // No O_TRUNC, so an earlier file survives for resuming; O_NOFOLLOW refuses a symbolic link at
    // that path, and mode 0600 applies only on creation.
    TFileHandle file(::open(tempFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.Get() < 0)
        return fail(TdsStrUtils::Format("无法写入升级包临时文件“%s”！", {tempFile}));
    const std::string writeFailed = TdsStrUtils::Format("无法写入升级包临时文件“%s”！", {tempFile});

    TUpgradeDownInfo down;
    struct stat st {};
    // Resumes only for the same index and length, an unfinished download and a file holding at
    // least the header plus every counted byte; with ReceivedUpTo 4095 that is the header plus
    // 4096 bytes.
    bool resume = ::fstat(file.Get(), &st) == 0 &&
                  ParseDownHeader(ReadAt(file.Get(), kHeaderSize, 0), down) &&
                  down.UpgradeIndex == upgradeIndex && down.FileLength == fileLength &&
                  down.ReceivedUpTo < fileLength && st.st_size >= kHeaderSize + down.ReceivedUpTo + 1;
    if (resume) {
        // Bytes past what the header claims are an append that was cut short.
        if (st.st_size > kHeaderSize + down.ReceivedUpTo + 1 &&
            ::ftruncate(file.Get(), static_cast<off_t>(kHeaderSize + down.ReceivedUpTo + 1)) != 0)
            return fail(writeFailed);
    } else {
        // A fresh start: the file is emptied and a header with ReceivedUpTo -1 is made durable
        // before any data is written.
        down = TUpgradeDownInfo{upgradeIndex, fileLength, -1};
        if (::ftruncate(file.Get(), 0) != 0 || !WriteAt(file.Get(), FormatDownHeader(down), 0) ||
            ::fsync(file.Get()) != 0)
            return fail(writeFailed);
    }

    // Ends when ReceivedUpTo + 1 equals the length; a length of 0 skips the loop and yields an
    // empty package. With 2048 of 8192 bytes received, the progress shows 25.
    while (down.ReceivedUpTo + 1 < fileLength) {
        TdsApplication::ProcessMessages();
        if (busy)
            busy->SetProgress(static_cast<int>(std::lround((down.ReceivedUpTo + 1) * 100.0 / fileLength)));
        const int64_t start = down.ReceivedUpTo + 1;
        std::string errorText;
        // Asks for the next byte through ReceivedUpTo + kPieceSize; the server's STARTPOS and
        // ENDPOS decide what is actually written.
        if (!Send(ownerWindow,
                  "StartPos:" + std::to_string(start) +
                      "\r\nEndPos:" + std::to_string(down.ReceivedUpTo + kPieceSize) +
                      "\r\nUpgradeIndex:" + upgradeIndex + "\r\nFileType:0\r\n",
                  errorText))
            return fail(errorText);
        piecesVerified_ = piecesVerified_ && Verified;
        // ParseAnswer has already shown its own error.
        if (!ParseAnswer())
            return false;
        int64_t startPos = 0, endPos = 0;
        std::string bytes;
        try {
            bytes = TdsIOUtils::Base64Decode(FindNodeByPath(DataNode, "FILECONTENT", true).Text());
        } catch (const EdsError&) {
            return fail(kBadPiece);
        }
        // Only the piece that continues the file, whole and inside the package, is written.
        if (!ReadInt(FindNodeByPath(DataNode, "STARTPOS", true).Text(), 0, INT64_MAX, startPos) ||
            !ReadInt(FindNodeByPath(DataNode, "ENDPOS", true).Text(), 0, INT64_MAX, endPos) ||
            startPos != start || endPos < startPos || endPos >= fileLength ||
            static_cast<int64_t>(bytes.size()) != endPos - startPos + 1)
            return fail(kBadPiece);
        // The data reaches the disk before the header that counts it.
        if (!WriteAt(file.Get(), bytes, kHeaderSize + startPos) || ::fsync(file.Get()) != 0)
            return fail(writeFailed);
        // If the process stops between the two fsync calls, the header keeps the older position,
        // and the truncation on resume drops the extra bytes.
        TUpgradeDownInfo next = down;
        next.ReceivedUpTo = endPos;
        if (!WriteAt(file.Get(), FormatDownHeader(next), 0) || ::fsync(file.Get()) != 0)
            return fail(writeFailed);
        down = next;
    }
    if (busy)
        busy->SetProgress(100);
    busyScope.Stop();

    // Copies everything after the header into the package in 1024-byte blocks, until a read comes
    // back empty or the stream fails.
    std::ofstream out(packageFile, std::ios::binary | std::ios::trunc);
    int64_t offset = kHeaderSize;
    while (out) {
        std::string block = ReadAt(file.Get(), 1024, offset);
        if (block.empty())
            break;
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        offset += static_cast<int64_t>(block.size());
    }
    out.close();
    // The partial package is deleted but the temporary file stays, so a later run with the same
    // index and length copies it again without downloading.
    if (!out || offset - kHeaderSize != fileLength) {
        TdsIOUtils::DeleteFileForced(packageFile);
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(TdsStrUtils::Format("无法保存升级包“%s”！", {packageFile}));
        return false;
    }
    file.Close();
    // The temporary file is removed only after a complete copy.
    TdsIOUtils::DeleteFileForced(tempFile);
    return true;
}

// True only after the updater has started and Terminate has been called; every other way out
// returns false.
bool TQelUpgrade::CheckUpgrade(TdsWindow* ownerWindow, bool showMessages) {
    TUpgradePackInfo info;
    if (!GetUpgradeInfo(ownerWindow, info))
        return false;
    if (!info.HasNewVersion) {
        if (showMessages)
            TdsDialogs::ShowInfo("本软件已经是最新版本！");
        return false;
    }
    // With showMessages false the user is asked first, and declining ends the upgrade.
    if (!showMessages && !TdsDialogs::Confirm("存在新的软件版本，是否升级？", mkInformation))
        return false;

    const std::string folder = Params.UpgradeFolder;
    TdsIOUtils::ForceFolders(folder);
    std::string package;
    bool packageVerified = false;
    if (!info.URL.empty()) {
        TdsDownloader downloader;
        downloader.URL = info.URL;
        downloader.ThreadCount = 2;
        downloader.Caption = "正在下载升级包, 请稍候 ...";
        downloader.Folder = folder;
        downloader.OwnerWindow = ownerWindow;
        downloader.BusyForm = Busy();
        bool ok = downloader.Execute();
        package = downloader.TargetFile();
        // A download below 100 percent counts as not done.
        if (!ok || downloader.Percent < 100)
            return false;
        packageVerified = downloader.Verified;
    } else if (!DownloadPieces(ownerWindow, info.UpgradeIndex, package, info.FileLength)) {
        return false;
    } else {
        // Pieces of an earlier run are vouched for by the digest of this verified answer.
        packageVerified = piecesVerified_;
    }

    std::string name = TdsIOUtils::ExtractName(package);
    size_t dot = name.rfind('.');
    // The extension is compared without regard to case: "pack.ZIP" passes, "pack" fails.
    if (dot == std::string::npos || !TdsStrUtils::SameText(name.substr(dot), ".zip")) {
        TdsFailure::Note(fcServer);
        TdsDialogs::ShowError("无效的升级包格式！");
        return false;
    }
    // The digest is checked on the package file itself, so a rejected package is never unpacked.
    if (!info.FileMD5.empty() && TdsSecurity::MD5FileHex(package) != info.FileMD5) {
        TdsFailure::Note(fcServer);
        TdsDialogs::ShowError("升级包MD5值校验不正确！");
        return false;
    }
    // Whoever answers a plain connection could hand us a program of theirs: only a package that came over
    // verified TLS and matches a digest from a verified answer runs without the user's say.
    if (!(infoVerified_ && packageVerified && !info.FileMD5.empty()) &&
        !TdsDialogs::Confirm(kUnauthenticated, mkWarning))
        return false;
    // A count of zero or less means the unpacking failed.
    if (TdsIOUtils::UnzipTo(package, folder, false) <= 0) {
        TdsFailure::Note(fcServer);
        TdsDialogs::ShowError("解压缩升级包失败！");
        return false;
    }

    // Ending the client with nothing to take over would leave the user without a program.
    const std::string updater = folder + kUpdaterName;
    if (!TdsIOUtils::FileExists(updater)) {
        TdsDialogs::ShowError(TdsStrUtils::Format("升级包中没有升级程序“%s”！", {kUpdaterName}));
        return false;
    }
    // The updater gets the base folder, quoted, as its argument; it is empty when Global or
    // PathInfo is missing.
    std::string baseFolder = Global && Global->PathInfo ? Global->PathInfo->GetBaseFolder() : "";
    // Never handed to the desktop's opener: the updater runs as a program or not at all (an archive made
    // without modes brings it without its execute bit).
    struct stat st {};
    // lstat makes a symbolic link fail the S_ISREG test; a file that is not executable gains the
    // owner's execute bit and keeps its other permission bits.
    const bool runnable = ::lstat(updater.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                          (::access(updater.c_str(), X_OK) == 0 ||
                           ::chmod(updater.c_str(), (st.st_mode & 0777) | S_IXUSR) == 0);
    if (!runnable || !TdsApplication::ShellOpen(updater, "\"" + baseFolder + "\"", folder, false)) {
        TdsDialogs::ShowError(TdsStrUtils::Format("无法启动升级程序“%s”！", {updater}));
        return false;
    }
    // The updater has started, so the client ends and the caller sees true.
    TdsApplication::Terminate();
    return true;
}

bool TQelPlatform::UpdateSoft(TdsWindow* ownerWindow, bool showMessages) {
    if (!CheckInitialPassword())
        return false;
    // The upgrade talks to the main server under the platform's own taxpayer identity and unpacks
    // into the upgrade folder from PathInfo.
    TUpgradeParams params{MainServer,         SubDomain,
                          Global->TaxpayerID, Global->AuthenPassword,
                          Global->Version,    Global->PathInfo->GetUpgradeFolder()};
    TQelUpgrade upgrade(params);
    // The same server: a client certificate it demands is chosen as for the platform's requests.
    upgrade.CertFilter = CertFilter;
    upgrade.ClientCertificateSource = ClientCertificateSource;
    return upgrade.CheckUpgrade(ownerWindow, showMessages);
}
