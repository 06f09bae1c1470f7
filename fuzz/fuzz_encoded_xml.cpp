// The encoded configuration files (Base64 of three bytes and a zlib stream of XML). The first byte picks
// the layer the rest reaches: the Base64 text itself, the bytes under the Base64, or the XML under a sound
// zlib stream.
#include "FuzzSupport.h"
#include "UdsIOUtils.h"
#include "UdsXMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string text;
    switch (data[0] % 3) {
    case 0:
        text = rest;
        break;
    case 1:
        text = TdsIOUtils::Base64Encode(rest);
        break;
    default:
        text = TdsIOUtils::Base64Encode("QEL" + TdsIOUtils::ZipText(rest));
        break;
    }
    TdsXMLNode root = LoadEncodedXML(text);
    if (!root.IsNull()) {
        // A document that loaded can be walked as the region lookup walks it.
        for (const TdsXMLNode& child : FindChildNode(root, "Regions", false).ChildNodes())
            (void)child.Attribute("ID");
        (void)root.XML();
    }
    return 0;
}
