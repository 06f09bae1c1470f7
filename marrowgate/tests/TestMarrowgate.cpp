// The exports against the virtual tax disk: single commands, the identifier reads, the clear-card write,
// the VTD file runs (read back through TVirtualTable) and the runs of VTD texts.
#include "MarrowgateFixture.h"
#include "MgCore.h"
#include "UVirtualTable.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

std::string ReadText(const std::string& file) {
    return ReadFileBytes(file);
}

// The row lines of a written file (between the data lines).
std::vector<std::string> RowLines(const std::string& text) {
    // Collects the lines between the rs:data opening line and its closing line, or up to the end
    // of the text if the closing line is missing.
    std::vector<std::string> rows;
    size_t pos = text.find("  <rs:data>\n");
    if (pos == std::string::npos)
        return rows;
    // 12 is the length of the opening line "  <rs:data>\n".
    pos += 12;
    while (true) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        if (end == std::string::npos || line == "  </rs:data>")
            break;
        rows.push_back(line);
        pos = end + 1;
    }
    return rows;
}

// Joins the row requests, cutting each 20-character request to its last two digits, so "fc ff cc
// bc 53 e1 09" becomes "09". Placeholders such as {ClearCard} stay whole.
std::string Requests(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& row : rows) {
        size_t at = row.find("CMDRequest='") + 12;
        std::string request = row.substr(at, row.find('\'', at) - at);
        out += (out.empty() ? "" : " ") + (request.size() == 20 ? request.substr(18) : request);
    }
    return out;
}

} // namespace

TEST_F(MarrowgateTest, RunExternUsbOrderNeedsOperateUsbDeviceAndOpensOnce) {
    Start(R"("locked": true)");
    uint8_t buffer[8] = {};
    // Without OperateUsbDevice the single command is refused, and nothing reaches the disk.
    EXPECT_EQ(RunExternUsbOrder("FCFFCCBC53E109", "", buffer, 2, 0), -1);
    EXPECT_EQ(Functions(), "");
    // 0x101 has a low byte of 1, so this opens the disk.
    ASSERT_EQ(OperateUsbDevice(0x101), 1); // only the low byte counts
    EXPECT_EQ(RunExternUsbOrder("fc ff cc bc  53 e1 40", "5a 3c 96 e1", buffer, 0, 1), 1);
    // A second open keeps the session: the disk stays unlocked.
    ASSERT_EQ(OperateUsbDevice(1), 1);
    // This read comes after the 40 write. The repeated OperateUsbDevice did not reopen the disk,
    // so the unlocked session is still in force.
    EXPECT_EQ(RunExternUsbOrder("FCFFCCBC53E109", "", buffer, 2, 0), 1);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(Functions(), "40 09");
    EXPECT_EQ(Logged(0, "data"), "5a3c96e1");
    EXPECT_EQ(Logged(0, "cdb"), "fcffccbc53e140");
    EXPECT_EQ(OperateUsbDevice(0), 1);
    // After OperateUsbDevice(0), single commands are refused again with -1.
    EXPECT_EQ(RunExternUsbOrder("FCFFCCBC53E109", "", buffer, 2, 0), -1);
}

