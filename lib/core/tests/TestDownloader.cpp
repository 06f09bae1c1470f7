#include "UHTTPTestSupport.h"
#include "UNginxTestSupport.h"
#include "UTestSupport.h"
#include "UdsBusyForm.h"
#include "UdsHTTPDownload.h"
#include "UdsIOUtils.h"
#include "UdsSecurity.h"
#include "UdsXMLParser.h"
#include "dsDownloader.h"

#include "../../../tools/testservers/TestServerProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// ---- Piece layout ----

struct TLayoutCase {
    int64_t Size;
    int64_t Piece0;                   // size of piece 0
    int64_t Others;                   // size of each of pieces 1..9 (0: empty, StartPos/EndPos -1)
    std::vector<int64_t> Piece0Tasks; // task sizes of piece 0
    std::vector<int64_t> OtherTasks;  // task sizes of each other piece
};

TEST(DownloaderLayout, TenPiecesCutIntoTasks) {
    const TLayoutCase cases[] = {
        {1, 1, 0, {1}, {}},
        {100, 100, 0, {100}, {}},
        {65537, 65537, 0, {65537}, {}},
        {65538, 65538, 0, {65536, 2}, {}},
        {655359, 655359, 0, {65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 65535}, {}},
        {655360, 65536, 65536, {65536}, {65536}},
        {655361, 65537, 65536, {65537}, {65536}},
        {655360 * 3 + 100, 196708, 196608, {65536, 65536, 65536, 100}, {65536, 65536, 65536}},
        {655360 * 2 + 65537 + 2, 131072 + 65539, 131072, {65536, 65536, 65536, 3}, {65536, 65536}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.Size));
        const auto pieces = TdsDownloader::PlanPieces(c.Size);
        ASSERT_EQ(pieces.size(), 10u);
        int64_t next = 0;
        for (int n = 0; n < 10; ++n) {
            const auto& p = pieces[static_cast<size_t>(n)];
            const int64_t want = n == 0 ? c.Piece0 : c.Others;
            const auto& wantTasks = n == 0 ? c.Piece0Tasks : c.OtherTasks;
            EXPECT_EQ(p.TotalSize, want) << "piece " << n;
            if (want == 0) {
                EXPECT_EQ(p.StartPos, -1);
                EXPECT_EQ(p.EndPos, -1);
                EXPECT_TRUE(p.Tasks.empty());
                continue;
            }
            EXPECT_EQ(p.StartPos, next);
            EXPECT_EQ(p.EndPos, next + want - 1);
            ASSERT_EQ(p.Tasks.size(), wantTasks.size()) << "piece " << n;
            for (size_t i = 0; i < p.Tasks.size(); ++i) {
                EXPECT_EQ(p.Tasks[i].first, next) << "piece " << n << " task " << i;
                EXPECT_EQ(p.Tasks[i].second - p.Tasks[i].first + 1, wantTasks[i]);
                next = p.Tasks[i].second + 1;
            }
        }
        EXPECT_EQ(next, c.Size);
    }
}

// ---- Against nginx ----

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

constexpr int64_t kBigSize = 2000003;   // ten pieces of three tasks, piece 0 with a remainder
constexpr int64_t kOtherSize = 1000001; // a different size for the discarded-state case

class DownloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TTempFolder();
        ::mkdir((*root_ / "files").c_str(), 0755);
        WriteFileBytes(*root_ / "files/pkg.bin", RandomBytes(kBigSize, 1));
        WriteFileBytes(*root_ / "files/other.bin", RandomBytes(kOtherSize, 2));
        WriteFileBytes(*root_ / "files/small.bin", RandomBytes(300000, 3));
        // nginx lets the first second's worth go at once: half a task per second makes every task of
        // /slow/ take about a second.
        nginx_ = new TNginxServer(root_->Path(), 32 * 1024);
    }
    static void TearDownTestSuite() {
        delete nginx_;
        delete root_;
        nginx_ = nullptr;
        root_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(nginx_->Running()) << nginx_->StartError();
        nginx_->ClearAccessLog();
    }

    static std::string Url(const std::string& path) { return nginx_->Address() + path; }
    static std::string SourceMD5(const std::string& name) {
        return TdsSecurity::MD5FileHex(*root_ / ("files/" + name));
    }
    // Bytes the file locations sent for task ranges (the 256-byte probe left out).
    static int64_t TaskBytesServed() {
        int64_t sum = 0;
        for (const auto& r : nginx_->Requests())
            if (r.Status == 206 && r.Range != "bytes=0-255")
                sum += r.Bytes;
        return sum;
    }
    // Sum of FinishedSize per piece in the state document.
    static std::vector<int64_t> FinishedPerPiece(const std::string& folder) {
        TdsXMLParser xml;
        std::string error;
        std::vector<int64_t> out;
        if (!xml.LoadFromFile(folder + "Download.xml", error))
            return out;
        for (int n = 0; n < 10; ++n)
            out.push_back(
                std::stoll(xml.FindNode("Pieces/Piece" + std::to_string(n)).Attribute("FinishedSize")));
        return out;
    }
    static int64_t Sum(const std::vector<int64_t>& v) {
        int64_t s = 0;
        for (auto x : v)
            s += x;
        return s;
    }

    std::unique_ptr<TdsDownloader> Make(const std::string& url, const std::string& folder) {
        auto d = std::make_unique<TdsDownloader>();
        d->URL = url;
        d->Folder = folder;
        d->BusyForm = &busy_;
        return d;
    }

    // A first run that ends part-way: cancelled once some tasks are done.
    void InterruptedRun(const std::string& folder, const std::string& name) {
        auto d = Make(Url("/slow/" + name), folder);
        d->OnDownloadProgress = [this](int percent) {
            if (percent > 0)
                busy_.Press();
        };
        EXPECT_FALSE(d->Execute());
        const int64_t done = Sum(FinishedPerPiece(folder));
        ASSERT_GT(done, 0);
        ASSERT_LT(done, TdsIOUtils::FileSize(*root_ / ("files/" + name)));
        EXPECT_FALSE(TdsIOUtils::FileExists(folder + name));
    }

    static TTempFolder* root_;
    static TNginxServer* nginx_;
    TRecordingDialogs dialogs_;
    TSilentBusyForm busy_;
    TTempFolder work_;
};

TTempFolder* DownloaderTest::root_ = nullptr;
TNginxServer* DownloaderTest::nginx_ = nullptr;

TEST_F(DownloaderTest, RangesDownloadEveryTaskOnceAndMergeTheFile) {
    auto d = Make(Url("/files/pkg.bin"), work_.Path());
    std::vector<int> reported;
    d->OnDownloadProgress = [&](int p) { reported.push_back(p); };
    ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
    EXPECT_TRUE(d->RangeSupported);
    EXPECT_EQ(d->DownloadSize, kBigSize);
    EXPECT_EQ(d->Percent, 100);
    EXPECT_EQ(d->FileName, "pkg.bin");
    EXPECT_EQ(d->TargetFile(), work_ / "pkg.bin");
    EXPECT_EQ(TdsSecurity::MD5FileHex(d->TargetFile()), SourceMD5("pkg.bin"));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 100);
    for (int p : reported)
        EXPECT_LE(p, 100);
    // Merged and complete: the state is gone.
    EXPECT_FALSE(TdsIOUtils::FileExists(work_ / "Download.xml"));
    for (int n = 0; n < 10; ++n)
        EXPECT_FALSE(TdsIOUtils::FileExists(work_ / (std::to_string(n) + ".vtd")));
    // The probe, then each task exactly once.
    const auto requests = nginx_->Requests();
    std::set<std::string> ranges;
    for (const auto& r : requests) {
        EXPECT_EQ(r.Status, 206) << r.URI << " " << r.Range;
        EXPECT_TRUE(ranges.insert(r.Range).second) << "twice: " << r.Range;
    }
    EXPECT_EQ(ranges.count("bytes=0-255"), 1u);
    EXPECT_EQ(TaskBytesServed(), kBigSize);
    EXPECT_EQ(dialogs_.Count(), 0u) << dialogs_.Transcript();
    // A thread that ends well hands its open connection to the next: the probe's and one per thread.
    std::set<long long> connections;
    for (const auto& r : requests)
        connections.insert(r.Connection);
    EXPECT_LE(connections.size(), 1u + static_cast<size_t>(d->ThreadCount));
    EXPECT_EQ(connections.count(0), 0u);
}

