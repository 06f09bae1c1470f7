/*
 * Tests TDeclareBiz::RunCardScript, which walks a card script table, sends pending rows to the
 * card reader and writes answers and statuses back to the file. The CardScript fixture builds a
 * global state over a temporary folder, a scripted reader whose queued answers are used in order,
 * and a dialog recorder. Rows are written with WriteScript and the saved file is compared through
 * ReadScript. The tests cover status meanings, grouped rows, record-count expansion, debug
 * substitution, a kill at any moment in forked children, and a full run against a virtual card
 * through pcscd.
 */
#include "UCardTestSupport.h"
#include "UDeclareBiz.h"
#include "UGlobal.h"
#include "UInstallation.h"
#include "UTestSupport.h"
#include "UVirtualTable.h"
#include "UdsExceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct TRow {
    // StatusS and Item have defaults, so three-field initialisers describe most rows. The
    // defaulted == compares all five fields.
    std::string Request, Response, Status, StatusS = "0", Item = "";
    bool operator==(const TRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRow& r) {
    // Lets gtest print a row when an expectation on rows fails.
    return out << "{" << r.Request << " | " << r.Response << " | " << r.Status << " | " << r.StatusS << " | "
               << r.Item << "}";
}

void WriteScript(const std::string& file, const std::vector<TRow>& rows) {
    TVirtualTable table;
    // Five string columns of width 200, under the names the runner reads.
    for (const char* name : {"CMDRequest", "CMDResponse", "ExecStatusC", "ExecStatusS", "ErrorCMD"})
        table.AddField(name, ftString, 200);
    table.Open();
    for (const TRow& r : rows)
        table.AppendRecord({TdsValue::Text(r.Request), TdsValue::Text(r.Response), TdsValue::Text(r.Status),
                            TdsValue::Text(r.StatusS), TdsValue::Text(r.Item)});
    table.SaveToFile(file);
}

std::vector<TRow> ReadScript(const std::string& file) {
    TVirtualTable table;
    table.LoadFromFile(file);
    std::vector<TRow> rows;
    for (table.First(); !table.Eof(); table.Next())
        rows.push_back(
            {table.FieldByName("CMDRequest").AsString(), table.FieldByName("CMDResponse").AsString(),
             table.FieldByName("ExecStatusC").AsString(), table.FieldByName("ExecStatusS").AsString(),
             table.FieldByName("ErrorCMD").AsString()});
    return rows;
}

// A global state without debug mode over a temporary folder; the script lives there too.
class CardScript : public ::testing::Test {
protected:
    void SetUp() override {
        // The global state is built with the taxpayer, user and a path inside the temporary
        // folder; TaxpayerID is set to the same taxpayer.
        Global = new TGlobal({"370101000000001", "admin", temp / "Brindle.sh"}, TGlobalFrontEnd());
        Global->TaxpayerID = "370101000000001";
    }
    void TearDown() override { FreeGlobal(); }

    // The APDUs the reader received, without blanks.
    std::vector<std::string> Sent() const {
        std::vector<std::string> apdus;
        for (const std::string& block : reader.Requests)
            apdus.push_back(TUSBCard::GetBlockData(block));
        return apdus;
    }
    bool Run(const std::vector<TRow>& rows) {
        // Each Run rewrites the file, so every call starts from exactly the rows given.
        WriteScript(script, rows);
        return biz.RunCardScript(script);
    }

    TTempFolder temp;
    // Initialised from temp, which is declared first and so is constructed first.
    std::string script = temp / "KDR_Card_test.vtd";
    TRecordingDialogs dialogs;
    TScriptedReader reader;
    TDeclareBiz biz;
};

