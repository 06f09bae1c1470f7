/*
 * Talks to the tax IC card through swappable reader calls. Each Exchange opens the reader, sends
 * one block through Transmit and closes the reader again, even when Transmit throws. Transmit
 * keeps transport failures, which return false, apart from card-level problems, which come back as
 * message text with true. In debug mode, opening and closing skip the library.
 */
#include "USBCard.h"

#include "QEL_CardReader.h"
#include "UGlobal.h"
#include "UdsHexUtils.h"
#include "UdsStrUtils.h"

#include <cctype>
#include <vector>

namespace {

bool DebugMode() {
    return Global && Global->IsDebugMode();
}

TCardReaderApi& CurrentApi() {
    // Built from the linked library on first use; SetApi replaces this one shared instance.
    static TCardReaderApi api = TCardReaderApi::Library();
    return api;
}

// Copy in the manner of the description: 1-based start, clipped at the end.
std::string CopyText(const std::string& text, size_t start, size_t count) {
    if (start < 1 || start > text.size())
        return "";
    return text.substr(start - 1, count);
}

} // namespace

TCardReaderApi TCardReaderApi::Library() {
    TCardReaderApi api;
    api.Open = [] { return QEL_K417_Open() != 0; };
    api.UsbOpt = [](const char* request, char* response) { return QEL_K417_UsbOpt(request, response); };
    api.Close = [] { QEL_K417_Close(); };
    api.OpenError = [](std::string& reader) {
        char name[256] = {};
        int cause = QEL_K417_OpenError(name, sizeof name);
        reader = name;
        return cause;
    };
    return api;
}

TCardReaderApi TUSBCard::SetApi(TCardReaderApi api) {
    TCardReaderApi previous = CurrentApi();
    CurrentApi() = std::move(api);
    return previous;
}

const TCardReaderApi& TUSBCard::Api() {
    return CurrentApi();
}

bool TUSBCard::OpenReader() {
    if (DebugMode())
        return true;
    return CurrentApi().Open();
}

bool TUSBCard::CloseReader() {
    if (DebugMode())
        return true;
    try {
        CurrentApi().Close();
        return true;
    } catch (...) {
        return false;
    }
}

std::string TUSBCard::GetBlockData(const std::string& block) {
    std::string text = TdsHexUtils::RemoveBlanks(block);
    // With blanks removed, "0040029000" has LEN "02" at indices 4 to 5, so two bytes give the four
    // characters "9000" starting at character 7. With LEN "00", the result is characters 3 to 4
    // instead.
    if (text.size() < 6)
        return "";
    std::string lenText = text.substr(4, 2);
    if (!std::isxdigit(static_cast<unsigned char>(lenText[0])) ||
        !std::isxdigit(static_cast<unsigned char>(lenText[1])))
        return "";
    // Both digits were checked as hex just above, so stoul cannot throw here.
    size_t len = std::stoul(lenText, nullptr, 16);
    if (len != 0)
        return CopyText(text, 7, 2 * len);
    return text.substr(2, 2);
}

std::string TUSBCard::StatusCodeText(const std::string& code) {
    if (code == "5001")
        return "无卡，请正确插卡！";
    if (code == "5002")
        return "卡操作错误，请正确插卡！";
    if (code == "5003")
        return "USB通讯出错！";
    if (code == "5004" || code == "5005" || code == "5006" || code == "5007" || code == "5082" ||
        code == "5092")
        return "卡通讯出错！";
    if (code == "5008")
        return "卡通讯出错，报税过程中税控IC卡被拔出过！";
    if (code == "9000")
        return "";
    return "未知错误！";
}

