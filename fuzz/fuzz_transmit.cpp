// The answer checks of one card exchange: a reader library that answers anything (up to its buffer,
// with or without the promised NUL) never makes Transmit read past the buffer or report a transport
// failure for a card-level answer.
#include "FuzzSupport.h"
#include "UGlobal.h"
#include "USBCard.h"

#include <cstring>

namespace {
const uint8_t* answerData = nullptr;
size_t answerSize = 0;
int answerResult = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = [] {
        TCardReaderApi api;
        api.Open = [] { return true; };
        api.Close = [] {};
        api.UsbOpt = [](const char*, char* response) {
            std::memcpy(response, answerData, std::min(answerSize, size_t(TCardReaderApi::ResponseSize)));
            return answerResult;
        };
        TUSBCard::SetApi(api);
        return true;
    }();
    (void)installed;
    if (size < 2)
        return 0;
    // First byte: the transport's result (mostly success) and whether the status check is skipped;
    // second: the length of the request block taken from the rest.
    answerResult = (data[0] & 0x70) == 0x70 ? data[0] & 0x0f : 0;
    bool skip = data[0] & 0x80;
    size_t requestSize = std::min<size_t>(data[1], size - 2);
    std::string request(reinterpret_cast<const char*>(data + 2), requestSize);
    request = request.c_str(); // the library takes a C string
    answerData = data + 2 + requestSize;
    answerSize = size - 2 - requestSize;

    std::string response, message;
    bool ok = TUSBCard::Transmit(skip, request, response, message);
    FUZZ_CHECK(ok == (answerResult == 0));
    FUZZ_CHECK(response.size() < size_t(TCardReaderApi::ResponseSize));
    if (!ok)
        FUZZ_CHECK(!message.empty());
    return 0;
}
