// The file's bytes go straight to their place in one data file of the working folder, "Download.part",
// created at full length (sparse); a finished download is that file renamed to the target, so finishing
// costs no pass over the data. Piece files "0.vtd" … "9.vtd" hold the resume state, little-endian
// binary, one file per piece:
//
//   header, 48 bytes
//     0  8  "BDLPIECE"
//     8  4  format version (2)
//    12  4  piece number
//    16  8  size of the whole file
//    24  8  StartPos of the piece (-1 when empty)
//    32  8  EndPos of the piece (-1 when empty)
//    40  4  number of tasks n
//    44  4  CRC-32 of bytes 0..43
//   n task records as planned (unfinished), 56 bytes each
//     0  8  TaskSize
//     8  8  StartPos
//    16  8  EndPos (inclusive)
//    24  8  DataSize
//    32  4  Finished (1 or 0)
//    36  4  mark of the start of the machine the record was logged in (BootMark; 0: unknown)
//    40  8  XXH3-64 of the task's Data
//    48  4  reserved (0)
//    52  4  CRC-32 of bytes 0..51 of the record
//   then a log: each task that completes appends its record again, finished, with its Data's hash; a
//   finished task found damaged appends it unfinished. A task's last record is what counts.
//
// A task's Data is written to its place in the data file, then its record is appended: a process killed
// at any moment leaves at most that one task unfinished, and a torn record ends the log (what follows is
// cut off before anything is appended). Nothing is synced per task; so that what a lost disk write
// leaves is never taken for finished, a run that takes over an earlier run's state checks the Data of
// each task logged finished before the machine last started (each record carries a mark of the start
// it was logged in; without one, every task) against its hash first. Within one start of the machine
// the data file reads back what was written, however the writing process ended. The data file is synced
// once, before it becomes the target. (XXH3 rather than CRC-32 for the Data: it costs next to nothing
// beside the download itself.)
#include "dsDownloader.h"

#include "UdsApplication.h"
#include "UdsBusyForm.h"
#include "UdsClock.h"
#include "UdsDialogs.h"
#include "UdsHTTP.h"
#include "UdsHTTPDownload.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"
#include "UdsSysUtils.h"
#include "UdsXMLParser.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

namespace {

const char* const kInfoFailed = "#%s：获取下载信息失败！";
const char* const kNoResume = "当前资源不支持断点续传，您确定要取消下载吗？";
const char* const kFinishFailed = "合并下载文件失败！";
const char* const kWriteFailed = "写入下载文件失败！";
const char* const kAnswerTooLarge = "服务器应答数据过大，已停止接收！";
const char* const kDowngrade = "下载地址由加密的HTTPS转向了不加密的HTTP，已拒绝下载！";

// Once a download is on TLS, a redirect or an HTML page must not take it off again.
bool Downgrades(const std::string& from, const std::string& to) {
    return TdsStrUtils::StartsText("https://", from) && !TdsStrUtils::StartsText("https://", to);
}

constexpr int kPieces = TdsDownloader::kPieceCount;
constexpr int64_t kTask = TdsDownloader::kTaskSize;
constexpr int64_t kPieceUnit = kTask * kPieces;
constexpr size_t kHeaderSize = 48;
constexpr size_t kRecordSize = 56;
constexpr char kMagic[8] = {'B', 'D', 'L', 'P', 'I', 'E', 'C', 'E'};
constexpr uint32_t kVersion = 2;
constexpr int64_t kWriteBackChunk = 4 << 20;
constexpr int64_t kVerifyWindow = 4 << 20;
// Attempts in a row that bring no new byte before a piece is given up for this run.
constexpr int kMaxFailedAttempts = 3;
// The most of an HTML page naming the real address, or of the probe's answer, that is read: either is a
// line or 256 bytes when the server behaves.
constexpr size_t kMaxPageBytes = 1 << 20;

uint64_t Hash(const std::string& data) {
    return XXH3_64bits(data.data(), data.size());
}

uint32_t Crc(const void* data, size_t size) {
    return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, int64_t v) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(u >> (8 * i));
}
uint32_t Get32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
int64_t Get64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

bool WriteAll(int fd, const void* data, size_t size, off_t offset) {
    return TdsIOUtils::WriteAt(fd, data, size, offset);
}

bool ReadAll(int fd, void* data, size_t size, off_t offset) {
    return TdsIOUtils::ReadAt(fd, data, size, offset) == static_cast<int64_t>(size);
}

struct TTask {
    int64_t TaskSize = 0;
    int64_t StartPos = 0;
    int64_t EndPos = -1;
    int64_t DataSize = 0;
    bool Finished = false;
    uint64_t DataHash = 0;
    // The start of the machine during which the task was logged finished (BootMark).
    uint32_t Boot = 0;
};

// A mark of this start of the machine (0 when it cannot be told). Until the machine stops, what was
// written is what is read back, whatever became of the process that wrote it; only the bytes of tasks
// logged before it last started may have been lost on the way to the disk.
uint32_t BootMark() {
    static const uint32_t mark = [] {
        char buffer[64] = {};
        size_t n = 0;
        if (std::FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r")) {
            n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
            std::fclose(f);
        }
        const std::string id = TdsStrUtils::Trim(std::string(buffer, n));
        return id.empty() ? 0u : Crc(id.data(), id.size()) | 1u;
    }();
    return mark;
}

