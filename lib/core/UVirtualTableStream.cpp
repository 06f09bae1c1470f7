// The binary table stream (version 3, little-endian) and the file operations of TVirtualTable.
#include "UVirtualTableIO.h"

#include "UdsEncoding.h"
#include "UdsExceptions.h"
#include "UdsStrUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint16_t kStreamVersion = 3;

[[noreturn]] void Bad(const std::string& what) {
    throw EdsError("not a table stream: " + what);
}

// Whether a text needs no conversion: the hex answers that fill these files are plain ASCII, so this
// runs over nearly every byte of a file. Eight bytes at a time, a block's words OR-ed together without a
// branch per byte, which the compiler turns into vector code.
bool IsAscii(const char* p, size_t n) {
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint64_t words[8];
        std::memcpy(words, p + i, sizeof(words));
        uint64_t any = 0;
        for (uint64_t w : words)
            any |= w;
        if (any & kHigh)
            return false;
    }
    uint64_t any = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof(w));
        any |= w;
    }
    for (; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return (any & kHigh) == 0;
}

// The XML form starts, after a byte order mark and blanks, with '<'; UTF-16 text can only be that form.
bool IsXmlForm(const char* data, size_t size) {
    if (size >= 2 && (std::memcmp(data, "\xFF\xFE", 2) == 0 || std::memcmp(data, "\xFE\xFF", 2) == 0))
        return true;
    size_t i = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    return i < size && data[i] == '<';
}

std::string ColumnText(size_t index, const TdsFieldDef& def) {
    return "column " + std::to_string(index + 1) + " (" + def.Name + ")";
}

// ---- writing ----

class TStringSink {
public:
    explicit TStringSink(std::string& out) : out_(out) {}
    void Put(const char* p, size_t n) { out_.append(p, n); }
    void PutStable(const char* p, size_t n) { Put(p, n); }

private:
    std::string& out_;
};

class TStreamSink {
public:
    explicit TStreamSink(std::ostream& out) : out_(out) {}
    void Put(const char* p, size_t n) {
        out_.write(p, static_cast<std::streamsize>(n));
        if (!out_)
            throw EdsError("cannot write the table stream");
    }
    void PutStable(const char* p, size_t n) { Put(p, n); }

private:
    std::ostream& out_;
};

// Writes a file with few system calls and without copying the long values: short pieces (lengths,
// short texts) are gathered in a buffer, long values that stay put while writing are handed to the
// kernel where they lie.
class TFileSink {
public:
    TFileSink(int fd, const std::string& name) : fd_(fd), name_(name), stage_(new char[kStage]) {}
    // Bytes that may be gone once the call returns.
    void Put(const char* p, size_t n) {
        if (n == 0)
            return;
        if (n > kStage) {
            Flush();
            Add(p, n);
            Flush();
            return;
        }
        if (iov_.size() == kMaxPieces || n > kStage - staged_)
            Flush();
        std::memcpy(stage_.get() + staged_, p, n);
        Add(stage_.get() + staged_, n);
        staged_ += n;
        if (batch_ >= kBatch)
            Flush();
    }
    // Bytes that stay where they are until Finish.
    void PutStable(const char* p, size_t n) {
        if (n < kDirect) {
            Put(p, n);
            return;
        }
        if (iov_.size() == kMaxPieces)
            Flush();
        Add(p, n);
        if (batch_ >= kBatch)
            Flush();
    }
    void Finish() { Flush(); }

private:
    static constexpr size_t kStage = 256 << 10;
    static constexpr size_t kDirect = 512;
    static constexpr size_t kBatch = 4 << 20;
    static constexpr size_t kMaxPieces = 1024; // IOV_MAX on Linux
    static constexpr uint64_t kWriteBackChunk = 8 << 20;

