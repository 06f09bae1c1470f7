// The online upgrade against the tax platform emulator: the request's header block on the wire, the
// question and the messages, the piecewise download with its resumable temporary file, the package
// checks and the start of the updater.
#include "UEmulatorTestSupport.h"
#include "UPlatformTestBase.h"

#include "UHTTPTestSupport.h"
#include "UQelUpgrade.h"
#include "UdsSecurity.h"

#include <algorithm>

using TEmu = TPlatformEmulator;

namespace {

// The taxpayer number goes into the emulator's configuration and comes back on the wire as the
// NSRSBH header, which the first test compares line by line.
const std::string kTaxpayer = "110101000000001";

// Bytes that deflate does not shrink, so the package spans several pieces.
std::string Noise(size_t size, uint32_t seed) {
    // The buffer is sized first and then filled in place. The seed is taken by value, so every
    // call with the same seed yields the same bytes, and tests can compare the unpacked data.bin
    // with the fixture's noise.
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        // Each byte keeps bits 16 to 23 of the advancing state, since the cast to char drops
        // everything above them.
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

// Asked before anything of a package from a plain connection is unpacked or run.
const std::string kUnauthenticated =
    "无法验证升级包的来源：升级包不是经过证书验证的HTTPS连接下载的，或服务器没有提供升级包的MD5校验值。"
    "运行来源不明的升级程序可能危害您的计算机，是否仍要升级？";

// Builds the resume header that opens the temporary file; tests compare it with the first 40
// bytes. It carries the package index, the total length and the offset of the last byte received.
// For example, Header("7", length, 20479) describes a file holding exactly the first piece, bytes
// 0 to 20479.
std::string Header(const std::string& index, long long length, long long receivedUpTo) {
    return TQelUpgrade::FormatDownHeader({index, length, receivedUpTo});
}

} // namespace

// Each test gets a fresh emulator that serves the upgrade.zip built in SetUp, with the main server
// pointed at it. app records every program the client would open and every time it would end
// itself.
class QelUpgrade : public TPlatformTest {
protected:
    std::unique_ptr<TPlatformEmulator> emulator;
    TRecordingApplication app;
    std::string package; // the bytes the server offers
    // 50000 bytes that deflate cannot shrink keep the zipped package larger than two pieces, which
    // SetUp asserts.
    std::string noise = Noise(50000, 7);
    std::string upgradeFolder, baseFolder, tempFile;

