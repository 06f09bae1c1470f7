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
        // A row that passed must be one the transfer road can send without losing bytes; a read takes
        // only its size from the expected answer.
        std::vector<uint8_t> bytes;
        FUZZ_CHECK(HexTextToBytes(row.Command, bytes) && bytes.size() * 2 == row.Command.size());
        FUZZ_CHECK(row.Length >= 0 && static_cast<size_t>(row.Length) * 2 == row.Data.size());
        if (row.Write)
            FUZZ_CHECK(row.Length > 0 && HexTextToBytes(row.Data, bytes) &&
                       bytes.size() == static_cast<size_t>(row.Length));
    }
    return 0;
}