bool TUSBCard::Transmit(bool skipStatusCheck, const std::string& request, std::string& response,
                        std::string& message) {
    response.clear();
    message.clear();
    // The buffer is zero-filled, so a response that writes less still ends in NUL.
    std::vector<char> buffer(TCardReaderApi::ResponseSize, '\0');
    int result = CurrentApi().UsbOpt(request.c_str(), buffer.data());
    // A non-zero library result is the only transport failure, and it carries the request in hex.
    if (result != 0) {
        message = TdsStrUtils::Format("#%d 同USB设备通讯失败（%s）！",
                                      {std::to_string(result), TdsHexUtils::SpaceHex(request)});
        return false;
    }
    // The library promises a NUL within the buffer; the last byte is forced so a faulty one cannot
    // make us read past it.
    buffer.back() = '\0';
    response = buffer.data();

    // The last two characters must equal the XOR check of everything before them. lrc is empty
    // when the response is under two characters, which also keeps the substr below in range.
    std::string lrc =
        response.size() >= 2 ? TdsHexUtils::XorCheck(response.substr(0, response.size() - 2)) : "";
    // An answer too short to hold LEN cannot be read either: the same message as a damaged one.
    if (lrc.empty() || response.substr(response.size() - 2) != lrc || response.size() < 8) {
        message = "错误的命令响应！\r\n" +
                  TdsStrUtils::Format("Request:  %s\r\nResponse: %s",
                                      {TdsHexUtils::SpaceHex(request), TdsHexUtils::SpaceHex(response)});
        // A damaged answer is still reported as true, with the message, like any card-level error.
        return true;
    }

    std::string code = GetBlockData(response);
    bool fourDigits = code.size() == 4;
    // A four-character code starting with "63C", letter case ignored, gets the lock warning before
    // any other check.
    if (fourDigits && TdsStrUtils::SameText(code.substr(0, 3), "63C")) {
        message = "#" + code + " 操作税控IC卡出现严重错误，请务必前往税务局办理业务！\r\n\r\n" +
                  "如果您继续尝试，IC卡将会被锁定！";
        return true;
    }
    // A code of exactly four decimal digits gets its table text: "9000" leaves message empty, and
    // unknown codes get "未知错误！".
    bool decimal = fourDigits;
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            decimal = false;
    if (decimal) {
        std::string text = StatusCodeText(code);
        if (!text.empty())
            message = "#" + code + " " + text;
        return true;
    }
    if (!skipStatusCheck) {
        std::string command = GetBlockData(request);
        // Any other code is judged by its last four characters: for code "12AB9000" the status is
        // "9000" and no message is set. Commands AA and AC are never flagged.
        std::string status = code.size() >= 4 ? code.substr(code.size() - 4) : code;
        if (command != "AA" && command != "AC" && status != "9000")
            message = "#" + status;
    }
    return true;
}

std::string TUSBCard::OpenFailureMessage() {
    std::string reader;
    // Without an OpenError call, the cause is QEL_K417_OPEN_OK, which falls to the general message
    // below.
    int cause = CurrentApi().OpenError ? CurrentApi().OpenError(reader) : QEL_K417_OPEN_OK;
    std::string name = reader.empty() ? "读卡器" : TdsStrUtils::Format("读卡器“%s”", {reader});
    switch (cause) {
    case QEL_K417_OPEN_NO_SERVICE:
        return "无法打开" + name + "：读卡器服务（PC/SC）未启动，请确认pcscd服务已运行！";
    case QEL_K417_OPEN_NO_READER:
        return "无法打开" + name + "：未找到任何读卡器，请检查读卡器是否已连接到计算机！";
    case QEL_K417_OPEN_READER_MISSING:
        return "无法打开" + name +
               "：未找到该读卡器，请检查读卡器是否已连接，以及配置的读卡器名称（QEL_CardReader.ini 或 "
               "QEL_CARDREADER_READER）是否正确！";
    default:
        return "无法打开" + name + "，请检查读卡器是否已连接到计算机！";
    }
}

bool TUSBCard::Exchange(const std::string& request, std::string& response, std::string& message) {
    bool readerOpened = false;
    return Exchange(request, response, message, readerOpened);
}

bool TUSBCard::Exchange(const std::string& request, std::string& response, std::string& message,
                        bool& readerOpened) {
    response.clear();
    message.clear();
    // readerOpened false is the only case that sets the open-failure message; a false result with
    // it true means the transport failed.
    readerOpened = OpenReader();
    if (!readerOpened) {
        // Ours: the user must learn which reader failed and what to check.
        message = OpenFailureMessage();
        return false;
    }
    bool result = false;
    // The reader is closed before the exception travels on, so it never stays open.
    try {
        result = Transmit(false, request, response, message);
    } catch (...) {
        CloseReader();
        throw;
    }
    CloseReader();
    return result;
}