    void Add(const char* p, size_t n) {
        if (!iov_.empty() && static_cast<const char*>(iov_.back().iov_base) + iov_.back().iov_len == p)
            iov_.back().iov_len += n;
        else
            iov_.push_back({const_cast<char*>(p), n});
        batch_ += n;
    }

    void Flush() {
        size_t first = 0;
        while (first < iov_.size()) {
            int count = static_cast<int>(std::min(iov_.size() - first, kMaxPieces));
            ssize_t n = ::writev(fd_, iov_.data() + first, count);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail();
            }
            if (n == 0)
                Fail();
            written_ += static_cast<uint64_t>(n);
            auto left = static_cast<size_t>(n);
            while (first < iov_.size() && left >= iov_[first].iov_len)
                left -= iov_[first++].iov_len;
            if (left > 0) {
                iov_[first].iov_base = static_cast<char*>(iov_[first].iov_base) + left;
                iov_[first].iov_len -= left;
            }
        }
        iov_.clear();
        staged_ = 0;
        batch_ = 0;
        // The disk starts on what is written every few MiB, so the sync before the rename finds little
        // left to wait for.
        if (written_ - started_ >= kWriteBackChunk) {
            ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                              SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
    }

    [[noreturn]] void Fail() {
        throw EdsError("cannot write table file '" + name_ + "': " + std::strerror(errno ? errno : EIO));
    }

    int fd_;
    const std::string& name_;
    std::unique_ptr<char[]> stage_;
    size_t staged_ = 0;
    std::vector<iovec> iov_;
    size_t batch_ = 0;
    uint64_t written_ = 0;
    uint64_t started_ = 0;
};

template <typename Sink> void PutInt(Sink& sink, uint64_t v, int width) {
    char bytes[8];
    for (int i = 0; i < width; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    sink.Put(bytes, static_cast<size_t>(width));
}

// Stable: the bytes are the table's own (or its file's) and stay put while the table is written.
template <typename Sink>
void PutBlock(Sink& sink, const char* p, size_t n, const TdsFieldDef& def, bool stable = false) {
    if (n > std::numeric_limits<uint32_t>::max())
        throw EdsError("cannot write the table stream: a value of " + def.Name + " is longer than 4 GB");
    PutInt(sink, n, 4);
    if (stable)
        sink.PutStable(p, n);
    else
        sink.Put(p, n);
}

template <typename Sink> void PutValue(Sink& sink, const TdsFieldDef& def, const TdsValue& value) {
    if (const TdsValue::Pending* pending = value.PendingRef()) {
        // Still the bytes the file held, which decoding and encoding again would give back unchanged.
        PutBlock(sink, pending->data, pending->size, def, true);
        return;
    }
    if (value.IsNull()) {
        PutInt(sink, 0, 4);
        return;
    }
    if (value.IsBlock()) {
        // Raw bytes (columns of unknown types, or a value that did not fit its column's width) go back
        // as they came.
        const std::string& bytes = value.StringRef();
        PutBlock(sink, bytes.data(), bytes.size(), def, true);
        return;
    }
    switch (TVirtualTableTypes::KindOf(def.DataType)) {
    case TVirtualTableTypes::vkAnsiText: {
        if (!value.IsText()) {
            const std::string ansi = TdsEncoding::Utf8ToAnsi(value.AsString());
            PutBlock(sink, ansi.data(), ansi.size(), def);
            return;
        }
        const std::string& text = value.StringRef();
        if (IsAscii(text.data(), text.size())) {
            PutBlock(sink, text.data(), text.size(), def, true);
        } else {
            const std::string ansi = TdsEncoding::Utf8ToAnsi(text);
            PutBlock(sink, ansi.data(), ansi.size(), def);
        }
        return;
    }
    case TVirtualTableTypes::vkWideText: {
        std::string wide;
        TdsEncoding::Convert(value.AsString(), "UTF-8", "UTF-16LE", wide);
        PutBlock(sink, wide.data(), wide.size(), def);
        return;
    }
    case TVirtualTableTypes::vkInteger: {
        int width = TVirtualTableTypes::WidthOf(def.DataType);
        PutInt(sink, static_cast<uint64_t>(width), 4);
        PutInt(sink, static_cast<uint64_t>(value.AsInteger()), width);
        return;
    }
    case TVirtualTableTypes::vkFloat: {
        double d = value.AsFloat();
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof(bits));
        PutInt(sink, 8, 4);
        PutInt(sink, bits, 8);
        return;
    }
    case TVirtualTableTypes::vkBoolean:
        // A word boolean: true is all bits set.
        PutInt(sink, 2, 4);
        PutInt(sink, value.AsBoolean() ? 0xFFFF : 0, 2);
        return;
    case TVirtualTableTypes::vkBlock: {
        const std::string bytes = value.AsBytes();
        PutBlock(sink, bytes.data(), bytes.size(), def);
        return;
    }
    }
}

