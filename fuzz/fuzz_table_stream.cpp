// The binary table stream: any bytes are refused cleanly or read; what is read saves and reads back to
// the same stream.
#include "FuzzSupport.h"
#include "UVirtualTableIO.h"
#include "UdsExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<TdsFieldDef> defs;
    std::vector<TVirtualTableIO::Row> rows;
    try {
        TVirtualTableIO::ReadBinary(reinterpret_cast<const char*>(data), size, defs, rows);
    } catch (const EdsError&) {
        return 0;
    }
    TVirtualTable table;
    TVirtualTableIO::Install(table, defs, rows);
    std::string saved;
    table.SaveToStream(saved);

    TVirtualTable again;
    again.LoadFromStream(saved); // our own stream must always load
    FUZZ_CHECK(again.FieldCount() == table.FieldCount());
    FUZZ_CHECK(again.StoredRecordCount() == table.StoredRecordCount());
    std::string resaved;
    again.SaveToStream(resaved);
    FUZZ_CHECK(resaved == saved);
    return 0;
}