// One piece file, open for reading and logging its finished tasks, and the data file where the tasks'
// bytes live.
class TPieceFile {
public:
    ~TPieceFile() { Close(); }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        if (data_ >= 0)
            ::close(data_);
        fd_ = data_ = -1;
    }

    // A new file with every task unfinished.
    bool Create(const std::string& file, const std::string& dataFile, int id, int64_t fileSize,
                const TdsDownloadPiecePlan& plan) {
        Close();
        ::unlink(file.c_str());
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0 || !OpenData(dataFile, fileSize))
            return false;
        Assign(id, fileSize, plan);
        std::string bytes(kHeaderSize + kRecordSize * tasks_.size(), '\0');
        EncodeHeader(reinterpret_cast<unsigned char*>(&bytes[0]));
        for (size_t i = 0; i < tasks_.size(); ++i)
            EncodeRecord(tasks_[i], reinterpret_cast<unsigned char*>(&bytes[kHeaderSize + kRecordSize * i]));
        logEnd_ = bytes.size();
        return WriteAll(fd_, bytes.data(), bytes.size(), 0);
    }

    // Opens an existing file of this piece. False when it is missing or its header or planned records do
    // not describe this piece of this file (unusable). A logged record that is damaged ends the log,
    // which is cut there; a finished task whose Data (checked when verifyData) is short or does not match
    // its hash is logged unfinished. damaged counts both.
    bool Open(const std::string& file, const std::string& dataFile, int id, int64_t fileSize,
              const TdsDownloadPiecePlan& plan, bool verifyData, int& damaged) {
        Close();
        damaged = 0;
        fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        unsigned char h[kHeaderSize];
        if (!ReadAll(fd_, h, kHeaderSize, 0) || std::memcmp(h, kMagic, 8) != 0 || Get32(h + 8) != kVersion ||
            Get32(h + 44) != Crc(h, 44) || static_cast<int>(Get32(h + 12)) != id ||
            Get64(h + 16) != fileSize || Get64(h + 24) != plan.StartPos || Get64(h + 32) != plan.EndPos ||
            Get32(h + 40) != plan.Tasks.size() || !OpenData(dataFile, fileSize)) {
            Close();
            return false;
        }
        Assign(id, fileSize, plan);
        struct stat st {};
        const int64_t length = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
        const size_t table = kRecordSize * tasks_.size();
        // The planned records, then the log, read in one go: a few KiB when the file is ours. One far
        // longer than any run writes is not read at all.
        if (length > static_cast<int64_t>(kHeaderSize + table * 64 + (1 << 20))) {
            Close();
            return false;
        }
        std::string bytes(static_cast<size_t>(std::max<int64_t>(length, kHeaderSize)) - kHeaderSize, '\0');
        if (bytes.size() < table || !ReadAll(fd_, &bytes[0], bytes.size(), static_cast<off_t>(kHeaderSize))) {
            Close();
            return false;
        }
        for (size_t i = 0; i < tasks_.size(); ++i) {
            const auto* r = reinterpret_cast<const unsigned char*>(bytes.data() + kRecordSize * i);
            if (Get32(r + 52) != Crc(r, 52) || !Matches(r, tasks_[i]) || Get64(r + 24) != 0 ||
                Get32(r + 32) != 0) {
                Close();
                return false;
            }
        }
        size_t at = table;
        for (; at + kRecordSize <= bytes.size(); at += kRecordSize) {
            const auto* r = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            const size_t i = TaskAt(Get64(r + 8));
            if (Get32(r + 52) != Crc(r, 52) || i >= tasks_.size() || !Matches(r, tasks_[i]))
                break;
            TTask& t = tasks_[i];
            const bool finished = Get32(r + 32) == 1 && Get64(r + 24) == t.TaskSize;
            if (!finished && (Get32(r + 32) != 0 || Get64(r + 24) != 0))
                break;
            t.DataSize = finished ? t.TaskSize : 0;
            t.Finished = finished;
            t.DataHash = finished ? static_cast<uint64_t>(Get64(r + 40)) : 0;
            t.Boot = finished ? Get32(r + 36) : 0;
        }
        logEnd_ = kHeaderSize + at;
        if (at != bytes.size()) {
            // A torn or damaged record: it and whatever follows go, so new records follow good ones.
            ++damaged;
            if (::ftruncate(fd_, static_cast<off_t>(logEnd_)) != 0) {
                Close();
                return false;
            }
        }
        if (verifyData && !VerifyData(damaged)) {
            Close();
            return false;
        }
        return true;
    }

    const std::vector<TTask>& Tasks() const { return tasks_; }

    bool ReadData(const TTask& t, std::string& data) const {
        data.resize(static_cast<size_t>(t.TaskSize));
        return data.empty() || ReadAll(data_, &data[0], data.size(), static_cast<off_t>(t.StartPos));
    }

    // Task i's Data, all of it, goes to its place; then its finished record is logged.
    bool FinishTask(size_t i, const std::string& data) {
        TTask t = tasks_[i];
        if (static_cast<int64_t>(data.size()) != t.TaskSize ||
            !WriteAll(data_, data.data(), data.size(), static_cast<off_t>(t.StartPos)))
            return false;
        t.DataSize = t.TaskSize;
        t.Finished = true;
        t.DataHash = Hash(data);
        t.Boot = BootMark();
        if (!Log(i, t))
            return false;
        StartWriteBack(t.StartPos, t.TaskSize);
        return true;
    }

    int64_t FinishedBytes() const {
        int64_t sum = 0;
        for (const auto& t : tasks_)
            if (t.Finished)
                sum += t.DataSize;
        return sum;
    }