template <typename Sink>
void WriteStream(const std::vector<TdsFieldDef>& defs, const std::vector<TVirtualTableIO::Row>& rows,
                 Sink& sink) {
    if (defs.size() > std::numeric_limits<uint16_t>::max())
        throw EdsError("cannot write the table stream: more than 65535 columns");
    if (rows.size() > std::numeric_limits<uint32_t>::max())
        throw EdsError("cannot write the table stream: too many records");
    PutInt(sink, kStreamVersion, 2);
    PutInt(sink, defs.size(), 2);
    for (const TdsFieldDef& def : defs) {
        // The name length counts the bytes of the ANSI name.
        const std::string name = TdsEncoding::Utf8ToAnsi(def.Name);
        if (name.size() > std::numeric_limits<uint16_t>::max())
            throw EdsError("cannot write the table stream: the name of a column is too long");
        PutInt(sink, name.size(), 2);
        sink.Put(name.data(), name.size());
        PutInt(sink, def.DataType, 2);
        PutInt(sink, def.Size, 2);
        PutInt(sink, def.Attributes, 4);
    }
    PutInt(sink, 0, 2); // field list: the default fields
    PutInt(sink, defs.empty() ? 0 : rows.size(), 4);
    if (defs.empty())
        return;
    for (const auto& row : rows)
        for (size_t c = 0; c < defs.size(); ++c)
            PutValue(sink, defs[c], row[c]);
}

// ---- reading ----

// Reads the stream from memory, or from a file through one reused buffer (so loading a large file
// touches no memory of the file's size besides the values themselves). Every claimed length is checked
// against the bytes left before anything is read or reserved for it.
class TReader {
public:
    TReader(const char* data, size_t size) : win_(data), winLen_(size), size_(size) {}
    // The buffer is never larger than the file.
    TReader(std::FILE* file, uint64_t size)
        : file_(file), buffer_(static_cast<size_t>(std::clamp<uint64_t>(size, 16, kBuffer))), size_(size) {
        win_ = buffer_.data();
    }

    uint64_t Left() const { return size_ - offset_; }
    uint64_t Offset() const { return offset_; }

    uint64_t Int(int width, const std::string& what) {
        if (Left() < static_cast<uint64_t>(width) || !Ensure(static_cast<size_t>(width)))
            Bad("the stream ends inside " + what + " (byte " + std::to_string(Offset()) + " of " +
                std::to_string(size_) + ")");
        uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(win_[i])) << (8 * i);
        Advance(static_cast<size_t>(width));
        return v;
    }

    // The next n bytes; valid until the next call.
    const char* Take(uint64_t n, const std::string& what) {
        if (n > Left())
            Bad(what + " of " + std::to_string(n) + " bytes runs past the end of the stream (" +
                std::to_string(Left()) + " bytes left at byte " + std::to_string(Offset()) + ")");
        size_t count = static_cast<size_t>(n);
        if (!file_ || count <= buffer_.size()) {
            if (!Ensure(count))
                Bad("the file ended early inside " + what);
            const char* at = win_;
            Advance(count);
            return at;
        }
        // Larger than the buffer (and no larger than the file): read it whole.
        large_.resize(count);
        std::memcpy(large_.data(), win_, winLen_);
        size_t have = winLen_;
        Advance(winLen_);
        size_t got = std::fread(large_.data() + have, 1, count - have, file_);
        if (got != count - have)
            Bad("the file ended early inside " + what);
        offset_ += got;
        return large_.data();
    }

    // True when nothing follows (for a file: not even bytes beyond the size it had when opened).
    bool AtEnd() {
        if (Left() != 0 || winLen_ != 0)
            return false;
        return !file_ || !Ensure(1);
    }