    void SetUp() override {
        TPlatformTest::SetUp();
        // If the base fixture failed fatally, the rest is skipped, so no test runs against a
        // half-built folder.
        if (HasFatalFailure())
            return;
        std::string source = temp / "pack/";
        TdsIOUtils::ForceFolders(source);
        // The updater has to sit in the archive for the upgrade to finish; the package-check test
        // zips one without it to see the refusal.
        WriteFileBytes(source + TQelUpgrade::kUpdaterName, "#!/bin/sh\nexit 0\n");
        WriteFileBytes(source + "data.bin", noise);
        ASSERT_TRUE(TdsIOUtils::ZipFiles({source + TQelUpgrade::kUpdaterName, source + "data.bin"},
                                         temp / "upgrade.zip"));
        package = ReadFileBytes(temp / "upgrade.zip");
        // A package size that is not a multiple of the piece size guarantees a short last piece.
        // The download and the piece-range expectations must handle that piece.
        ASSERT_NE(package.size() % TQelUpgrade::kPieceSize, 0u);
        // Three or more pieces give the resume tests a piece received before the interruption and
        // pieces after it.
        ASSERT_GT(package.size(), 2u * TQelUpgrade::kPieceSize);
        // The emulator offers version 4.0 with index 7 to a client that reports version 3.2.1 in
        // its request header, and it accepts the password secret-1.
        emulator = std::make_unique<TPlatformEmulator>(
            temp / "emu/",
            "{\"taxpayer\": \"" + kTaxpayer +
                "\", \"platform\": {\"password\": \"secret-1\", \"upgrade\": {\"version\": \"4.0\", "
                "\"index\": \"7\", \"file\": \"" +
                std::string(temp / "upgrade.zip") + "\"}}}");
        // This must happen before any test calls Platform().UpdateSoft, which asks the main
        // server.
        Platform().SetMainServer(emulator->Address());
        upgradeFolder = Global->PathInfo->GetUpgradeFolder();
        baseFolder = Global->PathInfo->GetBaseFolder();
        // This is the resumable download file. Tests read its header to see what was received, and
        // expect it gone after a finished download.
        tempFile = upgradeFolder + TQelUpgrade::kTempName;
    }
    // extra is spliced in after the "file" key. The tests pass repeated keys such as "version",
    // "file" or "md5" through it and expect the later value to win.
    void SetUpgrade(const std::string& extra) {
        emulator->Control("{\"set\": {\"upgrade\": {\"version\": \"4.0\", \"index\": \"7\", \"file\": \"" +
                          std::string(temp / "upgrade.zip") + "\"" + extra + "}}}");
    }
    // StartPos of every piece request since the given request count.
    std::vector<std::string> Starts(size_t from = 0) {
        std::vector<std::string> out;
        // The first UpdateSoft.do request of each run asks for the upgrade information and carries
        // no StartPos. Filtering on the header leaves only piece requests.
        auto requests = emulator->Requests("UpdateSoft.do");
        for (size_t i = from; i < requests.size(); ++i)
            if (TEmu::Value(requests[i], "StartPos") != "<none>")
                out.push_back(TEmu::Value(requests[i], "StartPos"));
        return out;
    }
    // Gives the StartPos values expected for count pieces beginning at piece first. With the
    // 20480-byte pieces seen in these tests, Pieces(2, 1) gives {"20480", "40960"}.
    std::vector<std::string> Pieces(size_t count, size_t first = 0) {
        std::vector<std::string> out;
        for (size_t i = first; i < first + count; ++i)
            out.push_back(std::to_string(i * TQelUpgrade::kPieceSize));
        return out;
    }
    size_t PieceCount() const {
        // Rounds the division up so a short last piece counts. For example, 45000 bytes gives
        // (45000 + 20479) / 20480 = 3.
        return (package.size() + TQelUpgrade::kPieceSize - 1) / TQelUpgrade::kPieceSize;
    }
    // The launch is recorded as the updater's path, the quoted base folder, the upgrade folder and
    // the mode, joined by '|'. Exactly one termination shows the client ended itself after
    // starting the updater.
    void ExpectUpdaterStarted() {
        ASSERT_EQ(app.Opened.size(), 1u) << dialogs.Transcript();
        EXPECT_EQ(app.Opened[0], upgradeFolder + TQelUpgrade::kUpdaterName + "|\"" + baseFolder + "\"|" +
                                     upgradeFolder + "|normal");
        EXPECT_EQ(app.Terminations, 1);
    }
};

TEST_F(QelUpgrade, HeaderBlockMessagesAndTheInitialPassword) {
    // Nothing new: reported only when the user asked.
    SetUpgrade(", \"version\": \"3.2.1\"");
    // With the second argument false, a missing update stays silent. The next call passes true and
    // gets the information message.
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, false));
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
    EXPECT_EQ(dialogs.Transcript(), "[info] 本软件已经是最新版本！\n");

    // Both calls reached the server, so only the reporting differed between them.
    auto requests = emulator->Requests("UpdateSoft.do");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(TEmu::Text(requests[0], "method"), "GET");
    EXPECT_EQ(TEmu::Text(requests[0], "path"), "/UpdateSoft.do");
    std::vector<std::string> raw;
    for (const auto& line : requests[0].at("raw"))
        raw.push_back(line);
    // The header block is located by its Content-Type line. The eight lines must follow it
    // contiguously and in this order.
    auto first = std::find(raw.begin(), raw.end(), "Content-Type: application/x-www-form-urlencoded");
    ASSERT_GE(std::distance(first, raw.end()), 8)
        << TdsStrUtils::Format("%s lines", {std::to_string(raw.size())});
    EXPECT_EQ(std::vector<std::string>(first, first + 8),
              (std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded", "DELFLAG: 1",
                                        "CFLAG: 1", "NSRSBH: " + kTaxpayer, "PASSWORD: secret-1",
                                        "VERSION: 3.2.1", "SLTYPE: Z", "DOWNREQUEST: TRUE"}));
    // SWJGDM is absent altogether, not sent with an empty value.
    EXPECT_EQ(TEmu::Values(requests[0], "SWJGDM").size(), 0u);
    EXPECT_NE(std::find(busy->Texts.begin(), busy->Texts.end(), "正在获取软件升级信息, 请稍候..."),
              busy->Texts.end());

    // A refusal shows the server's text and leaves no busy indicator behind.
    dialogs.Clear();
    // The refuse fault answers one request with the server's own message and then stops.
    emulator->Control("{\"faults\": [{\"kind\": \"refuse\", \"message\": \"升级服务暂停\", \"operation\": "
                      "\"UpdateSoft.do\", \"times\": 1}]}");
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
    EXPECT_EQ(dialogs.Transcript(), "[error] 升级服务暂停\n");
    EXPECT_FALSE(busy->Showing());

    // The initial password sends nothing.
    dialogs.Clear();
    // With the initial password the client warns and stops before contacting the server. The
    // request count stays at the two from the first part plus the refused one.
    Global->AuthenPassword = Global->InitialAuthenPassword;
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
    EXPECT_EQ(dialogs.Transcript(), "[warning] 请修改初始网络抄报密码！\n");
    EXPECT_EQ(emulator->Requests("UpdateSoft.do").size(), 3u);
    EXPECT_TRUE(app.Opened.empty());
}

