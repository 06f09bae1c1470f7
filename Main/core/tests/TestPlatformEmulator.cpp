// The platform client against the tax platform emulator: the wire form of an upload as the server saw
// it, the download states and faults, status, comparison verdict and the notice server.
#include "UEmulatorTestSupport.h"
#include "UPlatformTestBase.h"

#include "SysLog.h"
#include "UDeclareBiz.h"
#include "UInstallation.h"
#include "UNoticeBiz.h"
#include "UdsEncoding.h"
#include "UdsSecurity.h"

#include <algorithm>
#include <filesystem>

using TEmu = TPlatformEmulator;

// Fixture: each test gets its own emulator, started in SetUp under the test's temporary folder,
// with the client's main server pointed at it. The helpers below build a real package, upload it
// and read download answers.
class PlatformEmulator : public TPlatformTest {
protected:
    // Held for the whole test so that the requests it recorded can be read back afterwards with
    // Requests, either for one operation in order or for all of them.
    std::unique_ptr<TPlatformEmulator> emulator;

    // The emulator knows the installation's taxpayer, password and authority code; the notice server
    // demands the client's default notice secret. Stored before the start: one expired notice.
    std::vector<std::string> ExtraSQL() const override {
        // Stored before the client starts. Its expiry lies in the past, so the notice test expects
        // it in the local list but never in the NOTICEIDS the client reports.
        return {"INSERT INTO KDR_Inform(FID, FTitle, FContent, FPubDate, FReceiveTime, FExpireDate) "
                "VALUES('OLD1', '旧通知', '过期了', '2020-01-01', '2020-01-01 08:00:00.000', '2020-12-31')"};
    }
    // Runs the base setup first, because the emulator and the client both rely on the installation
    // it prepares.
    void SetUp() override {
        TPlatformTest::SetUp();
        // If the base setup failed fatally, no emulator is started and the test body does not run
        // against a half-built installation.
        if (HasFatalFailure())
            return;
        // The taxpayer number, password and authority code match what the client sends, so
        // sign-ins pass. BS202 answers error 12 with no retries, so its first download already
        // fails. bdjg and status busy are answered in turn. Notice N2 has an empty title, and the
        // notices give their dates in compact and dashed forms, which the list check in the notice
        // test expects normalised. The notice secret is the client's default key, so the notice
        // sign-in succeeds until a test changes it.
        emulator = std::make_unique<TPlatformEmulator>(
            temp / "emu/",
            "{\"taxpayer\": \"110101000000001\", \"platform\": {\"password\": \"secret-1\", "
            "\"taxDeptCode\": \"11010100\", \"notice\": {\"secret\": \"" +
                std::string(TQelPlatform::kDefaultNoticeKey) +
                "\"}, \"steps\": {\"BS202\": {\"retries\": 0, \"error\": {\"code\": 12, "
                "\"info\": \"受理失败\"}}}, \"bdjg\": [2, 2, 1], "
                "\"status\": {\"busy\": [1, 0], \"waitTime\": 30}, "
                "\"inform\": {\"status\": 3, \"error\": \"受理服务暂停\"}, "
                "\"notices\": [{\"id\": \"N1\", \"title\": \"报税通知\", \"content\": \"请按时报税。\", "
                "\"pubdate\": \"20240105\", \"expiredate\": \"2099-12-31\"}, "
                "{\"id\": \"N2\", \"title\": \"\", \"content\": "
                "\"系统将于本周六凌晨进行例行维护，届时暂停受理。\", \"pubdate\": \"2024-02-01\", "
                "\"expiredate\": \"209912\"}]}}");
        // Only the main server is set here. The notice test sets the notice server itself, and the
        // standby test moves the main server away.
        Platform().SetMainServer(emulator->Address());
    }

