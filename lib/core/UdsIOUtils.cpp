/*
 * Collects byte and file helpers for TdsIOUtils: Base64 and zlib conversion of strings, POSIX file
 * and folder operations, and creating and extracting zip archives through libzip. Copies, text
 * writes and extracted files all go through ReplaceFile. ReplaceFile fills a hidden temporary file
 * beside the target, sets its mode and time, syncs it and renames it into place. Extraction makes
 * two passes over one open archive. PlanEntry and Conflicts check every entry, and the free space
 * is checked, before WriteEntry writes any; WalkFolders keeps each write inside the resolved
 * target folder. The Base64 and zlib helpers throw EdsError on bad data, while the file helpers
 * return false, -1 or an empty string.
 */
#include "UdsIOUtils.h"

#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "UdsEncoding.h"
#include "UdsExceptions.h"
#include "UdsStrUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace {

// Indexed by a 6-bit value. Base64Value is its inverse and returns -1 for any byte outside the
// alphabet, which Base64Decode turns into an error.
const char* kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// Packs each 3 bytes into a 24-bit number and emits four 6-bit letters, so "Man" (0x4D616E) gives
// "TWFu". A tail of one or two bytes is zero-filled and padded with "==" or "=", so the output
// length is always a multiple of four, and an empty input gives an empty string.
std::string TdsIOUtils::Base64Encode(const std::string& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    // The test i + 2 < size stops the loop with a tail of 0, 1 or 2 bytes, which the code below
    // handles.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t n = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += kBase64Alphabet[n & 63];
    }
    size_t rest = data.size() - i;
    // With one byte left, as in "M": n = 0x4D0000, the two letters are 19 ('T') and 16 ('Q'), and
    // the result is "TQ==".
    if (rest == 1) {
        uint32_t n = uint32_t(p[i]) << 16;
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Accepts only padded text in the standard alphabet. Each group of four letters becomes 24 bits,
// and one to three bytes are kept depending on how many '=' end the last group.
std::string TdsIOUtils::Base64Decode(const std::string& text) {
    // Line breaks carry no data wherever they stand: encoders wrap with CR LF, an XML reader hands that
    // over as LF, and a file saved on Linux ends in LF.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            clean += c;
    // Checked after line breaks are dropped, so only letters and padding count. Spaces and tabs
    // are not dropped, so they fail either here or later as invalid characters.
    if (clean.size() % 4 != 0)
        throw EdsError("Base64 text has a length that is not a multiple of four");
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            unsigned char c = static_cast<unsigned char>(clean[i + k]);
            if (c == '=') {
                // Padding only in the last group, only at its end.
                if (i + 4 != clean.size() || k < 2)
                    throw EdsError("Base64 text has misplaced padding");
                v[k] = 0;
                ++pad;
                continue;
            }
            // A letter that follows '=' inside the group, as in "AB=C", is refused here.
            if (pad > 0)
                throw EdsError("Base64 text has misplaced padding");
            v[k] = Base64Value(c);
            if (v[k] < 0)
                throw EdsError("Base64 text holds an invalid character");
        }
        // Padded positions count as 0. Decoding "TQ==" gives v = 19, 16, 0, 0 and n = 0x4D0000,
        // and with pad 2 only the byte 0x4D is kept.
        uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(n & 0xFF);
    }
    return out;
}

// compress2 produces a zlib-wrapped stream, which is the format UnzipText's inflateInit expects.
// The buffer starts at compressBound, the worst case, so compress2 cannot run out of room; it then
// sets bound to the real length, and the string is trimmed to that.
std::string TdsIOUtils::ZipText(const std::string& data) {
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::string out(bound, '\0');
    int rc =
        compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        throw EdsError("zlib compression failed");
    out.resize(bound);
    return out;
}

// Inflates in 16 KiB chunks and appends whatever each call produced, until inflate reports the end
// of the stream. Any other outcome throws, including empty or truncated input, and bytes after the
// end of the stream are ignored.
std::string TdsIOUtils::UnzipText(const std::string& data) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw EdsError("zlib initialisation failed");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof(buffer);
        // Z_NO_FLUSH is enough because all the input is present at once. Z_OK means progress was
        // made, so the loop offers a fresh output chunk.
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof(buffer) - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // input ended before the stream did
    }
    // Runs after a successful init and before the result is checked, so the stream's memory is
    // freed even when the next line throws.
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw EdsError("zlib data is damaged or incomplete");
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Files and folders

