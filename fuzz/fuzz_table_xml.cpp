// The XML rowset form of a table file: refused cleanly or read; what is read saves as a binary stream
// that reads back to the same stream.
#include "FuzzTables.h"
#include "UdsExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDialogs();
    std::vector<TdsFieldDef> defs;
    std::vector<TVirtualTableIO::Row> rows;
    try {
        TVirtualTableIO::ReadXml(reinterpret_cast<const char*>(data), size, defs, rows);
    } catch (const EdsError&) {
        return 0;
    }
    CheckSavedTableReadsBack(std::move(defs), std::move(rows));
    return 0;
}