    // A real upload package: the card template and the first disk template.
    std::string Package() {
        // A fresh folder under temp; ForceFolders also creates any missing parents.
        std::string folder = temp / "tables/";
        TdsIOUtils::ForceFolders(folder);
        TVirtualTable card, disk;
        // The shipped templates give genuine table files, so the emulator can read real entries
        // out of the package.
        TInstallation::LoadShippedTable("BS_Card", card);
        TInstallation::LoadShippedTable("BS_Disk_201", disk);
        // These saved names become the package entry names that the emulator reports back in the
        // first test.
        card.SaveToFile(folder + "KDR_Card_x.vtd");
        disk.SaveToFile(folder + "KDR_Disk_201_x.vtd");
        TDeclareBiz biz;
        // Packs step BS201 from the card and disk files and returns the path of the package file.
        return biz.PackDeclareFiles("BS201", folder + "KDR_Card_x.vtd", folder + "KDR_Disk_201_x.vtd");
    }
    // Uploads a fresh package for the given step. slxh goes both in and out, so a caller can keep
    // a serial number across uploads. packageBytes, when given, receives the raw bytes so they can
    // be compared with what the server decoded.
    bool Upload(const std::string& step, std::string& slxh, std::string* packageBytes = nullptr) {
        std::string pack = Package();
        std::string bytes = ReadFileBytes(pack);
        if (packageBytes)
            *packageBytes = bytes;
        // flag is only an output of UploadData and is not checked by these tests.
        int flag = -1;
        // The body is the Base64 text, while the length passed is the raw byte count, not the
        // Base64 length.
        return Platform().UploadData(nullptr, pack, flag, slxh, step, "0", "", "",
                                     TdsIOUtils::Base64Encode(bytes), static_cast<long long>(bytes.size()));
    }
    // Downloads once and expects the call to succeed without a transport failure. The result is
    // then a "RETRY;" or "ERROR;" text, or the path of a file.
    std::string Download(const std::string& slxh, const std::string& step) {
        // Starts as true, so the check below proves that DownloadData cleared it.
        bool failed = true;
        std::string result;
        EXPECT_TRUE(Platform().DownloadData(nullptr, slxh, failed, result, step)) << dialogs.Transcript();
        EXPECT_FALSE(failed);
        return result;
    }
};

TEST_F(PlatformEmulator, UploadWireFormAndTheNextCardScript) {
    std::string slxh, bytes;
    ASSERT_TRUE(Upload("BS201", slxh, &bytes)) << dialogs.Transcript();
    EXPECT_FALSE(slxh.empty());

    // Requests holds the calls recorded for that operation in arrival order; exactly one upload
    // has been made so far.
    auto uploads = emulator->Requests("UploadData.do");
    ASSERT_EQ(uploads.size(), 1u);
    const auto& r = uploads[0];
    EXPECT_EQ(TEmu::Text(r, "method"), "POST");
    std::vector<std::string> names;
    for (const auto& [name, value] : TEmu::Headers(r))
        names.push_back(name + ": " + value);
    // The search starts at Content-Type because header lines before it are not pinned. The 17
    // lines from there on must appear in this exact order.
    auto first = std::find(names.begin(), names.end(), "Content-Type: application/x-www-form-urlencoded");
    // On failure, the body size is printed as a hint to what was actually sent.
    ASSERT_GE(std::distance(first, names.end()), 17) << TEmu::Text(r, "body").size();
    // The package name is chosen by the client, so it is taken from the request and only its "KDR"
    // prefix and ".dat" suffix are checked.
    std::string package = TEmu::Value(r, "FILENAME");
    // SWJGDM appears twice. SLXH is NULL because the first upload has no serial number yet. LENGTH
    // carries the raw package size.
    EXPECT_EQ(std::vector<std::string>(first, first + 17),
              (std::vector<std::string>{
                  "Content-Type: application/x-www-form-urlencoded", "DELFLAG: 1", "CFLAG: 1",
                  "NSRSBH: 110101000000001", "PASSWORD: secret-1", "SWJGDM: 11010100", "SOFT_VER: 3.2.1",
                  "VERSION: 3.2.1", "OS_VER: " + Platform().OSVersion, "SWJGDM: 11010100",
                  "LENGTH: " + std::to_string(bytes.size()), "FILENAME: " + package, "ICCODE: NULL",
                  "EXTCODE: NULL", "EXTNUM: 0", "STEPID: BS201", "SLXH: NULL"}));
    EXPECT_EQ(package.compare(0, 3, "KDR"), 0) << package;
    EXPECT_EQ(package.substr(package.size() - 4), ".dat");
    std::string body = TEmu::Text(r, "body");
    // The body is "FILEDATA=" followed by the Base64 text; 9 is the length of that prefix.
    ASSERT_EQ(body.compare(0, 9, "FILEDATA="), 0);
    EXPECT_EQ(TdsIOUtils::Base64Decode(body.substr(9)), bytes);
    // The server read the package: the card script, then the disk script.
    const auto entries = TEmu::Array(r, "filedata/entries");
    // The entries come in package order: the card script first, then the disk script.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(TEmu::Text(entries[0], "name"), "KDR_Card_x.vtd");
    EXPECT_EQ(TEmu::Text(entries[1], "name"), "KDR_Disk_201_x.vtd");
    // An empty answer/fault means the emulator sent a normal answer.
    EXPECT_EQ(TEmu::Text(r, "answer/fault"), "");

    // Pending first, then the next card script as a table the client can load.
    EXPECT_EQ(Download(slxh, "BS201"), "RETRY;上传的数据正在待处理状态！");
    // After one pending answer, the second download gives the path of the next card script.
    std::string script = Download(slxh, "BS201");
    // ExtractName keeps only the file-name part of the returned path.
    EXPECT_NE(TdsIOUtils::ExtractName(script).find("KDR_Card_"), std::string::npos) << script;
    TVirtualTable table;
    // The script must load as a virtual table. The first of its two records carries the card
    // command pinned below.
    ASSERT_NO_THROW(table.LoadFromFile(script));
    ASSERT_EQ(table.RecordCount(), 2);
    table.First();
    EXPECT_EQ(table.FieldByName("CMDRequest").AsString(), "00 A4 00 00 02 EF 05");
    // The normal flow opens no dialog at all.
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();

    // A second upload of the same step keeps the serial number the server gave.
    std::string again = slxh;
    ASSERT_TRUE(Upload("BS201", again)) << dialogs.Transcript();
    EXPECT_EQ(again, slxh);
    // The second upload's SLXH header carries the held number instead of NULL.
    EXPECT_EQ(TEmu::Value(emulator->Requests("UploadData.do")[1], "SLXH"), slxh);
}