private:
    void Assign(int id, int64_t fileSize, const TdsDownloadPiecePlan& plan) {
        id_ = id;
        fileSize_ = fileSize;
        start_ = plan.StartPos;
        end_ = plan.EndPos;
        tasks_.clear();
        for (const auto& [a, b] : plan.Tasks)
            tasks_.push_back(TTask{b - a + 1, a, b});
    }
    // The data file, at the whole file's length (sparse where nothing came yet); none when empty (the
    // finished tasks are only counted).
    bool OpenData(const std::string& dataFile, int64_t fileSize) {
        if (dataFile.empty())
            return true;
        data_ = ::open(dataFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (data_ < 0)
            return false;
        struct stat st {};
        return ::fstat(data_, &st) == 0 &&
               (st.st_size == fileSize || ::ftruncate(data_, static_cast<off_t>(fileSize)) == 0);
    }
    // Each finished task's Data against its hash, read through a mapping of the data file (no copy: this
    // runs over all that an earlier run stored), a window of a few MiB at a time so what is mapped stays
    // small; a task that fails is logged unfinished. False when the log cannot be written.
    bool VerifyData(int& damaged) {
        if (data_ < 0)
            return true;
        static const int64_t page = ::sysconf(_SC_PAGESIZE);
        void* map = MAP_FAILED;
        int64_t mapStart = 0, mapEnd = 0;
        std::string data;
        bool ok = true;
        for (size_t i = 0; i < tasks_.size() && ok; ++i) {
            const TTask& t = tasks_[i];
            if (!t.Finished || (t.Boot != 0 && t.Boot == BootMark()))
                continue;
            if (t.StartPos < mapStart || t.EndPos >= mapEnd) {
                if (map != MAP_FAILED)
                    ::munmap(map, static_cast<size_t>(mapEnd - mapStart));
                // OpenData made the file as long as the whole download.
                mapStart = t.StartPos / page * page;
                mapEnd = std::min(std::max(mapStart + kVerifyWindow, t.EndPos + 1), fileSize_);
                map = ::mmap(nullptr, static_cast<size_t>(mapEnd - mapStart), PROT_READ, MAP_SHARED, data_,
                             static_cast<off_t>(mapStart));
                if (map == MAP_FAILED)
                    mapStart = mapEnd = 0;
            }
            bool good = false;
            if (map != MAP_FAILED)
                good = XXH3_64bits(static_cast<const char*>(map) + (t.StartPos - mapStart),
                                   static_cast<size_t>(t.TaskSize)) == t.DataHash;
            else
                good = ReadData(t, data) && Hash(data) == t.DataHash;
            if (!good) {
                ++damaged;
                ok = Log(i, TTask{t.TaskSize, t.StartPos, t.EndPos});
            }
        }
        if (map != MAP_FAILED)
            ::munmap(map, static_cast<size_t>(mapEnd - mapStart));
        return ok;
    }
    // Appends task i's new state to the log; the last record of a task is what counts.
    bool Log(size_t i, const TTask& t) {
        unsigned char r[kRecordSize];
        EncodeRecord(t, r);
        if (!WriteAll(fd_, r, kRecordSize, static_cast<off_t>(logEnd_)))
            return false;
        logEnd_ += kRecordSize;
        tasks_[i] = t;
        return true;
    }
    // Asks the disk to start writing what this piece stored, every few MiB, so the one sync before the
    // data file becomes the target finds little left to wait for.
    void StartWriteBack(int64_t pos, int64_t size) {
        if (pos != pendingEnd_)
            pendingStart_ = pos;
        pendingEnd_ = pos + size;
        if (pendingEnd_ - pendingStart_ >= kWriteBackChunk) {
            ::sync_file_range(data_, pendingStart_, pendingEnd_ - pendingStart_, SYNC_FILE_RANGE_WRITE);
            pendingStart_ = pendingEnd_;
        }
    }
    size_t TaskAt(int64_t startPos) const {
        if (tasks_.empty() || startPos < start_)
            return tasks_.size();
        return static_cast<size_t>((startPos - start_) / kTask);
    }
    static bool Matches(const unsigned char* r, const TTask& t) {
        return Get64(r) == t.TaskSize && Get64(r + 8) == t.StartPos && Get64(r + 16) == t.EndPos;
    }

    void EncodeHeader(unsigned char* h) const {
        std::memcpy(h, kMagic, 8);
        Put32(h + 8, kVersion);
        Put32(h + 12, static_cast<uint32_t>(id_));
        Put64(h + 16, fileSize_);
        Put64(h + 24, start_);
        Put64(h + 32, end_);
        Put32(h + 40, static_cast<uint32_t>(tasks_.size()));
        Put32(h + 44, Crc(h, 44));
    }
    static void EncodeRecord(const TTask& t, unsigned char* r) {
        Put64(r, t.TaskSize);
        Put64(r + 8, t.StartPos);
        Put64(r + 16, t.EndPos);
        Put64(r + 24, t.DataSize);
        Put32(r + 32, t.Finished ? 1 : 0);
        Put32(r + 36, t.Boot);
        Put64(r + 40, static_cast<int64_t>(t.DataHash));
        Put32(r + 48, 0);
        Put32(r + 52, Crc(r, 52));
    }

    int fd_ = -1;
    int data_ = -1;
    int id_ = 0;
    int64_t fileSize_ = 0;
    int64_t start_ = -1;
    int64_t end_ = -1;
    size_t logEnd_ = 0;
    int64_t pendingStart_ = -1;
    int64_t pendingEnd_ = -1;
    std::vector<TTask> tasks_;
};

// What the state document holds of one piece.
struct TPieceState {
    int64_t TotalSize = 0;
    int64_t StartPos = -1;
    int64_t EndPos = -1;
    int64_t FinishedSize = 0;
    int ThreadID = -1;
    int FailedAttempts = 0;
};

// A download thread for one piece. The user-interface thread owns it and joins it once Ended is set.
struct TWorker {
    int Piece = 0;
    int64_t StartBytes = 0;
    std::atomic<bool> Stop{false};
    std::atomic<bool> Ended{false};
    std::atomic<int64_t> Bytes{0};
    // Tasks asked for at once: where the thread starts, and where it got to (read after Ended).
    size_t Run = 1;
    // The client, with the connection it keeps open: handed on to the next thread when this one ends well.
    std::unique_ptr<TdsHTTPDownload> Http;
    std::string Error; // written before Ended
    // The thread met what only the user could settle (a proxy login, a doubtful certificate): the
    // download ends with Error. Written before Ended.
    bool Fatal = false;
    std::thread Thread;
};

