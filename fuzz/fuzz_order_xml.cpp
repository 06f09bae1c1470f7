// The command list a host program hands the tax data library: refused or read into rows whose command
// and data are hex texts the transfer road can take.
#include "FuzzSupport.h"
#include "MgCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TOrderRow> rows;
    if (!ParseOrderXml(text, rows))
        return 0;
    FUZZ_CHECK(!rows.empty());
    for (const TOrderRow& row : rows) {
        // A row that passed must be one the transfer road can send without losing bytes.
        std::vector<uint8_t> bytes;
        FUZZ_CHECK(HexTextToBytes(row.Command, bytes) && bytes.size() * 2 == row.Command.size());
        FUZZ_CHECK(HexTextToBytes(row.Data, bytes) && bytes.size() * 2 == row.Data.size());
    }
    return 0;
}
