// The tax IC card register: numbers padded as a cell leaves them, the save statements with their
// refusals, and the register replaced in one transaction.
#include "UStartupTestBase.h"
#include "UTaxMediaBiz.h"

namespace {

// What the statements insert: "kind order number disk remark" per insert.
std::vector<std::string> Inserted(const TdsStrings& script) {
    std::vector<std::string> out;
    for (const std::string& s : script.Items) {
        if (s.rfind("INSERT", 0) != 0)
            continue;
        // VALUES ('number', 'kind', True, 'remark', 'order', 'disk')
        std::vector<std::string> v;
        // Starts just past the 8 characters of "VALUES (" and collects each single-quoted text in
        // turn; the unquoted True is stepped over one character at a time, so quoted index 2 is
        // the remark, not True.
        for (size_t p = s.find("VALUES (") + 8; p < s.size();) {
            if (s[p] == '\'') {
                size_t e = s.find('\'', p + 1);
                v.push_back(s.substr(p + 1, e - p - 1));
                p = e + 1;
            } else {
                ++p;
            }
        }
        // Puts the quoted values into the order the cases are written in: index 1 kind, 3 order, 0
        // number, 4 disk, 2 remark. For example, the main card gives "1 000 00000000000009 M 主".
        out.push_back(v.at(1) + " " + v.at(3) + " " + v.at(0) + " " + v.at(4) + " " + v.at(2));
    }
    return out;
}

// Returns kExtensionRows blank branch rows and fills the listed 1-based rows with the given
// number, disk "D<row>" and remark "R<row>"; {5, "2"} sets rows[4] to {"2", "D5", "R5"}.
std::vector<TCardEntry> Extensions(std::initializer_list<std::pair<int, std::string>> numbered) {
    std::vector<TCardEntry> rows(TTaxMediaBiz::kExtensionRows);
    for (const auto& [row, number] : numbered)
        rows[static_cast<size_t>(row - 1)] = {number, "D" + std::to_string(row), "R" + std::to_string(row)};
    return rows;
}

} // namespace

// A number is trimmed, then left-padded with zeros to 14 digits; longer numbers stay as they are,
// and blank input gives an empty text rather than fourteen zeros.
TEST(TaxMediaBiz, PadNumber) {
    const std::pair<std::string, std::string> cases[] = {{"123", "00000000000123"},
                                                         {" 123 ", "00000000000123"},
                                                         {"12345678901234", "12345678901234"},
                                                         {"1234567890123456", "1234567890123456"},
                                                         {"   ", ""},
                                                         {"", ""}};
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(TTaxMediaBiz::PadNumber(typed), shown) << "\"" << typed << "\"";
}