TEST_F(QelUpgrade, TheQuestionDeclinedFetchesNothing) {
    // No answer is queued, so the question takes its default, which declines. Only the information
    // request is made, and no temporary file appears.
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, false));
    ASSERT_EQ(dialogs.Count(), 1u) << dialogs.Transcript();
    EXPECT_TRUE(dialogs.Has("question", "存在新的软件版本，是否升级？")) << dialogs.Transcript();
    EXPECT_EQ(emulator->Requests("UpdateSoft.do").size(), 1u);
    EXPECT_FALSE(TdsIOUtils::FileExists(tempFile));
    EXPECT_TRUE(app.Opened.empty());
}

TEST_F(QelUpgrade, PiecesAssembledUnpackedCheckedAndTheUpdaterStarted) {
    // Two answers are queued: one for the new-version question and one for the source question
    // that a plain-HTTP download raises.
    dialogs.AnswerNext(true);
    dialogs.AnswerNext(true);
    ASSERT_TRUE(Platform().UpdateSoft(nullptr, false)) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Transcript(),
              "[question] 存在新的软件版本，是否升级？ -> yes\n[question] " + kUnauthenticated + " -> yes\n");
    ExpectUpdaterStarted();

    // Every piece asked for once, in order; the last one is shorter.
    EXPECT_EQ(Starts(), Pieces(PieceCount()));
    // requests[0] is the information request and requests[1] the piece at 0, so requests[2] asks
    // for the second piece. EndPos is inclusive: 20480 + 20480 - 1 = 40959.
    auto requests = emulator->Requests("UpdateSoft.do");
    std::vector<std::string> raw;
    for (const auto& line : requests[2].at("raw"))
        raw.push_back(line);
    auto start = std::find(raw.begin(), raw.end(), "StartPos:20480");
    ASSERT_GE(std::distance(start, raw.end()), 4);
    EXPECT_EQ(std::vector<std::string>(start, start + 4),
              (std::vector<std::string>{"StartPos:20480", "EndPos:40959", "UpgradeIndex:7", "FileType:0"}));
    EXPECT_EQ(ReadFileBytes(upgradeFolder + TQelUpgrade::kPackageName), package);
    EXPECT_EQ(ReadFileBytes(upgradeFolder + "data.bin"), noise);
    // Once the pieces are assembled into the package file, the temporary file is removed.
    EXPECT_FALSE(TdsIOUtils::FileExists(tempFile));
    EXPECT_EQ(busy->Percent(), 100);
    EXPECT_FALSE(busy->Showing());
}