TEST_F(CardScript, PendingRowsAreSentAndAnswersStored) {
    // Two answers are queued, one for each row the runner should send.
    reader.Answer(TScriptedReader::Block("11 9000"));
    reader.Answer(TScriptedReader::Block("22 9000"));
    TRecordingApplication app;
    // Rows with status "1" or an empty status are not sent. " 0 " is trimmed to pending, and a
    // pending row keeps its StatusS and Item.
    ASSERT_TRUE(Run({{"00 A4 00 00 02 3F 00", "old", "1"},
                     {"00 A4 00 00 02 EF 05", "", " 0 "},
                     {"00 B0 00 00 1A", "", ""},
                     {"00 B0 00 20 17", "", "0", "7", "{IC}"}}))
        << dialogs.Transcript();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00A4000002EF05", "00B0002017"}));
    // The window repaints after every row sent.
    EXPECT_EQ(app.Processed, 2);
    // Answers are stored without blanks ("11 9000" becomes "119000"), and sent rows become "1".
    EXPECT_EQ(ReadScript(script), (std::vector<TRow>{{"00 A4 00 00 02 3F 00", "old", "1"},
                                                     {"00 A4 00 00 02 EF 05", "119000", "1"},
                                                     {"00 B0 00 00 1A", "", ""},
                                                     {"00 B0 00 20 17", "229000", "1", "7", "{IC}"}}));
}

TEST_F(CardScript, AFirstPendingMinusOneOnlyFetchesAChallenge) {
    reader.Answer(TScriptedReader::Block("0102030405060708 9000"));
    ASSERT_TRUE(Run({{"00 A4 00 00 02 3F 00", "9000", "1"},
                     {"80 CA 00 00 10 AABB", "", "-1"},
                     {"00 A4 00 00 02 EF 05", "", "0"},
                     {"00 84 00 00 08", "", "1"},
                     {"00 B0 00 84 02", "", "0"}}))
        << dialogs.Transcript();
    // The -1 row is set back to "0" without an exchange. The challenge row is sent even though it
    // is marked "1", and the other pending rows are not sent.
    EXPECT_EQ(Sent(), std::vector<std::string>{"0084000008"});
    EXPECT_EQ(ReadScript(script), (std::vector<TRow>{{"00 A4 00 00 02 3F 00", "9000", "1"},
                                                     {"80 CA 00 00 10 AABB", "", "0"},
                                                     {"00 A4 00 00 02 EF 05", "", "0"},
                                                     {"00 84 00 00 08", "01020304050607089000", "1"},
                                                     {"00 B0 00 84 02", "", "0"}}));
    // A failing challenge fails the run and leaves the file as it was.
    reader.Answer("", 3);
    EXPECT_FALSE(Run({{"80 CA", "", "-1"}, {"00 84 00 00 08", "", "1"}}));
    // The failed run leaves the file exactly as it was written, -1 included.
    EXPECT_EQ(ReadScript(script), (std::vector<TRow>{{"80 CA", "", "-1"}, {"00 84 00 00 08", "", "1"}}));
}

TEST_F(CardScript, AConditionalRowSkipsTheNextOneUnlessItFailsAtCardLevel) {
    // "63" marks a conditional row whose outcome decides whether the next row is sent.
    const std::vector<TRow> rows = {{"00 A4 00 00 02 DF 01", "keep", "63"},
                                    {"00 A4 00 00 02 EF 01", "", "0"},
                                    {"00 A4 00 00 02 EF 02", "", "0"}};
    // Answered without error: the first "0" row is marked with an empty answer and not sent.
    reader.Answer(TScriptedReader::Block("9000"));
    reader.Answer(TScriptedReader::Block("AA 9000"));
    ASSERT_TRUE(Run(rows)) << dialogs.Transcript();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00A4000002DF01", "00A4000002EF02"}));
    // The "63" row becomes "1" but keeps its earlier response "keep".
    EXPECT_EQ(ReadScript(script), (std::vector<TRow>{{"00 A4 00 00 02 DF 01", "keep", "1"},
                                                     {"00 A4 00 00 02 EF 01", "", "1"},
                                                     {"00 A4 00 00 02 EF 02", "AA9000", "1"}}));
    EXPECT_EQ(dialogs.Count(), 0u);

    // A card-level error of the "63" row is swallowed once; the next row is sent.
    reader.Requests.clear();
    // 6A82 is a card-level error on the "63" row. It is swallowed, EF01 is sent, and no dialog
    // appears.
    reader.Answer(TScriptedReader::Block("6A82"));
    reader.Answer(TScriptedReader::Block("BB 9000"));
    reader.Answer(TScriptedReader::Block("CC 9000"));
    ASSERT_TRUE(Run(rows)) << dialogs.Transcript();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00A4000002DF01", "00A4000002EF01", "00A4000002EF02"}));
    EXPECT_EQ(ReadScript(script), (std::vector<TRow>{{"00 A4 00 00 02 DF 01", "keep", "1"},
                                                     {"00 A4 00 00 02 EF 01", "BB9000", "1"},
                                                     {"00 A4 00 00 02 EF 02", "CC9000", "1"}}));
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();

    // A transport failure fails the run; the row stays pending in the file.
    reader.Answer("", 3);
    // Only the first row of the reused rows is attempted. The file stays as written, one error
    // dialog appears, and IgnoreNextError is cleared afterwards.
    EXPECT_FALSE(Run(rows));
    EXPECT_EQ(ReadScript(script), rows);
    EXPECT_EQ(dialogs.Texts("error").size(), 1u);
    EXPECT_FALSE(biz.IgnoreNextError);

    // A card error of a plain row fails the run after the rows before it were saved.
    dialogs.Clear();
    reader.Answer(TScriptedReader::Block("9000"));
    reader.Answer(TScriptedReader::Block("6A82"));
    // EF01 gets 9000 and is saved as done; EF02's 6A82 stops the run and is shown as "#6A82".
    EXPECT_FALSE(Run({{"00 A4 00 00 02 EF 01", "", "0"}, {"00 A4 00 00 02 EF 02", "", "0"}}));
    EXPECT_EQ(ReadScript(script),
              (std::vector<TRow>{{"00 A4 00 00 02 EF 01", "9000", "1"}, {"00 A4 00 00 02 EF 02", "", "0"}}));
    EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{"#6A82"});
}

