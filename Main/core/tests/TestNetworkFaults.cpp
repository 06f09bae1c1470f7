// The platform client under network faults played by the emulator: servers down, answers too slow, cut
// short, dropped, failing, malformed, in lower case or far too large. Every operation must end in false
// with the transport's or the protocol's text, never in a success, and store nothing.
#include "UPlatformTestBase.h"

#include "UEmulatorTestSupport.h"
#include "USetSystemBiz.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

const std::string kSendFailed = "向服务器发送请求失败，请检查您的网络连接是否正常！";
const std::string kCannotConnect = "连接服务器失败，请检查您的网络连接是否正常！";
const std::string kUnknownAnswer = "服务器端出现未知异常！";

// One platform operation as the client's callers run it.
struct TOperation {
    std::string Name; // the request name the emulator logs
    // Runs the operation; true for success. stored describes what the call left behind for the caller
    // (serial number, result text, counts), compared between a failure and the state before it.
    std::function<bool(TQelPlatform&, std::string& stored)> Run;
    // What a valid answer gives: the result and the boxes shown.
    bool ValidResult = true;
    std::string ValidTranscript;
};

TOperation Op(const std::string& name, std::function<bool(TQelPlatform&, std::string&)> run,
              bool validResult = true, const std::string& validTranscript = "") {
    return {name, std::move(run), validResult, validTranscript};
}

class NetworkFaults : public TPlatformTest {
protected:
    std::unique_ptr<TPlatformEmulator> emulator;
    std::string package_; // Base64 of a small zip, for the uploads

    void StartEmulator() {
        std::string folder = temp / "emu/";
        TdsIOUtils::ForceFolders(folder);
        emulator = std::make_unique<TPlatformEmulator>(
            folder, "{\"taxpayer\": \"110101000000001\", \"platform\": {\"password\": \"secret-1\", "
                    "\"taxDeptCode\": \"11010100\"}}");
        Platform().SetMainServer(emulator->Address());
        WriteFileBytes(temp / "BS201.dat", "declared data");
        ASSERT_TRUE(TdsIOUtils::ZipFiles({temp / "BS201.dat"}, temp / "BS201.zip"));
        package_ = TdsIOUtils::Base64Encode(ReadFileBytes(temp / "BS201.zip"));
    }
    void Faults(const std::string& json) { emulator->Control("{\"faults\": " + json + "}"); }
    int NoticeRows() {
        TVirtualTable t;
        EXPECT_GE(Global->TaxpayerDB->OpenQuery(t, "SELECT FID FROM KDR_Inform"), 0);
        return t.RecordCount();
    }

    std::vector<TOperation> Operations() {
        const long long size = static_cast<long long>(ReadFileBytes(temp / "BS201.zip").size());
        return {
            Op("UploadData.do",
               [this, size](TQelPlatform& p, std::string& stored) {
                   int flag = -1;
                   std::string slxh = "";
                   bool ok = p.UploadData(nullptr, temp / "BS201.zip", flag, slxh, "BS201", "0", "", "",
                                          package_, size);
                   stored = slxh + "/" + std::to_string(flag);
                   return ok;
               }),
            Op("DownloadData.do",
               [](TQelPlatform& p, std::string& stored) {
                   bool failed = false;
                   bool ok = p.DownloadData(nullptr, "DEBUG_AcceptID_BS201", failed, stored, "BS201");
                   return ok;
               }),
            Op("getLastClearICInfo.do",
               [](TQelPlatform& p, std::string& stored) {
                   bool failed = false;
                   return p.GetLastClearICInfo(nullptr, "QK202", failed, stored);
               }),
            Op("DownloadBSData.do",
               [](TQelPlatform& p, std::string& stored) {
                   return p.DownloadBSData(nullptr, "DEBUG_AcceptID_BS203", stored);
               }),
            Op("GetBDJG.do",
               [](TQelPlatform& p, std::string& stored) {
                   int bdjg = -1;
                   bool ok = p.GetBDJG(nullptr, "DEBUG_AcceptID_BS203", bdjg);
                   stored = std::to_string(bdjg);
                   return ok;
               }),
            Op("status.do",
               [](TQelPlatform& p, std::string& stored) {
                   bool busy = true;
                   int wait = -1;
                   bool ok = p.GetStatus(nullptr, busy, wait);
                   stored = std::to_string(busy) + "/" + std::to_string(wait);
                   return ok;
               }),
            // The same password again, so an answer lost after the server applied it changes nothing.
            Op("ChangePwd.do",
               [](TQelPlatform& p, std::string&) { return p.ChangePwd(nullptr, "secret-1", "secret-1"); }),
            Op("inform0.do",
               [this](TQelPlatform& p, std::string& stored) {
                   int status = -1;
                   p.SetNoticeServer(emulator->Address());
                   bool ok = p.QueryInform(nullptr, status, true, stored);
                   p.SetNoticeServer("");
                   stored += "/" + std::to_string(status);
                   return ok;
               }),
            Op("DownloadNotice.do",
               [this](TQelPlatform& p, std::string& stored) {
                   int flag = -1, count = -1;
                   bool ok = p.DownloadNotice(nullptr, false, flag, count);
                   stored = std::to_string(NoticeRows());
                   return ok;
               }),
            // No newer version on the emulator: the valid answer ends in the "newest" box.
            Op(
                "UpdateSoft.do", [](TQelPlatform& p, std::string&) { return p.UpdateSoft(nullptr, true); },
                false, "[info] 本软件已经是最新版本！\n"),
        };
    }
};