TEST_F(QelUpgrade, AnInterruptedDownloadResumesAfterTheLastPieceReceived) {
    // Every piece after the first is dropped (the transport's own resend included) until the fault goes.
    emulator->Control(
        "{\"faults\": [{\"kind\": \"drop\", \"operation\": \"UpdateSoft.do\", \"pieces\": true, "
        "\"skip\": 1}]}");
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
    emulator->Control("{\"faults\": []}");
    ASSERT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
    EXPECT_FALSE(busy->Showing());
    TUpgradeDownInfo down;
    std::string bytes = ReadFileBytes(tempFile);
    ASSERT_TRUE(TQelUpgrade::ParseDownHeader(bytes, down));
    // After the failed run the header records 20479 as the last byte received, and exactly those
    // 20480 bytes follow it.
    EXPECT_EQ(bytes.substr(0, 40), Header("7", static_cast<long long>(package.size()), 20479));
    EXPECT_EQ(bytes.substr(40), package.substr(0, 20480));
    EXPECT_TRUE(app.Opened.empty());

    // Counting requests first lets Starts(before) see only the resumed run.
    size_t before = emulator->Requests("UpdateSoft.do").size();
    dialogs.Clear();
    // Only the source question needs an answer. When the user asked for the upgrade, the
    // new-version question does not appear.
    dialogs.AnswerNext(true);
    ASSERT_TRUE(Platform().UpdateSoft(nullptr, true)) << dialogs.Transcript();
    // The resumed run starts at piece 1 and never asks for piece 0 again.
    EXPECT_EQ(Starts(before), Pieces(PieceCount() - 1, 1));
    EXPECT_EQ(ReadFileBytes(upgradeFolder + TQelUpgrade::kPackageName), package);
    ExpectUpdaterStarted();
}