TEST_F(CardScript, GroupRowsGoTogetherInTableOrder) {
    // The answers are named in the order the rows are expected to go out.
    for (const char* answer : {"A1", "B1", "B2", "B3", "C1", "C2", "D1", "E1"})
        reader.Answer(TScriptedReader::Block(std::string(answer) + " 9000"));
    ASSERT_TRUE(Run({{"00 01", "", "0"},
                     {"00 02", "", "15"},
                     {"00 03", "", "0"},
                     {"00 04", "", "1D"},
                     {"00 05", "", " 15"},
                     {"00 06", "", "1"},
                     {"00 07", "", "1D"},
                     {"00 08", "", "15"},
                     {"00 09", "", "0"}}))
        << dialogs.Transcript();
    // The "15" rows 2, 5 and 8 go together when the first of them is reached, the "1D" rows 4 and
    // 7 likewise, and row 6 ("1") is skipped. " 15" counts as "15".
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"0001", "0002", "0005", "0008", "0003", "0004", "0007", "0009"}));
    // Each row keeps the answer of its own exchange, whatever position it was sent in.
    EXPECT_EQ(ReadScript(script), (std::vector<TRow>{{"00 01", "A19000", "1"},
                                                     {"00 02", "B19000", "1"},
                                                     {"00 03", "C19000", "1"},
                                                     {"00 04", "C29000", "1"},
                                                     {"00 05", "B29000", "1"},
                                                     {"00 06", "", "1"},
                                                     {"00 07", "D19000", "1"},
                                                     {"00 08", "B39000", "1"},
                                                     {"00 09", "E19000", "1"}}));
}

TEST_F(CardScript, AnUnknownStatusHandsTheRestBackUnchanged) {
    const std::vector<TRow> rows = {
        {"00 01", "", "0"}, {"00 02", "", "X"}, {"00 03", "", "0"}, {"00 B0 00 84 02", "0B00", "1"}};
    ASSERT_TRUE(Run(rows)) << dialogs.Transcript();
    // Only the first row is sent. From the unknown "X" on, rows come back unchanged, and the done
    // B0 84 row is not expanded into record reads.
    EXPECT_EQ(Sent(), std::vector<std::string>{"0001"});
    std::vector<TRow> expected = rows;
    expected[0] = {"00 01", "9000", "1"};
    EXPECT_EQ(ReadScript(script), expected); // no record reads either
}

