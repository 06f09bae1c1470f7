// The history's query condition and the log's clearing, without their windows.
#include "UStartupTestBase.h"

#include "UDeclareBiz.h"
#include "ULogManager.h"
#include "UQueryCondition.h"
#include "UdsAdoDBKit.h"

namespace {

// The year is fixed at 2026 and the time is midnight; callers add seconds to place a time within
// the day.
TDateTime Day(int month, int day) {
    return TDateTime::Encode(2026, month, day);
}

} // namespace

// Build joins the ticked criteria with " AND " in a fixed order: declaration, medium, acceptance,
// unlock. Each period is widened to whole days, so a begin of 11-05 01:00:00 becomes 00:00:00 and
// an end of 12-03 00:01:40 becomes 23:59:59. Numbers are trimmed, single quotes are doubled
// ("a''b" becomes 'a''''b%'), and matching is by prefix through LIKE with '%'. Criteria that are
// not ticked ignore their values.
TEST(QueryCondition, CriteriaBuildTheConditionInTheirOrder) {
    TRecordingDialogs dialogs;
    const std::string declare =
        "(H.FDeclareTime >= '2026-11-05 00:00:00' AND H.FDeclareTime <= '2026-12-03 23:59:59')";
    const std::string unlock =
        "(H.FUnlockTime >= '2026-12-01 00:00:00' AND H.FUnlockTime <= '2026-12-01 23:59:59')";
    auto make = [](bool d, const char* media, const char* accept, bool u) {
        TQueryCondition c;
        c.DeclareDateOn = d;
        c.DeclareBegin = Day(11, 5).AddSeconds(3600);
        c.DeclareEnd = Day(12, 3).AddSeconds(100);
        c.MediaIDOn = media != nullptr;
        c.MediaID = media ? media : "ignored";
        c.AcceptIDOn = accept != nullptr;
        c.AcceptID = accept ? accept : "ignored";
        c.UnlockDateOn = u;
        c.UnlockBegin = Day(12, 1);
        c.UnlockEnd = Day(12, 1).AddSeconds(23 * 3600 + 59 * 60);
        return c;
    };
    struct {
        const char* name;
        TQueryCondition condition;
        std::string expected;
    } cases[] = {
        {"nothing ticked", make(false, nullptr, nullptr, false), ""},
        {"declaration time", make(true, nullptr, nullptr, false), declare},
        {"medium number, trimmed", make(false, " 1234 ", nullptr, false), "H.FMediaID LIKE '1234%'"},
        {"acceptance number", make(false, nullptr, "SL2026", false), "H.FAcceptID LIKE 'SL2026%'"},
        {"unlock time, one day", make(false, nullptr, nullptr, true), unlock},
        {"quotes doubled", make(false, "O'Brien", "a''b", false),
         "H.FMediaID LIKE 'O''Brien%' AND H.FAcceptID LIKE 'a''''b%'"},
        {"all four in order", make(true, "12", "SL", true),
         declare + " AND H.FMediaID LIKE '12%' AND H.FAcceptID LIKE 'SL%' AND " + unlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs are pre-filled to show that a successful Build overwrites the condition and
        // resets failed to qfNone.
        std::string condition = "left over";
        TQueryField failed = qfMediaID;
        EXPECT_TRUE(c.condition.Build(condition, failed));
        EXPECT_EQ(condition, c.expected);
        EXPECT_EQ(failed, qfNone);
    }
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
}

// Criteria are checked in the same order Build uses. The first wrong one raises a single warning,
// names its field in failed, and leaves the condition empty.
TEST(QueryCondition, TheFirstWrongCriterionIsRefused) {
    TRecordingDialogs dialogs;
    TQueryCondition reversed;
    reversed.DeclareDateOn = true;
    reversed.DeclareBegin = Day(12, 5);
    // The end falls on the last second of the 3rd, which is still before a begin on the 5th.
    reversed.DeclareEnd = Day(12, 3).AddSeconds(86399);
    reversed.MediaIDOn = true; // empty as well, but the period comes first
    TQueryCondition emptyMedia;
    emptyMedia.MediaIDOn = true;
    // A number of spaces alone counts as empty after trimming. The acceptance number is empty too,
    // but the medium number is checked first.
    emptyMedia.MediaID = "   ";
    emptyMedia.AcceptIDOn = true;
    TQueryCondition emptyAccept;
    emptyAccept.AcceptIDOn = true;
    TQueryCondition reversedUnlock;
    reversedUnlock.UnlockDateOn = true;
    reversedUnlock.UnlockBegin = Day(12, 2);
    reversedUnlock.UnlockEnd = Day(12, 1);
    struct {
        const char* name;
        TQueryCondition condition;
        TQueryField field;
        const char* warning;
    } cases[] = {
        {"declaration period from the 5th to the 3rd", reversed, qfDeclareDate, "起始日期不能大于终止日期！"},
        {"empty medium number", emptyMedia, qfMediaID, "税控IC卡编号不能为空！"},
        {"empty acceptance number", emptyAccept, qfAcceptID, "受理序号不能为空！"},
        {"unlock period reversed", reversedUnlock, qfUnlockDate, "起始日期不能大于终止日期！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Clear();
        std::string condition;
        TQueryField failed = qfNone;
        EXPECT_FALSE(c.condition.Build(condition, failed));
        EXPECT_EQ(failed, c.field);
        EXPECT_EQ(condition, "");
        EXPECT_EQ(dialogs.Texts("warning"), std::vector<std::string>{c.warning});
        EXPECT_EQ(dialogs.Count(), 1u);
    }
    // One day is a period of its own.
    TQueryCondition sameDay = reversed;
    // The empty medium number is switched off, so only the period is tested; left on, it would
    // fail the build.
    sameDay.MediaIDOn = false;
    sameDay.DeclareEnd = Day(12, 5);
    std::string condition;
    TQueryField failed = qfNone;
    EXPECT_TRUE(sameDay.Build(condition, failed));
}

class HistoryAndLogTest : public TStartupTest {
protected:
    TFixtureInstallation installation;
    // The installation is built and started before each test. The start-up dialogs are then
    // cleared, so a test counts only its own.
    void SetUp() override {
        TStartupTest::SetUp();
        Build(installation);
        ASSERT_TRUE(Start(installation)) << dialogs.Transcript();
        dialogs.Clear();
    }
    // Inserts a declaration directly with quoted values, and expects exactly one row to be
    // affected. The kind defaults to "K".
    static void Declare(const std::string& index, const std::string& media, const std::string& time,
                        const std::string& accept, const std::string& unlock, const std::string& kind = "K") {
        ASSERT_EQ(Global->TaxpayerDB->ExecSQL(
                      "INSERT INTO KDR_DeclareInfo(FIndex, FTaxMedia, FMediaID, FDeclareTime, FAcceptID, "
                      "FUnlockTime) VALUES(" +
                      TdsStrUtils::QuotedStr(index) + ", " + TdsStrUtils::QuotedStr(kind) + ", " +
                      TdsStrUtils::QuotedStr(media) + ", " + TdsStrUtils::QuotedStr(time) + ", " +
                      TdsStrUtils::QuotedStr(accept) + ", " + TdsStrUtils::QuotedStr(unlock) + ")"),
                  1);
    }
    // Builds the condition, queries the declarations, and returns the acceptance numbers sorted,
    // so the result does not depend on the order of the query.
    static std::vector<std::string> Accepted(const TQueryCondition& c) {
        std::string condition;
        TQueryField failed;
        EXPECT_TRUE(c.Build(condition, failed));
        TDeclareBiz biz;
        TVirtualTable rows;
        EXPECT_TRUE(biz.QueryDeclarations(rows, condition));
        std::vector<std::string> out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out.push_back(rows.FieldByName("FAcceptID").AsString());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> LogRows() {
        TVirtualTable rows;
        EXPECT_TRUE(Global->LogManager->LoadLog(rows));
        std::vector<std::string> out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out.push_back(rows.FieldByName("FUserCode").AsString() + "|" +
                          rows.FieldByName("FUserName").AsString() + "|" +
                          rows.FieldByName("FOpContent").AsString());
        return out;
    }
};

TEST_F(HistoryAndLogTest, ConditionsSelectTheDeclarations) {
    Global->TaxMediaKind = "K";
    Declare("1", "12345678901234", "2026-12-03 23:59:59", "SL2026120301", "2026-12-04 08:00:00");
    Declare("2", "12345678901234", "2026-12-04 00:00:00", "SL2026120402", "");
    Declare("3", "99990000000001", "2026-11-28 10:00:00", "SL2026112801", "2026-12-01 09:00:00");
    Declare("4", "12345678901234", "2026-12-02 10:00:00", "XSL2026", "");
    Declare("5", "SKP110101", "2026-12-02 10:00:00", "SL2026120299", "", "P"); // another medium kind

    TQueryCondition c;
    // With no criteria, all four "K" rows come back and the "P" row is left out, which follows the
    // TaxMediaKind set above.
    EXPECT_EQ(Accepted(c),
              (std::vector<std::string>{"SL2026112801", "SL2026120301", "SL2026120402", "XSL2026"}));
    c.AcceptIDOn = true;
    c.AcceptID = "SL202612";
    // Matching is by prefix: "XSL2026" does not start with "SL202612", and neither does 112801.
    EXPECT_EQ(Accepted(c), (std::vector<std::string>{"SL2026120301", "SL2026120402"}));
    c.AcceptID = "SL2026";
    c.DeclareDateOn = true;
    c.DeclareBegin = TDateTime::Encode(2026, 12, 1);
    c.DeclareEnd = TDateTime::Encode(2026, 12, 3, 23, 59);
    // The end day is included to its last second.
    EXPECT_EQ(Accepted(c), std::vector<std::string>{"SL2026120301"});
    c = TQueryCondition();
    c.MediaIDOn = true;
    c.MediaID = "1234";
    c.UnlockDateOn = true;
    c.UnlockBegin = c.UnlockEnd = TDateTime::Encode(2026, 12, 4);
    // Only row 1 has a medium starting with "1234" and an unlock time on 12-04; row 2 has no
    // unlock time.
    EXPECT_EQ(Accepted(c), std::vector<std::string>{"SL2026120301"});
}

TEST_F(HistoryAndLogTest, ClearingTheLogLeavesOnlyItsOwnEntry) {
    ASSERT_TRUE(Global->LogManager->AddLog("常规报税"));
    ASSERT_TRUE(Global->LogManager->AddLog("数据备份"));
    const size_t before = LogRows().size();
    ASSERT_GE(before, 3u); // with the start-up's "登录系统"
    // Counts calls of the reload callback across all three attempts.
    int reloads = 0;

    // No: nothing happens.
    EXPECT_FALSE(Global->LogManager->ClearLogConfirmed([&] { ++reloads; }));
    EXPECT_EQ(dialogs.Texts("question"), std::vector<std::string>{"您确定要清空操作日志吗？"});
    EXPECT_EQ(dialogs.Boxes()[0].rawKind, mkWarning);
    EXPECT_TRUE(dialogs.Boxes()[0].secondButtonDefault);
    EXPECT_EQ(LogRows().size(), before);

    // A clear that fails tells the kit's error and logs, reloads and reports nothing.
    dialogs.Clear();
    dialogs.AnswerNext(true);
    ASSERT_GE(Global->TaxpayerDB->ExecSQLDirect("PRAGMA query_only = 1"), -1);
    EXPECT_FALSE(Global->LogManager->ClearLogConfirmed([&] { ++reloads; }));
    ASSERT_GE(Global->TaxpayerDB->ExecSQLDirect("PRAGMA query_only = 0"), -1);
    EXPECT_EQ(dialogs.Texts("warning").size(), 1u) << dialogs.Transcript();
    EXPECT_TRUE(dialogs.Texts("info").empty());
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(LogRows().size(), before);

    dialogs.Clear();
    dialogs.AnswerNext(true);
    EXPECT_TRUE(Global->LogManager->ClearLogConfirmed([&] {
        ++reloads;
        EXPECT_TRUE(dialogs.Texts("info").empty()); // the list is new before the message
    }));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(dialogs.Texts("info"), std::vector<std::string>{"操作日志已成功清空！"});
    // After the clear, the table holds only the entry that records the clearing itself, made by
    // the admin user.
    EXPECT_EQ(LogRows(), std::vector<std::string>{"admin|" + Global->UserInfo->Name + "|清空操作日志"});
}