TEST_F(QelUpgrade, ALeftoverTemporaryFileIsKeptOnlyForTheSamePackage) {
    long long length = static_cast<long long>(package.size());
    // FirstPiece is the piece the download is expected to start from after the leftover file is
    // judged. 0 means the leftover was discarded.
    struct TCase {
        const char* Name;
        std::string File;
        size_t FirstPiece;
    } cases[] = {
        {"another index", Header("8", length, 20479) + package.substr(0, 20480), 0},
        {"another length", Header("7", length + 1, 20479) + package.substr(0, 20480), 0},
        {"not a header", "QELUPGRAD" + std::string(31, ' ') + package.substr(0, 20480), 0},
        // A piece written without its header update: the bytes past the header's count are dropped.
        {"bytes beyond the header", Header("7", length, 20479) + package.substr(0, 20480) + "half a piece",
         1},
        // A header that claims more than the file holds is not believed.
        {"header claims too much", Header("7", length, 40959) + package.substr(0, 20480), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case plants its own leftover before the run.
        WriteFileBytes(tempFile, c.File);
        size_t before = emulator->Requests("UpdateSoft.do").size();
        app.Opened.clear();
        // Resetting the records keeps ExpectUpdaterStarted's exactly-once checks true for each
        // case.
        app.Terminations = 0;
        dialogs.AnswerNext(true);
        ASSERT_TRUE(Platform().UpdateSoft(nullptr, true)) << dialogs.Transcript();
        EXPECT_EQ(Starts(before), Pieces(PieceCount() - c.FirstPiece, c.FirstPiece));
        EXPECT_EQ(ReadFileBytes(upgradeFolder + TQelUpgrade::kPackageName), package);
        ExpectUpdaterStarted();
    }
}

TEST_F(QelUpgrade, PiecesThatDoNotContinueTheFileAreRefused) {
    for (const char* kind : {"piece-offset", "piece-short"}) {
        SCOPED_TRACE(kind);
        // Deleting the file makes each case start from piece 0, so the fault hits the second
        // piece.
        TdsIOUtils::DeleteFileForced(tempFile);
        dialogs.Clear();
        // Each fault kind alters only the answer to the second UpdateSoft.do request, once.
        emulator->Control(std::string("{\"faults\": [{\"kind\": \"") + kind +
                          "\", \"operation\": \"UpdateSoft.do\", \"skip\": 1, \"times\": 1}]}");
        EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
        EXPECT_EQ(dialogs.Transcript(), "[error] 服务器返回的升级包数据不正确！\n");
        EXPECT_FALSE(busy->Showing());
        // The first piece stays, nothing of the refused one was written.
        std::string bytes = ReadFileBytes(tempFile);
        EXPECT_EQ(bytes.substr(0, 40), Header("7", static_cast<long long>(package.size()), 20479));
        EXPECT_EQ(bytes.substr(40), package.substr(0, 20480));
    }
    // With the faults spent, another run resumes from the kept first piece and completes.
    dialogs.AnswerNext(true);
    ASSERT_TRUE(Platform().UpdateSoft(nullptr, true)) << dialogs.Transcript();
    ExpectUpdaterStarted();
}

TEST_F(QelUpgrade, PackageChecksStopBeforeTheUpdater) {
    // Direct construction skips Platform() and uses the emulator address and client version 3.2.1
    // as fields.
    TQelUpgrade upgrade({emulator->Address(), "", kTaxpayer, "secret-1", "3.2.1", upgradeFolder});
    TUpgradePackInfo info;
    ASSERT_TRUE(upgrade.GetUpgradeInfo(nullptr, info)) << dialogs.Transcript();
    EXPECT_TRUE(info.HasNewVersion);
    // The URL is empty because the server names no download address, so the pieces come from
    // UpdateSoft.do.
    EXPECT_EQ(info.NewVersion + "|" + info.URL + "|" + info.UpgradeIndex, "4.0||7");
    EXPECT_EQ(info.FileLength, static_cast<int64_t>(package.size()));
    EXPECT_EQ(info.FileMD5, TdsSecurity::MD5DataHex(package));

    // The lowercased digest is refused, so the comparison is by exact text against the form
    // MD5DataHex returns.
    std::string lower = TdsStrUtils::LowerCase(info.FileMD5);
    // This file is no archive, so the digest check passes and unpacking fails.
    WriteFileBytes(temp / "broken.zip", "this is no archive");
    struct TCase {
        std::string Upgrade;
        std::string Message;
    } cases[] = {
        {", \"md5\": \"" + lower + "\"", "[error] 升级包MD5值校验不正确！\n"},
        // Over plain HTTP the question comes first: nothing is unpacked before it.
        {", \"file\": \"" + std::string(temp / "broken.zip") + "\"",
         "[question] " + kUnauthenticated + " -> yes\n[error] 解压缩升级包失败！\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        dialogs.Clear();
        dialogs.AnswerNext(true);
        SetUpgrade(c.Upgrade);
        EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
        EXPECT_EQ(dialogs.Transcript(), c.Message);
        EXPECT_TRUE(app.Opened.empty());
        EXPECT_EQ(app.Terminations, 0);
        // A refused package leaves nothing of its own in the upgrade folder.
        EXPECT_FALSE(TdsIOUtils::FileExists(upgradeFolder + "data.bin"));
        EXPECT_FALSE(TdsIOUtils::FileExists(upgradeFolder + TQelUpgrade::kUpdaterName));
    }

    // A package without the updater does not end the client.
    std::string source = temp / "pack/";
    ASSERT_TRUE(TdsIOUtils::ZipFiles({source + "data.bin"}, temp / "no-updater.zip"));
    // Deleting the updater keeps a copy already in the folder from satisfying the check.
    TdsIOUtils::DeleteFileForced(upgradeFolder + TQelUpgrade::kUpdaterName);
    dialogs.Clear();
    dialogs.AnswerNext(true);
    SetUpgrade(", \"file\": \"" + std::string(temp / "no-updater.zip") + "\"");
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
    EXPECT_EQ(dialogs.Transcript(), "[question] " + kUnauthenticated +
                                        " -> yes\n[error] 升级包中没有升级程序“" + TQelUpgrade::kUpdaterName +
                                        "”！\n");
    EXPECT_EQ(app.Terminations, 0);
}

// Long Base64 comes wrapped at 76 columns. The XML reader hands CR LF over as LF and a bare CR arrives
// only as a character reference: the download address and every piece decode whatever the line ends.
TEST_F(QelUpgrade, WrappedBase64InTheAnswersIsDecoded) {
    // A 60-character stem makes the Base64 address longer than 76 columns, so it wraps.
    const std::string url = "/files/" + std::string(60, 'q') + ".zip";
    const std::string info =
        "<STATE>0</STATE><VERSION>4.0</VERSION><UPGRADEINDEX>7</UPGRADEINDEX><FILELENGTH>" +
        std::to_string(package.size()) + "</FILELENGTH><FILEMD5>" + TdsSecurity::MD5DataHex(package) +
        "</FILEMD5>";
    // The first answer serves GetUpgradeInfo. The second, without a URL, serves CheckUpgrade's own
    // information request, so the pieces are then fetched from UpdateSoft.do.
    std::vector<std::string> answers = {
        Answer(info + "<URL>" + WrapLines(TdsIOUtils::Base64Encode(url), 76, "\n") + "</URL>"), Answer(info)};
    // Each piece is wrapped with a different line end, so the package must have exactly three
    // pieces.
    const char* lineEnds[] = {"\n", "&#13;", "\r\n"};
    ASSERT_EQ(PieceCount(), std::size(lineEnds));
    for (size_t i = 0; i < PieceCount(); ++i) {
        size_t start = i * TQelUpgrade::kPieceSize;
        std::string piece = package.substr(start, TQelUpgrade::kPieceSize);
        // ENDPOS is inclusive and follows the piece's real length, so the short last piece ends at
        // package.size() - 1.
        answers.push_back(Answer("<STARTPOS>" + std::to_string(start) + "</STARTPOS><ENDPOS>" +
                                 std::to_string(start + piece.size() - 1) + "</ENDPOS><FILECONTENT>" +
                                 WrapLines(TdsIOUtils::Base64Encode(piece), 76, lineEnds[i]) +
                                 "</FILECONTENT>"));
    }
    // The served answers are handed out in order to successive UpdateSoft.do requests.
    auto server = Serve({{"UpdateSoft.do", answers}});
    TQelUpgrade upgrade({server->Address(), "", kTaxpayer, "secret-1", "3.2.1", upgradeFolder});
    TUpgradePackInfo read;
    ASSERT_TRUE(upgrade.GetUpgradeInfo(nullptr, read)) << dialogs.Transcript();
    EXPECT_EQ(read.URL, url);

    dialogs.AnswerNext(true);
    ASSERT_TRUE(upgrade.CheckUpgrade(nullptr, true)) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Transcript(), "[question] " + kUnauthenticated + " -> yes\n");
    EXPECT_EQ(ReadFileBytes(upgradeFolder + TQelUpgrade::kPackageName), package);
    ExpectUpdaterStarted();
}

TEST_F(QelUpgrade, FromTheDownloadAddressTheServerNames) {
    // The package under a name that is no archive's: rejected before anything is unpacked.
    SetUpgrade(", \"url\": \"/files/QelUpgrade.rar\"");
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
    EXPECT_EQ(dialogs.Transcript(), "[error] 无效的升级包格式！\n");
    EXPECT_EQ(ReadFileBytes(upgradeFolder + "QelUpgrade.rar"), package);
    EXPECT_FALSE(TdsIOUtils::FileExists(upgradeFolder + "data.bin"));
    EXPECT_TRUE(app.Opened.empty());

    dialogs.Clear();
    SetUpgrade(", \"url\": \"/files/Pack.zip\"");
    dialogs.AnswerNext(true);
    ASSERT_TRUE(Platform().UpdateSoft(nullptr, true)) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Transcript(), "[question] " + kUnauthenticated + " -> yes\n");
    EXPECT_EQ(ReadFileBytes(upgradeFolder + "data.bin"), noise);
    ExpectUpdaterStarted();
    // Fetched with byte ranges from that address; no piece was asked of the platform.
    EXPECT_TRUE(Starts().empty());
    bool ranged = false;
    // The ranged fetch must go to the path the server named.
    for (const auto& r : emulator->Requests())
        ranged =
            ranged || (TEmu::Text(r, "path") == "/files/Pack.zip" && TEmu::Value(r, "Range") != "<none>");
    EXPECT_TRUE(ranged);
}

