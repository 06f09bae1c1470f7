#pragma once
// Readers of the two table file forms, used by TVirtualTable's load operations.
#include "UVirtualTable.h"

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// A table file mapped into memory, kept while a table's values still point into it. The file stays
// open so that a write in place by another program is noticed (its size or modification time moved)
// before any of its bytes are used again; replacing the file by a rename, as saving does, leaves the
// mapped bytes as they were.
class TVirtualTableSource {
public:
    // Nothing (and no error) when the file is not a regular file with bytes in it, or cannot be
    // mapped: it is then read the ordinary way. A file that cannot be opened raises EdsError.
    static std::shared_ptr<TVirtualTableSource> Map(const std::string& fileName);
    ~TVirtualTableSource();
    TVirtualTableSource(const TVirtualTableSource&) = delete;
    TVirtualTableSource& operator=(const TVirtualTableSource&) = delete;

    const char* Data() const { return data_; }
    size_t Size() const { return size_; }
    // Raises EdsError when the file was written in place since it was mapped. Unless always, a check
    // made within the last few milliseconds stands: a table read in full then asks the file system a
    // few times a second, not once per value.
    void CheckUnchanged(bool always) const;

private:
    TVirtualTableSource(std::string fileName, int fd, const char* data, size_t size, timespec modified)
        : fileName_(std::move(fileName)), fd_(fd), data_(data), size_(size), modified_(modified) {}
    std::string fileName_;
    int fd_;
    const char* data_;
    size_t size_;
    timespec modified_;
    mutable timespec checked_{}; // coarse monotonic time of the last check, none yet
};

class TVirtualTableIO {
public:
    using Row = TVirtualTable::Row;
    // Both raise EdsError "not a table stream: …" and allocate nothing a claimed length asks for
    // before checking it against the bytes that are there.
    static void ReadBinary(const char* data, size_t size, std::vector<TdsFieldDef>& defs,
                           std::vector<Row>& rows);
    // As ReadBinary, but long or non-ASCII texts and blocks stay pending: values that point into the
    // data (which must outlive them) and are decoded by Decode when first read. Gives their count.
    static size_t ReadBinaryPending(const char* data, size_t size, std::vector<TdsFieldDef>& defs,
                                    std::vector<Row>& rows);
    // The value the bytes of one stored value stand for in a column.
    static TdsValue Decode(const TdsFieldDef& def, const char* data, size_t size);
    static void ReadXml(const char* data, size_t size, std::vector<TdsFieldDef>& defs,
                        std::vector<Row>& rows);
    // Either form, told apart by the first byte after a byte order mark and blanks.
    static void Read(const char* data, size_t size, std::vector<TdsFieldDef>& defs, std::vector<Row>& rows);
    static void Install(TVirtualTable& table, std::vector<TdsFieldDef> defs, std::vector<Row> rows) {
        table.ReplaceContents(std::move(defs), std::move(rows), true, nullptr);
    }
    static void Empty(TVirtualTable& table) { table.ResetToEmpty(); }
    static const std::vector<TdsFieldDef>& Defs(const TVirtualTable& table) { return table.defs_; }
    static const std::vector<Row>& Rows(const TVirtualTable& table) { return table.rows_; }
};
