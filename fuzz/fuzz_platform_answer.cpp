// The platform client's answers: upper-casing the markup, parsing the envelope, and the state, error and
// package handling of the three downloads. Whatever the answer, the chosen file lands only in the
// temporary folder and a processing state is one of the two texts the steps know.
#include "FuzzGlobal.h"
#include "UQelPlatform.h"

namespace {

class TFuzzPlatform : public TQelPlatform {
public:
    bool Download(int kind, std::string& resultText) {
        return ProcessDownload(static_cast<TDownloadKind>(kind), "FUZZ_SLXH", resultText);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzGlobal();
    FuzzTrimSysLog();
    if (size < 1)
        return 0;
    int kind = data[0] % 3;
    TFuzzPlatform platform;
    platform.ResponseBody.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!platform.ParseAnswer())
        return 0;
    // The other operations read single items of DATA: they must be reachable without a fault.
    for (const char* item : {"SLXH", "UPGRADE", "INFORMSERVER", "BDJG", "Status", "WaitTime", "STATE"})
        (void)FindNodeByPath(platform.DataNode, item, true).Text();

    std::string resultText;
    std::string folder = Global->PathInfo->GetTempFolder();
    if (platform.Download(kind, resultText)) {
        bool state = resultText.rfind("RETRY;", 0) == 0 || resultText.rfind("ERROR;", 0) == 0;
        if (!state) {
            if (resultText.rfind(folder, 0) != 0)
                std::fprintf(stderr, "package at %s, not in %s\n", resultText.c_str(), folder.c_str());
            FUZZ_CHECK(resultText.rfind(folder, 0) == 0);
            FUZZ_CHECK(resultText.find('/', folder.size()) == std::string::npos);
            FUZZ_CHECK(TdsIOUtils::FileExists(resultText));
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::remove_all(Global->PathInfo->GetTaxpayerTempFolder(), ec);
    return 0;
}
