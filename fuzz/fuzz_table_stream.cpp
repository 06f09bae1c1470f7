// The binary table stream: any bytes are refused cleanly or read; what is read saves and reads back to
// the same stream; read with values left pending, it gives the same values once they are decoded.
#include "FuzzTables.h"
#include "UdsExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<TdsFieldDef> defs;
    std::vector<TVirtualTableIO::Row> rows;
    try {
        TVirtualTableIO::ReadBinary(reinterpret_cast<const char*>(data), size, defs, rows);
    } catch (const EdsError&) {
        std::vector<TdsFieldDef> pendingDefs;
        std::vector<TVirtualTableIO::Row> pendingRows;
        try {
            TVirtualTableIO::ReadBinaryPending(reinterpret_cast<const char*>(data), size, pendingDefs,
                                               pendingRows);
        } catch (const EdsError&) {
            return 0;
        }
        __builtin_trap(); // refused one way, accepted the other
    }
    std::vector<TdsFieldDef> pendingDefs;
    std::vector<TVirtualTableIO::Row> pendingRows;
    TVirtualTableIO::ReadBinaryPending(reinterpret_cast<const char*>(data), size, pendingDefs, pendingRows);
    if (pendingDefs != defs || pendingRows.size() != rows.size())
        __builtin_trap();
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < defs.size(); ++c) {
            TdsValue value = pendingRows[r][c];
            if (const TdsValue::Pending* pending = value.PendingRef())
                value = TVirtualTableIO::Decode(defs[c], pending->data, pending->size);
            if (!(value == rows[r][c]))
                __builtin_trap();
        }
    CheckSavedTableReadsBack(std::move(defs), std::move(rows));
    return 0;
}
