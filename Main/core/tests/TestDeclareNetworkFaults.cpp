// The regular declaration when the network breaks in the middle of its steps (emulator, virtual card,
// virtual disk): what the user is shown, and that the stored records, the card register and the script
// templates come out as they went in.
#include "UDeclareTestBase.h"

#include "UDiskTestSupport.h"
#include "UdsSecurity.h"

namespace {

class DeclareNetworkFaults : public TDeclareTest {
protected:
    static void SetUpTestSuite() {
        TDeclareTest::SetUpTestSuite();
        if (!setUpError_.empty())
            return;
        StartCardAndDisk("{\"taxpayer\": \"" + std::string(kDeclareTaxpayer) +
                         "\", \"disk\": {\"type\": \"D3 D4\", \"number\": \"661234567890\", "
                         "\"invoices\": [\"01 AA BB\"]}}");
    }
    static void TearDownTestSuite() {
        StopCardAndDisk();
        TDeclareTest::TearDownTestSuite();
    }

    // Everything a failed run must leave as it was: the declaration records, the card register and the
    // script templates the runs copy from.
    std::string StoredState() const {
        std::string state;
        for (const auto& row : Rows("SELECT * FROM KDR_DeclareInfo ORDER BY FAcceptID"))
            for (const auto& [column, value] : row)
                state += column + "=" + value + ";";
        state += "\n";
        for (const auto& row : Rows("SELECT * FROM KDR_ICCards ORDER BY FNumber"))
            for (const auto& [column, value] : row)
                state += column + "=" + value + ";";
        state += "\n";
        for (const char* name : {"BS_Card.vtd", "BS_Disk_201.vtd", "BS_Disk_202.vtd"})
            state += std::string(name) + " " +
                     TdsSecurity::MD5FileHex(Global->PathInfo->GetResFolder() + name) + "\n";
        return state;
    }
    void Prepare() {
        ASSERT_TRUE(biz.AddDeclaration(kDeclareCard, "SL-OLD"));
        ASSERT_GE(Global->TaxpayerDB->ExecSQL(
                      "INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, FOrder, FDiskNumber) "
                      "VALUES('12345678901234', 'K', -1, '总部', '1', '661234567890')"),
                  1);
    }
};

const std::string kSteps =
    "\"steps\": {\"BS201\": " + CardNumberScript(0) + ", \"BS202\": " + ChallengeScript(1) + "}";

// A broken answer to an upload or to every poll ends the run with the transport's text; the open record
// of the earlier declaration stays open (only the server's ERROR answer discards it), nothing is
// written, and the next upload is never sent.
TEST_F(DeclareNetworkFaults, ABrokenAnswerMidRunEndsItAndKeepsTheStoredState) {
    struct TCase {
        std::string Name, Fault;
        std::vector<std::string> Boxes;
        std::vector<std::string> UploadedSteps;
    } cases[] = {
        {"BS202 upload answered 500",
         "{\"kind\": \"http500\", \"operation\": \"UploadData.do\", \"step\": \"BS202\"}",
         {"#500: 向服务器发送请求失败，请检查您的网络连接是否正常！"},
         {"BS201", "BS202"}},
        {"BS202 upload answer cut short",
         "{\"kind\": \"truncate\", \"operation\": \"UploadData.do\", \"step\": \"BS202\"}",
         {"#18 Transferred a partial file"},
         {"BS201", "BS202"}},
        {"BS202 upload answer malformed",
         "{\"kind\": \"malformed\", \"operation\": \"UploadData.do\", \"step\": \"BS202\"}",
         {"服务器端出现未知异常！"},
         {"BS201", "BS202"}},
        {"BS201 upload dropped",
         "{\"kind\": \"drop\", \"operation\": \"UploadData.do\", \"step\": \"BS201\"}",
         {"#52 Server returned nothing (no headers, no data)"},
         // The first request of the run, on a fresh connection: not sent again.
         {"BS201"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp(); // a fresh database state for each case
        Prepare();
        const std::string before = StoredState();
        Serve(kSteps + ", \"faults\": [" + c.Fault + "]");
        dialogs.Clear();
        std::string accept;
        EXPECT_FALSE(biz.RunRegularDeclaration(frame, accept));
        EXPECT_EQ(dialogs.Texts("error"), c.Boxes) << dialogs.Transcript();
        EXPECT_EQ(dialogs.Count(), c.Boxes.size()) << dialogs.Transcript();
        EXPECT_EQ(Values("UploadData.do", "STEPID"), c.UploadedSteps);
        EXPECT_EQ(StoredState(), before);
        std::string open;
        EXPECT_TRUE(biz.FindOpenDeclaration(kDeclareCard, open));
        EXPECT_EQ(open, "SL-OLD");
    }
}

// A poll whose answer is lost is only a missed poll: the user is told once and the run goes on to
// deliver all three steps.
TEST_F(DeclareNetworkFaults, ALostPollAnswerIsToldAndTheRunGoesOn) {
    Prepare();
    const std::string before = StoredState();
    Serve(kSteps + ", \"faults\": [{\"kind\": \"truncate\", \"operation\": \"DownloadData.do\", \"step\": "
                   "\"BS202\", \"times\": 1}]");
    std::string accept;
    EXPECT_TRUE(biz.RunRegularDeclaration(frame, accept)) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Transcript(), "[error] #18 Transferred a partial file\n");
    EXPECT_EQ(Values("UploadData.do", "STEPID"), (std::vector<std::string>{"BS201", "BS202", "BS203"}));
    // The truncated poll (its RETRY answer lost), then the script.
    EXPECT_EQ(Values("DownloadData.do", "STEPID"), (std::vector<std::string>{"BS201", "BS202", "BS202"}));
    // Recording the new declaration is the caller's, after the run.
    EXPECT_EQ(StoredState(), before);
}

// Every poll failing: each failure is told, until the declaration's own time-out ends the run.
TEST_F(DeclareNetworkFaults, PollsFailingUntilTheTimeOut) {
    Prepare();
    const std::string before = StoredState();
    Global->DeclareTimeOut = 1;
    Serve(kSteps + ", \"faults\": [{\"kind\": \"http500\", \"operation\": \"DownloadData.do\", \"step\": "
                   "\"BS202\"}]");
    std::string accept;
    EXPECT_FALSE(biz.RunRegularDeclaration(frame, accept));
    auto errors = dialogs.Texts("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "常规报税响应超时！");
    const size_t polls = Requests("DownloadData.do").size() - 1; // the one BS201 poll
    EXPECT_EQ(polls, 20u);
    EXPECT_EQ(errors.size(), polls + 1);
    for (size_t i = 0; i + 1 < errors.size(); ++i)
        EXPECT_EQ(errors[i], "#500: 向服务器发送请求失败，请检查您的网络连接是否正常！");
    EXPECT_EQ(Values("UploadData.do", "STEPID"), (std::vector<std::string>{"BS201", "BS202"}));
    EXPECT_EQ(StoredState(), before);
}

} // namespace