TEST_F(CardScript, TheRecordCountRowAppendsTheRemainingReads) {
    // Records are counted from the answer's first two bytes, low byte first ("0B 00" is 11, "00
    // 01" is 256). The bytes to read are 45 × count − 270, read from 0194 in chunks of B4 (180)
    // while at least 180 remain, then 2D (45). Example: 11 gives 225 bytes, read as one chunk of
    // 180 at 0194 and one of 45 at 0248. 9 gives 135, read as three 45s; 6 gives none; 7 gives one
    // 45.
    struct TCase {
        std::string count;
        std::vector<std::string> reads;
    } cases[] = {
        {"0B 00 90 00", {"00B00194B4", "00B002482D"}},
        {"09 00 90 00", {"00B001942D", "00B001C12D", "00B001EE2D"}},
        {"06 00 90 00", {}},
        {"00 01 90 00", {}}, // 256 records: many reads, checked by number only
        {"07 00 90 00", {"00B001942D"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.count);
        reader.Requests.clear();
        reader.Answer(TScriptedReader::Block(c.count));
        // A request with surrounding blanks is still recognised as the record-count read.
        ASSERT_TRUE(Run({{"00 A4 00 00 02 EF 06", "9000", "1"}, {" 00 B0 00 84 02 ", "", "0"}}));
        std::vector<TRow> rows = ReadScript(script);
        ASSERT_GE(rows.size(), 2u);
        std::vector<std::string> sent = Sent();
        // The count read itself is dropped, leaving only the appended reads.
        sent.erase(sent.begin());
        if (c.count == "00 01 90 00") {
            // 45 x 256 - 270 = 11250 bytes: 62 reads of 180, then two of 45, the last at 0194 + 11205.
            EXPECT_EQ(sent.size(), 64u);
            // The 62nd read starts at 0194 + 61 × 180 = 0x2C78.
            EXPECT_EQ(sent[61], "00B02C78B4");
            EXPECT_EQ(sent.back(), "00B02D592D");
            EXPECT_EQ(rows.size(), 66u);
            continue;
        }
        EXPECT_EQ(sent, c.reads);
        ASSERT_EQ(rows.size(), 2 + c.reads.size());
        for (size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_EQ(rows[2 + i], (TRow{c.reads[i], "9000", "1", "0", ""}));
    }
}

// The reads of the records beyond the script's own are saved once, complete: the script on disk does not
// grow by a row per read (a rewrite of the whole file each time), and a read that fails leaves none of
// them, so the next run of the same file reads them all again.
TEST_F(CardScript, TheRecordReadsAreSavedOnceWhenComplete) {
    const std::vector<TRow> rows = {{"00 A4 00 00 02 EF 06", "9000", "1"}, {"00 B0 00 84 02", "", "0"}};
    std::vector<size_t> savedRows; // rows of the script on disk at each read after the count
    // Records how many rows are on disk whenever a request after the first arrives.
    reader.OnRequest = [&](const std::string&) {
        if (reader.Requests.size() > 1)
            savedRows.push_back(ReadScript(script).size());
    };
    // 256 records: 64 reads.
    reader.Answer(TScriptedReader::Block("00 01 90 00"));
    ASSERT_TRUE(Run(rows)) << dialogs.Transcript();
    // All 64 reads saw the two original rows on disk, so the appended rows were written once at
    // the end.
    EXPECT_EQ(savedRows, std::vector<size_t>(64, 2));
    EXPECT_EQ(ReadScript(script).size(), 66u);

    // The tenth read fails: the count row stays done, no read is kept.
    savedRows.clear();
    reader.Requests.clear();
    reader.Answer(TScriptedReader::Block("00 01 90 00"));
    // The count, nine good reads, then a failure at the tenth read.
    for (int i = 0; i < 9; ++i)
        reader.Answer(TScriptedReader::Block("9000"));
    reader.Answer("", 3);
    EXPECT_FALSE(Run(rows));
    EXPECT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
    // The count row is saved as done with its answer; none of the nine reads are kept.
    EXPECT_EQ(ReadScript(script), (std::vector<TRow>{{"00 A4 00 00 02 EF 06", "9000", "1"},
                                                     {"00 B0 00 84 02", "00019000", "1"}}));

    reader.Requests.clear();
    reader.OnRequest = nullptr;
    // A rerun of the same file expands the done count row again and performs all 64 reads from
    // 0194.
    ASSERT_TRUE(biz.RunCardScript(script)) << dialogs.Transcript();
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 64u);
    EXPECT_EQ(sent.front(), "00B00194B4");
    EXPECT_EQ(sent.back(), "00B02D592D");
    EXPECT_EQ(ReadScript(script).size(), 66u);
}

TEST_F(CardScript, DebugRunModeSubstitutesRowsAfterTheFourth) {
    // In debug run mode rows after the fourth send a 3F00 select instead of their own request.
    Global->RunMode = "debug";
    for (int i = 0; i < 6; ++i)
        reader.Answer(TScriptedReader::Block("9000"));
    reader.Answer(TScriptedReader::Block("0B00 9000"));
    ASSERT_TRUE(Run({{"00 01", "", "0"},
                     {"00 02", "", "0"},
                     {"00 03", "", "15"},
                     {"00 04", "", "0"},
                     {"00 05", "", "0"},
                     {"00 06", "", "15"},
                     {"00 B0 00 84 02", "", "0"}}))
        << dialogs.Transcript();
    // The group is substituted by each member's own row number; the record count is taken as 2.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"0001", "0002", "0003", "00A40000023F00", "0004",
                                                "00A40000023F00", "00A40000023F00"}));
    std::vector<TRow> rows = ReadScript(script);
    ASSERT_EQ(rows.size(), 7u);
    // The count row keeps its stored answer and status "1", and no read rows are appended.
    EXPECT_EQ(rows[6], (TRow{"00 B0 00 84 02", "0B009000", "1"}));
}

