// Local faults during a regular declaration against the emulator, the virtual card and the virtual disk:
// a taxpayer database that refuses writes or is locked by another connection, a full disk while the
// working files and the package are written, the card pulled during a card script and the tax disk gone
// during a disk script. Each case checks what the user is told, that nothing goes to the server as if it
// were complete, and that the stored records and the working files the run had are left whole.
#include "UDeclareTestBase.h"

#include "UCardTestSupport.h"
#include "UDeclareFlows.h"
#include "UDiskTestSupport.h"
#include "UdsExceptions.h"
#include "UdsStrUtils.h"
#include "UdsXMLParser.h"

#include <csignal>
#include <dirent.h>
#include <functional>
#include <random>
#include <set>
#include <sys/resource.h>
#include <thread>

namespace {

using TRows = std::vector<std::map<std::string, std::string>>;

// Runs a hook on every new state of the frame: the place to break something half-way through a run.
class THookedFrame : public TStepRecordingFrame {
public:
    std::function<void(const std::string&)> OnState;

protected:
    void Changed() override {
        size_t before = States.size();
        TStepRecordingFrame::Changed();
        if (OnState && States.size() > before)
            OnState(States.back());
    }
};

// A full disk for this process: files cannot grow past the given size (writes fail with EFBIG instead
// of the signal). Only the soft limit moves, so it can be raised again.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() { Lift(); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool Active() const { return active_; }
    void Lift() {
        if (!active_)
            return;
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
        active_ = false;
    }

private:
    struct rlimit old_ {};
    void (*oldHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

// The names in a folder, "." and ".." left out.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> out;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                out.insert(entry->d_name);
        closedir(dir);
    }
    return out;
}

// Name -> bytes of the files in a folder.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const std::string& name : Names(folder))
        out[name] = ReadFileBytes(TdsIOUtils::IncludeSlash(folder) + name);
    return out;
}

std::vector<std::string> Statuses(const std::string& scriptFile) {
    TVirtualTable table;
    table.LoadFromFile(scriptFile);
    std::vector<std::string> out;
    for (table.First(); !table.Eof(); table.Next())
        out.push_back(TdsStrUtils::Trim(table.FieldByName("ExecStatusC").AsString()));
    return out;
}

class LocalFaults : public TDeclareTest {
protected:
    static void SetUpTestSuite() {
        TDeclareTest::SetUpTestSuite();
        if (!setUpError_.empty())
            return;
        StartCardAndDisk(DiskScenario());
    }
    static void TearDownTestSuite() {
        StopCardAndDisk();
        TDeclareTest::TearDownTestSuite();
    }
    void SetUp() override {
        TDeclareTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_GE(Global->TaxpayerDB->ExecSQL("DELETE FROM S_OpLog"), 0);
        // What a run must leave alone: an earlier, closed declaration, an open one and the register.
        ASSERT_GE(
            Global->TaxpayerDB->ExecSQL(
                "INSERT INTO KDR_DeclareInfo(FIndex, FTaxMedia, FMediaID, FDeclareTime, FAcceptID, "
                "FUnlockTime) VALUES('20261101090000000', 'K', '12345678901234', '2026-11-01 09:00:00', "
                "'SL-CLOSED', '2026-11-02 09:00:00')"),
            1);
        ASSERT_TRUE(biz.AddDeclaration(kDeclareCard, "SL-OPEN"));
        ASSERT_EQ(Global->TaxpayerDB->ExecSQL("INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, "
                                              "FOrder, FDiskNumber) VALUES('12345678901234', 'K', -1, "
                                              "'front desk', '1', '661234567890')"),
                  1);
        clock.Advance(1000);
        stored_ = Stored();
    }
    void TearDown() override {
        Global->TaxpayerDB->ExecSQLDirect("PRAGMA query_only = 0");
        Global->TaxpayerDB->SetBusyTimeout(TdsAdoDBKit::kDefaultBusyTimeout);
        if (disk_)
            disk_->SetScenario(DiskScenario());
        if (stand_) {
            stand_->Control("clear");
            stand_->Control("insert");
            stand_->WaitCard(true);
        }
        TDeclareTest::TearDown();
    }