private:
    static constexpr size_t kBuffer = 1 << 20;

    bool Ensure(size_t n) {
        if (winLen_ >= n)
            return true;
        if (!file_)
            return false;
        std::memmove(buffer_.data(), win_, winLen_);
        win_ = buffer_.data();
        while (winLen_ < n) {
            size_t got = std::fread(buffer_.data() + winLen_, 1, buffer_.size() - winLen_, file_);
            if (got == 0)
                return false;
            winLen_ += got;
        }
        return true;
    }

    void Advance(size_t n) {
        win_ += n;
        winLen_ -= n;
        offset_ += n;
    }

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::string large_;
    const char* win_ = nullptr;
    size_t winLen_ = 0;
    uint64_t size_ = 0;
    uint64_t offset_ = 0;
};

// Texts shorter than this fit a string without an allocation.
constexpr size_t kShortText = 16;

int64_t SignExtend(uint64_t v, int width) {
    if (width >= 8)
        return static_cast<int64_t>(v);
    uint64_t sign = uint64_t{1} << (8 * width - 1);
    return static_cast<int64_t>((v ^ sign) - sign);
}

TdsValue DecodeValue(const TdsFieldDef& def, const char* p, size_t n) {
    auto kind = TVirtualTableTypes::KindOf(def.DataType);
    if (n == 0) {
        // Empty and null are both written as length 0: text columns read empty text, others null.
        if (kind == TVirtualTableTypes::vkAnsiText || kind == TVirtualTableTypes::vkWideText)
            return TdsValue::Text("");
        return TdsValue::Null();
    }
    int width = TVirtualTableTypes::WidthOf(def.DataType);
    auto raw = [&] { return TdsValue::Block(std::string(p, n)); };
    auto number = [&] {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        return v;
    };
    switch (kind) {
    case TVirtualTableTypes::vkAnsiText: {
        if (IsAscii(p, n))
            return TdsValue::Text(std::string(p, n));
        std::string ansi(p, n);
        std::string text = TdsEncoding::AnsiToUtf8(ansi);
        // Bytes that are no CP936 are kept as they came, so rewriting the file never changes them.
        if (TdsEncoding::Utf8ToAnsi(text) != ansi)
            return TdsValue::Block(std::move(ansi));
        return TdsValue::Text(std::move(text));
    }
    case TVirtualTableTypes::vkWideText: {
        if (n % 2 != 0)
            return raw();
        std::string utf8;
        TdsEncoding::Convert(std::string(p, n), "UTF-16LE", "UTF-8", utf8);
        return TdsValue::Text(std::move(utf8));
    }
    case TVirtualTableTypes::vkInteger:
        // A value whose width is not the column's is kept as raw bytes, so it is written back unchanged.
        if (n != static_cast<size_t>(width))
            return raw();
        if (def.DataType == ftWord)
            return TdsValue::Integer(static_cast<int64_t>(number()));
        return TdsValue::Integer(SignExtend(number(), width));
    case TVirtualTableTypes::vkFloat: {
        if (n != 8)
            return raw();
        uint64_t bits = number();
        double d = 0;
        std::memcpy(&d, &bits, sizeof(d));
        return TdsValue::Float(d);
    }
    case TVirtualTableTypes::vkBoolean:
        if (n != 2)
            return raw();
        return TdsValue::Boolean(number() != 0);
    case TVirtualTableTypes::vkBlock:
        return raw();
    }
    return raw();
}

} // namespace