TEST_F(MarrowgateTest, RunExternUsbOrderResultCodes) {
    Start(
        R"("faults": [{"kind": "short", "command": "28", "length": 5}, {"kind": "fail", "command": "c9"}])");
    ASSERT_EQ(OperateUsbDevice(1), 1);
    uint8_t buffer[64] = {};
    struct Case {
        const char* command;
        const char* data;
        uint8_t* buffer;
        int32_t length;
        int32_t write;
        int32_t expected;
    } cases[] = {
        {"", "", buffer, 2, 0, 0},                   // no command text
        {nullptr, "", buffer, 2, 0, 0},              //
        {"FCFFCCBC53E1A", "", buffer, 2, 0, 0},      // a digit without partner is refused
        {"FCFFCCBC53E1aa", "", nullptr, 2, 0, -2},   // null read buffer
        {"FCFFCCBC53E1aa", "", buffer, 2, 0, 1},     //
        {"FCFFCCBC53E128", "", buffer, 17, 0, -4},   // short read
        {"FCFFCCBC53E1c9", "", buffer, 61, 0, -3},   // failed transfer
        {"FCFFCCBC53E1a7", "0102", buffer, 0, 1, 1}, // write: the data length is the transfer length
        {"FCFFCCBC53E1a7", "", buffer, 0, 1, -3},    // nothing to write
    };
    // Only four cases reach the disk: the aa read, the short 28, the failed c9 and the 0102 write.
    // The empty-data write fails in the transfer without a log entry, and the other cases are
    // refused before sending.
    for (const auto& c : cases)
        EXPECT_EQ(RunExternUsbOrder(c.command, c.data, c.buffer, c.length, c.write), c.expected)
            << (c.command ? c.command : "null") << " " << c.data;
    EXPECT_EQ(Functions(), "aa 28 c9 a7");
    // Log entry 3 is the write, whose length comes from its two data bytes.
    EXPECT_EQ(Logged(3, "length"), "2");
    EXPECT_EQ(Logged(3, "data"), "0102");
}

TEST_F(MarrowgateTest, GetTaxpayerIdUnlocksOnlyALockedDisk) {
    Start(R"("locked": true, "verify": "5a3c96e1")");
    char id[32] = {};
    EXPECT_EQ(GetTaxpayerID(id), 1);
    EXPECT_STREQ(id, "110101199001011");
    // The locked disk answers 09 with EE EE, so the 40 write and its aa read come before the 28
    // read.
    EXPECT_EQ(Functions(), "09 40 aa 28");
    EXPECT_EQ(Logged(1, "data"), kVerify);

    disk.ClearLog();
    disk.SetScenario(R"({"taxpayer": "110101199001011234", "disk": {"locked": false}})");
    EXPECT_EQ(GetTaxpayerID(id), 1);
    // The unlocked disk needs no unlock, so only 09 and 28 are sent.
    EXPECT_EQ(Functions(), "09 28");

    // A null buffer returns 0.
    EXPECT_EQ(GetTaxpayerID(nullptr), 0);
}

TEST_F(MarrowgateTest, GetCardIdAndTheFailureCodes) {
    Start(R"("number": "661234567890")");
    char card[32] = {};
    EXPECT_EQ(GetCardID(card), 1);
    // Three characters are copied from the c9 answer, and three bytes follow as six hex digits.
    EXPECT_STREQ(card, "661234567");
    EXPECT_EQ(Functions(), "09 28 aa c9");

    disk.SetScenario(R"({"disk": {"faults": [{"kind": "short", "command": "c9", "length": 60}]}})");
    // A 60-byte c9 answer is one short of 61, so the identifier body fails and the result is -2.
    EXPECT_EQ(GetCardID(card), -2);
    // Without the verification value a locked disk is not unlocked with zeros.
    Configure(false, true);
    disk.ClearLog();
    disk.SetScenario(R"({"disk": {"locked": true}})");
    EXPECT_EQ(GetTaxpayerID(card), MARROWGATE_NOT_CONFIGURED);
    // Only the 09 read goes out before the missing value stops the run.
    EXPECT_EQ(Functions(), "09");
    disk.SetScenario(R"({"disk": {"faults": [{"kind": "absent"}]}})");
    EXPECT_EQ(GetCardID(card), -1);
}