// BS202 is set up with error 12 and no retries, so the first download already yields the "#12
// 受理失败" error text.
TEST_F(PlatformEmulator, DownloadErrorsAndAnswerFaults) {
    std::string slxh;
    ASSERT_TRUE(Upload("BS202", slxh)) << dialogs.Transcript();
    EXPECT_EQ(Download(slxh, "BS202"), "ERROR;常规报税出错（#12 受理失败）");

    // An answer that carries no package name: the first pending answer does not use the fault up.
    emulator->Control("{\"faults\": [{\"kind\": \"empty-filename\", \"operation\": \"DownloadData.do\"}]}");
    // The empty-filename behaviour applies to DownloadData.do. The first answer is a pending one
    // and carries no package, so only the second download meets it and reports the empty package
    // under the new serial number.
    std::string other;
    ASSERT_TRUE(Upload("BS201", other)) << dialogs.Transcript();
    EXPECT_EQ(Download(other, "BS201"), "RETRY;上传的数据正在待处理状态！");
    EXPECT_EQ(Download(other, "BS201"), "ERROR;常规报税出错（受理序号为“" + other + "”的数据包为空！）");
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();

    // Lower-case markup is a valid answer; a refusal shows the server's message and logs it.
    emulator->Control("{\"faults\": [{\"kind\": \"lowercase\", \"operation\": \"status.do\", \"times\": 1}, "
                      "{\"kind\": \"refuse\", \"operation\": \"status.do\", \"message\": \"系统维护中\"}]}");
    bool isBusy = false;
    int wait = 0;
    // The lowercase answer is used once. Busy flag 1 reads as true, and the wait is the configured
    // 30.
    ASSERT_TRUE(Platform().GetStatus(nullptr, isBusy, wait)) << dialogs.Transcript();
    EXPECT_TRUE(isBusy);
    EXPECT_EQ(wait, 30);
    // The log size is taken before the refused call, so only the part appended by it is searched.
    std::string logFile = TSysLog().FileName();
    std::string before;
    // TryReadTextFile tolerates a missing log file, in which case before stays empty.
    TdsIOUtils::TryReadTextFile(logFile, before);
    // The refusal returns false, shows the server's message in an error dialog and appends a line
    // to the log.
    EXPECT_FALSE(Platform().GetStatus(nullptr, isBusy, wait));
    EXPECT_EQ(dialogs.Transcript(), "[error] 系统维护中\n");
    std::string after = ReadFileBytes(logFile);
    ASSERT_GT(after.size(), before.size());
    // The log is written in the ANSI code page, so the appended part is converted to UTF-8 before
    // the search.
    EXPECT_NE(TdsEncoding::AnsiToUtf8(after.substr(before.size())).find("服务端返回错误信息：系统维护中"),
              std::string::npos);
    auto status = emulator->Requests("status.do");
    // Two status requests were made, and each is tagged with the behaviour the emulator applied to
    // it.
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(TEmu::Text(status[0], "answer/fault"), "lowercase");
    EXPECT_EQ(TEmu::Text(status[1], "answer/fault"), "refuse");
}