// With pending, long or non-ASCII texts and blocks become values pointing into the reader's memory.
static size_t ReadBinaryFrom(TReader& in, std::vector<TdsFieldDef>& defs,
                             std::vector<TVirtualTableIO::Row>& rows, bool pending = false) {
    size_t pendingCount = 0;
    using Row = TVirtualTableIO::Row;
    defs.clear();
    rows.clear();
    if (in.Left() < 2)
        Bad("the stream is " + std::to_string(in.Left()) + " bytes long, too short for a version");
    uint64_t version = in.Int(2, "the version");
    if (version != kStreamVersion)
        Bad("unknown version " + std::to_string(version));
    uint64_t count = in.Int(2, "the definition count");
    // Every definition takes at least 10 bytes: no reservation beyond what the stream can hold.
    if (count > in.Left() / 10)
        Bad(std::to_string(count) + " column definitions cannot fit the " + std::to_string(in.Left()) +
            " bytes that follow");
    defs.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        std::string what = "column definition " + std::to_string(i + 1);
        size_t length = static_cast<size_t>(in.Int(2, "the name length of " + what));
        const char* name = in.Take(length, "the name of " + what);
        TdsFieldDef def;
        def.Name = IsAscii(name, length) ? std::string(name, length)
                                         : TdsEncoding::AnsiToUtf8(std::string(name, length));
        def.DataType = static_cast<uint16_t>(in.Int(2, "the data type of " + what));
        def.Size = static_cast<uint16_t>(in.Int(2, "the size of " + what));
        def.Attributes = static_cast<uint32_t>(in.Int(4, "the attribute word of " + what));
        defs.push_back(std::move(def));
    }
    uint64_t fieldList = in.Int(2, "the field list count");
    if (fieldList != 0)
        Bad("a field list of " + std::to_string(fieldList) + " entries is not supported");
    uint64_t records = in.Int(4, "the record count");
    if (defs.empty()) {
        if (records != 0)
            Bad("record count " + std::to_string(records) + " without column definitions");
    } else {
        // Each record holds at least one 4-byte length per column.
        if (records > in.Left() / (4 * defs.size()))
            Bad("record count " + std::to_string(records) + " cannot fit the " + std::to_string(in.Left()) +
                " bytes that follow");
        rows.reserve(records);
        std::vector<char> deferrable(defs.size());
        for (size_t c = 0; c < defs.size(); ++c) {
            auto kind = TVirtualTableTypes::KindOf(defs[c].DataType);
            deferrable[c] =
                pending && (kind == TVirtualTableTypes::vkAnsiText || kind == TVirtualTableTypes::vkBlock);
        }
        for (uint64_t r = 0; r < records; ++r) {
            Row row;
            row.reserve(defs.size());
            for (size_t c = 0; c < defs.size(); ++c) {
                auto describe = [&] {
                    return "record " + std::to_string(r + 1) + ", " + ColumnText(c, defs[c]);
                };
                if (in.Left() < 4)
                    in.Int(4, "the value length of " + describe());
                uint64_t length = in.Int(4, "a value length");
                if (length > in.Left())
                    in.Take(length, "the value of " + describe());
                const char* value = in.Take(length, "a value");
                auto n = static_cast<size_t>(length);
                // Short ASCII texts cost no more to make now than to point at.
                if (deferrable[c] && n > 0 && (n >= kShortText || !IsAscii(value, n))) {
                    row.push_back(TdsValue::PendingBytes(value, n));
                    ++pendingCount;
                } else {
                    row.push_back(DecodeValue(defs[c], value, n));
                }
            }
            rows.push_back(std::move(row));
        }
    }
    if (!in.AtEnd())
        Bad(std::to_string(std::max<uint64_t>(in.Left(), 1)) +
            " unexpected bytes after the end of the table (at byte " + std::to_string(in.Offset()) + ")");
    return pendingCount;
}

