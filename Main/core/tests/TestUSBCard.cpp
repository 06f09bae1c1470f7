/*
 * Checks the card-reader wrapper against a TScriptedReader that records the requests, opens and
 * closes and supplies the answers and results. GetBlockData pulls the data field out of a hex
 * block: one byte, then a length byte, the data, and an XOR check byte. Transmit sends one block
 * and turns a bad check, a short block, a known status word or a failed reader call into a
 * message. Exchange opens the reader, transmits and closes. TUSBCard::Api and SetApi swap the
 * reader function table and return the previous one, so a test must restore it.
 */
#include "QEL_CardReader.h"
#include "UCardTestSupport.h"
#include "USBCard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Added after "#63C1 " when the card answers 63C1.
const std::string kLock =
    "操作税控IC卡出现严重错误，请务必前往税务局办理业务！\r\n\r\n如果您继续尝试，IC卡将会被锁定！";

struct TTransmitCase {
    std::string request; // the block sent
    std::string answer;  // what the reader puts in the buffer
    // What the reader call returns; anything other than 0 is a failed call.
    int result;
    // Transmit returns false only when the reader call fails; a card error still returns true,
    // with the message set.
    bool ok;
    std::string message;
};

} // namespace

TEST(USBCard, GetBlockDataReadsTheDataFieldOrThePcb) {
    // Spaces are ignored. The length byte 05 selects five data bytes, and the check byte is
    // 12^00^05^00^84^00^00^08 = 9B.
    EXPECT_EQ(TUSBCard::GetBlockData("12 00 05 00 84 00 00 08 9B"), "0084000008");
    // With a length of 00 there is no data field, so the byte after the first is returned instead.
    EXPECT_EQ(TUSBCard::GetBlockData("124000"
                                     "52"),
              "40");
    EXPECT_EQ(TUSBCard::GetBlockData("120001AAB9"), "AA");
    // A block too short to hold its length, or one with non-hex digits, gives an empty text.
    EXPECT_EQ(TUSBCard::GetBlockData("1200"), "");
    EXPECT_EQ(TUSBCard::GetBlockData("1200ZZ00"), "");
}

TEST(USBCard, TransmitChecksTheAnswer) {
    // The last two data bytes of an answer are its status word; 9000 gives no message.
    const std::string apdu = "1200050084000008"
                             "9B";
    const std::string aa = "120001AAB9";
    const std::vector<TTransmitCase> cases = {
        {apdu, TScriptedReader::Block("9000"), 0, true, ""},
        {apdu, TScriptedReader::Block("0102030405060708 9000"), 0, true, ""},
        {apdu, TScriptedReader::Block("63C1"), 0, true, "#63C1 " + kLock},
        // Lower-case digits fail the LRC check, even with the right check value.
        {apdu, "12000263c1b2", 0, true,
         "错误的命令响应！\r\nRequest:  12 00 05 00 84 00 00 08 9B\r\nResponse: 12 00 02 63 c1 b2"},
        {apdu, TScriptedReader::Block("5001"), 0, true, "#5001 无卡，请正确插卡！"},
        {apdu, TScriptedReader::Block("5008"), 0, true, "#5008 卡通讯出错，报税过程中税控IC卡被拔出过！"},
        {apdu, TScriptedReader::Block("5092"), 0, true, "#5092 卡通讯出错！"},
        {apdu, TScriptedReader::Block("6982"), 0, true, "#6982 未知错误！"},
        {apdu, TScriptedReader::Block("6A82"), 0, true, "#6A82"},
        {apdu, TScriptedReader::Block("0102 6A82"), 0, true, "#6A82"},
        // AA and AC answers are not examined; AB answers are.
        {aa, TScriptedReader::Block("6A82"), 0, true, ""},
        {"120001ACBF", TScriptedReader::Block("6A82"), 0, true, ""},
        {"120001ABB8", TScriptedReader::Block("6A82"), 0, true, "#6A82"},
        {apdu, "1200026a8206", 0, true,
         "错误的命令响应！\r\nRequest:  12 00 05 00 84 00 00 08 9B\r\nResponse: 12 00 02 6a 82 06"},
        {apdu,
         "1200029000"
         "81",
         0, true, "错误的命令响应！\r\nRequest:  12 00 05 00 84 00 00 08 9B\r\nResponse: 12 00 02 90 00 81"},
        // Passes the LRC but cannot hold LEN.
        {apdu, "1212", 0, true,
         "错误的命令响应！\r\nRequest:  12 00 05 00 84 00 00 08 9B\r\nResponse: 12 12"},
        {apdu, "", 7, false, "#7 同USB设备通讯失败（12 00 05 00 84 00 00 08 9B）！"},
    };
    // Each case uses its own reader, so recorded requests never carry over between cases.
    for (size_t i = 0; i < cases.size(); ++i) {
        const TTransmitCase& c = cases[i];
        TScriptedReader reader;
        reader.Answer(c.answer, c.result);
        std::string response, message;
        bool ok = TUSBCard::Transmit(false, c.request, response, message);
        EXPECT_EQ(ok, c.ok) << i;
        EXPECT_EQ(message, c.message) << i << ": " << c.answer;
        // Exactly one block goes out per call, even when the answer is refused.
        ASSERT_EQ(reader.Requests.size(), 1u);
        EXPECT_EQ(reader.Requests[0], c.request);
        // The raw answer is handed back only when the reader call succeeded.
        if (c.result == 0) {
            EXPECT_EQ(response, c.answer);
        }
    }
}