// What the probe settled with the user, for the threads.
struct TWorkerLogin {
    std::string ProxyUser;
    std::string ProxyPassword;
    std::set<std::string> AcceptedCertificates;
};

int RoundPercent(int64_t done, int64_t size) {
    if (size <= 0)
        return done >= 0 && size == 0 ? 100 : 0;
    int p = static_cast<int>(std::llround(static_cast<double>(done) * 100.0 / static_cast<double>(size)));
    if (p >= 100 && done < size)
        p = 99;
    return p;
}

std::string PieceFileName(const std::string& folder, int n) {
    return folder + std::to_string(n) + ".vtd";
}

// The text after "filename=" and an opening double quote, up to the next double quote.
std::string DispositionName(const std::string& disposition) {
    size_t at = disposition.find("filename=");
    if (at == std::string::npos)
        return "";
    std::string rest = disposition.substr(at + 9);
    if (!rest.empty() && rest[0] == '"') {
        rest.erase(0, 1);
        return rest.substr(0, rest.find('"'));
    }
    return TdsStrUtils::Trim(rest.substr(0, rest.find(';')));
}

// The last path segment of the decoded address, without its query.
std::string AddressName(const std::string& address) {
    std::string decoded = URLDecodeUTF8(address);
    decoded = decoded.substr(0, decoded.find('?'));
    std::string host, path;
    SplitURL(decoded, host, path);
    return path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
}

// A name the server suggested may carry folders or "..": only its last part names a file here.
std::string SafeFileName(const std::string& name) {
    std::string n = name;
    size_t slash = n.find_last_of("/\\");
    if (slash != std::string::npos)
        n.erase(0, slash + 1);
    n = TdsStrUtils::Trim(n);
    if (n.empty() || n == "." || n == "..")
        return "";
    return n;
}

// Fetches the unfinished tasks first..last, which follow one another, with one range request, so a
// fast line is not held up by a round trip per task. Each task is stored (its bytes to their place, then
// its record) as soon as its last byte is in: a task's bytes are all that is held, and what an
// interruption loses is the task under way. An answer longer than asked is refused as it arrives.
// Returns the number of tasks stored; waited and received are the seconds spent waiting for the
// answer's headers and receiving its body.
size_t FetchTasks(TWorker* w, TdsHTTPDownload& http, TPieceFile& piece, size_t first, size_t last,
                  const std::string& extraHeaders, std::string& data, double& waited, double& received) {
    using TSteady = std::chrono::steady_clock;
    const auto& tasks = piece.Tasks();
    const int64_t start = tasks[first].StartPos, end = tasks[last].EndPos;
    const std::string range =
        TdsStrUtils::Format("Range: bytes=%d-%d\r\n", {std::to_string(start), std::to_string(end)});
    const auto asked = TSteady::now();
    const bool sent = http.SendRequest("", range + extraHeaders);
    const auto answered = TSteady::now();
    waited = std::chrono::duration<double>(answered - asked).count();
    received = 0;
    if (!sent) {
        w->Error = http.ErrorText;
        w->Fatal = http.PromptNeeded;
        return 0;
    }
    // Anything but the asked range (a whole file, a redirect) is not these tasks' bytes.
    const std::string expected = "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/";
    if (http.StatusCode != "206" || !TdsStrUtils::StartsStr(expected, http.ContentRange())) {
        http.Close();
        w->Error = TdsStrUtils::Format(kInfoFailed, {http.StatusCode});
        return 0;
    }
    if (http.ContentLength() > end - start + 1) {
        http.Close();
        w->Error = kAnswerTooLarge;
        return 0;
    }
    size_t i = first;
    data.clear();
    bool tooLarge = false, writeFailed = false;
    const bool read = http.ReadBody(
        [&](const char* block, size_t n) {
            while (n > 0) {
                const size_t want = static_cast<size_t>(tasks[i].TaskSize) - data.size();
                if (want == 0) {
                    // Bytes beyond the last task.
                    tooLarge = true;
                    return false;
                }
                const size_t take = std::min(n, want);
                data.append(block, take);
                block += take;
                n -= take;
                // The last task waits for the end of the answer: only then is it known not to be longer.
                if (take == want && i < last) {
                    if (!piece.FinishTask(i, data)) {
                        writeFailed = true;
                        return false;
                    }
                    w->Bytes += tasks[i].TaskSize;
                    ++i;
                    data.clear();
                }
            }
            return true;
        },
        &w->Stop);
    received = std::chrono::duration<double>(TSteady::now() - answered).count();
    if (tooLarge)
        w->Error = kAnswerTooLarge;
    else if (writeFailed)
        w->Error = kWriteFailed;
    else if (read && i == last && static_cast<int64_t>(data.size()) == tasks[last].TaskSize) {
        if (piece.FinishTask(last, data)) {
            w->Bytes += tasks[last].TaskSize;
            ++i;
        } else
            w->Error = kWriteFailed;
    } else if (!http.Stopped())
        w->Error = http.ErrorText.empty() ? kWriteFailed : http.ErrorText;
    return i - first;
}

