// The hex readers of the card blocks and the tax disk: the disk's HexToStr, the data library's
// HexTextToBytes and the block data of a card block, on any text.
#include "FuzzSupport.h"
#include "MgCore.h"
#include "USBCard.h"
#include "USBDisk.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    std::string bytes = TUSBDisk::HexToStr(text);
    std::string noSpaces;
    for (char c : text)
        if (c != ' ')
            noSpaces += c;
    FUZZ_CHECK(bytes.size() == noSpaces.size() / 2);

    std::vector<uint8_t> parsed;
    if (HexTextToBytes(text, parsed)) {
        FUZZ_CHECK(parsed.size() <= 255);
        // A refused text is never half sent; an accepted one gives back its pairs in order.
        std::string round = BytesToHexText(parsed.data(), parsed.size());
        std::vector<uint8_t> again;
        FUZZ_CHECK(HexTextToBytes(round, again) && again == parsed);
    }

    std::string block = TUSBCard::GetBlockData(text);
    FUZZ_CHECK(block.size() <= text.size());
    return 0;
}