// In the first block the open fails: opened is cleared, response is emptied, nothing is sent and
// no close is made.
TEST(USBCard, ExchangeOpensAndAlwaysCloses) {
    {
        TScriptedReader reader;
        reader.OpenResult = false;
        std::string response = "x", message = "y";
        bool opened = true;
        EXPECT_FALSE(TUSBCard::Exchange("1200050084000008"
                                        "9B",
                                        response, message, opened));
        EXPECT_FALSE(opened);
        EXPECT_EQ(response, "");
        EXPECT_EQ(message, TUSBCard::OpenFailureMessage());
        EXPECT_TRUE(reader.Requests.empty());
        EXPECT_EQ(reader.Closes, 0);
    }
    {
        // A raising close does not change the result.
        TScriptedReader reader;
        reader.CloseRaises = true;
        // CloseReader reports a raising close as false rather than letting the exception through.
        EXPECT_FALSE(TUSBCard::CloseReader());
        reader.Answer(TScriptedReader::Block("6A82"));
        std::string response, message;
        EXPECT_TRUE(TUSBCard::Exchange("1200050084000008"
                                       "9B",
                                       response, message));
        EXPECT_EQ(message, "#6A82");
        EXPECT_EQ(reader.Opens, 1);
        // One close comes from the explicit CloseReader and one from Exchange.
        EXPECT_EQ(reader.Closes, 2);
    }
    {
        // A raising transmit still closes the reader.
        TScriptedReader reader;
        TCardReaderApi api = TUSBCard::Api();
        // A transmit that throws leaves Exchange with the exception, yet the reader is still
        // closed once.
        api.UsbOpt = [](const char*, char*) -> int { throw std::runtime_error("gone"); };
        TCardReaderApi saved = TUSBCard::SetApi(api);
        std::string response, message;
        EXPECT_THROW(TUSBCard::Exchange("1200050084000008"
                                        "9B",
                                        response, message),
                     std::runtime_error);
        // Put back the saved table so later tests use the reader's own calls again.
        TUSBCard::SetApi(saved);
        EXPECT_EQ(reader.Opens, 1);
        EXPECT_EQ(reader.Closes, 1);
    }
}

// A reader that cannot be opened is named, with what to check for the cause the library gives.
TEST(USBCard, OpenFailureNamesTheReaderAndWhatToCheck) {
    struct TCase {
        int cause;
        std::string reader;
        std::string message;
    };
    const std::string service = "读卡器服务（PC/SC）未启动，请确认pcscd服务已运行！";
    const std::vector<TCase> cases = {
        {QEL_K417_OPEN_NO_SERVICE, "", "无法打开读卡器：" + service},
        {QEL_K417_OPEN_NO_SERVICE, "K417", "无法打开读卡器“K417”：" + service},
        {QEL_K417_OPEN_NO_READER, "", "无法打开读卡器：未找到任何读卡器，请检查读卡器是否已连接到计算机！"},
        {QEL_K417_OPEN_READER_MISSING, "K417",
         "无法打开读卡器“K417”：未找到该读卡器，请检查读卡器是否已连接，以及配置的读卡器名称"
         "（QEL_CardReader.ini 或 QEL_CARDREADER_READER）是否正确！"},
        {QEL_K417_OPEN_OK, "", "无法打开读卡器，请检查读卡器是否已连接到计算机！"},
    };
    // A single reader that always fails to open serves every case; only the cause and the reader
    // name change.
    TScriptedReader reader;
    reader.OpenResult = false;
    for (const TCase& c : cases) {
        reader.OpenErrorCause = c.cause;
        reader.OpenErrorReader = c.reader;
        std::string response, message;
        EXPECT_FALSE(TUSBCard::Exchange("120001AAB9", response, message));
        EXPECT_EQ(message, c.message) << c.cause << " " << c.reader;
    }
    // A reader library without the call: the general message.
    TCardReaderApi api = TUSBCard::Api();
    // With no OpenError call in the table, the general message is given without a cause.
    api.OpenError = nullptr;
    TCardReaderApi saved = TUSBCard::SetApi(api);
    EXPECT_EQ(TUSBCard::OpenFailureMessage(), "无法打开读卡器，请检查读卡器是否已连接到计算机！");
    TUSBCard::SetApi(saved);
}