TEST_F(CardScript, EndCardSessionSendsABAndReportsItsError) {
    // DF01 gets 9000; the closing AB gets 6A82.
    reader.Answer(TScriptedReader::Block("9000"));
    reader.Answer(TScriptedReader::Block("6A82"));
    // The script ends on a "63" row: its skip must not swallow the closing command's error.
    ASSERT_TRUE(Run({{"00 A4 00 00 02 DF 01", "", "63"}}));
    biz.EndCardSession();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00A4000002DF01", "AB"}));
    EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{"#6A82"});
}

TEST_F(CardScript, AScriptThatIsNoTableRaises) {
    // A file that is not a table and a missing file both raise before any request reaches the
    // reader.
    WriteFileBytes(script, "no table");
    EXPECT_THROW(biz.RunCardScript(script), EdsError);
    EXPECT_THROW(biz.RunCardScript(temp / "missing.vtd"), EdsError);
    EXPECT_TRUE(reader.Requests.empty());
}

// ---- killed while running ----

// In a child process: runs the script against a reader that answers the exchange's number and 9000.
// At the exchange numbered signalAt (from 1) it tells the parent through the pipe; with block set it
// then stops there for good.
[[noreturn]] void RunChild(const std::string& script, int signalAt, bool block, int pipeFd) {
    // Counts exchanges; each answer is that count in four hex digits followed by 9000.
    int calls = 0;
    TCardReaderApi api;
    api.Open = [] { return true; };
    api.Close = [] {};
    api.UsbOpt = [&](const char*, char* response) {
        ++calls;
        if (calls == signalAt) {
            char byte = 1;
            // A failed pipe write ends the child with 3.
            if (write(pipeFd, &byte, 1) != 1)
                _exit(3);
            // With block set the child waits here until the parent kills it.
            while (block)
                pause();
        }
        char data[16];
        // Example: the seventh call answers "00079000".
        std::snprintf(data, sizeof data, "%04X9000", calls);
        std::snprintf(response, TCardReaderApi::ResponseSize, "%s", TScriptedReader::Block(data).c_str());
        return 0;
    };
    TUSBCard::SetApi(api);
    TDeclareBiz biz;
    bool ok = false;
    try {
        ok = biz.RunCardScript(script);
    } catch (...) {
    }
    // _exit skips atexit handlers and stdio flushing, so the forked copy of the test process
    // leaves nothing of the parent's state behind.
    _exit(ok ? 0 : 2);
}

// The file loads; the executed rows form a prefix, each with its own answer; the rest is untouched.
int CheckPrefix(const std::string& script, size_t rows) {
    std::vector<TRow> read = ReadScript(script);
    EXPECT_EQ(read.size(), rows);
    size_t done = 0;
    // The done rows are the leading run of "1" statuses.
    while (done < read.size() && read[done].Status == "1")
        ++done;
    for (size_t i = 0; i < read.size(); ++i) {
        char answer[16];
        // Row i was answered by call i + 1, one exchange per row.
        std::snprintf(answer, sizeof answer, "%04X9000", static_cast<unsigned>(i + 1));
        if (i < done)
            EXPECT_EQ(read[i].Response, answer) << i;
        else
            EXPECT_EQ(read[i], (TRow{"00 A4 00 00 02 EF 05", "", "0"})) << i;
    }
    return static_cast<int>(done);
}

