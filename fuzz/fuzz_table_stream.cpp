// The binary table stream: any bytes are refused cleanly or read; what is read saves and reads back to
// the same stream.
#include "FuzzTables.h"
#include "UdsExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<TdsFieldDef> defs;
    std::vector<TVirtualTableIO::Row> rows;
    try {
        TVirtualTableIO::ReadBinary(reinterpret_cast<const char*>(data), size, defs, rows);
    } catch (const EdsError&) {
        return 0;
    }
    CheckSavedTableReadsBack(std::move(defs), std::move(rows));
    return 0;
}