// Whoever answers a plain connection can offer a program: the package is neither unpacked nor run
// until the user says so, No being the default; a compulsory upgrade refused here ends like a refusal.
TEST_F(QelUpgrade, APackageFromAPlainConnectionAsksAndANoRunsNothing) {
    // The question is checked both for pieces from the platform and for a download from a named
    // address.
    for (const std::string& extra : {std::string(), std::string(", \"url\": \"/files/Pack.zip\"")}) {
        SCOPED_TRACE(extra);
        SetUpgrade(extra);
        dialogs.Clear();
        dialogs.AnswerNext(true); // the upgrade question; ours keeps its default
        // With false the new-version question comes first; the unqueued source question falls to
        // its default, No.
        EXPECT_FALSE(Platform().UpdateSoft(nullptr, false));
        EXPECT_EQ(dialogs.Transcript(), "[question] 存在新的软件版本，是否升级？ -> yes\n[question] " +
                                            kUnauthenticated + " -> no\n");
        EXPECT_TRUE(app.Opened.empty());
        EXPECT_EQ(app.Terminations, 0);
        EXPECT_FALSE(TdsIOUtils::FileExists(upgradeFolder + "data.bin"));
        EXPECT_FALSE(TdsIOUtils::FileExists(upgradeFolder + TQelUpgrade::kUpdaterName));
    }
}