    static std::string DiskScenario(const std::string& diskMembers = "") {
        return std::string("{\"taxpayer\": \"") + kDeclareTaxpayer +
               "\", \"disk\": {\"type\": \"D3 D4\", \"number\": \"661234567890\", \"invoices\": [\"01 AA "
               "BB\", \"02 CC DD\"]" +
               (diskMembers.empty() ? "" : ", " + diskMembers) + "}}";
    }
    void ServeThreeSteps() {
        Serve("\"steps\": {\"BS201\": " + CardNumberScript(0) + ", \"BS202\": " + ChallengeScript(0) + "}");
    }
    // Every row of the tables a declaration run may touch.
    static std::vector<TRows> Stored() {
        return {Rows("SELECT * FROM KDR_DeclareInfo ORDER BY FIndex"),
                Rows("SELECT * FROM KDR_DeclareResult ORDER BY FAcceptID"),
                Rows("SELECT * FROM KDR_ICCards ORDER BY FNumber")};
    }
    static std::vector<std::string> AcceptIDs() {
        std::vector<std::string> out;
        for (const auto& row : Rows("SELECT FAcceptID FROM KDR_DeclareInfo ORDER BY FIndex"))
            out.push_back(row.at("FAcceptID"));
        return out;
    }
    int CardCount() {
        std::string answer = stand_->Control("count");
        long long n = -1;
        TdsStrUtils::TryStrToInt(TdsStrUtils::Trim(answer.substr(answer.rfind(' ') + 1)), n);
        return static_cast<int>(n);
    }
    std::string TempFolder() const { return Global->PathInfo->GetTempFolder(); }

    std::vector<TRows> stored_;
    THookedFrame hooked;
    TRecordingWindow window;
};

// ---- the taxpayer database ----

TEST_F(LocalFaults, ReadOnlyDatabaseRefusesTheRecordAndTheRunIsNotReportedAsRecorded) {
    ServeThreeSteps();
    // The database turns read-only half-way through the run, on the connection the run uses.
    hooked.OnState = [](const std::string& state) {
        if (state == "progress 1 50")
            Global->TaxpayerDB->ExecSQLDirect("PRAGMA query_only = 1");
    };
    std::string accept;
    ASSERT_TRUE(biz.RunRegularDeclaration(hooked, accept)) << dialogs.Transcript() << stand_->Log();
    ASSERT_EQ(Requests("UploadData.do").size(), 3u);

    TDeclareFlows flows(window);
    EXPECT_FALSE(flows.RecordDeclaration(accept));
    // The engine's reason reaches the user; nothing says the data were recorded.
    ASSERT_EQ(dialogs.Count(), 1u) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Boxes()[0].kind, "warning") << dialogs.Transcript();
    EXPECT_NE(dialogs.Transcript().find("readonly"), std::string::npos) << dialogs.Transcript();
    EXPECT_TRUE(dialogs.Texts("info").empty());
    EXPECT_TRUE(window.Calls.empty());
    EXPECT_TRUE(Rows("SELECT * FROM S_OpLog").empty());
    EXPECT_EQ(Stored(), stored_);

    // Writable again: the same record goes in once, next to the rows that were there.
    Global->TaxpayerDB->ExecSQLDirect("PRAGMA query_only = 0");
    dialogs.Clear();
    EXPECT_TRUE(flows.RecordDeclaration(accept)) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Texts("info").size(), 1u) << dialogs.Transcript();
    EXPECT_EQ(AcceptIDs(), (std::vector<std::string>{"SL-CLOSED", "SL-OPEN", accept}));
}