// A download thread: never asks the user anything; it uses the login the probe settled.
void WorkerRun(TWorker* w, std::string sourceURL, std::string extraHeaders, std::string pieceFile,
               std::string dataFile, int64_t fileSize, TdsDownloadPiecePlan plan, TWorkerLogin login) {
    if (!w->Http)
        w->Http = std::make_unique<TdsHTTPDownload>();
    TdsHTTPDownload& http = *w->Http;
    http.MayPrompt = false;
    http.ProxyUser = login.ProxyUser;
    http.ProxyPassword = login.ProxyPassword;
    http.AcceptedCertificates = login.AcceptedCertificates;
    http.Connect(sourceURL);
    TPieceFile piece;
    int damaged = 0;
    if (!piece.Open(pieceFile, dataFile, w->Piece, fileSize, plan, false, damaged)) {
        w->Error = kWriteFailed;
        return;
    }
    const auto& tasks = piece.Tasks();
    for (const auto& t : tasks)
        if (t.Finished)
            w->Bytes += t.TaskSize;
    int failuresInRow = 0;
    std::string data;
    data.reserve(static_cast<size_t>(kTask + 1));
    size_t first = 0;
    // Tasks asked for at once: one while a task takes long to arrive, doubling while the wait for each
    // answer costs more than a fiftieth of receiving it, so neither a fast line nor one limited per
    // connection idles for a round trip per task, and a slow one keeps each request short. A size that
    // pays stays (going back to one task would pay the round trips again); a failed request starts over.
    // A thread starts where the one before it on this line got to.
    size_t run = std::max<size_t>(w->Run, 1);
    while (!w->Stop.load()) {
        while (first < tasks.size() && tasks[first].Finished)
            ++first;
        if (first == tasks.size())
            break;
        size_t last = first;
        while (last + 1 < tasks.size() && !tasks[last + 1].Finished && last + 1 - first < run)
            ++last;
        double waited = 0, received = 0;
        const size_t stored = FetchTasks(w, http, piece, first, last, extraHeaders, data, waited, received);
        if (w->Fatal)
            break;
        if (stored != last - first + 1)
            run = 1;
        else if (waited > received / 50)
            run = std::min(run * 2, tasks.size());
        w->Run = run;
        failuresInRow = stored > 0 ? 0 : failuresInRow + 1;
        // The server is gone or refuses: the later attempt of a new thread decides.
        if (failuresInRow >= 3)
            break;
    }
}

} // namespace

TdsDownloader::TdsDownloader() = default;
TdsDownloader::~TdsDownloader() = default;

std::string TdsDownloader::TargetFile() const {
    return Folder + FileName;
}

std::vector<TdsDownloadPiecePlan> TdsDownloader::PlanPieces(int64_t size) {
    std::vector<TdsDownloadPiecePlan> pieces(kPieces);
    if (size <= 0)
        return pieces;
    const int64_t unit = (size / kPieceUnit) * kTask;
    const int64_t first = unit + size % kPieceUnit;
    for (int n = 0; n < kPieces; ++n) {
        auto& p = pieces[static_cast<size_t>(n)];
        if (n == 0) {
            p.StartPos = 0;
            p.TotalSize = first;
        } else if (unit > 0) {
            p.StartPos = first + unit * (n - 1);
            p.TotalSize = unit;
        } else {
            continue;
        }
        p.EndPos = p.StartPos + p.TotalSize - 1;
        int64_t pos = p.StartPos, rest = p.TotalSize;
        // The last task takes what is left, up to one byte more than a whole task.
        while (rest > kTask + 1) {
            p.Tasks.emplace_back(pos, pos + kTask - 1);
            pos += kTask;
            rest -= kTask;
        }
        if (rest > 0)
            p.Tasks.emplace_back(pos, pos + rest - 1);
    }
    return pieces;
}

namespace {

// One Execute: the working state shared by its steps.
class TRun {
public:
    explicit TRun(TdsDownloader& d) : d_(d) {}
    // Left by an exception: the threads are stopped without processing messages, which could throw again.
    ~TRun() { StopWorkers(false); }

    bool Execute();

private:
    bool Cancelled() const { return d_.BusyForm && d_.BusyForm->CancelPressed(); }
    bool Indicator() const { return d_.ShowProgress && d_.BusyForm; }
    void Report(int percent) {
        d_.Percent = percent;
        if (d_.OnDownloadProgress)
            d_.OnDownloadProgress(percent);
        if (Indicator())
            d_.BusyForm->SetProgress(percent);
    }
    void Hide() { busy_.Stop(); }
    bool Fail(const std::string& text) {
        Hide();
        d_.ErrorText = text;
        TdsDialogs::ShowError(text);
        return false;
    }
    std::string StateFile() const { return d_.Folder + "Download.xml"; }
    std::string DataFile() const { return d_.Folder + "Download.part"; }
    std::string Extra() const { return d_.Referer.empty() ? "" : "Referer: " + d_.Referer + "\r\n"; }

    bool GetDownloadInfo(std::string& error);
    bool RunStream();
    bool RunPieces();
    bool PrepareState();
    bool LoadState(int64_t& fileSize);
    bool SaveState();
    void DeleteState();
    int64_t FinishedFromPieceFiles(int64_t fileSize, bool verify);
    void StartWorker(int piece);
    int CollectWorkers();
    void StopWorkers(bool processMessages = true);
    void WaitSecond(bool processMessages = true);
    // The complete data file, on disk, becomes the target; the state goes.
    bool Finish();