// Kind 0 is the single card, kind 1 the main card with order 000, and kind 2 the branches, which
// are numbered 001, 002… over the non-blank rows only. Rows 1, 5 and 9 therefore get 001 to 003.
// Numbers are compared after padding and without regard to letter case, so "12" and "012" clash.
// badRow is the 1-based branch row that repeats an earlier number, or 0 when no single row is
// named.
TEST(TaxMediaBiz, SaveScriptAndRefusals) {
    struct TCase {
        const char* what;
        bool single;
        const char* singleNumber;
        TCardEntry main;
        std::vector<TCardEntry> extensions;
        // The expected inserts, each in the form Inserted produces.
        std::vector<std::string> inserted; // empty: refused
        const char* warning;
        int badRow;
    } cases[] = {
        {"single with a number", true, "123", {}, {}, {"0 000 00000000000123 D0 备注"}, "", 0},
        {"single without a number", true, "", {}, {}, {"0 000  D0 备注"}, "", 0},
        {"orders over taken rows",
         false,
         "",
         {"9", "M", "主"},
         Extensions({{1, "1"}, {5, "2"}, {9, "3"}}),
         {"1 000 00000000000009 M 主", "2 001 00000000000001 D1 R1", "2 002 00000000000002 D5 R5",
          "2 003 00000000000003 D9 R9"},
         "",
         0},
        {"no main card", false, "", {}, Extensions({{3, "7"}}), {"2 001 00000000000007 D3 R3"}, "", 0},
        {"main equal to a branch",
         false,
         "",
         {"00000000000009", "M", ""},
         Extensions({{1, "1"}, {2, "9"}}),
         {},
         "税控IC卡编号不唯一！",
         2},
        {"two equal branches",
         false,
         "",
         {"5", "M", ""},
         Extensions({{1, "12"}, {4, "012"}}),
         {},
         "税控IC卡编号不唯一！",
         4},
        {"equal but for letter case",
         false,
         "",
         {},
         Extensions({{1, "ab1"}, {2, "AB1"}}),
         {},
         "税控IC卡编号不唯一！",
         2},
        {"no branch", false, "", {"5", "M", ""}, Extensions({}), {}, "税控IC卡编号（分机）不能为空！", 0},
        {"blank branches only",
         false,
         "",
         {"5", "M", ""},
         Extensions({{1, "  "}}),
         {},
         "税控IC卡编号（分机）不能为空！",
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The single card is given disk D0 and remark 备注, so its insert can be told apart from the
        // branch rows.
        const TCardEntry single{c.singleNumber, "D0", "备注"};
        TdsStrings script;
        // A line already in the script shows that BuildSaveScript replaces it: on success the
        // first statement is the DELETE, and after a refusal the script is empty.
        script.Add("left over");
        std::string warning;
        // Starts at -1 so the check below proves that badRow is set even when nothing is refused.
        int badRow = -1;
        bool ok =
            TTaxMediaBiz::BuildSaveScript(c.single, single, c.main, c.extensions, script, warning, &badRow);
        EXPECT_EQ(ok, !c.inserted.empty());
        EXPECT_EQ(warning, c.warning);
        EXPECT_EQ(badRow, c.badRow);
        if (ok) {
            ASSERT_GT(script.Count(), 0);
            EXPECT_EQ(script[0], "DELETE FROM KDR_ICCards");
            EXPECT_EQ(Inserted(script), c.inserted);
        } else {
            EXPECT_EQ(script.Count(), 0); // nothing is to be run
        }
    }
}

class TaxMediaRegister : public TStartupTest {
protected:
    TFixtureInstallation installation;
    void SetUp() override {
        TStartupTest::SetUp();
        Build(installation);
        ASSERT_TRUE(Start(installation)) << dialogs.Transcript();
        dialogs.Clear();
    }
    std::vector<std::string> Register() {
        TVirtualTable t;
        // The rows are sorted by kind and order, so they read single, main, then branches,
        // matching the order in which they were inserted.
        EXPECT_GE(Global->TaxpayerDB->OpenQuery(t, "SELECT FKind, FOrder, FNumber, FRemark FROM KDR_ICCards "
                                                   "ORDER BY FKind, FOrder"),
                  0);
        std::vector<std::string> rows;
        for (int r = 0; r < t.RecordCount(); ++r)
            rows.push_back(t.Value(r, 0).AsString() + " " + t.Value(r, 1).AsString() + " " +
                           t.Value(r, 2).AsString() + " " + t.Value(r, 3).AsString());
        return rows;
    }
    void Save(bool single, const TCardEntry& one, const TCardEntry& main, const std::vector<TCardEntry>& ext,
              int expectedRows) {
        TdsStrings script;
        std::string warning;
        ASSERT_TRUE(TTaxMediaBiz::BuildSaveScript(single, one, main, ext, script, warning)) << warning;
        // The counts here equal deleted plus inserted rows. The first save gives 0 + 3; the switch
        // to single mode gives 3 deleted + 1 inserted = 4; the third save gives 1 + 2 = 3.
        EXPECT_EQ(TTaxMediaBiz::SaveScript(*Global->TaxpayerDB, script), expectedRows);
    }
};

// The register is replaced as a whole: switching to single mode leaves only the ordinary row; the
// register's mode follows what is stored; a failing insert leaves the previous register.
TEST_F(TaxMediaRegister, ReplacedAsAWholeInOneTransaction) {
    Save(false, {}, {"9", "M", "主"}, Extensions({{2, "1"}, {3, "2"}}), 3);
    EXPECT_EQ(Register(), (std::vector<std::string>{"1 000 00000000000009 主", "2 001 00000000000001 R2",
                                                    "2 002 00000000000002 R3"}));
    TTaxMediaBiz biz;
    TVirtualTable cards;
    bool single = true;
    // LoadCards clears single once the stored rows are main and branch rows, and sets it again
    // after the single-mode save.
    ASSERT_TRUE(biz.LoadCards(false, cards, single));
    EXPECT_FALSE(single);
    EXPECT_EQ(cards.RecordCount(), 3);

    Save(true, {"", "", ""}, {}, {}, 4);
    EXPECT_EQ(Register(), (std::vector<std::string>{"0 000  "}));
    ASSERT_TRUE(biz.LoadCards(false, cards, single));
    EXPECT_TRUE(single);
    EXPECT_EQ(cards.RecordCount(), 1);

    Save(false, {}, {"9", "M", ""}, Extensions({{1, "1"}}), 3);
    // The trigger aborts any insert of 00000000000003, which is the padded form of branch row 2's
    // number "3" in the script below.
    ASSERT_GE(Global->TaxpayerDB->ExecSQL(
                  "CREATE TRIGGER NoThree BEFORE INSERT ON KDR_ICCards WHEN "
                  "NEW.FNumber = '00000000000003' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              -1);
    const auto before = Register();
    TdsStrings script;
    std::string warning;
    // The script deletes the register and then inserts 8, 2 and 3; the last insert fails after the
    // delete has run.
    ASSERT_TRUE(TTaxMediaBiz::BuildSaveScript(false, {}, {"8", "", ""}, Extensions({{1, "2"}, {2, "3"}}),
                                              script, warning));
    dialogs.Clear();
    // A failed save returns a negative count and shows one error box. The unchanged register shows
    // that the delete was rolled back with the failed insert.
    EXPECT_LT(TTaxMediaBiz::SaveScript(*Global->TaxpayerDB, script), 0);
    EXPECT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
    EXPECT_EQ(Register(), before);
}