TEST_F(LocalFaults, LockedDatabaseFailsAfterTheBusyWaitLeavesNoHalfRowAndARetryWorks) {
    TdsAdoDBKit other;
    std::string error;
    ASSERT_TRUE(other.Connect(Global->PathInfo->GetTaxpayerDatabaseFile(),
                              Global->PathInfo->GetDatabasePassword(), false, error))
        << error;
    ServeThreeSteps();
    Global->TaxpayerDB->SetBusyTimeout(300);
    // Another connection takes the write lock during the run and writes a row it never commits.
    hooked.OnState = [&](const std::string& state) {
        if (state == "progress 1 50") {
            other.ExecSQLDirect("BEGIN EXCLUSIVE");
            other.ExecSQLDirect("INSERT INTO KDR_DeclareInfo(FIndex, FTaxMedia, FMediaID, FDeclareTime, "
                                "FAcceptID) VALUES('20261211090000999', 'K', '12345678901234', "
                                "'2026-12-11 09:00:00', 'SL-OTHER')");
        }
    };
    std::string accept;
    ASSERT_TRUE(biz.RunRegularDeclaration(hooked, accept)) << dialogs.Transcript() << stand_->Log();

    TDeclareFlows flows(window);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(flows.RecordDeclaration(accept));
    auto waited = std::chrono::steady_clock::now() - started;
    // The statement waited for the lock before it gave up, and said why.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    ASSERT_EQ(dialogs.Count(), 1u) << dialogs.Transcript();
    EXPECT_NE(dialogs.Transcript().find("locked"), std::string::npos) << dialogs.Transcript();
    EXPECT_TRUE(dialogs.Texts("info").empty());
    EXPECT_TRUE(window.Calls.empty());

    // The other connection gives up its transaction: neither its row nor half of ours is there.
    ASSERT_EQ(other.ExecSQLDirect("ROLLBACK"), -1);
    EXPECT_EQ(Stored(), stored_);

    // A lock released within the busy wait only delays the write.
    dialogs.Clear();
    Global->TaxpayerDB->SetBusyTimeout(5000);
    ASSERT_EQ(other.ExecSQLDirect("BEGIN EXCLUSIVE"), -1);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.ExecSQLDirect("COMMIT");
    });
    bool recorded = flows.RecordDeclaration(accept);
    release.join();
    EXPECT_TRUE(recorded) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Texts("info").size(), 1u) << dialogs.Transcript();
    EXPECT_EQ(AcceptIDs(), (std::vector<std::string>{"SL-CLOSED", "SL-OPEN", accept}));
    std::string open;
    EXPECT_TRUE(biz.FindOpenDeclaration(kDeclareCard, open));
    EXPECT_EQ(open, accept);
}

// ---- a full disk ----