TEST_F(MarrowgateTest, RunExternQkUsbOrderWritesTheConfiguredBlock) {
    Start(R"()");
    // The configured block goes out as one 49-byte a7 write.
    EXPECT_EQ(RunExternQkUsbOrder(), 1);
    EXPECT_EQ(Functions(), "a7");
    EXPECT_EQ(Logged(0, "data"), kClearBlock);
    EXPECT_EQ(Logged(0, "length"), "49");

    disk.SetScenario(R"({"disk": {"faults": [{"kind": "short", "command": "a7", "length": 48}]}})");
    // 48 of the block's 49 bytes is a short transfer: -4.
    EXPECT_EQ(RunExternQkUsbOrder(), -4);
    disk.SetScenario(R"({"disk": {"faults": [{"kind": "absent"}]}})");
    EXPECT_EQ(RunExternQkUsbOrder(), -1);

    disk.ClearLog();
    Configure(true, false);
    // Without the configured block the export returns before opening the disk, so nothing is
    // logged.
    EXPECT_EQ(RunExternQkUsbOrder(), MARROWGATE_NOT_CONFIGURED);
    EXPECT_EQ(Functions(), "");
}

TEST_F(MarrowgateTest, DeclarationFileFollowsTheFirst09AndA3Rules) {
    const std::string file = temp / "declare.xml";
    Start(R"("locked": true, "records": 3, "invoices": ["0102", "0304"])");
    // The a3 answer carries the count 3, which gives three a5 rows after the fifteen listed
    // entries.
    ASSERT_EQ(BSUsbDataToVtdXmlFile(file.c_str()), 1);
    std::string text = ReadText(file);
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    auto rows = RowLines(text);
    EXPECT_EQ(Requests(rows), "09 40 aa 28 aa c9 09 28 aa a4 09 c9 a3 a5 a5 a5");
    EXPECT_EQ(rows[1], "    <z:row ExecStatusC='1' CMDRequest='fc ff cc bc 53 e1 40' CMDRemark='备注不详'  "
                       "ExecStatusS='0'  ErrorCMD='0' />");
    EXPECT_EQ(rows[0], "    <z:row ExecStatusC='1' CMDRequest='fc ff cc bc 53 e1 09' CMDRemark='指令不详' "
                       "CMDResponse='ee ee' ExecStatusS='0'   ErrorCMD='0'/>");
    // The remarks as UTF-8 bytes.
    EXPECT_NE(text.find("\xE5\xA4\x87\xE6\xB3\xA8\xE4\xB8\x8D\xE8\xAF\xA6"), std::string::npos); // 备注不详
    EXPECT_NE(text.find("\xE6\x8C\x87\xE4\xBB\xA4\xE4\xB8\x8D\xE8\xAF\xA6"), std::string::npos); // 指令不详
    EXPECT_EQ(text.substr(text.size() - 20), "  </rs:data>\n</xml>\n");
    // The a5 answers: 2057 bytes as 6170 characters.
    size_t at = rows[13].find("CMDResponse='") + 13;
    // 2057 bytes are written as two digits each, separated by single spaces: 3 × 2057 − 1 = 6170
    // characters.
    EXPECT_EQ(rows[13].substr(at, rows[13].find('\'', at) - at).size(), 6170u);
    EXPECT_EQ(rows[13].substr(at, 6), "01 02 ");

    // The main program's table reads the same rows.
    TVirtualTable table;
    // TVirtualTable reads the written file back row by row.
    table.LoadFromFile(file);
    ASSERT_EQ(table.StoredRecordCount(), static_cast<int>(rows.size()));
    table.First();
    EXPECT_EQ(table.FieldByName("CMDRequest").AsString(), "fc ff cc bc 53 e1 09");
    EXPECT_EQ(table.FieldByName("CMDResponse").AsString(), "ee ee");
    EXPECT_EQ(table.FieldByName("CMDRemark").AsString(), "指令不详");
    EXPECT_EQ(table.FieldByName("ExecStatusC").AsString(), "1");
    table.Next();
    // The 40 write row has no CMDResponse attribute, so the table reads that field as null.
    EXPECT_TRUE(table.FieldByName("CMDResponse").IsNull());
    EXPECT_EQ(table.FieldByName("CMDRemark").AsString(), "备注不详");

    // An unlocked disk: no 40 and no aa after the first 09; a count of 0 gives no a5 row.
    disk.SetScenario(R"({"disk": {"locked": false, "records": 0}})");
    // The 09 answer is not EE EE, so the 40 and aa entries are skipped, and the count 0 sends no
    // a5.
    ASSERT_EQ(BSUsbDataToVtdXmlFile(file.c_str()), 1);
    EXPECT_EQ(Requests(RowLines(ReadText(file))), "09 28 aa c9 09 28 aa a4 09 c9 a3");
}