    TdsDownloader& d_;
    // The indicator of this run, stopped on every way out.
    TdsBusyScope busy_;
    TdsHTTPDownload info_;
    std::string serverName_;
    std::vector<TdsDownloadPiecePlan> plan_;
    std::vector<TPieceState> pieces_;
    std::vector<std::unique_ptr<TWorker>> workers_;
    // Threads that ended, and those of them taken over by the loop.
    std::atomic<int> ended_{0};
    int collected_ = 0;
    int nextThreadID_ = 1;
    // The request size the threads found to pay on this line, for the next thread.
    size_t learnedRun_ = 1;
    std::vector<std::unique_ptr<TdsHTTPDownload>> idleHttp_;
    std::string lastError_;
    std::string fatalError_;
};

bool TRun::GetDownloadInfo(std::string& error) {
    info_.ProcessMessages = true;
    info_.OwnerWindow = d_.OwnerWindow;
    d_.Referer.clear();
    d_.RangeSupported = true;
    d_.Verified = false;
    std::string address = URLEncodeUTF8(TdsStrUtils::Trim(d_.URL));
    // Redirects and HTML indirections, each answer examined in turn; a loop of them ends as a failure.
    for (int hop = 0; hop < 10; ++hop) {
        info_.Connect(address);
        const bool sent = info_.SendRequest("", "Range: bytes=0-255\r\n" + Extra());
        const std::string status = info_.StatusCode;
        if (!sent && status.empty()) {
            error = info_.ErrorText;
            return false;
        }
        if (status != "200" && status != "206" && status != "302") {
            error = TdsStrUtils::Format(kInfoFailed, {status});
            return false;
        }
        if (status == "302") {
            std::string location = info_.Location();
            info_.Close();
            if (location.empty()) {
                error = TdsStrUtils::Format(kInfoFailed, {status});
                return false;
            }
            if (!TdsStrUtils::StartsText("http://", location) &&
                !TdsStrUtils::StartsText("https://", location))
                location = JoinPath(info_.HostPart(), location);
            if (Downgrades(address, location)) {
                error = kDowngrade;
                return false;
            }
            // A target with a query is taken as it is: its parameters come encoded already.
            address = location.find('?') == std::string::npos ? URLEncodeUTF8(location) : location;
            continue;
        }
        if (TdsStrUtils::StartsText("text/html", info_.ContentType())) {
            std::string body;
            if (!info_.ReadBody(body, kMaxPageBytes)) {
                error =
                    info_.ErrorText.empty() ? TdsStrUtils::Format(kInfoFailed, {status}) : info_.ErrorText;
                return false;
            }
            const std::string real = TdsStrUtils::Trim(body);
            if (real.empty()) {
                error = TdsStrUtils::Format(kInfoFailed, {status});
                return false;
            }
            if (Downgrades(address, real)) {
                info_.Close();
                error = kDowngrade;
                return false;
            }
            d_.Referer = real;
            address = URLEncodeUTF8(real);
            continue;
        }
        d_.SourceURL = address;
        d_.Verified = TdsStrUtils::StartsText("https://", address) && info_.AcceptedCertificates.empty();
        const std::string disposition = info_.ContentDisposition();
        serverName_ = disposition.find("filename=") != std::string::npos ? DispositionName(disposition)
                                                                         : AddressName(address);
        const std::string range = info_.ContentRange();
        if (range.empty()) {
            // The server ignores ranges: the answer is the whole file, read later as one stream.
            d_.RangeSupported = false;
            d_.DownloadSize = info_.ContentLength();
            return true;
        }
        long long size = 0;
        if (!TdsStrUtils::TryStrToInt(range.substr(range.find_last_of('/') + 1), size) || size <= 0) {
            error = TdsStrUtils::Format(kInfoFailed, {status});
            return false;
        }
        d_.DownloadSize = size;
        // Read the few probe bytes so the connection stays usable; more than a page is not read at all.
        std::string probe;
        info_.ReadBody(probe, kMaxPageBytes);
        return true;
    }
    error = TdsStrUtils::Format(kInfoFailed, {info_.StatusCode});
    return false;
}

bool TRun::RunStream() {
    const std::string target = d_.TargetFile();
    TdsIOUtils::DeleteFileForced(target);
    FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        info_.Close();
        return Fail(kWriteFailed);
    }
    const int64_t size = d_.DownloadSize;
    int64_t written = 0;
    bool writeFailed = false, cancelled = false;
    int last = -1;
    bool ok = false;
    try {
        ok = info_.ReadBody(
            [&](const char* data, size_t n) {
                if (std::fwrite(data, 1, n, out) != n) {
                    writeFailed = true;
                    return false;
                }
                written += static_cast<int64_t>(n);
                TdsApplication::ProcessMessages();
                if (Cancelled()) {
                    // Nothing of this transfer can be kept for later.
                    bool stop = false;
                    {
                        TdsBusyLowered lowered;
                        stop = TdsDialogs::Confirm(kNoResume, mkWarning);
                    }
                    if (stop) {
                        cancelled = true;
                        return false;
                    }
                    d_.BusyForm->ClearCancel();
                }
                return true;
            },
            nullptr,
            [&](int64_t received) {
                int p = RoundPercent(received, size > 0 ? size : received + 1);
                if (p != last) {
                    last = p;
                    Report(p);
                }
            });
    } catch (...) {
        // The question or the front end threw: the half-written target goes.
        std::fclose(out);
        TdsIOUtils::DeleteFileForced(target);
        throw;
    }
    const bool closed = std::fclose(out) == 0;
    if (cancelled) {
        TdsIOUtils::DeleteFileForced(target);
        Hide();
        return false;
    }
    if (!ok || writeFailed || !closed || (size >= 0 && written != size)) {
        TdsIOUtils::DeleteFileForced(target);
        return Fail(writeFailed || !closed || info_.ErrorText.empty() ? kWriteFailed : info_.ErrorText);
    }
    if (size < 0)
        d_.DownloadSize = written;
    Report(100);
    Hide();
    return true;
}

bool TRun::LoadState(int64_t& fileSize) {
    TdsXMLParser xml;
    std::string error;
    if (!TdsIOUtils::FileExists(StateFile()) || !xml.LoadFromFile(StateFile(), error))
        return false;
    long long size = 0;
    if (!TdsStrUtils::TryStrToInt(xml.FindNode("General/FileSize").Text(), size))
        return false;
    fileSize = size;
    pieces_.assign(kPieces, TPieceState());
    for (int n = 0; n < kPieces; ++n) {
        TdsXMLNode node = xml.FindNode("Pieces/Piece" + std::to_string(n));
        if (!node)
            return false;
        auto get = [&](const char* name, int64_t& value) {
            long long v = 0;
            bool ok = TdsStrUtils::TryStrToInt(node.Attribute(name), v);
            value = v;
            return ok;
        };
        TPieceState& p = pieces_[static_cast<size_t>(n)];
        int64_t thread = -1;
        if (!get("TotalSize", p.TotalSize) || !get("StartPos", p.StartPos) || !get("EndPos", p.EndPos) ||
            !get("FinishedSize", p.FinishedSize) || !get("ThreadID", thread))
            return false;
        p.ThreadID = static_cast<int>(thread);
    }
    return true;
}