TEST_F(PlatformEmulator, StatusAndComparisonVerdicts) {
    bool isBusy = false;
    int wait = 0;
    std::vector<std::pair<bool, int>> seen;
    // Busy flags are answered in turn as 1, then 0. The third call is beyond the list and repeats
    // the last value, so it gives {false, 30}.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Platform().GetStatus(nullptr, isBusy, wait)) << dialogs.Transcript();
        seen.emplace_back(isBusy, wait);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, int>>{{true, 30}, {false, 30}, {false, 30}}));

    std::string slxh;
    // BS203 has no step settings of its own in the configuration and uploads normally.
    ASSERT_TRUE(Upload("BS203", slxh)) << dialogs.Transcript();
    std::vector<int> verdicts;
    // The verdicts are answered in turn as 2, 2, 1. The fourth call is past the list and repeats
    // 1.
    for (int i = 0; i < 4; ++i) {
        int bdjg = -1;
        ASSERT_TRUE(Platform().GetBDJG(nullptr, slxh, bdjg)) << dialogs.Transcript();
        verdicts.push_back(bdjg);
    }
    EXPECT_EQ(verdicts, (std::vector<int>{2, 2, 1, 1}));
    // The comparison request carries the upload's serial number as SLXH.
    EXPECT_EQ(TEmu::Value(emulator->Requests("GetBDJG.do")[0], "SLXH"), slxh);
    // A serial number the server never gave is refused.
    int bdjg = -1;
    // An unknown serial number makes the call fail with exactly one dialog.
    EXPECT_FALSE(Platform().GetBDJG(nullptr, "SL-UNKNOWN", bdjg));
    EXPECT_EQ(dialogs.Count(), 1u) << dialogs.Transcript();
}