// Each operation with each broken answer: false, the one box with the client's text, the fault really
// served, and nothing of the answer kept. The lower-case answer is a valid one.
TEST_F(NetworkFaults, EveryOperationFailsCleanlyOnEveryBrokenAnswer) {
    StartEmulator();
    struct TFault {
        std::string Kind, Json;
        std::vector<std::string> Texts; // the transport's texts, any one of them
        bool Transport;
    };
    const std::vector<TFault> faults = {
        // Nothing back, or the connection gone while the request was still going out.
        {"drop",
         "{\"kind\": \"drop\"}",
         {"#52 Server returned nothing (no headers, no data)", "#55 Failed sending data to the peer"},
         true},
        {"truncate", "{\"kind\": \"truncate\"}", {"#18 Transferred a partial file"}, true},
        {"http500", "{\"kind\": \"http500\"}", {"#500: " + kSendFailed}, true},
        {"malformed", "{\"kind\": \"malformed\"}", {kUnknownAnswer}, false},
    };
    for (const TOperation& op : Operations()) {
        // What the operation leaves behind when it fails before any answer.
        Faults("[{\"kind\": \"http\", \"status\": 503}]");
        std::string before;
        dialogs.Clear();
        ASSERT_FALSE(op.Run(Platform(), before)) << op.Name;
        for (const TFault& f : faults) {
            SCOPED_TRACE(op.Name + " " + f.Kind);
            Faults("[" + f.Json.substr(0, f.Json.size() - 1) + ", \"operation\": \"" + op.Name + "\"}]");
            size_t logged = emulator->Requests(op.Name).size();
            dialogs.Clear();
            std::string stored;
            EXPECT_FALSE(op.Run(Platform(), stored));
            std::vector<std::string> shown;
            for (std::string text : f.Texts) {
                // The notice server's transport texts name it.
                if (op.Name == "inform0.do" && f.Transport)
                    text = TdsStrUtils::ReplaceAll(text, "服务器", "通知服务器");
                shown.push_back("[error] " + text + "\n");
            }
            EXPECT_NE(std::find(shown.begin(), shown.end(), dialogs.Transcript()), shown.end())
                << dialogs.Transcript();
            EXPECT_EQ(stored, before);
            auto requests = emulator->Requests(op.Name);
            ASSERT_GT(requests.size(), logged);
            // A kept-alive connection that yields nothing is tried once more on a fresh one (the server
            // may have closed it just then); never more, and an answer that came is not sent again.
            EXPECT_LE(requests.size(), logged + (f.Kind == "drop" ? 2 : 1));
            EXPECT_EQ(TPlatformEmulator::Text(requests.back(), "answer/fault"), f.Kind);
        }
        SCOPED_TRACE(op.Name + " lowercase");
        Faults("[{\"kind\": \"lowercase\", \"operation\": \"" + op.Name + "\"}]");
        dialogs.Clear();
        std::string stored;
        EXPECT_EQ(op.Run(Platform(), stored), op.ValidResult) << dialogs.Transcript();
        EXPECT_EQ(dialogs.Transcript(), op.ValidTranscript);
        EXPECT_EQ(TPlatformEmulator::Text(emulator->Requests(op.Name).back(), "answer/fault"), "lowercase");
    }
}

