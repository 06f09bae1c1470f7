// The XML rowset form of a table file: refused cleanly or read; what is read saves as a binary stream
// that reads back with the same columns and records.
#include "FuzzSupport.h"
#include "UVirtualTableIO.h"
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
    TVirtualTable table;
    TVirtualTableIO::Install(table, defs, rows);
    std::string saved;
    table.SaveToStream(saved);
    TVirtualTable again;
    again.LoadFromStream(saved);
    FUZZ_CHECK(again.FieldCount() == table.FieldCount());
    FUZZ_CHECK(again.StoredRecordCount() == table.StoredRecordCount());
    std::string resaved;
    again.SaveToStream(resaved);
    FUZZ_CHECK(resaved == saved);
    return 0;
}