TEST_F(PlatformEmulator, NoticesAndTheServiceAnnouncementThroughTheNoticeServer) {
    // Notice requests go to this server, not to the main server.
    Platform().SetNoticeServer(emulator->Address());
    int flag = -1, count = -1;
    // The first download stores both current notices. The second finds nothing new: count 0 and an
    // info dialog.
    ASSERT_TRUE(Platform().DownloadNotice(nullptr, true, flag, count)) << dialogs.Transcript();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flag, 0);
    ASSERT_TRUE(Platform().DownloadNotice(nullptr, true, flag, count)) << dialogs.Transcript();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dialogs.Transcript(), "[info] 现在没有新的通知！\n");

    // Both notice downloads are recorded under DownloadNotice0.do.
    auto requests = emulator->Requests("DownloadNotice0.do");
    ASSERT_EQ(requests.size(), 2u);
    // The expired notice is not reported; the two current ones are, joined by one comma.
    EXPECT_EQ(TEmu::Value(requests[0], "NOTICEIDS"), "NULL");
    // The first request sends NULL because the only stored notice has expired. The second lists N1
    // and N2, which the first download stored.
    EXPECT_EQ(TEmu::Value(requests[1], "NOTICEIDS"), "N1,N2");
    // Notice requests carry this fixed sign-in name and NoticePassword(), not the taxpayer's
    // number and password.
    EXPECT_EQ(TEmu::Value(requests[0], "NSRSBH"), "lumbrane");
    EXPECT_EQ(TEmu::Value(requests[0], "PASSWORD"), TQelPlatform::NoticePassword());

    std::vector<TNoticeRow> rows;
    // The stored rows come back newest publication date first. N2's empty title is replaced by its
    // content, cut short and ended with " ...". The compact date 20240105 is stored as 2024-01-05.
    ASSERT_TRUE(TNoticeBiz::ListNotices(rows));
    std::vector<std::string> listed;
    for (const TNoticeRow& row : rows)
        listed.push_back(row.ID + "|" + row.Title + "|" + row.PubDate);
    EXPECT_EQ(listed, (std::vector<std::string>{"N2|系统将于本周六凌晨进行例行维护，届时暂停 ...|2024-02-01",
                                                "N1|报税通知|2024-01-05", "OLD1|旧通知|2020-01-01"}));

    int status = -1;
    std::string error;
    // The status 3 and the error text come from the configured inform section.
    ASSERT_TRUE(Platform().QueryInform(nullptr, status, true, error)) << dialogs.Transcript();
    EXPECT_EQ(status, 3);
    EXPECT_EQ(error, "受理服务暂停");
    auto inform = emulator->Requests("inform0.do");
    ASSERT_EQ(inform.size(), 1u);
    // The inform request carries SWJGDM twice, both times with the authority code.
    EXPECT_EQ(TEmu::Values(inform[0], "SWJGDM"), (std::vector<std::string>{"11010100", "11010100"}));

    // A notice server with another secret refuses the sign-in.
    emulator->Control("{\"set\": {\"notice\": {\"secret\": \"anotherservice1\"}}}");
    // Dialogs are cleared so that the count below covers only the refused sign-in.
    dialogs.Clear();
    // After the notice secret changes, the same call fails with exactly one dialog.
    EXPECT_FALSE(Platform().QueryInform(nullptr, status, true, error));
    EXPECT_EQ(dialogs.Count(), 1u);
}

// The main server unreachable, the emulator as standby: the two busy texts and no error; and the
// initial password keeps an upload from going out at all.
TEST_F(PlatformEmulator, StandbyTakesOverAndTheInitialPasswordSendsNothing) {
    // Nothing listens on this loopback port, so the main server is unreachable and the client goes
    // on to the standby.
    Platform().SetMainServer("127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    Platform().SetStandbyServer(emulator->Address());
    // Cleared so that only the busy texts of the password change are compared.
    busy->Texts.clear();
    bool isBusy = true;
    int wait = 0;
    // The busy texts show the main-server attempt first and then the standby one, while no error
    // dialog appears.
    ASSERT_TRUE(Platform().ChangePwd(nullptr, "secret-1", "secret-2")) << dialogs.Transcript();
    EXPECT_EQ(busy->Texts,
              (std::vector<std::string>{"正在与主服务器通讯, 请稍候...", "正在与备用服务器通讯, 请稍候..."}));
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
    // Only the standby call reached the emulator.
    ASSERT_EQ(emulator->Requests("ChangePwd.do").size(), 1u);
    // The client's password is set to the new one, and the standby then accepts the status sign-in
    // with it.
    Global->AuthenPassword = "secret-2";
    EXPECT_TRUE(Platform().GetStatus(nullptr, isBusy, wait)) << dialogs.Transcript();

    // With the initial password, the upload stops before any request goes out. It shows only a
    // warning, and the emulator's request count stays unchanged.
    Global->AuthenPassword = Global->InitialAuthenPassword;
    size_t before = emulator->Requests().size();
    int flag = -1;
    std::string slxh;
    EXPECT_FALSE(Platform().UploadData(nullptr, "/x/a.dat", flag, slxh, "BS201", "0", "", "", "QUJD", 3));
    EXPECT_EQ(dialogs.Transcript(), "[warning] 请修改初始网络抄报密码！\n");
    EXPECT_EQ(emulator->Requests().size(), before);
}