TEST_F(MarrowgateTest, FailedDeclarationRunsLeaveNoFile) {
    const std::string file = temp / "declare.xml";
    // 4294967295 is the all-ones a3 count. A declaration run stops with -6 after the a3 read, and
    // the file is removed.
    Start(R"("records": 4294967295)");
    EXPECT_EQ(BSUsbDataToVtdXmlFile(file.c_str()), -6);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(Functions(), "09 28 aa c9 09 28 aa a4 09 c9 a3");

    struct Case {
        const char* scenario;
        bool verify;
        const char* path;
        int expected;
    } cases[] = {
        {R"({"disk": {"records": 2, "faults": [{"kind": "short", "command": "a5", "skip": 1, "length": 100}]}})",
         true, "declare.xml", -4},
        {R"({"disk": {"faults": [{"kind": "fail", "command": "28"}]}})", true, "declare.xml", -4},
        {R"({"disk": {"locked": true}})", false, "declare.xml", MARROWGATE_NOT_CONFIGURED},
        {R"({"disk": {"faults": [{"kind": "absent"}]}})", true, "declare.xml", -1},
        {R"({"disk": {}})", true, "no-such-folder/declare.xml", -2},
    };
    // Each failure leaves no file. A short second a5 or a failed 28 gives -4, a locked disk
    // without the value gives the not-configured code, a missing disk gives -1 and an uncreatable
    // path gives -2.
    for (const auto& c : cases) {
        disk.SetScenario(c.scenario);
        Configure(c.verify, true);
        std::string path = temp / c.path;
        EXPECT_EQ(BSUsbDataToVtdXmlFile(path.c_str()), c.expected) << c.scenario;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.scenario;
    }
    // A null file name returns 0.
    EXPECT_EQ(BSUsbDataToVtdXmlFile(nullptr), 0);
}

TEST_F(MarrowgateTest, ClearCardFilesEndWithTheBlockOfTheirDataType) {
    const std::string file = temp / "clear.xml";
    Start(R"("locked": true)");
    struct Case {
        int32_t type;
        const char* requests;
    } cases[] = {
        {10, "09 40 aa 28 aa a4 {ClearCard} aa 26 aa"},
        {20, "09 40 aa 28 aa a4 {ClearCardA7} aa {ClearCardC7} aa 26 aa"},
        {0, "09 40 aa 28 aa a4"},
    };
    // DataType 10 appends four block rows after a4, 20 appends six, and 0 appends none.
    for (const auto& c : cases) {
        EXPECT_EQ(SetUsbCardDataType(c.type), c.type);
        ASSERT_EQ(QKUsbDataToVtdXmlFile(file.c_str()), 1);
        auto rows = RowLines(ReadText(file));
        EXPECT_EQ(Requests(rows), c.requests) << c.type;
        TVirtualTable table;
        table.LoadFromFile(file);
        EXPECT_EQ(table.StoredRecordCount(), static_cast<int>(rows.size()));
        if (c.type == 10) {
            // Block rows are written with ExecStatusC 0 and single spacing, with no CMDResponse
            // when their response is empty.
            EXPECT_EQ(rows[6],
                      "    <z:row ExecStatusC='0' CMDRequest='{ClearCard}' CMDRemark='fc ff cc bc 53 e1 a7' "
                      "ExecStatusS='0' ErrorCMD='1'/>");
            EXPECT_EQ(rows[9],
                      "    <z:row ExecStatusC='0' CMDRequest='fc ff cc bc 53 e1 aa' CMDRemark='指令不详' "
                      "CMDResponse='00 00' ExecStatusS='99' ErrorCMD='0'/>");
        }
    }
}

