// The date forms of a notice: any text comes back as a valid "yyyy-mm-dd" date or unchanged.
#include "FuzzSupport.h"
#include "UQelPlatform.h"
#include "UdsDateUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string date = TQelPlatform::NoticeDate(text);
    if (date == text)
        return 0;
    FUZZ_CHECK(date.size() == 10 && date[4] == '-' && date[7] == '-');
    TDateTime parsed;
    FUZZ_CHECK(TdsDateUtils::ParseDate(date, parsed));
    FUZZ_CHECK(TdsDateUtils::FormatDate(parsed) == date);
    return 0;
}