TEST_F(NetworkFaults, StandbyServerServesWhileTheMainOneIsDownAndBothDownStoresNothing) {
    StartEmulator();
    Platform().SetMainServer("127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    Platform().SetStandbyServer(emulator->Address());
    int rowsBefore = NoticeRows();
    // Every operation that has the fallback (the upgrade and the notice server have none).
    for (const TOperation& op : Operations()) {
        if (op.Name == "UpdateSoft.do" || op.Name == "inform0.do")
            continue;
        SCOPED_TRACE(op.Name);
        dialogs.Clear();
        size_t logged = emulator->Requests(op.Name).size();
        std::string stored;
        EXPECT_TRUE(op.Run(Platform(), stored)) << dialogs.Transcript();
        EXPECT_EQ(emulator->Requests(op.Name).size(), logged + 1);
        EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
    }
    EXPECT_GT(NoticeRows(), rowsBefore);

    // Both down: the connection text once, nothing stored.
    ASSERT_GE(Global->TaxpayerDB->ExecSQL("DELETE FROM KDR_Inform"), 0);
    Platform().SetStandbyServer("127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    for (const TOperation& op : Operations()) {
        if (op.Name == "inform0.do")
            continue; // its server is the emulator itself
        SCOPED_TRACE(op.Name);
        dialogs.Clear();
        std::string stored;
        EXPECT_FALSE(op.Run(Platform(), stored));
        EXPECT_EQ(dialogs.Transcript(), "[error] " + kCannotConnect + "\n");
    }
    EXPECT_EQ(NoticeRows(), 0);
}

TEST_F(NetworkFaults, AnAnswerSlowerThanTheTimeOutFailsWithTheTimeOutText) {
    StartEmulator();
    Platform().Timeout = TSetSystemBiz::TimeOutValue("1000");
    ASSERT_EQ(Platform().Timeout, 1000);
    Faults("[{\"kind\": \"slow\", \"seconds\": 3, \"operation\": \"DownloadNotice.do\"},"
           " {\"kind\": \"slow\", \"seconds\": 3, \"operation\": \"UploadData.do\"}]");
    int flag = -1, count = -1;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(Platform().DownloadNotice(nullptr, false, flag, count));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(dialogs.Transcript(), "[error] 向服务器发送请求超时！\n");
    EXPECT_LT(took, std::chrono::milliseconds(2800));
    EXPECT_EQ(NoticeRows(), 0);
    EXPECT_EQ(count, 0);

    dialogs.Clear();
    std::string slxh;
    EXPECT_FALSE(Platform().UploadData(nullptr, temp / "BS201.zip", flag, slxh, "BS201", "0", "", "",
                                       package_,
                                       static_cast<long long>(ReadFileBytes(temp / "BS201.zip").size())));
    EXPECT_EQ(slxh, "");
    EXPECT_EQ(dialogs.Transcript(), "[error] 向服务器发送请求超时！\n");

    // Within the limit the same slowness is waited for.
    Platform().Timeout = TSetSystemBiz::TimeOutValue("5000");
    Faults("[{\"kind\": \"slow\", \"seconds\": 2, \"operation\": \"status.do\"}]");
    dialogs.Clear();
    bool busy = true;
    int wait = -1;
    EXPECT_TRUE(Platform().GetStatus(nullptr, busy, wait)) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Count(), 0u);
}

struct TPeak {
    bool Result = true;
    std::string Transcript;
    long BaselineKB = -1, PeakKB = -1;
};

TPeak MeasureInChild(const std::function<bool()>& call, TRecordingDialogs& dialogs) {
    TPeakMemory m = MeasurePeakInChild([&](std::string& text) {
        bool ok = call();
        text = dialogs.Transcript();
        return ok;
    });
    if (!m.Reported)
        return {};
    return {m.Result, m.Text, m.BaselineKB, m.PeakKB};
}

// An answer of 100 MB is refused while it arrives, announced or not: the call fails with the size text
// and its memory stays far below the answer's size.
TEST_F(NetworkFaults, AHundredMegabyteAnswerIsCutOffWithBoundedMemory) {
    StartEmulator();
    for (const char* announce : {"true", "false"}) {
        SCOPED_TRACE(std::string("announced: ") + announce);
        Faults(std::string("[{\"kind\": \"huge-data\", \"megabytes\": 100, \"announce\": ") + announce +
               ", \"operation\": \"GetBDJG.do\"}]");
        auto started = std::chrono::steady_clock::now();
        TPeak peak = MeasureInChild(
            [&] {
                int bdjg = -1;
                return Platform().GetBDJG(nullptr, "DEBUG_AcceptID_BS203", bdjg);
            },
            dialogs);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_GT(peak.PeakKB, 0) << "the child did not report";
        long grownKB = peak.PeakKB - peak.BaselineKB;
        std::printf("100 MB answer (announced: %s): baseline %ld kB, peak %ld kB, grown %ld kB, %.1f s\n",
                    announce, peak.BaselineKB, peak.PeakKB, grownKB, seconds);
        EXPECT_FALSE(peak.Result);
        EXPECT_EQ(peak.Transcript, "[error] 服务器应答数据过大，已停止接收！\n");
        // The limit is 16 MiB; beyond it only the transport's buffers and the sanitizers' bookkeeping.
        EXPECT_LT(grownKB, 40 * 1024);
        EXPECT_EQ(TPlatformEmulator::Text(emulator->Requests("GetBDJG.do").back(), "answer/fault"),
                  "huge-data");
    }

    // A large answer within the limit still arrives whole and is read.
    Faults("[{\"kind\": \"huge-data\", \"megabytes\": 9, \"operation\": \"status.do\"}]");
    dialogs.Clear();
    bool busy = true;
    int wait = -1;
    EXPECT_TRUE(Platform().GetStatus(nullptr, busy, wait)) << dialogs.Transcript();
    EXPECT_GT(Platform().ResponseBody.size(), 9u * 1024 * 1024);
    // The limit is the client's own: a caller may lower it.
    Platform().MaxResponseBytes = 1024 * 1024;
    EXPECT_FALSE(Platform().GetStatus(nullptr, busy, wait));
    EXPECT_EQ(dialogs.Transcript(), "[error] 服务器应答数据过大，已停止接收！\n");
    EXPECT_TRUE(Platform().ResponseBody.empty());
}

} // namespace