void TVirtualTableIO::ReadBinary(const char* data, size_t size, std::vector<TdsFieldDef>& defs,
                                 std::vector<Row>& rows) {
    TReader in(data, size);
    ReadBinaryFrom(in, defs, rows);
}

size_t TVirtualTableIO::ReadBinaryPending(const char* data, size_t size, std::vector<TdsFieldDef>& defs,
                                          std::vector<Row>& rows) {
    TReader in(data, size);
    return ReadBinaryFrom(in, defs, rows, true);
}

TdsValue TVirtualTableIO::Decode(const TdsFieldDef& def, const char* data, size_t size) {
    return DecodeValue(def, data, size);
}

void TVirtualTableIO::Read(const char* data, size_t size, std::vector<TdsFieldDef>& defs,
                           std::vector<Row>& rows) {
    if (IsXmlForm(data, size))
        return ReadXml(data, size, defs, rows);
    ReadBinary(data, size, defs, rows);
}

void TVirtualTable::SaveToStream(std::string& bytes) const {
    bytes.clear();
    size_t estimate = 16;
    for (const auto& def : defs_)
        estimate += def.Name.size() + 12;
    for (const auto& row : rows_)
        for (const auto& value : row)
            estimate += 4 + (value.PendingRef()                  ? value.PendingRef()->size
                             : value.IsText() || value.IsBlock() ? value.StringRef().size()
                                                                 : 8);
    bytes.reserve(estimate);
    CheckSource();
    TStringSink sink(bytes);
    WriteStream(defs_, rows_, sink);
    CheckSource();
}

void TVirtualTable::SaveToStream(std::ostream& stream) const {
    CheckSource();
    TStreamSink sink(stream);
    WriteStream(defs_, rows_, sink);
    CheckSource();
    stream.flush();
    if (!stream)
        throw EdsError("cannot write the table stream");
}

void TVirtualTable::LoadFromStream(const std::string& bytes) {
    std::vector<TdsFieldDef> defs;
    std::vector<Row> rows;
    try {
        TVirtualTableIO::Read(bytes.data(), bytes.size(), defs, rows);
    } catch (...) {
        ResetToEmpty();
        throw;
    }
    ReplaceContents(std::move(defs), std::move(rows), true);
}

void TVirtualTable::LoadFromStream(std::istream& stream) {
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    LoadFromStream(bytes);
}