TEST_F(DownloaderTest, RedirectsWithAndWithoutQueryLeadToTheServingAddress) {
    struct {
        std::string Path, Source;
    } cases[] = {
        {"/redirect/small.bin", "/files/small.bin"},
        {"/redirectq/small.bin", "/get?name=small.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        TTempFolder folder;
        nginx_->ClearAccessLog();
        auto d = Make(Url(c.Path), folder.Path());
        ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
        EXPECT_EQ(d->SourceURL, Url(c.Source));
        EXPECT_EQ(d->FileName, "small.bin");
        EXPECT_EQ(d->Percent, 100);
        EXPECT_EQ(TdsSecurity::MD5FileHex(d->TargetFile()), SourceMD5("small.bin"));
        // The threads asked the serving address, never the redirecting one.
        int redirects = 0;
        for (const auto& r : nginx_->Requests())
            if (r.Status == 302)
                ++redirects;
            else
                EXPECT_EQ(r.URI, c.Source);
        EXPECT_EQ(redirects, 1);
    }
}

TEST_F(DownloaderTest, HtmlPageNamesTheRealAddressAndItsRefererGoesWithEveryRequest) {
    auto d = Make(Url("/page/small.bin"), work_.Path());
    ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
    const std::string real = Url("/protected/small.bin");
    EXPECT_EQ(d->Referer, real);
    EXPECT_EQ(TdsSecurity::MD5FileHex(d->TargetFile()), SourceMD5("small.bin"));
    int served = 0;
    for (const auto& r : nginx_->Requests()) {
        if (r.URI != "/protected/small.bin")
            continue;
        ++served;
        EXPECT_EQ(r.Status, 206);
        EXPECT_EQ(r.Referer, real);
    }
    EXPECT_GE(served, 2); // the probe and the tasks
}

TEST_F(DownloaderTest, ServerIgnoringRangesIsReadInOneStream) {
    auto d = Make(Url("/noranges/pkg.bin"), work_.Path());
    std::vector<int> reported;
    d->OnDownloadProgress = [&](int p) { reported.push_back(p); };
    ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
    EXPECT_FALSE(d->RangeSupported);
    EXPECT_EQ(d->DownloadSize, kBigSize);
    EXPECT_EQ(d->Percent, 100);
    EXPECT_EQ(TdsSecurity::MD5FileHex(work_ / "pkg.bin"), SourceMD5("pkg.bin"));
    EXPECT_FALSE(TdsIOUtils::FileExists(work_ / "0.vtd"));
    EXPECT_FALSE(TdsIOUtils::FileExists(work_ / "Download.xml"));
    EXPECT_GT(reported.size(), 10u);
    const auto requests = nginx_->Requests();
    ASSERT_EQ(requests.size(), 1u); // the probe's answer was the whole file
    EXPECT_EQ(requests[0].Status, 200);
}

// The question comes up in front of the busy indicator, which is lowered while it is asked.
class TLoweredQuestionDialogs : public TRecordingDialogs {
public:
    explicit TLoweredQuestionDialogs(const TdsBusyForm& busy) : busy_(busy) {}
    bool AskQuestionBox(const std::string& text, const std::string& caption, bool secondButtonDefault,
                        int kind) override {
        LoweredAtQuestion.push_back(busy_.Showing() && busy_.Lowered());
        return TRecordingDialogs::AskQuestionBox(text, caption, secondButtonDefault, kind);
    }
    std::vector<bool> LoweredAtQuestion;

private:
    const TdsBusyForm& busy_;
};

TEST_F(DownloaderTest, CancellingTheStreamAsksTheResumptionQuestion) {
    TLoweredQuestionDialogs dialogs(busy_);
    auto d = Make(Url("/noranges/pkg.bin"), work_.Path());
    dialogs.AnswerNext(false); // go on
    dialogs.AnswerNext(true);  // stop
    int lastPercent = 0;
    d->OnDownloadProgress = [&](int p) {
        lastPercent = p;
        if (p == 10 || p == 50)
            busy_.Press();
    };
    EXPECT_FALSE(d->Execute());
    const auto questions = dialogs.Texts("question");
    ASSERT_EQ(questions.size(), 2u) << dialogs.Transcript();
    for (const auto& box : dialogs.Boxes()) {
        EXPECT_EQ(box.text, "当前资源不支持断点续传，您确定要取消下载吗？");
        EXPECT_EQ(box.rawKind, 1); // warning icon
        EXPECT_TRUE(box.secondButtonDefault);
    }
    EXPECT_EQ(dialogs.LoweredAtQuestion, (std::vector<bool>{true, true}));
    // No went on past 10 %, Yes stopped at 50 %.
    EXPECT_EQ(lastPercent, 50);
    EXPECT_FALSE(TdsIOUtils::FileExists(work_ / "pkg.bin"));
}

TEST_F(DownloaderTest, ResumptionFetchesOnlyTheMissingTasks) {
    InterruptedRun(work_.Path(), "pkg.bin");
    const int64_t done = Sum(FinishedPerPiece(work_.Path()));
    nginx_->ClearAccessLog();
    auto d = Make(Url("/files/pkg.bin"), work_.Path());
    ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
    EXPECT_EQ(d->Percent, 100);
    EXPECT_EQ(TdsSecurity::MD5FileHex(d->TargetFile()), SourceMD5("pkg.bin"));
    EXPECT_EQ(TaskBytesServed(), kBigSize - done);
}

TEST_F(DownloaderTest, StoppedServerEndsTheRunWithItsErrorAndTheNextRunResumes) {
    auto d = Make(Url("/slow/pkg.bin"), work_.Path());
    d->OnDownloadProgress = [](int percent) {
        if (percent > 0)
            nginx_->Stop();
    };
    EXPECT_FALSE(d->Execute());
    ASSERT_TRUE(nginx_->Start());
    EXPECT_TRUE(dialogs_.Has("error", "连接服务器失败，请检查您的网络连接是否正常！"))
        << dialogs_.Transcript();
    const int64_t done = Sum(FinishedPerPiece(work_.Path()));
    ASSERT_GT(done, 0);
    ASSERT_LT(done, kBigSize);

    nginx_->ClearAccessLog();
    auto again = Make(Url("/files/pkg.bin"), work_.Path());
    ASSERT_TRUE(again->Execute()) << dialogs_.Transcript();
    EXPECT_EQ(TdsSecurity::MD5FileHex(again->TargetFile()), SourceMD5("pkg.bin"));
    EXPECT_EQ(TaskBytesServed(), kBigSize - done);
}

TEST_F(DownloaderTest, KilledClientProcessResumesToTheSameFile) {
    const std::string folder = work_.Path();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TdsDownloader d;
        d.URL = Url("/slow/pkg.bin");
        d.Folder = folder;
        d.ThreadCount = 3;
        d.ShowProgress = false;
        d.Execute();
        ::_exit(0);
    }
    // Kill it once part of the file is stored, while its threads are at work.
    bool partial = false;
    for (int i = 0; i < 1000 && !partial; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int64_t done = Sum(FinishedPerPiece(folder));
        partial = done > 0 && done < kBigSize / 2;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(partial);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(TdsIOUtils::FileExists(folder + "pkg.bin"));

    nginx_->ClearAccessLog();
    auto d = Make(Url("/files/pkg.bin"), folder);
    ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
    EXPECT_EQ(d->Percent, 100);
    EXPECT_EQ(TdsSecurity::MD5FileHex(d->TargetFile()), SourceMD5("pkg.bin"));
    EXPECT_LT(TaskBytesServed(), kBigSize);
}

// The system clock that records, for the thread that created it, every sleep ("S" and milliseconds)
// and every round of message processing ("P").
class TWaitRecorder : public TdsSystemClock {
public:
    TWaitRecorder() : thread_(std::this_thread::get_id()) {
        TdsClock::SetBackend(this);
        app_.OnProcessMessages = [this] { Add("P"); };
    }
    ~TWaitRecorder() override { TdsClock::SetBackend(nullptr); }
    void Sleep(int64_t milliseconds) override {
        if (std::this_thread::get_id() == thread_)
            Add("S" + std::to_string(milliseconds));
        TdsSystemClock::Sleep(milliseconds);
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    std::thread::id thread_;
    TRecordingApplication app_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// While the threads download, the calling thread never sleeps more than 50 ms without processing the
// front end's messages.
TEST_F(DownloaderTest, TheCallingThreadProcessesMessagesWhileItWaits) {
    TWaitRecorder recorder;
    InterruptedRun(work_.Path(), "pkg.bin");
    int64_t sleptSince = 0, sleeps = 0, longest = 0;
    for (const auto& e : recorder.Events()) {
        if (e == "P") {
            sleptSince = 0;
            continue;
        }
        ++sleeps;
        sleptSince += std::stoll(e.substr(1));
        longest = std::max(longest, sleptSince);
    }
    EXPECT_GT(sleeps, 0);
    EXPECT_LE(longest, 50) << "milliseconds slept in a row without processing messages";
}

// Message processing that throws while the threads download (the window going away): the threads are
// stopped, the exception comes out of Execute, and what they stored is kept for the next run.
TEST_F(DownloaderTest, ExceptionFromMessageProcessingStopsTheThreads) {
    TRecordingApplication app;
    int calls = 0;
    app.OnProcessMessages = [&] {
        if (++calls == 30)
            throw std::runtime_error("window gone");
    };
    auto d = Make(Url("/slow/pkg.bin"), work_.Path());
    EXPECT_THROW(d->Execute(), std::runtime_error);
    EXPECT_FALSE(busy_.Showing());

    nginx_->ClearAccessLog();
    auto again = Make(Url("/files/pkg.bin"), work_.Path());
    ASSERT_TRUE(again->Execute()) << dialogs_.Transcript();
    EXPECT_EQ(TdsSecurity::MD5FileHex(again->TargetFile()), SourceMD5("pkg.bin"));
}

TEST_F(DownloaderTest, DamagedPieceFilesAreFetchedAgainAndNeverMerged) {
    InterruptedRun(work_.Path(), "pkg.bin");
    const auto finished = FinishedPerPiece(work_.Path());
    // Piece 0: every stored byte flipped; piece 1: cut short inside its header; piece 2: its header
    // overwritten. The other pieces stay as they are.
    std::string p0 = ReadFileBytes(work_ / "0.vtd");
    for (size_t i = 48 + 56 * 4; i < p0.size(); ++i)
        p0[i] = static_cast<char>(p0[i] ^ 0x5A);
    WriteFileBytes(work_ / "0.vtd", p0);
    ASSERT_EQ(::truncate((work_ / "1.vtd").c_str(), 20), 0);
    std::string p2 = ReadFileBytes(work_ / "2.vtd");
    for (size_t i = 0; i < 48; ++i)
        p2[i] = 'x';
    WriteFileBytes(work_ / "2.vtd", p2);

    nginx_->ClearAccessLog();
    auto d = Make(Url("/files/pkg.bin"), work_.Path());
    ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
    EXPECT_EQ(d->Percent, 100);
    EXPECT_EQ(TdsSecurity::MD5FileHex(d->TargetFile()), SourceMD5("pkg.bin"));
    int64_t kept = 0;
    for (int n = 3; n < 10; ++n)
        kept += finished[static_cast<size_t>(n)];
    EXPECT_EQ(TaskBytesServed(), kBigSize - kept);
}

// CRC-32 as the piece files use it (zlib's).
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The bytes live in "Download.part" and each piece file logs its finished tasks after the planned ones,
// each record with a mark of the start of the machine it was logged in. A finished task logged before
// the machine last started (its mark changed here) whose bytes did not reach the disk (changed here),
// and a log record torn as a kill mid-write leaves it, are both fetched again, and only they.
TEST_F(DownloaderTest, DataLostBeforeARestartAndATornLogRecordAreFetchedAgain) {
    InterruptedRun(work_.Path(), "pkg.bin");
    const int64_t done = Sum(FinishedPerPiece(work_.Path()));
    const auto plan = TdsDownloader::PlanPieces(kBigSize);
    struct TLogged {
        int Piece;
        size_t At;
        int64_t Start, Size;
    };
    std::vector<TLogged> logged;
    for (int n = 0; n < 10; ++n) {
        const std::string bytes = ReadFileBytes(work_ / (std::to_string(n) + ".vtd"));
        for (size_t at = 48 + 56 * plan[static_cast<size_t>(n)].Tasks.size(); at + 56 <= bytes.size();
             at += 56) {
            int64_t size = 0, start = 0;
            std::memcpy(&size, bytes.data() + at, 8);
            std::memcpy(&start, bytes.data() + at + 8, 8);
            logged.push_back({n, at, start, size});
        }
    }
    ASSERT_FALSE(logged.empty());
    const TLogged lost = logged.front(), torn = logged.back();
    // Logged during another start of the machine, with a record that is otherwise sound.
    const std::string lostFile = work_ / (std::to_string(lost.Piece) + ".vtd");
    std::string pieceBytes = ReadFileBytes(lostFile);
    pieceBytes[lost.At + 36] ^= 0x40;
    const uint32_t crc = Crc32(pieceBytes.substr(lost.At, 52));
    std::memcpy(&pieceBytes[lost.At + 52], &crc, 4);
    WriteFileBytes(lostFile, pieceBytes);
    std::string data = ReadFileBytes(work_ / "Download.part");
    ASSERT_EQ(static_cast<int64_t>(data.size()), kBigSize);
    data[static_cast<size_t>(lost.Start + lost.Size / 2)] ^= 1;
    WriteFileBytes(work_ / "Download.part", data);
    const std::string tornFile = work_ / (std::to_string(torn.Piece) + ".vtd");
    ASSERT_EQ(::truncate(tornFile.c_str(), static_cast<off_t>(TdsIOUtils::FileSize(tornFile) - 10)), 0);

    nginx_->ClearAccessLog();
    auto d = Make(Url("/files/pkg.bin"), work_.Path());
    ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
    EXPECT_EQ(TdsSecurity::MD5FileHex(d->TargetFile()), SourceMD5("pkg.bin"));
    const int64_t again = lost.Size + (torn.Start == lost.Start ? 0 : torn.Size);
    EXPECT_EQ(TaskBytesServed(), kBigSize - done + again);
    EXPECT_FALSE(TdsIOUtils::FileExists(work_ / "Download.part"));
}

TEST_F(DownloaderTest, ADifferentFileSizeDiscardsTheOldState) {
    InterruptedRun(work_.Path(), "pkg.bin");
    nginx_->ClearAccessLog();
    auto d = Make(Url("/files/other.bin"), work_.Path());
    ASSERT_TRUE(d->Execute()) << dialogs_.Transcript();
    EXPECT_EQ(d->DownloadSize, kOtherSize);
    EXPECT_EQ(TdsSecurity::MD5FileHex(d->TargetFile()), SourceMD5("other.bin"));
    EXPECT_EQ(TaskBytesServed(), kOtherSize);
    EXPECT_FALSE(TdsIOUtils::FileExists(work_ / "Download.xml"));
}

TEST_F(DownloaderTest, MissingFileAndRefusedServerGiveTheirErrorBoxes) {
    struct {
        std::string Url, Text;
    } cases[] = {
        {Url("/files/missing.bin"), "#404：获取下载信息失败！"},
        {"http://127.0.0.1:1/files/pkg.bin", "连接服务器失败，请检查您的网络连接是否正常！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        dialogs_.Clear();
        auto d = Make(c.Url, work_.Path());
        EXPECT_FALSE(d->Execute());
        EXPECT_EQ(dialogs_.Texts("error"), std::vector<std::string>{c.Text}) << dialogs_.Transcript();
        EXPECT_FALSE(busy_.Showing());
    }
}

// ---- Against the test server: hostile answers, proxy and certificate prompts ----

// What the test server's /file serves: byte i is i * 7 mod 251.
std::string ServedBytes(int64_t size) {
    std::string s(static_cast<size_t>(size), '\0');
    for (int64_t i = 0; i < size; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((i * 7) % 251);
    return s;
}

class DownloaderServerTest : public ::testing::Test {
protected:
    DownloaderServerTest() { env_.ClearNetwork(); }

    // A download as the upgrade runs it, on this thread, with the recording dialogs.
    bool Download(const std::string& url, std::string* transcript = nullptr) {
        TdsDownloader d;
        d.URL = url;
        d.Folder = work_.Path();
        d.BusyForm = &busy_;
        d.Caption = "正在下载升级包, 请稍候 ...";
        bool ok = d.Execute();
        target_ = d.TargetFile();
        if (transcript)
            *transcript = dialogs_.Transcript();
        return ok;
    }

    TEnvironment env_;
    TRecordingDialogs dialogs_;
    TSilentBusyForm busy_;
    TScriptedHTTPPrompts prompts_;
    TTempFolder work_;
    std::string target_;
    // Long enough for the slowest case under the sanitizers; it stops by itself afterwards.
    TTestServerProcess server_{{"--lifetime", "900"}};
};

// Whatever a server sends, a download holds little of it in memory: a task's bytes go to the piece file as
// they arrive and an answer longer than its task is refused; the HTML page and the probe are read up to
// a small bound. Each download runs in a child process whose peak memory is measured.
TEST_F(DownloaderServerTest, OversizedAnswersKeepMemoryBounded) {
    const std::string kTooLarge = "[error] 服务器应答数据过大，已停止接收！\n";
    struct {
        std::string query;
        bool ok;
        std::string transcript;
    } cases[] = {
        {"what=html&mb=256&announce=1", false, kTooLarge},
        {"what=html&mb=256&announce=0", false, kTooLarge},
        {"what=probe&mb=256&announce=1", true, ""},
        {"what=probe&mb=256&announce=0", true, ""},
        {"what=tasks&mb=200&announce=1&size=655360", false, kTooLarge},
        {"what=tasks&mb=200&announce=0&size=655360", false, kTooLarge},
        {"what=headers&mb=64", false, kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        TTempFolder folder;
        const auto started = std::chrono::steady_clock::now();
        TPeakMemory m = MeasurePeakInChild([&](std::string& text) {
            TRecordingDialogs dialogs;
            TdsDownloader d;
            d.URL = "http://" + server_.Address() + "/hostile?" + c.query;
            d.Folder = folder.Path();
            d.ShowProgress = false;
            bool ok = d.Execute();
            text = dialogs.Transcript();
            return ok;
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_TRUE(m.Reported) << "the child did not report";
        std::printf("%s: baseline %ld kB, peak %ld kB, grown %ld kB, %.1f s\n", c.query.c_str(), m.BaselineKB,
                    m.PeakKB, m.GrownKB(), seconds);
        EXPECT_EQ(m.Result, c.ok);
        EXPECT_EQ(m.Text, c.transcript);
        EXPECT_LT(m.GrownKB(), 64 * 1024);
        if (c.ok) {
            EXPECT_TRUE(ReadFileBytes(folder / "hostile") == ServedBytes(700000));
        }
    }
}

// The proxy login is asked once per download, on the calling thread, while it probes; the threads use
// it. A thread that meets the proxy's refusal all the same ends the download without asking.
TEST_F(DownloaderServerTest, ProxyLoginIsAskedOnceOnTheCallingThread) {
    const std::string url = "http://" + server_.Address() + "/file?size=700000";
    {
        TTestServerProcess proxy{{"--proxy", "agent:s3cret", "--lifetime", "60"}};
        env_.Set("http_proxy", ("http://" + proxy.Address()).c_str());
        prompts_.Logins = {{true, "agent", "s3cret"}};
        ASSERT_TRUE(Download(url)) << dialogs_.Transcript();
        EXPECT_TRUE(ReadFileBytes(target_) == ServedBytes(700000));
        EXPECT_EQ(prompts_.ProxyQuestions(), (std::vector<std::string>{"http://" + proxy.Address() + "|"}));
    }
    {
        // This proxy lets the probe and two tasks through, then refuses the same login.
        TTestServerProcess proxy{{"--proxy", "agent:s3cret", "--proxy-logins", "3", "--lifetime", "60"}};
        env_.Set("http_proxy", ("http://" + proxy.Address()).c_str());
        prompts_.Logins = {{true, "agent", "s3cret"}};
        TTempFolder folder;
        TdsDownloader d;
        d.URL = url;
        d.Folder = folder.Path();
        d.BusyForm = &busy_;
        EXPECT_FALSE(d.Execute());
        EXPECT_EQ(dialogs_.Transcript(), "[error] 连接服务器失败，请检查您的网络连接是否正常！\n");
        EXPECT_EQ(prompts_.ProxyQuestions().size(), 2u);
        EXPECT_FALSE(busy_.Showing());
    }
    for (const auto& id : prompts_.Threads())
        EXPECT_EQ(id, std::this_thread::get_id());
}

// A doubtful server certificate is asked about once, on the calling thread; accepted, the threads fetch
// from that server without asking; declined, nothing is downloaded.
TEST_F(DownloaderServerTest, ServerCertificateDoubtIsAskedOnceOnTheCallingThread) {
    const std::string certs = TestServerCertificates();
    TTestServerProcess secure{{"--cert", certs + "selfsigned.pem", "--key", certs + "selfsigned.key"}};
    const std::string url = "https://" + secure.Address() + "/file?size=700000";
    prompts_.CertificateAnswers = {true};
    ASSERT_TRUE(Download(url)) << dialogs_.Transcript();
    EXPECT_TRUE(ReadFileBytes(target_) == ServedBytes(700000));
    EXPECT_EQ(prompts_.CertificateQuestions().size(), 1u);

    TTempFolder folder;
    TdsDownloader d;
    d.URL = url;
    d.Folder = folder.Path();
    d.BusyForm = &busy_;
    prompts_.CertificateAnswers = {false};
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(dialogs_.Texts("error"), std::vector<std::string>{"连接服务器失败，无效的服务端证书！"});
    EXPECT_EQ(prompts_.CertificateQuestions().size(), 2u);
    for (const auto& id : prompts_.Threads())
        EXPECT_EQ(id, std::this_thread::get_id());
}

// A download that began on TLS never leaves it: neither a redirect nor a page naming the real address may
// send it to plain HTTP, while moving from HTTP to HTTPS, or staying on HTTPS, is fine.
TEST_F(DownloaderServerTest, HttpsNeverFollowsARedirectOrPageToPlainHttp) {
    const std::string certs = TestServerCertificates();
    TTestServerProcess secure{{"--cert", certs + "server.pem", "--key", certs + "server.key"}};
    env_.Set("SSL_CERT_FILE", (certs + "ca.pem").c_str());
    const std::string plainFile = "http://" + server_.Address() + "/file?size=700000";
    const std::string secureFile = "https://" + secure.Address() + "/file?size=700000";
    const std::string secureBase = "https://" + secure.Address();
    const std::string kRefused = "[error] 下载地址由加密的HTTPS转向了不加密的HTTP，已拒绝下载！\n";
    struct {
        std::string url;
        bool ok;
    } cases[] = {
        {secureBase + "/redirect?to=" + plainFile, false},
        {secureBase + "/page?to=" + plainFile, false},
        {secureBase + "/redirect?to=" + secureBase + "/page?to=" + plainFile, false},
        {secureBase + "/redirect?to=" + secureFile, true},
        {"http://" + server_.Address() + "/page?to=" + secureFile, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        dialogs_.Clear();
        std::string transcript;
        EXPECT_EQ(Download(c.url, &transcript), c.ok) << transcript;
        if (c.ok) {
            EXPECT_TRUE(ReadFileBytes(target_) == ServedBytes(700000));
        } else {
            EXPECT_EQ(transcript, kRefused);
        }
    }
}

// ---- The HTTP client itself ----

TEST_F(DownloaderTest, HttpClientReadsBlocksAndStopsBetweenThem) {
    TdsHTTPDownload http;
    ASSERT_TRUE(http.Connect(Url("/files/small.bin")));
    ASSERT_TRUE(http.SendRequest("", "")) << http.ErrorText;
    EXPECT_EQ(http.StatusCode, "200");
    EXPECT_EQ(http.ContentLength(), 300000);
    std::vector<size_t> blocks;
    std::atomic<bool> stop{false};
    std::string got;
    EXPECT_FALSE(http.ReadBody(
        [&](const char* data, size_t n) {
            blocks.push_back(n);
            got.append(data, n);
            if (got.size() >= 40960)
                stop = true;
            return true;
        },
        &stop));
    EXPECT_TRUE(http.Stopped());
    EXPECT_TRUE(http.ErrorText.empty());
    ASSERT_EQ(blocks.size(), 10u);
    for (size_t n : blocks)
        EXPECT_EQ(n, 4096u);
    EXPECT_EQ(got, ReadFileBytes(*root_ / "files/small.bin").substr(0, 40960));

    // The same client goes on with the next request; a whole body ends with its short last block.
    ASSERT_TRUE(http.SendRequest("/files/small.bin", "Range: bytes=100-8291\r\n")) << http.ErrorText;
    EXPECT_EQ(http.StatusCode, "206");
    EXPECT_EQ(http.ContentRange(), "bytes 100-8291/300000");
    std::string body;
    ASSERT_TRUE(http.ReadBody(body, 1 << 20));
    EXPECT_EQ(body, ReadFileBytes(*root_ / "files/small.bin").substr(100, 8192));
}

TEST_F(DownloaderTest, HttpClientStatusesAndRedirects) {
    TdsHTTPDownload http;
    http.Connect(nginx_->Address());
    // A redirect is an answer of its own unless following is asked for.
    ASSERT_TRUE(http.SendRequest("/redirect/small.bin", ""));
    EXPECT_EQ(http.StatusCode, "302");
    EXPECT_EQ(http.Location(), "/files/small.bin");
    http.FollowRedirects = true;
    ASSERT_TRUE(http.SendRequest("/redirect/small.bin", ""));
    EXPECT_EQ(http.StatusCode, "200");
    http.FollowRedirects = false;

    EXPECT_FALSE(http.SendRequest("/files/missing.bin", ""));
    EXPECT_EQ(http.StatusCode, "404");
    EXPECT_EQ(http.ErrorText, "#404: 向服务器发送请求失败，请检查您的网络连接是否正常！");
    EXPECT_FALSE(http.SendRequest("/protected/small.bin", ""));
    EXPECT_EQ(http.ErrorText, "#403: 向服务器发送请求失败，请检查您的网络连接是否正常！");

    TdsHTTPDownload refused;
    refused.Connect("http://127.0.0.1:1");
    EXPECT_FALSE(refused.SendRequest("/x", ""));
    EXPECT_EQ(refused.StatusCode, "");
    EXPECT_EQ(refused.ErrorText, "连接服务器失败，请检查您的网络连接是否正常！");
}

// An exception from the reader ends the transfer and comes out of ReadBody; the client goes on.
TEST_F(DownloaderTest, HttpClientExceptionFromTheReaderLeavesTheClientUsable) {
    TdsHTTPDownload http;
    ASSERT_TRUE(http.Connect(Url("/files/small.bin")));
    ASSERT_TRUE(http.SendRequest("", "")) << http.ErrorText;
    EXPECT_THROW(http.ReadBody([](const char*, size_t) -> bool { throw std::runtime_error("disk gone"); }),
                 std::runtime_error);
    ASSERT_TRUE(http.SendRequest("", "Range: bytes=0-99\r\n")) << http.ErrorText;
    std::string body;
    ASSERT_TRUE(http.ReadBody(body, 1 << 20));
    EXPECT_EQ(body, ReadFileBytes(*root_ / "files/small.bin").substr(0, 100));
}

} // namespace