TEST_F(MarrowgateTest, StopFromAnotherThreadEndsALongRun) {
    const std::string file = temp / "declare.xml";
    Start(R"("records": 100000, "delay_ms": 2)");
    std::atomic<bool> done{false};
    // Polls every 5 ms, up to 3000 times, and stops the run once more than 20 transfers are
    // logged, by which point a5 records are flowing.
    std::thread stopper([&] {
        // Stop once the a5 records flow.
        for (int i = 0; i < 3000 && !done; ++i) {
            if (disk.LogLines().size() > 20) {
                StopReadUsbData();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int32_t result = BSUsbDataToVtdXmlFile(file.c_str());
    done = true;
    stopper.join();
    // The stopped run returns -5 and removes its file, long before the 100000 records are read.
    EXPECT_EQ(result, -5);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_LT(disk.LogLines().size(), 200u);
    // A stop while no run is active does not reach the next run.
    disk.SetScenario(R"({"disk": {"records": 1}})");
    // This stop comes before the run, and the export sets the flag to 1 on entry, so the run
    // completes.
    StopReadUsbData();
    EXPECT_EQ(BSUsbDataToVtdXmlFile(file.c_str()), 1);
}

namespace {

std::string VtdText(const std::string& rows) {
    // Builds a minimal VTD text: the same three leading bytes the writer uses, the namespaces, an
    // empty schema and the given rows.
    return "\xEF\xBB\xBF<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
           "xmlns:rs='urn:schemas-microsoft-com:rowset' "
           "xmlns:z='#RowsetSchema'>\n<s:Schema id='RowsetSchema'/>\n  <rs:data>\n" +
           rows + "  </rs:data>\n</xml>\n";
}

std::string Row(const std::string& status, const std::string& request, const std::string& response,
                const std::string& error) {
    // Every row built here carries a CMDResponse and the same remark.
    return "    <z:row ExecStatusC='" + status + "' CMDRequest='" + request +
           "' CMDRemark='指令不详' CMDResponse='" + response + "' ExecStatusS='0' ErrorCMD='" + error +
           "'/>\n";
}

} // namespace

TEST_F(MarrowgateTest, RunExternQkUsbStrOrderRunsThePendingRows) {
    Start(R"("aa": "00 00")");
    // An ExecStatusC of 1 marks this row as already run, so it is never sent.
    const std::string done = Row("1", "fc ff cc bc 53 e1 09", "00 00", "0");
    // 62 characters: the command is the 14 after the first 30.
    const std::string long62 = "000102030405060708090a0b0c0d0eFCFFCCBC53E128" + std::string(18, '0');
    struct Case {
        const char* what;
        std::string text;
        int32_t expected;
        const char* functions;
    } cases[] = {
        {"done rows only", VtdText(done), 0, ""},
        {"pending read and write",
         VtdText(done + Row("0", "fc ff cc bc 53 e1 aa", "00 00", "0") +
                 Row("0", "fc ff cc bc 53 e1 a7", "01 02 03", "1")),
         1, "aa a7"},
        {"62-character request", VtdText(Row("0", long62, "00 00", "0")), 1, "28"},
        {"20-character request",
         VtdText(Row("0", "fc ff cc bc 53 e1 aa", "00 00", "0") +
                 Row("0", "fcffccbc53e1aa000000", "00 00", "0")),
         0, ""},
        {"placeholder row", VtdText(Row("0", "{ClearCard}", "", "1")), 0, ""},
        {"character references", VtdText(Row("0", "fc&#32;ff&#x20;cc bc 53 e1 &#97;a", "00 00", "0")), 1,
         "aa"},
        {"not XML", "<xml><rs:data>", 0, ""},
        {"empty text", "  ", 0, ""},
        {"short read", VtdText(Row("0", "fc ff cc bc 53 e1 aa", "00 00 00", "0")), -2, "aa"},
    };
    // Refused texts return 0 and send nothing: done rows only, a 20-character request even after a
    // valid row, a placeholder, unfinished XML and blank text. The character references resolve to
    // spaces and an 'a', which leaves the aa command.
    for (const auto& c : cases) {
        disk.ClearLog();
        EXPECT_EQ(RunExternQkUsbStrOrder(c.text.c_str()), c.expected) << c.what;
        EXPECT_EQ(Functions(), c.functions) << c.what;
    }
    // The short-read row asked for as many bytes as its CMDResponse holds.
    EXPECT_EQ(Logged(0, "length"), "3");
    disk.ClearLog();
    EXPECT_EQ(RunExternQkUsbStrOrder(VtdText(Row("0", "fc ff cc bc 53 e1 a7", "01 02 03", "1")).c_str()), 1);
    // The write sends its CMDResponse bytes with the spaces removed.
    EXPECT_EQ(Logged(0, "data"), "010203");
    EXPECT_EQ(Logged(0, "length"), "3");
    // A null text still opens and closes the disk, and returns 0.
    EXPECT_EQ(RunExternQkUsbStrOrder(nullptr), 0);

    // The status check: an aa read answering anything but 00 00 stops the rows.
    disk.SetScenario(R"({"disk": {"aa": "00 01"}})");
    disk.ClearLog();
    // The aa answer 00 01 fails the status check, so the result is -4 and the 26 row is never
    // sent.
    EXPECT_EQ(RunExternQkUsbStrOrder(VtdText(Row("0", "fc ff cc bc 53 e1 aa", "00 00", "0") +
                                             Row("0", "fc ff cc bc 53 e1 26", "a3 5c c5 3a", "0"))
                                         .c_str()),
              -4);
    EXPECT_EQ(Functions(), "aa");
    disk.SetScenario(R"({"disk": {"faults": [{"kind": "absent"}]}})");
    // A missing disk gives -1 before the text is looked at.
    EXPECT_EQ(RunExternQkUsbStrOrder(VtdText(done).c_str()), -1);
}

// A read row moves as many bytes as its expected answer holds, from one byte up: the 255-byte ceiling of
// the hex conversion binds only the data a write row sends. A read row without an expected answer has
// nothing to move; it fails when its turn comes, as a transfer of no bytes does.
TEST_F(MarrowgateTest, ReadRowsAreSizedFromTheirExpectedAnswer) {
    Start(R"()");
    // Builds count "5a" pairs joined by separator.
    auto pairs = [](size_t count, const char* separator) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += (i ? separator : "") + std::string("5a");
        return text;
    };
    auto read = [&](const char* function, size_t bytes, const char* separator = " ") {
        return Row("0", std::string("fc ff cc bc 53 e1 ") + function, pairs(bytes, separator), "0");
    };
    const std::string status = read("aa", 2);
    struct Case {
        const char* what;
        std::string rows;
        int32_t expected;
        const char* functions;
        const char* lengths;
    } cases[] = {
        {"one byte", read("26", 1), 1, "26", "1"},
        {"255 bytes", read("a4", 255), 1, "a4", "255"},
        {"256 bytes", read("a4", 256), 1, "a4", "256"},
        {"the a4 read of 317 bytes", read("a4", 317), 1, "a4", "317"},
        {"written without spaces", read("a4", 317, ""), 1, "a4", "317"},
        {"the a5 read of 2057 bytes", status + read("a5", 2057), 1, "aa a5", "2 2057"},
        {"a longer read than the disk answers", read("a5", 2058), -2, "a5", "2058"},
        {"empty expected answer", status + read("26", 0) + read("aa", 2), -2, "aa", "2"},
        {"no expected answer",
         status + "    <z:row ExecStatusC='0' CMDRequest='fc ff cc bc 53 e1 26' ErrorCMD='0'/>\n", -2, "aa",
         "2"},
        {"a digit without partner", status + Row("0", "fc ff cc bc 53 e1 26", "5a 5", "0"), 0, "", ""},
        {"a write of 255 bytes", Row("0", "fc ff cc bc 53 e1 a7", pairs(255, " "), "1"), 1, "a7", "255"},
        {"a write of 256 bytes", Row("0", "fc ff cc bc 53 e1 a7", pairs(256, " "), "1"), 0, "", ""},
    };
    // 2058 bytes is one more than the disk's a5 answer, so -2. An empty or missing expected answer
    // gives a zero-byte read that fails after the aa read, without a log entry. A write of 256
    // bytes is refused before anything is sent.
    for (const auto& c : cases) {
        disk.ClearLog();
        EXPECT_EQ(RunExternQkUsbStrOrder(VtdText(c.rows).c_str()), c.expected) << c.what;
        EXPECT_EQ(Functions(), c.functions) << c.what;
        std::string lengths;
        for (size_t i = 0; i < disk.LogLines().size(); ++i)
            lengths += (i ? " " : "") + Logged(i, "length");
        EXPECT_EQ(lengths, c.lengths) << c.what;
    }
}

// The largest read a row can ask for is what the transfer length, a signed 32-bit count, carries; a longer
// expected answer is refused, never cut down to its low 32 bits.
TEST(MarrowgateRowLength, UpToTheLargestTransferLength) {
    const size_t largest = static_cast<size_t>(INT32_MAX);
    struct Case {
        size_t digits;
        bool accepted;
        int32_t length;
    } cases[] = {
        {0, true, 0},
        {2, true, 1},
        {2 * largest, true, INT32_MAX},
        {2 * largest + 2, false, -1},
        {(size_t(1) << 33) + 2, false, -1}, // one byte in its low 32 bits
    };
    // (1 << 33) + 2 digits is 2^32 + 1 bytes, whose low 32 bits alone would read as 1. RowLength
    // refuses it and leaves length untouched.
    for (const auto& c : cases) {
        int32_t length = -1;
        EXPECT_EQ(RowLength(c.digits, length), c.accepted) << c.digits;
        EXPECT_EQ(length, c.length) << c.digits;
    }
}

TEST_F(MarrowgateTest, AClearCardFileRunsOnceItsPlaceholdersAreFilled) {
    const std::string file = temp / "clear.xml";
    Start(R"()");
    SetUsbCardDataType(10);
    ASSERT_EQ(QKUsbDataToVtdXmlFile(file.c_str()), 1);
    std::string text = ReadText(file);
    size_t at = text.find("CMDRequest='{ClearCard}' CMDRemark='fc ff cc bc 53 e1 a7'");
    ASSERT_NE(at, std::string::npos);
    // The 24 characters replaced are the placeholder request attribute. The new text gives a real
    // a7 request plus a two-byte CMDResponse, and the block's remark stays in place.
    text.replace(at, 24, "CMDRequest='fc ff cc bc 53 e1 a7' CMDResponse='0a 0b'");
    disk.ClearLog();
    // The earlier rows have ExecStatusC 1 and are skipped. The four pending block rows run: the a7
    // write with data 0a0b, then aa, 26 and aa.
    EXPECT_EQ(RunExternQkUsbStrOrder(text.c_str()), 1);
    EXPECT_EQ(Functions(), "a7 aa 26 aa");
    EXPECT_EQ(Logged(0, "data"), "0a0b");
}

TEST_F(MarrowgateTest, DiagnosticLinesGoToTheDebugOutput) {
    const std::string log = temp / "debug.log";
    setenv("MARROWGATE_DEBUG_OUTPUT", log.c_str(), 1);
    Start(R"()");
    ASSERT_EQ(OperateUsbDevice(1), 1);
    char id[32];
    ASSERT_EQ(GetTaxpayerID(id), 1); // closes the disk, DeviceOpened stays 1
    uint8_t buffer[4];
    // DeviceOpened is still 1, so the command passes the check, but the disk is closed and the
    // transfer fails with -3. The diagnostic line lands in the file named by
    // MARROWGATE_DEBUG_OUTPUT.
    EXPECT_EQ(RunExternUsbOrder("FCFFCCBC53E109", "", buffer, 2, 0), -3);
    EXPECT_NE(ReadText(log).find("SendSCSICommandToDevice file open error with error: 6\n\r\n"),
              std::string::npos);
}