// An updater that does not start is reported and the client keeps running.
TEST_F(QelUpgrade, AnUpdaterThatDoesNotStartIsReported) {
    // Opening the updater fails, so the client must report it and not terminate.
    app.ShellOpenResult = false;
    dialogs.AnswerNext(true);
    EXPECT_FALSE(Platform().UpdateSoft(nullptr, true));
    EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{"无法启动升级程序“" + upgradeFolder +
                                                               TQelUpgrade::kUpdaterName + "”！"});
    // The launch was attempted once, and the zero termination count shows the client kept running.
    EXPECT_EQ(app.Opened.size(), 1u);
    EXPECT_EQ(app.Terminations, 0);
}

// Over HTTPS with a certificate the user's trust store vouches for, and a matching digest, the described
// behaviour stays: no question of ours. Without a digest, or when the package comes from a plain address,
// ours is asked.
TEST_F(QelUpgrade, OverVerifiedHttpsWithADigestNothingMoreIsAsked) {
    const std::string certs = TestServerCertificates();
    TEnvironment env;
    env.ClearNetwork();
    // The trust store is pointed at the test CA so the TLS emulator's certificate verifies.
    env.Set("SSL_CERT_FILE", (certs + "ca.pem").c_str());
    SetUpgrade(", \"url\": \"/files/Pack.zip\"");
    // This is an absolute plain-HTTP address on the first emulator, which SetUpgrade has set to
    // offer the package at /files/Pack.zip.
    const std::string plainUrl = "http://" + emulator->Address() + "/files/Pack.zip";
    struct {
        std::string extra;
        bool asks;
    } cases[] = {
        {"", false},
        {", \"url\": \"/files/Pack.zip\"", false},
        {", \"md5\": \"\"", true},
        {", \"url\": \"" + plainUrl + "\"", true},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        // Each case gets its own TLS emulator in a separate folder, tls1 to tls4, configured with
        // that case's extra.
        TPlatformEmulator secure(
            temp / ("tls" + std::to_string(++run) + "/"),
            "{\"taxpayer\": \"" + kTaxpayer +
                "\", \"platform\": {\"password\": \"secret-1\", \"upgrade\": {\"version\": \"4.0\", "
                "\"index\": \"7\", \"file\": \"" +
                std::string(temp / "upgrade.zip") + "\"" + c.extra + "}}}",
            {"--tls", certs + "server.pem", certs + "server.key"});
        Platform().SetMainServer("https://" + secure.Address());
        // Removing the updater makes the launch check depend on this case's own unpacking.
        TdsIOUtils::DeleteFileForced(upgradeFolder + TQelUpgrade::kUpdaterName);
        dialogs.Clear();
        app.Opened.clear();
        app.Terminations = 0;
        dialogs.AnswerNext(true);
        ASSERT_TRUE(Platform().UpdateSoft(nullptr, true)) << dialogs.Transcript();
        // The source question may appear only in the cases marked asks, and then answered yes.
        EXPECT_EQ(dialogs.Transcript(), c.asks ? "[question] " + kUnauthenticated + " -> yes\n" : "");
        EXPECT_EQ(ReadFileBytes(upgradeFolder + "data.bin"), noise);
        ExpectUpdaterStarted();
    }
}