bool TRun::SaveState() {
    TdsXMLParser xml;
    std::string error;
    if (!xml.NewDocument(StateFile(), "DownloadInfo", error))
        return false;
    TdsXMLNode general = xml.AddChild("General");
    xml.AddChild(general, "FileSize", std::to_string(d_.DownloadSize));
    xml.AddChild(general, "RemoveTempFiles", std::string("1"));
    TdsXMLNode list = xml.AddChild("Pieces");
    for (int n = 0; n < kPieces; ++n) {
        const TPieceState& p = pieces_[static_cast<size_t>(n)];
        TdsXMLNode node = xml.AddChild(list, "Piece" + std::to_string(n));
        node.SetAttribute("ID", std::to_string(n));
        node.SetAttribute("TotalSize", std::to_string(p.TotalSize));
        node.SetAttribute("StartPos", std::to_string(p.StartPos));
        node.SetAttribute("EndPos", std::to_string(p.EndPos));
        node.SetAttribute("FinishedSize", std::to_string(p.FinishedSize));
        node.SetAttribute("ThreadID", std::to_string(p.ThreadID));
    }
    return xml.Save();
}

void TRun::DeleteState() {
    for (int n = 0; n < kPieces; ++n)
        TdsIOUtils::DeleteFileForced(PieceFileName(d_.Folder, n));
    TdsIOUtils::DeleteFileForced(StateFile());
    if (DataFile() != d_.TargetFile())
        TdsIOUtils::DeleteFileForced(DataFile());
}

int64_t TRun::FinishedFromPieceFiles(int64_t fileSize, bool verify) {
    const auto plan = TdsDownloader::PlanPieces(fileSize);
    int64_t sum = 0;
    for (int n = 0; n < kPieces; ++n) {
        TPieceFile piece;
        int damaged = 0;
        if (piece.Open(PieceFileName(d_.Folder, n), verify ? DataFile() : "", n, fileSize,
                       plan[static_cast<size_t>(n)], verify, damaged))
            sum += piece.FinishedBytes();
    }
    return sum;
}

bool TRun::PrepareState() {
    const int64_t size = d_.DownloadSize;
    plan_ = TdsDownloader::PlanPieces(size);
    int64_t stored = -1;
    bool usable = LoadState(stored) && stored == size;
    if (usable)
        for (int n = 0; n < kPieces; ++n) {
            const auto& p = pieces_[static_cast<size_t>(n)];
            const auto& q = plan_[static_cast<size_t>(n)];
            usable = usable && p.StartPos == q.StartPos && p.EndPos == q.EndPos && p.TotalSize == q.TotalSize;
        }
    if (!usable) {
        // Another file, or a state that does not describe this one: start over.
        DeleteState();
        pieces_.assign(kPieces, TPieceState());
    }
    // Each piece on its own; a second thread takes half of them, as checking what an earlier run stored
    // reads all of it.
    std::atomic<bool> failed{false};
    auto prepare = [&](int n) {
        const auto& q = plan_[static_cast<size_t>(n)];
        TPieceState& p = pieces_[static_cast<size_t>(n)];
        p.TotalSize = q.TotalSize;
        p.StartPos = q.StartPos;
        p.EndPos = q.EndPos;
        p.ThreadID = -1;
        TPieceFile piece;
        int damaged = 0;
        const std::string file = PieceFileName(d_.Folder, n);
        if (!usable || !piece.Open(file, DataFile(), n, size, q, true, damaged)) {
            if (!piece.Create(file, DataFile(), n, size, q))
                failed = true;
        }
        p.FinishedSize = piece.FinishedBytes();
    };
    std::thread helper([&] {
        for (int n = 1; n < kPieces; n += 2)
            prepare(n);
    });
    for (int n = 0; n < kPieces; n += 2)
        prepare(n);
    helper.join();
    return !failed && SaveState();
}

void TRun::StartWorker(int n) {
    auto w = std::make_unique<TWorker>();
    w->Piece = n;
    w->StartBytes = pieces_[static_cast<size_t>(n)].FinishedSize;
    w->Run = learnedRun_;
    // The open connection of a thread that ended well saves this one connecting again.
    if (!idleHttp_.empty()) {
        w->Http = std::move(idleHttp_.back());
        idleHttp_.pop_back();
    }
    pieces_[static_cast<size_t>(n)].ThreadID = nextThreadID_++;
    TWorker* raw = w.get();
    std::atomic<int>* ended = &ended_;
    TWorkerLogin login{info_.ProxyUser, info_.ProxyPassword, info_.AcceptedCertificates};
    w->Thread = std::thread([raw, ended, url = d_.SourceURL, extra = Extra(),
                             file = PieceFileName(d_.Folder, n), data = DataFile(), size = d_.DownloadSize,
                             plan = plan_[static_cast<size_t>(n)], login = std::move(login)] {
        WorkerRun(raw, url, extra, file, data, size, plan, login);
        ++*ended;
        raw->Ended = true;
    });
    workers_.push_back(std::move(w));
}