namespace {

// Used by file copying, text reading and entry extraction; each of them allocates its own heap
// buffer of this size.
constexpr size_t kCopyBufferSize = 256 * 1024;

// Owns one descriptor and closes it on destruction or Reset, with -1 meaning none. Copying is
// deleted so that two owners never close the same number.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    // Closes the held descriptor before taking the new one and ignores the close result, so
    // callers that need that result use Close instead.
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes and reports whether the close succeeded (a late write error shows up here).
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Loops because write may take fewer bytes than asked, and retries a write interrupted by a
// signal. Any other error returns false, and part of the data may already be written.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Mixes the monotonic clock, the process id shifted into the upper half and a per-process counter,
// then prints 16 hex digits. The counter keeps two calls in the same clock tick apart, and the
// caller's O_EXCL retry covers any clash that remains.
std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    unsigned long long mix =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    mix ^=
        (static_cast<unsigned long long>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", mix);
    return buffer;
}

// Creates a fresh temporary file beside name in the folder dirfd (AT_FDCWD for paths); name may carry
// a folder part when dirfd is AT_FDCWD. The file is never a link and never an existing file.
int CreateTempAt(int dirfd, const std::string& name, mode_t mode, std::string& tempName) {
    // The temporary name is hidden and sits in the target's folder: "docs/a.txt" gives
    // "docs/.a.txt.~" followed by 16 hex digits, so the later rename stays within one file system.
    std::string folder = TdsIOUtils::ExtractFolder(name);
    std::string base = TdsIOUtils::ExtractName(name);
    if (base.size() > 200)
        base.resize(200); // keep the temporary name within the name length limit
    // Only a name clash retries, up to 100 times. Any other open error, such as a missing folder
    // or no permission, returns -1 at once with errno set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = folder + "." + base + ".~" + UniqueSuffix();
        int fd =
            ::openat(dirfd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes a new file through a temporary file in the same folder and renames it over the target, so the
// target is either the old or the complete new file. mode < 0 keeps the mode the umask gives.
bool ReplaceFile(int dirfd, const std::string& name, const std::function<bool(int)>& fill, int mode,
                 const struct timespec* mtime, int createMode = 0666) {
    // Each step runs only if every step before it succeeded: fill, fchmod, mtime, fsync, close,
    // rename. The mode is set explicitly because createMode passes through the umask. fsync and a
    // checked close come before the rename, so the final name only ever shows data that was
    // reported written.
    std::string temp;
    TFd fd(CreateTempAt(dirfd, name, static_cast<mode_t>(createMode), temp));
    if (fd.Get() < 0)
        return false;
    bool ok = fill(fd.Get());
    if (ok && mode >= 0)
        ok = ::fchmod(fd.Get(), static_cast<mode_t>(mode)) == 0;
    if (ok && mtime) {
        // UTIME_OMIT leaves the access time as it is and only the modification time is set. It is
        // set before the rename, so the final name never carries the temporary file's time.
        struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        ok = ::futimens(fd.Get(), times) == 0;
    }
    if (ok)
        ok = ::fsync(fd.Get()) == 0;
    if (!fd.Close())
        ok = false;
    if (ok)
        ok = ::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left as it was. fill is never
    // called when the temporary file could not be created.
    if (!ok)
        ::unlinkat(dirfd, temp.c_str(), 0);
    return ok;
}

// Copies from the current read position until end of file. A read or write error returns false and
// leaves partial data in out, which ReplaceFile then discards.
bool CopyStream(int in, int out) {
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n)))
            return false;
    }
}

// Declared ahead because RemoveTree and RemoveChildren call each other.
bool RemoveTree(const std::string& path);

// folder must end in "/", since each child path is built as folder + name. The names are gathered
// and the folder stream closed before any removal, so only one stream is open at a time however
// deep the tree goes, and the listing is never read while entries are being deleted.
bool RemoveChildren(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    bool ok = true;
    for (const auto& name : names)
        ok = RemoveTree(folder + name) && ok;
    return ok;
}

