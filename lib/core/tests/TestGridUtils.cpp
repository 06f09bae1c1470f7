// What the data grid decides without a widget: the "选择" range, the "表格排序" order text, display
// formats, and the printed report's page layout.
#include "UdsGridUtils.h"
#include "UdsReportLayout.h"

#include <gtest/gtest.h>

namespace {

// CheckRowRange returns an empty message when it accepts and a ready-to-show message otherwise. A
// blank field counts as empty. Letters, a minus sign, or a start after the end are a format error.
// A value outside 1..rows, including one too large to hold in an int, is a range error. Spaces and
// leading zeros are tolerated (" 03 " gives 3). With 0 rows no range passes.
TEST(GridRange, MessagesAndAcceptedRanges) {
    struct {
        const char* begin;
        const char* end;
        int rows;
        const char* message; // "" when accepted
        int first, last;
    } cases[] = {
        {"", "5", 10, "指定范围不能为空！", 0, 0},
        {"1", " ", 10, "指定范围不能为空！", 0, 0},
        {"a", "5", 10, "指定范围格式不正确！", 0, 0},
        {"1", "5b", 10, "指定范围格式不正确！", 0, 0},
        {"-1", "5", 10, "指定范围格式不正确！", 0, 0},
        {"7", "3", 10, "指定范围格式不正确！", 0, 0},
        {"0", "3", 10, "指定范围必须在 1 -- 10 之间！", 0, 0},
        {"2", "11", 10, "指定范围必须在 1 -- 10 之间！", 0, 0},
        {"1", "99999999999999999999", 10, "指定范围必须在 1 -- 10 之间！", 0, 0},
        {"1", "10", 10, "", 1, 10},
        {" 03 ", "3", 10, "", 3, 3},
        {"1", "1", 0, "指定范围必须在 1 -- 0 之间！", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + " -- " + c.end);
        // Both start at 0, so a rejected range is expected to leave them 0; they are only set when
        // the range is accepted.
        int first = 0, last = 0;
        EXPECT_EQ(TdsGridUtils::CheckRowRange(c.begin, c.end, c.rows, first, last), c.message);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST(GridSortOrder, ChoicesLeftToRightWithFixedFieldsInFront) {
    // Starts with a non-empty value so the test sees it overwritten, including with "" when the
    // build is refused.
    std::string order = "unchanged";
    std::vector<TdsSortChoice> choices = {{"FMediaID", ""},
                                          {"FDeclareTime", TdsGridUtils::kDescending},
                                          {"FAcceptID", TdsGridUtils::kAscending}};
    // A choice with an empty direction is left out. The rest keep their left-to-right order,
    // joined by "; ".
    ASSERT_TRUE(TdsGridUtils::BuildSortOrder(choices, "", order));
    EXPECT_EQ(order, "FDeclareTime DESC; FAcceptID ASC");
    // Fixed fields come first. One without a direction is written with ASC, and one that has a
    // direction keeps it.
    ASSERT_TRUE(TdsGridUtils::BuildSortOrder(choices, "FKind; FOrder DESC", order));
    EXPECT_EQ(order, "FKind ASC; FOrder DESC; FDeclareTime DESC; FAcceptID ASC");
    // SortableItems drops the fixed fields, compared without regard to case ("fkind" matches
    // "FKind"). It returns the rest with true for descending.
    EXPECT_EQ(TdsGridUtils::SortableItems(order, "fkind;FORDER"),
              (std::vector<TdsSortItem>{{"FDeclareTime", true}, {"FAcceptID", false}}));

    // Nothing chosen (a cleared dialog) is refused even with fixed fields.
    for (auto& c : choices)
        c.Choice.clear();
    // With every choice cleared it returns false and empties the order, even though a fixed field
    // is given.
    EXPECT_FALSE(TdsGridUtils::BuildSortOrder(choices, "FKind", order));
    EXPECT_EQ(order, "");
}

TEST(GridSortOrder, ParsesWhatTheTableAccepts) {
    // Names and directions are trimmed, and empty entries from ";;" or a trailing ";" are skipped.
    // The direction is read in any case, and a missing one means ascending (false).
    EXPECT_EQ(TdsGridUtils::ParseSortOrder(" FA ;FB desc;; FC ASC ;"),
              (std::vector<TdsSortItem>{{"FA", false}, {"FB", true}, {"FC", false}}));
    // Parsing then writing normalises the text: each direction spelled out in capitals, items
    // joined by "; ".
    EXPECT_EQ(TdsGridUtils::SortOrderText(TdsGridUtils::ParseSortOrder("FA;FB desc")), "FA ASC; FB DESC");
    EXPECT_TRUE(TdsGridUtils::ParseSortOrder("  ").empty());
}

// In these formats "0" is a required digit, "#" an optional one, and "," groups thousands; other
// text is kept as written. Sections split by ";" serve positive, negative and zero values, and the
// negative section gets the absolute value: -3 with "0;(0);零" gives "(3)". A value that rounds to
// zero, such as -0.001 with "0.00", loses its sign. An empty format gives the shortest form.
TEST(GridFormat, DisplayFormats) {
    struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"0.##", 1.0, "1"},
        {"0.##", 1.5, "1.5"},
        {"0.##", 2.456, "2.46"},
        {"0.00", 21, "21.00"},
        {"0.00", -0.001, "0.00"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"￥#,##0.00;￥-#,##0.00", -1234.5, "￥-1,234.50"},
        {"￥#,##0.00;￥-#,##0.00", 99, "￥99.00"},
        {"共0条", 12, "共12条"},
        {"0;(0);零", 0, "零"},
        {"0;(0);零", -3, "(3)"},
        {"000", 7, "007"},
        {"", 0.1, "0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TdsGridUtils::FormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;
    double v = 0;
    // Surrounding spaces, a currency sign and thousands commas are tolerated when reading a number
    // back.
    EXPECT_TRUE(TdsGridUtils::TryParseNumber(" ￥1,234.50 ", v));
    EXPECT_DOUBLE_EQ(v, 1234.5);
    // Trailing letters or an empty text fail instead of giving a partial number.
    EXPECT_FALSE(TdsGridUtils::TryParseNumber("12a", v));
    EXPECT_FALSE(TdsGridUtils::TryParseNumber("", v));
}

TEST(GridPaper, SizesOfThePageSetup) {
    // Papers are looked up by code; 8 and 9 give the two sizes checked here.
    const TdsPaperSize* a3 = TdsGridUtils::FindPaper(8);
    const TdsPaperSize* a4 = TdsGridUtils::FindPaper(9);
    ASSERT_TRUE(a3 && a4);
    // FormatCentimetres drops a zero fraction, so 42.0 cm prints as "42" while 29.7 keeps its
    // decimal.
    EXPECT_EQ(TdsGridUtils::FormatCentimetres(a3->WidthCm) + " × " +
                  TdsGridUtils::FormatCentimetres(a3->HeightCm),
              "29.7 × 42");
    EXPECT_DOUBLE_EQ(a4->WidthCm, 21.0);
    EXPECT_DOUBLE_EQ(a4->HeightCm, 29.7);
    // The custom-size code is listed last in PaperSizes, but FindPaper does not return it, since
    // it has no fixed size.
    EXPECT_EQ(TdsGridUtils::FindPaper(TdsGridUtils::kCustomPaper), nullptr);
    EXPECT_EQ(TdsGridUtils::PaperSizes().back().Code, TdsGridUtils::kCustomPaper);
}

// Each width is a grid column in pixels, with 0 in its second field. Every other field keeps its
// default, which the tests read as A4 portrait with 1 cm margins.
TdsReportLayoutInput Report(int rows, std::vector<double> widths) {
    TdsReportLayoutInput in;
    for (double w : widths)
        in.Columns.push_back({w, 0});
    in.RowCount = rows;
    return in;
}

int Printed(const TdsReportLayoutResult& r) {
    int n = 0;
    for (const TdsReportPage& p : r.Pages)
        n += p.RowCount;
    return n;
}

// The pages must be contiguous: each FirstRow equals the sum of the earlier RowCounts. The title
// goes on the first page only and the summary on the last only.
TEST(ReportLayout, PagesHoldEveryRowOnceWithTitleFirstAndSummaryLast) {
    TdsReportLayoutInput in = Report(120, {150, 120, 120, 150});
    in.HasTotals = true;
    in.PageFooterLines = 1;
    TdsReportLayoutResult r = TdsReportLayout::Compute(in);
    ASSERT_EQ(r.Error, "");
    ASSERT_GE(r.Pages.size(), 3u);
    int next = 0;
    for (size_t i = 0; i < r.Pages.size(); ++i) {
        EXPECT_EQ(r.Pages[i].FirstRow, next);
        next += r.Pages[i].RowCount;
        EXPECT_EQ(r.Pages[i].HasTitle, i == 0);
        EXPECT_EQ(r.Pages[i].HasSummary, i + 1 == r.Pages.size());
    }
    EXPECT_EQ(Printed(r), 120);
    // A4 portrait, 1 cm margins: 277 mm less title, heading row and footer line for rows of 21 px.
    double row = 21 * TdsReportLayout::kMmPerPx;
    // The first page fits as many whole rows as remain of the 277 mm after 12 mm of title, one
    // heading row and the 5 mm footer line. The cast truncates, so a part row is not printed.
    // Later pages differ only by leaving out the title.
    EXPECT_EQ(r.Pages[0].RowCount, static_cast<int>((277 - 12 - row - 5) / row));
    EXPECT_EQ(r.Pages[1].RowCount, static_cast<int>((277 - row - 5) / row));

    // A summary that does not fit under the last full page gets a page of its own.
    in.RowCount = r.Pages[0].RowCount;
    TdsReportLayoutResult exact = TdsReportLayout::Compute(in);
    ASSERT_EQ(exact.Pages.size(), 2u);
    EXPECT_EQ(exact.Pages[1].RowCount, 0);
    EXPECT_TRUE(exact.Pages[1].HasSummary);
}

TEST(ReportLayout, ColumnsKeepGridWidthsAndShrinkOnlyToThePrintableWidth) {
    // Narrow list: as wide as in the grid.
    TdsReportLayoutResult narrow = TdsReportLayout::Compute(Report(3, {100, 50}));
    EXPECT_DOUBLE_EQ(narrow.Scale, 1);
    EXPECT_NEAR(narrow.ColumnWidthMm[1], 100 * TdsReportLayout::kMmPerPx, 1e-9);
    EXPECT_NEAR(narrow.ColumnLeftMm[0], 10, 1e-9);
    EXPECT_NEAR(narrow.ColumnLeftMm[2], 10 + 140 * TdsReportLayout::kMmPerPx, 1e-9);

    // The log list (168+90+90+400 px and "序号") is wider than A4 portrait: scaled to 190 mm exactly,
    // proportions kept; landscape with 2 cm margins has room for it.
    TdsReportLayoutInput in = Report(3, {168, 90, 90, 400});
    // Including the 40 px leading column, the widths add up to 788 px, which is more than 190 mm.
    // So one scale below 1 is applied to every column, and the right edge lands at 10 + 190 = 200
    // mm.
    TdsReportLayoutResult portrait = TdsReportLayout::Compute(in);
    EXPECT_LT(portrait.Scale, 1);
    EXPECT_NEAR(portrait.PrintableWidthMm, 190, 1e-9);
    EXPECT_NEAR(portrait.ColumnLeftMm.back() + portrait.ColumnWidthMm.back(), 200, 1e-6);
    // Printed columns 4 and 2 are the grid's 400 px and 90 px columns, and scaling keeps their
    // ratio.
    EXPECT_NEAR(portrait.ColumnWidthMm[4] / portrait.ColumnWidthMm[2], 400.0 / 90, 1e-9);
    in.Page.Landscape = true;
    in.Page.MarginLeftCm = in.Page.MarginRightCm = 2;
    TdsReportLayoutResult landscape = TdsReportLayout::Compute(in);
    EXPECT_NEAR(landscape.PageWidthMm, 297, 1e-9);
    // Landscape gives 297 mm less 2 cm on each side, 257 mm, which holds all 788 px at scale 1.
    EXPECT_NEAR(landscape.PrintableWidthMm, 257, 1e-9);
    EXPECT_DOUBLE_EQ(landscape.Scale, 1);
}

TEST(ReportLayout, MarginsThatLeaveNoRoomAreRefused) {
    TdsReportLayoutInput in = Report(3, {100});
    // 10 + 11 cm of side margins leave no width on a 21 cm page.
    in.Page.MarginLeftCm = 10;
    in.Page.MarginRightCm = 11;
    EXPECT_NE(TdsReportLayout::Compute(in).Error, "");
    in = Report(3, {100});
    // 28 cm of vertical margin leaves 17 mm of a 29.7 cm page. The layout refuses that with an
    // error and lays out no pages.
    in.Page.MarginTopCm = 14;
    in.Page.MarginBottomCm = 14;
    TdsReportLayoutResult r = TdsReportLayout::Compute(in);
    EXPECT_NE(r.Error, "");
    EXPECT_TRUE(r.Pages.empty());
}

} // namespace