void TVirtualTable::SaveToFile(const std::string& fileName) const {
    namespace fs = std::filesystem;
    auto fail = [&fileName](const std::string& why) {
        return EdsError("cannot write table file '" + fileName + "': " + why);
    };
    // A new file beside the target, renamed over it once complete.
    const std::string temp = fileName + "." + TdsStrUtils::NewGuidText(false) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw fail(std::strerror(errno));
    try {
        CheckSource();
        TFileSink sink(fd, fileName);
        WriteStream(defs_, rows_, sink);
        sink.Finish();
        // Bytes the loaded file changed under the writing would be in the new file.
        CheckSource();
        // On disk before the rename, so a power loss leaves the old or the new file whole.
        if (::fsync(fd) != 0)
            throw fail(std::strerror(errno));
    } catch (...) {
        ::close(fd);
        std::remove(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        int error = errno;
        std::remove(temp.c_str());
        throw fail(std::strerror(error));
    }
    std::error_code ec;
    if (fs::exists(fileName, ec))
        fs::permissions(temp, fs::status(fileName, ec).permissions(), ec);
    fs::rename(temp, fileName, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw fail(ec.message());
    }
}

void TVirtualTable::LoadFromFile(const std::string& fileName) {
    std::shared_ptr<TVirtualTableSource> source;
    try {
        source = TVirtualTableSource::Map(fileName);
    } catch (...) {
        ResetToEmpty();
        throw;
    }
    std::vector<TdsFieldDef> defs;
    std::vector<Row> rows;
    if (source) {
        size_t pending = 0;
        try {
            if (IsXmlForm(source->Data(), source->Size()))
                TVirtualTableIO::ReadXml(source->Data(), source->Size(), defs, rows);
            else
                pending = TVirtualTableIO::ReadBinaryPending(source->Data(), source->Size(), defs, rows);
        } catch (...) {
            ResetToEmpty();
            throw;
        }
        if (pending == 0)
            source.reset();
        ReplaceContents(std::move(defs), std::move(rows), true, std::move(source));
        return;
    }
    // Not a mappable file (a pipe, a device, an empty file): read as a stream.
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) {
        int error = errno;
        ResetToEmpty();
        throw EdsError("cannot open table file '" + fileName + "': " + std::strerror(error));
    }
    try {
        std::error_code ec;
        uint64_t size = std::filesystem::file_size(fileName, ec);
        if (ec)
            throw EdsError("cannot read table file '" + fileName + "': " + ec.message());
        // The form shows in the first bytes; the XML form is read whole, the binary stream in pieces.
        char head[64];
        size_t headLen = std::fread(head, 1, sizeof(head), file);
        if (std::fseek(file, 0, SEEK_SET) != 0)
            throw EdsError("cannot read table file '" + fileName + "'");
        if (IsXmlForm(head, headLen)) {
            std::string bytes;
            char chunk[65536];
            size_t n = 0;
            while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
                bytes.append(chunk, n);
            TVirtualTableIO::ReadXml(bytes.data(), bytes.size(), defs, rows);
        } else {
            TReader in(file, size);
            ReadBinaryFrom(in, defs, rows);
        }
        if (std::ferror(file))
            throw EdsError("cannot read table file '" + fileName + "'");
    } catch (...) {
        std::fclose(file);
        ResetToEmpty();
        throw;
    }
    std::fclose(file);
    ReplaceContents(std::move(defs), std::move(rows), true);
}

namespace {
constexpr int64_t kRecheckNs = 2000000;
} // namespace

std::shared_ptr<TVirtualTableSource> TVirtualTableSource::Map(const std::string& fileName) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        throw EdsError("cannot open table file '" + fileName + "': " + std::strerror(error));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > std::numeric_limits<size_t>::max()) {
        ::close(fd);
        return nullptr;
    }
    auto size = static_cast<size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // Loading walks the whole file at once.
    ::madvise(data, size, MADV_WILLNEED);
    return std::shared_ptr<TVirtualTableSource>(
        new TVirtualTableSource(fileName, fd, static_cast<const char*>(data), size, st.st_mtim));
}

TVirtualTableSource::~TVirtualTableSource() {
    ::munmap(const_cast<char*>(data_), size_);
    ::close(fd_);
}

void TVirtualTableSource::CheckUnchanged(bool always) const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (!always && (checked_.tv_sec != 0 || checked_.tv_nsec != 0)) {
        int64_t ns = (now.tv_sec - checked_.tv_sec) * 1000000000LL + (now.tv_nsec - checked_.tv_nsec);
        if (ns >= 0 && ns < kRecheckNs)
            return;
    }
    // A rename over the file (a save) changes neither; writing into it or cutting it short does. Checked
    // before the bytes are touched, as a file cut short would fault on them.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size != static_cast<off_t>(size_) ||
        st.st_mtim.tv_sec != modified_.tv_sec || st.st_mtim.tv_nsec != modified_.tv_nsec)
        throw EdsError("table file '" + fileName_ + "' was changed by another program after it was loaded");
    checked_ = now;
}