// Joins the threads that ended and takes over their byte counts; the number collected.
int TRun::CollectWorkers() {
    int collected = 0;
    for (auto it = workers_.begin(); it != workers_.end();) {
        TWorker& w = **it;
        if (!w.Ended.load()) {
            ++it;
            continue;
        }
        w.Thread.join();
        TPieceState& p = pieces_[static_cast<size_t>(w.Piece)];
        p.FinishedSize = w.Bytes.load();
        p.ThreadID = -1;
        if (w.Fatal && fatalError_.empty())
            fatalError_ = w.Error;
        if (p.FinishedSize != p.TotalSize && p.FinishedSize <= w.StartBytes) {
            ++p.FailedAttempts;
            if (!w.Error.empty())
                lastError_ = w.Error;
        } else {
            p.FailedAttempts = 0;
        }
        if (w.Error.empty() && !w.Fatal && !w.Stop.load()) {
            learnedRun_ = w.Run;
            if (w.Http)
                idleHttp_.push_back(std::move(w.Http));
        }
        it = workers_.erase(it);
        ++collected;
        ++collected_;
    }
    return collected;
}

void TRun::StopWorkers(bool processMessages) {
    for (auto& w : workers_)
        w->Stop = true;
    while (!workers_.empty()) {
        CollectWorkers();
        if (!workers_.empty())
            WaitSecond(processMessages);
    }
}

// One second, or less when a thread ends meanwhile; the front end's messages are processed meanwhile.
// Short slices: the next piece starts within a few milliseconds of the last one's end, which on a fast
// line is a good part of a piece's time.
void TRun::WaitSecond(bool processMessages) {
    constexpr int64_t kSlice = 2;
    const int64_t start = TdsClock::TickCount();
    while (ended_.load() == collected_ && TdsClock::TickCount() - start < 1000) {
        if (processMessages)
            TdsClock::Wait(kSlice);
        else
            TdsClock::Sleep(kSlice);
    }
}

bool TRun::Finish() {
    const std::string data = DataFile();
    const std::string target = d_.TargetFile();
    const int fd = ::open(data.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // On disk before it is renamed and the state goes: a crash leaves either the resumable state or the
    // whole target.
    const bool ok = ::fstat(fd, &st) == 0 && st.st_size == d_.DownloadSize && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!ok || (data != target && std::rename(data.c_str(), target.c_str()) != 0))
        return false;
    DeleteState();
    return true;
}

bool TRun::RunPieces() {
    if (!PrepareState())
        return Fail(kWriteFailed);
    const int threads = d_.ThreadCount > 0 ? d_.ThreadCount : 1;
    bool cancelled = false;
    for (;;) {
        TdsApplication::ProcessMessages();
        if (Cancelled()) {
            cancelled = true;
            break;
        }
        CollectWorkers();
        if (!fatalError_.empty())
            break;
        bool pending = false;
        for (int n = 0; n < kPieces; ++n) {
            TPieceState& p = pieces_[static_cast<size_t>(n)];
            if (p.ThreadID >= 0 || p.FinishedSize == p.TotalSize || p.FailedAttempts >= kMaxFailedAttempts)
                continue;
            pending = true;
            if (static_cast<int>(workers_.size()) < threads)
                StartWorker(n);
        }
        int64_t finished = 0;
        for (const auto& w : workers_)
            pieces_[static_cast<size_t>(w->Piece)].FinishedSize = w->Bytes.load();
        for (const auto& p : pieces_)
            finished += p.FinishedSize;
        SaveState();
        Report(RoundPercent(finished, d_.DownloadSize));
        if (!pending && workers_.empty())
            break;
        WaitSecond();
    }
    if (!fatalError_.empty()) {
        // What the threads cannot ask about ends the download; what they stored stays for the next.
        StopWorkers();
        SaveState();
        Report(RoundPercent(FinishedFromPieceFiles(d_.DownloadSize, false), d_.DownloadSize));
        return Fail(fatalError_);
    }
    if (cancelled) {
        StopWorkers();
        SaveState();
        // Cancelled after the last task came in: the file is complete, so it becomes the target all the
        // same (the result stays false: the user cancelled).
        int percent = RoundPercent(FinishedFromPieceFiles(d_.DownloadSize, false), d_.DownloadSize);
        if (percent >= 100 && !Finish())
            percent = 99;
        Report(percent);
        Hide();
        return false;
    }
    const int percent = RoundPercent(FinishedFromPieceFiles(d_.DownloadSize, false), d_.DownloadSize);
    if (percent < 100) {
        Report(percent);
        return Fail(lastError_.empty() ? std::string(kWriteFailed) : lastError_);
    }
    if (!Finish()) {
        Report(99);
        return Fail(kFinishFailed);
    }
    Report(TdsIOUtils::FileSize(d_.TargetFile()) == d_.DownloadSize ? 100 : 99);
    Hide();
    return true;
}

bool TRun::Execute() {
    d_.ErrorText.clear();
    d_.Percent = 0;
    if (d_.Folder.empty() || !TdsIOUtils::FolderExists(d_.Folder))
        d_.Folder = TdsSysUtils::ProgramStateFolder() + "Temp/";
    if (d_.Folder.back() != '/')
        d_.Folder += '/';
    TdsIOUtils::ForceFolders(d_.Folder);

    // What an earlier run left, until the server tells the size.
    int64_t stored = -1;
    if (LoadState(stored) && stored > 0)
        d_.Percent = RoundPercent(FinishedFromPieceFiles(stored, false), stored);
    if (Indicator()) {
        busy_ = d_.BusyForm->StartProgress(d_.OwnerWindow, 5, true, 0, d_.Caption);
        d_.BusyForm->SetProgress(d_.Percent);
    }

    std::string error;
    const bool known = GetDownloadInfo(error);
    if (Cancelled()) {
        info_.Close();
        Hide();
        return false;
    }
    if (!known)
        return Fail(error);
    if (d_.FileName.empty()) {
        d_.FileName = SafeFileName(serverName_);
        if (d_.FileName.empty())
            d_.FileName = "temp.dat";
    }
    return d_.RangeSupported ? RunPieces() : RunStream();
}

} // namespace

bool TdsDownloader::Execute() {
    TRun run(*this);
    return run.Execute();
}