TEST_F(CardScript, AKilledRunLeavesALoadableScriptWithTheDoneRowsMarked) {
    std::vector<TRow> rows(40, TRow{"00 A4 00 00 02 EF 05", "", "0"});
    // Blocked in the exchange of row 7: rows 1 to 6 are saved, the others pending.
    WriteScript(script, rows);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        RunChild(script, 7, true, fds[1]);
    close(fds[1]);
    char byte = 0;
    // Blocks until the child reports that it has reached the seventh exchange.
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    close(fds[0]);
    // SIGKILL allows no cleanup in the child, so the file on disk is whatever the runner had
    // written.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    // Six rows before the blocked exchange are saved, each with its own answer.
    EXPECT_EQ(CheckPrefix(script, rows.size()), 6);

    // Killed at arbitrary moments of a fast run, saves included: never a broken file.
    for (int delay : {0, 3, 11, 40}) {
        std::vector<TRow> many(300, TRow{"00 A4 00 00 02 EF 05", "", "0"});
        WriteScript(script, many);
        ASSERT_EQ(pipe(fds), 0);
        child = fork();
        ASSERT_GE(child, 0);
        // The child signals at its second exchange and keeps running until it is killed.
        if (child == 0)
            RunChild(script, 2, false, fds[1]);
        close(fds[1]);
        ASSERT_EQ(read(fds[0], &byte, 1), 1);
        close(fds[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        SCOPED_TRACE(delay);
        int done = CheckPrefix(script, many.size());
        // At least row 1 is expected to be on disk, and CheckPrefix has confirmed that the file
        // loads as a done prefix followed by untouched rows.
        EXPECT_GE(done, 1);
    }
}

// ---- through the reader library, pcscd and the virtual card ----

TEST(CardScriptStand, TheDeclarationCardTemplateRunsAgainstTheVirtualCard) {
    TTempFolder temp;
    Global = new TGlobal({"370101000000001", "admin", temp / "Brindle.sh"}, TGlobalFrontEnd());
    Global->TaxpayerID = "370101000000001";
    TRecordingDialogs dialogs;
    TCardStand stand;
    std::string error;
    const std::string scenario = R"({"taxpayer": "370101000000001",
        "card": {"number": "12345678901234", "recordCount": 11, "faults": []}})";
    // FAIL returns from the test, so the global state is freed first.
    if (!stand.Start(scenario, error)) {
        FreeGlobal();
        FAIL() << error;
    }
    TDeclareBiz biz;
    std::string data, response;
    // An AA exchange is made before the script runs.
    ASSERT_TRUE(biz.SendApdu("AA", data, response)) << dialogs.Transcript();
    std::string script = temp / "KDR_Card_stand.vtd";
    TVirtualTable table;
    // The shipped BS_Card template is saved as the script to run.
    TInstallation::LoadShippedTable("BS_Card", table);
    table.SaveToFile(script);
    const int templateRows = table.RecordCount();

    EXPECT_TRUE(biz.RunCardScript(script)) << dialogs.Transcript() << stand.Log();
    biz.EndCardSession();
    std::vector<TRow> rows = ReadScript(script);
    // The virtual card holds 11 records, which adds the two reads worked out above.
    ASSERT_EQ(rows.size(), static_cast<size_t>(templateRows) + 2);
    for (const TRow& row : rows)
        EXPECT_EQ(row.Status, "1") << row;
    EXPECT_EQ(rows[templateRows - 1].Response, "0B009000");
    EXPECT_EQ(rows[templateRows].Request, "00B00194B4");
    // 180 data bytes as hex pairs plus the four characters of 9000.
    EXPECT_EQ(rows[templateRows].Response.size(), 2u * 180 + 4);
    EXPECT_EQ(rows[templateRows + 1].Request, "00B002482D");
    EXPECT_EQ(rows[templateRows + 1].Response.size(), 2u * 45 + 4);
    // The taxpayer and card number read back from the finished script match the scenario.
    EXPECT_EQ(biz.ReadCardTaxpayerID(script), "370101000000001");
    EXPECT_EQ(biz.ReadCardNumber(script), "12345678901234");
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
    FreeGlobal();
}

} // namespace