// Each writer over an existing file, with the disk full: failure reported, the old file whole, no
// temporary file left beside it.
TEST_F(LocalFaults, WritersReportAFullDiskAndKeepTheOldFile) {
    const std::string folder = temp / "full/";
    // Random bytes, so the zip cannot squeeze them below the limit.
    std::mt19937 random(7);
    std::string big(64 * 1024, '\0');
    for (char& c : big)
        c = static_cast<char>(random() & 0xFF);
    ASSERT_TRUE(TdsIOUtils::ForceFolders(folder));
    WriteFileBytes(temp / "big.txt", big);
    WriteFileBytes(temp / "small.txt", "small");
    TVirtualTable table;
    table.AddField("Text", ftString, 255);
    table.Open();
    for (int i = 0; i < 2000; ++i)
        table.AppendRecord({TdsValue::Text("row " + std::to_string(i))});

    struct TCase {
        std::string Name;
        std::function<bool(const std::string& target)> Write;
        // ZipFiles clears the archive name first: a failed packing leaves nothing rather than the old one.
        bool KeepsOld = true;
    };
    const std::vector<TCase> cases = {
        {"WriteTextFile", [&](const std::string& t) { return TdsIOUtils::WriteTextFile(big, t); }},
        {"CopyFileTo", [&](const std::string& t) { return TdsIOUtils::CopyFileTo(temp / "big.txt", t); }},
        {"ZipFiles",
         [&](const std::string& t) {
             return TdsIOUtils::ZipFiles({temp / "big.txt", temp / "small.txt"}, t);
         },
         false},
        {"TdsStrings::SaveToFile",
         [&](const std::string& t) {
             TdsStrings lines;
             for (int i = 0; i < 2000; ++i)
                 lines.Add("line " + std::to_string(i));
             return lines.SaveToFile(t, false);
         }},
        {"TVirtualTable::SaveToFile",
         [&](const std::string& t) {
             try {
                 table.SaveToFile(t);
                 return true;
             } catch (const EdsError&) {
                 return false;
             }
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string target = folder + "target.dat";
        WriteFileBytes(target, "the old contents");
        bool written = true;
        {
            TFileSizeLimit full(4096);
            ASSERT_TRUE(full.Active());
            written = c.Write(target);
        }
        EXPECT_FALSE(written);
        std::string now;
        EXPECT_EQ(TdsIOUtils::TryReadTextFile(target, now), c.KeepsOld);
        EXPECT_EQ(now, c.KeepsOld ? "the old contents" : "");
        EXPECT_EQ(Names(folder), c.KeepsOld ? std::set<std::string>{"target.dat"} : std::set<std::string>{});
    }
}

TEST_F(LocalFaults, FullDiskWhilePackingUploadsNothingAndKeepsTheWorkingFiles) {
    ServeThreeSteps();
    // The card and disk scripts of the first step are written; the disk fills before the package.
    std::map<std::string, std::string> working;
    std::unique_ptr<TFileSizeLimit> full;
    hooked.OnState = [&](const std::string& state) {
        if (state == "progress 1 50") {
            working = Contents(TempFolder());
            full = std::make_unique<TFileSizeLimit>(64);
        }
    };
    std::string accept;
    bool ok = true;
    EXPECT_NO_THROW(ok = biz.RunRegularDeclaration(hooked, accept));
    ASSERT_TRUE(full && full->Active());
    full->Lift();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Requests("UploadData.do").empty());
    // No package to read, then the closing command that could not be logged: both are shown.
    std::vector<std::string> errors = dialogs.Texts("error");
    ASSERT_EQ(errors.size(), 2u) << dialogs.Transcript();
    EXPECT_EQ(errors[0].rfind("无法读取上传数据包", 0), 0u) << dialogs.Transcript();
    EXPECT_EQ(errors[1], "无法写入日志文件“" + Global->AppLogger->FileName() + "”！");
    // The closing command reached the card all the same.
    EXPECT_EQ(biz.LastBlock.substr(4, 4), "01AB");
    // Two scripts, both whole, and no package or packing remnant beside them.
    ASSERT_EQ(working.size(), 2u);
    EXPECT_EQ(Contents(TempFolder()), working);
    EXPECT_EQ(Stored(), stored_);
    EXPECT_TRUE(accept.empty()) << accept;
}

TEST_F(LocalFaults, FullDiskWhileACardScriptIsSavedStopsWithTheOldScript) {
    // The template copied as the run does; the executed rows make the file grow past the limit.
    std::string script = biz.PrepareDeclareCardFile();
    const std::string before = ReadFileBytes(script);
    ASSERT_FALSE(before.empty());
    std::vector<std::string> statuses = Statuses(script);
    TScriptedReader reader;
    // Without the exchange log the script is the first file that has to grow.
    std::unique_ptr<TdsAppLogger> logger;
    std::swap(logger, Global->AppLogger);
    bool raised = false;
    std::string message;
    {
        TFileSizeLimit full(static_cast<rlim_t>(before.size()));
        ASSERT_TRUE(full.Active());
        try {
            biz.RunCardScript(script);
        } catch (const EdsError& e) {
            raised = true;
            message = e.what();
        }
    }
    std::swap(logger, Global->AppLogger);
    EXPECT_TRUE(raised);
    EXPECT_NE(message.find(script), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes(script), before);
    EXPECT_EQ(Names(TempFolder()), std::set<std::string>{TdsIOUtils::ExtractName(script)});
    EXPECT_EQ(Statuses(script), statuses);
}

// ---- the card pulled, the disk gone ----

TEST_F(LocalFaults, CardPulledDuringACardScriptStopsTheRunBeforeTheUpload) {
    struct TCase {
        std::string Name;
        std::string When; // the frame state at which the fault is armed
        size_t Uploads;
    };
    for (const TCase& c :
         std::vector<TCase>{{"first step", "step 1 noclock 0", 0}, {"second step", "step 1 clock 0", 1}}) {
        SCOPED_TRACE(c.Name);
        dialogs.Clear();
        ServeThreeSteps();
        std::string pending; // the script the card was pulled in
        hooked.OnState = [&](const std::string& state) {
            if (state == c.When)
                stand_->Control("fault {\"type\": \"remove\", \"after\": " + std::to_string(CardCount() + 1) +
                                "}");
        };
        std::string accept;
        EXPECT_FALSE(biz.RunRegularDeclaration(hooked, accept));
        hooked.OnState = nullptr;
        EXPECT_EQ(Requests("UploadData.do").size(), c.Uploads);
        // The reader's message for the script row ("#5004 卡通讯出错！" or "#5008 …被拔出过！", as pcscd saw
        // the card go), and for the closing command unless the reader could not even be opened.
        std::vector<std::string> errors = dialogs.Texts("error");
        EXPECT_GE(errors.size(), 1u);
        EXPECT_LE(errors.size(), 2u);
        for (const std::string& e : errors)
            EXPECT_TRUE(e == "#5004 卡通讯出错！" || e == "#5008 卡通讯出错，报税过程中税控IC卡被拔出过！")
                << e;
        EXPECT_EQ(Stored(), stored_);
        // The card script of the run keeps the one row the card answered as done, the rest pending.
        for (const std::string& name : Names(TempFolder()))
            if (name.rfind("KDR_Card_", 0) == 0)
                pending = TempFolder() + name;
        ASSERT_FALSE(pending.empty()) << ::testing::PrintToString(Names(TempFolder()));
        std::vector<std::string> statuses = Statuses(pending);
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(statuses[0], "1");
        EXPECT_NE(statuses[1], "1");
        // Back in only once pcscd has seen it go, or the next run starts in the gap.
        stand_->Control("clear");
        ASSERT_TRUE(stand_->WaitCard(false));
        ASSERT_EQ(stand_->Control("insert"), "ok");
        ASSERT_TRUE(stand_->WaitCard(true));
    }
}

TEST_F(LocalFaults, DiskGoneDuringTheDiskScriptStopsTheRunBeforeTheUpload) {
    ServeThreeSteps();
    disk_->SetScenario(DiskScenario("\"faults\": [{\"kind\": \"gone\", \"after\": 4}]"));
    disk_->ClearLog();
    std::string accept;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(biz.RunRegularDeclaration(hooked, accept));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(90));
    EXPECT_TRUE(Requests("UploadData.do").empty());
    // The failed command is silent in the disk runner; the declaration tells the user.
    EXPECT_EQ(dialogs.Transcript(), "[error] 报税盘指令执行失败，请检查报税盘是否连接正确！\n");
    EXPECT_EQ(Stored(), stored_);
    // The failure came in the fixed rows: the disk script is still the template.
    const std::string templ = ReadFileBytes(Global->PathInfo->GetResFolder() + "BS_Disk_201.vtd");
    int diskScripts = 0;
    for (const auto& [name, bytes] : Contents(TempFolder()))
        if (name.rfind("KDR_Disk_201_", 0) == 0) {
            ++diskScripts;
            EXPECT_EQ(bytes, templ) << name;
        }
    EXPECT_EQ(diskScripts, 1);
    // The disk saw the commands up to the one it vanished at, and nothing after it.
    EXPECT_EQ(disk_->LogLines().size(), 5u);
    // The card session was still closed.
    ASSERT_EQ(biz.LastBlock.size(), 10u) << biz.LastBlock;
    EXPECT_EQ(biz.LastBlock.substr(4, 4), "01AB");
}

} // namespace