// Uses lstat, so a link is unlinked and its target is left alone, and a path that is already gone
// counts as removed. A folder is emptied first and then removed, and both steps must succeed.
bool RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        // A read-only subfolder must still be emptied.
        if ((st.st_mode & S_IRWXU) != S_IRWXU)
            ::chmod(path.c_str(), st.st_mode | S_IRWXU);
        bool ok = RemoveChildren(path + "/");
        return ::rmdir(path.c_str()) == 0 && ok;
    }
    return ::unlink(path.c_str()) == 0;
}

// Appends "/" only when it is missing. An empty string stays empty, so it never becomes the root
// folder.
std::string WithSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + "/";
}

// A target ending in "/" receives the source's name.
std::string TargetName(const std::string& source, const std::string& target) {
    // A source "in/a.txt" with target "out/" gives "out/a.txt"; any other target is used as given.
    if (!target.empty() && target.back() == '/')
        return target + TdsIOUtils::ExtractName(source);
    return target;
}

// Two stat results name the same file when device and inode match, which also catches hard links
// and different spellings of one path.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// stat follows links, so a link to a regular file counts, while a folder, a device or a dangling
// link does not.
bool TdsIOUtils::FileExists(const std::string& file) {
    struct stat st;
    return !file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TdsIOUtils::FolderExists(const std::string& folder) {
    struct stat st;
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes at an absolute offset without moving the descriptor's position, and continues after
// partial writes. A zero-byte write counts as failure, so the loop cannot spin forever.
bool TdsIOUtils::WriteAt(int fd, const void* data, size_t size, int64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Returns the number of bytes read, which is less than size only when end of file was reached. It
// returns -1 on an error, even if some bytes were already read.
int64_t TdsIOUtils::ReadAt(int fd, void* data, size_t size, int64_t offset) {
    char* p = static_cast<char*>(data);
    int64_t done = 0;
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        p += n;
        size -= static_cast<size_t>(n);
        done += n;
    }
    return done;
}

// Gives -1 for an empty name, a missing path or anything that is not a regular file; a link is
// measured by its target.
int64_t TdsIOUtils::FileSize(const std::string& file) {
    struct stat st;
    if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// Creates each level of the path in turn: for "a/b/c" it tries "a", then "a/b", then "a/b/c". A
// leading "/" gives an empty first level, which is skipped, and a trailing "/" only repeats the
// last level. A level that exists as a plain file makes a later mkdir or the final check fail.
bool TdsIOUtils::ForceFolders(const std::string& folder) {
    if (folder.empty())
        return false;
    if (FolderExists(folder))
        return true;
    // Create each missing level in turn; a level made meanwhile by someone else is fine.
    std::string path;
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        path = folder.substr(0, next);
        if (!path.empty() && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    return FolderExists(folder);
}

// Returns "" for anything that is not an existing folder. Trailing slashes are stripped but a lone
// "/" is kept, so "/tmp//" gives "/tmp" and "/" stays "/".
std::string TdsIOUtils::ExcludeSlash(const std::string& folder) {
    if (!FolderExists(folder))
        return "";
    std::string out = folder;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Gives the folder with exactly one trailing slash, so "/tmp" and "/tmp//" both give "/tmp/". It
// gives "" when the folder does not exist.
std::string TdsIOUtils::IncludeSlash(const std::string& folder) {
    if (!FolderExists(folder))
        return "";
    return WithSlash(ExcludeSlash(folder));
}

// Keeps the trailing slash: "a/b.txt" gives "a/", and a name without a slash gives "". ExtractName
// returns the rest, so the two joined give back the input.
std::string TdsIOUtils::ExtractFolder(const std::string& file) {
    size_t pos = file.rfind('/');
    return pos == std::string::npos ? std::string() : file.substr(0, pos + 1);
}

std::string TdsIOUtils::ExtractName(const std::string& file) {
    size_t pos = file.rfind('/');
    return pos == std::string::npos ? file : file.substr(pos + 1);
}

// Drops only the last extension: "a/x.tar.gz" gives "x.tar".
std::string TdsIOUtils::ExtractBaseName(const std::string& file, bool keepExtension) {
    std::string name = ExtractName(file);
    if (keepExtension)
        return name;
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Returns the parent of an existing folder with a trailing slash, so "/home/user/" gives "/home/"
// and "/" gives "/". A relative folder without a slash gives "", and so does a folder that does
// not exist.
std::string TdsIOUtils::DriveRoot(const std::string& folder) {
    std::string plain = ExcludeSlash(folder);
    if (plain.empty())
        return "";
    size_t pos = plain.rfind('/');
    return pos == std::string::npos ? std::string() : plain.substr(0, pos + 1);
}

// Removes everything inside the folder but keeps the folder itself, and a missing folder shows an
// error prompt and returns false. The result is false if any child could not be removed, but the
// other children are still removed.
bool TdsIOUtils::ClearFolder(const std::string& folder) {
    if (!FolderExists(folder)) {
        TdsDialogs::ShowPrompt(TdsStrUtils::Format("要清空的目录“%s”不存在！", {folder}), mkError);
        return false;
    }
    return RemoveChildren(WithSlash(folder));
}

// Uses lstat, so a link itself is removed. A missing file counts as deleted, and a folder is
// refused.
bool TdsIOUtils::DeleteFileForced(const std::string& file) {
    struct stat st;
    if (file.empty())
        return false;
    if (::lstat(file.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    // A read-only file gets the owner write bit before unlinking. Links are skipped because chmod
    // would change their target.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        ::chmod(file.c_str(), st.st_mode | S_IWUSR);
    return ::unlink(file.c_str()) == 0;
}

namespace {

// Refused means nothing may be done. SameFile means source and target are already one file, which
// callers report as success. Ready means the target's folder exists and dest may be written.
enum class TTargetState { Refused, SameFile, Ready };

// The common start of a copy or move: the source must be a file; the target name (a folder target
// receives the source's name) gets its folder; a folder standing at the target refuses.
TTargetState PrepareTarget(const std::string& source, const std::string& target, struct stat& src,
                           std::string& dest) {
    // stat follows links, so a link to a regular file is accepted as source and src describes its
    // target. CopyFileTo reuses src's mode and time.
    if (source.empty() || ::stat(source.c_str(), &src) != 0 || !S_ISREG(src.st_mode))
        return TTargetState::Refused;
    dest = TargetName(source, target);
    if (dest.empty())
        return TTargetState::Refused;
    struct stat dst;
    // Only an existing target is checked, and a missing one is fine. A link at the target is
    // judged by what it points to.
    if (::stat(dest.c_str(), &dst) == 0) {
        if (SameFile(src, dst))
            return TTargetState::SameFile;
        if (S_ISDIR(dst.st_mode))
            return TTargetState::Refused;
    }
    // A dest without a folder part refers to the current folder, which needs no creating.
    std::string folder = TdsIOUtils::ExtractFolder(dest);
    if (!folder.empty() && !TdsIOUtils::ForceFolders(folder))
        return TTargetState::Refused;
    return TTargetState::Ready;
}

} // namespace

// Copies the contents, the permission bits without setuid, setgid and sticky, and the modification
// time. The source opened here is read inside ReplaceFile's fill. A target that is already the
// source succeeds without copying.
bool TdsIOUtils::CopyFileTo(const std::string& source, const std::string& target) {
    struct stat src;
    std::string dest;
    TTargetState state = PrepareTarget(source, target, src, dest);
    if (state != TTargetState::Ready)
        return state == TTargetState::SameFile;
    TFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return false;
    return ReplaceFile(
        AT_FDCWD, dest, [&](int out) { return CopyStream(in.Get(), out); },
        static_cast<int>(src.st_mode & 0777), &src.st_mtim);
}

// Tries a plain rename first. Only when source and target are on different file systems (EXDEV)
// does it copy and then delete, and the source is kept if the copy fails.
bool TdsIOUtils::MoveFileTo(const std::string& source, const std::string& target) {
    struct stat src;
    std::string dest;
    TTargetState state = PrepareTarget(source, target, src, dest);
    if (state != TTargetState::Ready)
        return state == TTargetState::SameFile;
    // rename replaces an existing target in one step, read-only or not.
    if (::rename(source.c_str(), dest.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // dest has no trailing slash, so CopyFileTo uses it as given and runs PrepareTarget on it
    // again.
    return CopyFileTo(source, dest) && DeleteFileForced(source);
}

// Always copies and then deletes, even on one file system, so the target is a new file rather than
// the renamed source. The source is deleted only after a complete copy.
bool TdsIOUtils::MoveByCopy(const std::string& source, const std::string& target) {
    if (!FileExists(source))
        return false;
    return CopyFileTo(source, target) && DeleteFileForced(source);
}

// Reads the whole file as bytes, with no decoding. The size from fstat only reserves room, and
// reading goes on until end of file. On failure text is left empty, so callers never see partial
// contents.
bool TdsIOUtils::TryReadTextFile(const std::string& file, std::string& text) {
    text.clear();
    TFd fd(file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    text.reserve(static_cast<size_t>(st.st_size));
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            text.clear();
            return false;
        }
        if (n == 0)
            return true;
        text.append(buffer.data(), static_cast<size_t>(n));
    }
}

// An empty result cannot tell a missing file from an empty one; TryReadTextFile can.
std::string TdsIOUtils::ReadTextFile(const std::string& file) {
    std::string text;
    TryReadTextFile(file, text);
    return text;
}

// Writes the bytes as given and replaces the file with one rename; a name ending in "/" is
// refused.
bool TdsIOUtils::WriteTextFile(const std::string& text, const std::string& file) {
    if (file.empty() || file.back() == '/')
        return false;
    // A rewritten file keeps the permissions it had.
    struct stat old {};
    // The mask 07777 keeps setuid, setgid and sticky too. A new file, or a path that is not a
    // regular file, gets -1, so ReplaceFile leaves the umask-filtered 0666.
    int mode =
        ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? static_cast<int>(old.st_mode & 07777) : -1;
    return ReplaceFile(
        AT_FDCWD, file, [&](int out) { return WriteAll(out, text.data(), text.size()); }, mode, nullptr);
}

// A missing or unreadable file gives "", which encodes to "".
std::string TdsIOUtils::FileToBase64(const std::string& file) {
    return Base64Encode(ReadTextFile(file));
}

std::string TdsIOUtils::StreamToText(const std::vector<unsigned char>& stream) {
    return std::string(stream.begin(), stream.end());
}

// The size check keeps a null data pointer with size 0 from reaching the string constructor.
std::string TdsIOUtils::StreamToText(const void* data, size_t size) {
    return size == 0 ? std::string() : std::string(static_cast<const char*>(data), size);
}

// ---------------------------------------------------------------------------------------------------
// Zip archives

bool TdsIOUtils::ZipFiles(const std::vector<std::string>& files, const std::string& archive) {
    // Stores each file at the top of the archive under its bare name, compressed with deflate at
    // level 6.
    TdsWaitCursor wait;
    if (files.empty() || archive.empty())
        return false;
    // Names must be unique because folder parts are dropped: "a/x.txt" and "b/x.txt" would both be
    // stored as "x.txt". Such a list is refused before anything is written.
    std::set<std::string> names;
    for (const auto& file : files) {
        if (!FileExists(file) || !names.insert(ExtractName(file)).second)
            return false;
    }
    // The old archive is removed first so that ZIP_EXCL can create a new one; if removal fails,
    // the old archive stays in place.
    if (!DeleteFileForced(archive))
        return false;
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!za)
        return false;
    for (const auto& file : files) {
        zip_source_t* source = zip_source_file(za, file.c_str(), 0, -1);
        if (!source) {
            zip_discard(za);
            return false;
        }
        zip_int64_t index = zip_file_add(za, ExtractName(file).c_str(), source, ZIP_FL_ENC_GUESS);
        // When zip_file_add fails, the source still belongs to the caller and is freed here; after
        // a successful add the archive owns it.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(za);
            return false;
        }
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0) {
            zip_discard(za);
            return false;
        }
    }
    // libzip writes the archive to a temporary file in the same folder and renames it only when the
    // whole archive was written; a failure removes the temporary file and leaves no archive.
    if (zip_close(za) != 0) {
        // zip_close does not free the handle when it fails, so the handle is discarded here.
        zip_discard(za);
        return false;
    }
    return FileExists(archive);
}

namespace {

// Discards the archive on every early return from Extract. Extract sets za to null after
// discarding the archive itself, so nothing is discarded twice.
struct TZipGuard {
    zip_t* za = nullptr;
    ~TZipGuard() {
        if (za)
            zip_discard(za);
    }
};

// Closes an entry that is still open. WriteEntry's fill takes zf out of the guard before closing
// it, so it can check the close result.
struct TZipFileGuard {
    zip_file_t* zf = nullptr;
    ~TZipFileGuard() {
        if (zf)
            zip_fclose(zf);
    }
};

// Holds everything PlanEntry learns about one entry, so the writing pass needs no further checks.
struct TEntryPlan {
    zip_uint64_t index = 0;
    std::vector<std::string> parts; // the entry's path below the target folder
    bool isFolder = false;
    zip_uint64_t size = 0;
    bool hasTime = false;
    time_t mtime = 0;
    // Permission bits for a new file, applied before the umask; they stay 0666 unless the entry
    // carries Unix bits.
    mode_t mode = 0666;
};

// Splits an entry name into its path parts. Both "/" and "\" separate (archives made on Windows use
// either). Refuses absolute names, drive letters and ".." parts.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts, bool& isFolder) {
    // "./a//b\c.txt" gives the parts a, b and c.txt: "." and empty parts are dropped, and
    // "dir/../x" is refused. A file must keep at least one part, so parts.back() is always its
    // name, while a folder may have none, as "./" does.
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    // A name such as "C:x" is refused as a drive letter.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    isFolder = name.back() == '/' || name.back() == '\\';
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..")
                return false;
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    return isFolder || !parts.empty();
}

// True when path is root or lies below it. With root "/data", "/data/x" is inside but "/database"
// is not, because the character after root must be "/".
bool Inside(const std::string& root, const std::string& path) {
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// Walks the folders of parts below root (a real path) without ever leaving it: a folder that is a link
// is followed only when its real path lies inside root. With create, missing folders are made and the
// last one is opened into fd. Without create, the walk stops at the first missing folder (true: the
// rest will be new).
bool WalkFolders(const std::string& root, const std::vector<std::string>& parts, size_t count, bool create,
                 TFd* fd) {
    // Each step opens the next folder relative to the one before, with O_NOFOLLOW, so a link is
    // never crossed blindly. When that open fails, fstatat tells a missing name, a file and a link
    // apart. path tracks the real path of the current folder for realpath and Inside, and only the
    // first count parts are walked.
    TFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.Get() < 0)
        return false;
    std::string path = root;
    for (size_t i = 0; i < count; ++i) {
        const std::string& part = parts[i];
        // With create, an existing name is fine here; whether it really is a folder is settled by
        // the open below.
        if (create && ::mkdirat(current.Get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        std::string next = path == "/" ? "/" + part : path + "/" + part;
        int nextFd = ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nextFd < 0) {
            int openError = errno;
            struct stat st;
            if (::fstatat(current.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return !create && errno == ENOENT && openError == ENOENT;
            if (!S_ISLNK(st.st_mode))
                return false; // a file where the entry needs a folder
            // realpath resolves the whole chain of links, and the result must still lie inside
            // root or the walk refuses.
            char* resolved = ::realpath(next.c_str(), nullptr);
            if (!resolved)
                return false;
            next = resolved;
            std::free(resolved);
            if (!Inside(root, next))
                return false;
            // Opened by its resolved absolute path, which realpath has freed of links, so
            // O_NOFOLLOW still holds.
            nextFd = ::open(next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (nextFd < 0)
                return false;
        }
        current.Reset(nextFd);
        path = next;
    }
    // The caller receives a duplicate, so its TFd and current each close their own descriptor.
    if (fd)
        fd->Reset(current.Get() >= 0 ? ::dup(current.Get()) : -1);
    return true;
}

// The entry's name as UTF-8: flagged and guessed UTF-8 names are taken as they are, others are CP936
// (what the Chinese Windows programs that make these archives write).
bool EntryName(zip_t* za, zip_uint64_t index, std::string& name) {
    // ZIP_FL_ENC_RAW returns the stored bytes unconverted, so the UTF-8 test sees exactly what the
    // archive holds.
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return false;
    name = raw;
    if (!TdsEncoding::IsValidUtf8(name))
        name = TdsEncoding::AnsiToUtf8(name);
    return true;
}

// Checks one entry before anything is written; fills its plan.
bool PlanEntry(zip_t* za, zip_uint64_t index, const char* password, const std::string& root,
               TEntryPlan& plan) {
    // Any false result here makes Extract refuse the whole archive.
    std::string name;
    if (!EntryName(za, index, name) || !SplitEntryName(name, plan.parts, plan.isFolder))
        return false;
    plan.index = index;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    // Unix archives keep st_mode in the upper 16 bits of the external attributes. For example,
    // 0x81A40000 gives mode 0100644, a regular file with plan.mode 0644. A type of 0 is treated as
    // a file.
    if (opsys == ZIP_OPSYS_UNIX) {
        mode_t mode = static_cast<mode_t>(attributes >> 16);
        mode_t type = mode & S_IFMT;
        if (type == S_IFDIR)
            plan.isFolder = true;
        else if (type != 0 && type != S_IFREG)
            return false; // links, devices, pipes
        // Permission bits that are all zero keep the default 0666.
        if ((mode & 0777) != 0)
            plan.mode = mode & 0777;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0)
        return false;
    if (st.valid & ZIP_STAT_MTIME) {
        plan.hasTime = true;
        plan.mtime = st.mtime;
    }
    // A folder entry only needs a path that can be walked inside root; missing levels are fine.
    if (plan.isFolder) {
        if (!WalkFolders(root, plan.parts, plan.parts.size(), false, nullptr))
            return false;
        return true;
    }
    if (!(st.valid & ZIP_STAT_SIZE))
        return false;
    plan.size = st.size;
    TFd parent;
    // A file has at least one part, so size() - 1 cannot wrap. parent stays -1 when a folder on
    // the way does not exist yet, and then nothing can stand at the file's place.
    if (!WalkFolders(root, plan.parts, plan.parts.size() - 1, false, &parent))
        return false;
    struct stat existing;
    if (parent.Get() >= 0 &&
        ::fstatat(parent.Get(), plan.parts.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode))
        return false; // a folder stands where the file goes
    // The entry must open: this finds a missing or wrong password and unsupported methods up front.
    TZipFileGuard file{zip_fopen_index_encrypted(za, index, 0, password)};
    return file.zf != nullptr;
}

// Folder and file entries must not claim the same path (a file "a" and a file "a/b").
bool Conflicts(const TEntryPlan& plan, std::set<std::string>& files, std::set<std::string>& folders) {
    // files and folders collect paths across all entries. With a file "a" and then "a/b", the
    // folder key "a" is found in files. In the reverse order, "a" is found in folders when the
    // file is checked.
    std::string key;
    size_t folderParts = plan.isFolder ? plan.parts.size() : plan.parts.size() - 1;
    for (size_t i = 0; i < folderParts; ++i) {
        key += (i ? "/" : "") + plan.parts[i];
        if (files.count(key))
            return true;
        folders.insert(key);
    }
    if (!plan.isFolder) {
        key += (key.empty() ? "" : "/") + plan.parts.back();
        if (folders.count(key))
            return true;
        files.insert(key);
    }
    return false;
}

// Runs only after every entry has passed PlanEntry. It creates the folders on the way; for a file
// it then streams the entry into a temporary file beside the target and renames it into place.
bool WriteEntry(zip_t* za, const TEntryPlan& plan, const char* password, const std::string& root) {
    TFd folder;
    size_t folderParts = plan.isFolder ? plan.parts.size() : plan.parts.size() - 1;
    if (!WalkFolders(root, plan.parts, folderParts, true, &folder))
        return false;
    if (plan.isFolder)
        return true;
    TZipFileGuard file{zip_fopen_index_encrypted(za, plan.index, 0, password)};
    if (!file.zf)
        return false;
    // The time is in whole seconds and is applied only when the entry has one. plan.mode is passed
    // as createMode, so the umask still filters it, and a mode of -1 means no fchmod.
    struct timespec mtime = {plan.mtime, 0};
    // Fails if the entry yields more bytes than its declared size, or fewer by the end, so an
    // overlong or short entry never replaces the target.
    auto fill = [&](int out) {
        std::vector<char> buffer(kCopyBufferSize);
        zip_uint64_t written = 0;
        for (;;) {
            zip_int64_t n = zip_fread(file.zf, buffer.data(), buffer.size());
            if (n < 0)
                return false;
            if (n == 0)
                break;
            written += static_cast<zip_uint64_t>(n);
            if (written > plan.size) // more data than the entry declares: a damaged or hostile entry
                return false;
            if (!WriteAll(out, buffer.data(), static_cast<size_t>(n)))
                return false;
        }
        // zf is taken from the guard before closing so the entry is closed once, and zip_fclose's
        // result counts toward success.
        zip_file_t* done = file.zf;
        file.zf = nullptr;
        return zip_fclose(done) == 0 && written == plan.size;
    };
    // The final name is replaced by rename: an existing file (read-only or not) or link there is
    // replaced itself, nothing is written through it.
    return ReplaceFile(folder.Get(), plan.parts.back(), fill, -1, plan.hasTime ? &mtime : nullptr,
                       static_cast<int>(plan.mode));
}

} // namespace

// Returns the number of entries, folders included, or -1. The target is created and resolved with
// realpath first, so every containment check compares real paths. All entries are planned and
// their declared sizes summed before any write. Writing stops at the first failing entry, and
// entries written before it are kept.
int TdsIOUtils::Extract(const std::string& archive, const std::string& password, bool deleteAfter,
                        const std::string& targetFolder, bool reportMissing) {
    if (!FileExists(archive)) {
        if (reportMissing)
            TdsDialogs::ShowPrompt(TdsStrUtils::Format("待解压文件“%s”不存在！", {archive}), mkError);
        return -1;
    }
    if (!ForceFolders(targetFolder))
        return -1;
    std::string root;
    {
        char* resolved = ::realpath(targetFolder.c_str(), nullptr);
        if (!resolved)
            return -1;
        root = resolved;
        std::free(resolved);
    }
    int error = 0;
    TZipGuard zip{zip_open(archive.c_str(), ZIP_RDONLY, &error)};
    if (!zip.za)
        return -1;
    const char* pw = password.empty() ? nullptr : password.c_str();
    zip_int64_t count = zip_get_num_entries(zip.za, 0);
    if (count < 0)
        return -1;

    // Every entry is checked before the first byte is written: one bad entry refuses the archive.
    std::vector<TEntryPlan> plans(static_cast<size_t>(count));
    std::set<std::string> files, folders;
    unsigned long long total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        TEntryPlan& plan = plans[i];
        if (!PlanEntry(zip.za, i, pw, root, plan) || Conflicts(plan, files, folders))
            return -1;
        // Guards the sum against wrapping: plan.size > ~0 - total holds exactly when total +
        // plan.size would overflow.
        if (plan.size > ~0ULL - total)
            return -1;
        total += plan.size;
    }
    // Refuses when the declared total exceeds the space available to the user; if statvfs fails,
    // the check is skipped.
    struct statvfs fs;
    if (::statvfs(root.c_str(), &fs) == 0 &&
        total > static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize))
        return -1;

    for (const auto& plan : plans) {
        if (!WriteEntry(zip.za, plan, pw, root))
            return -1;
    }
    // The read-only archive was not changed, so it is discarded, and za is cleared so the guard
    // does not discard it again.
    zip_discard(zip.za);
    zip.za = nullptr;
    // The archive is deleted only after every entry was written.
    if (deleteAfter && !DeleteFileForced(archive))
        return -1;
    return static_cast<int>(count);
}

// Shows an error prompt when the archive is missing, and uses the password when one is given.
int TdsIOUtils::UnzipAll(const std::string& archive, const std::string& password, bool deleteAfter,
                         const std::string& targetFolder) {
    return Extract(archive, password, deleteAfter, targetFolder, true);
}

// Same as UnzipAll, but with no password and no prompt for a missing archive.
int TdsIOUtils::UnzipTo(const std::string& archive, const std::string& targetFolder, bool deleteAfter) {
    return Extract(archive, "", deleteAfter, targetFolder, false);
}

// Empties the target folder first; it must already exist, or ClearFolder prompts and fails. It
// then extracts without a password and returns in firstFile the full path of the top-level regular
// file whose name sorts first by byte value. An archive with no entries, or with files only in
// subfolders, fails.
bool TdsIOUtils::UnzipFirst(const std::string& archive, const std::string& targetFolder,
                            std::string& firstFile) {
    firstFile.clear();
    if (!ClearFolder(targetFolder))
        return false;
    if (Extract(archive, "", false, targetFolder, true) <= 0)
        return false;
    std::string folder = WithSlash(targetFolder);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        struct stat st;
        std::string name = entry->d_name;
        // lstat is used so that a link is not taken for a regular file.
        if (name != "." && name != ".." && ::lstat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    if (names.empty())
        return false;
    firstFile = folder + *std::min_element(names.begin(), names.end());
    return true;
}
