// The grid itself: loading and saving by field name, cells by field name, the check column as a
// person clicks it, and the input check of editable grids.
#include "UGridTestSupport.h"

#include <QLineEdit>

namespace {

// Grid columns and rows are 1-based, and grid column c is model column c - 1; model column 0 is
// the check column, hidden by default, holding "0" for unchecked.
TEST(GridDefaults, ANewGridAsDescribed) {
    TdsGrid grid;
    EXPECT_EQ(grid.DataColumnCount(), 3);
    EXPECT_EQ(grid.RowCount(), 3);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(grid.Cell(r, 1), "0");
    EXPECT_EQ(grid.horizontalHeader()->height(), 21);
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 21);
    EXPECT_EQ(grid.Column(1).Width, 28);
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.GridModeEx(), gmxView);
    EXPECT_EQ(grid.CheckRowMode(), crmMulti);
    EXPECT_FALSE(grid.GridOptionEnabled());
    EXPECT_EQ(grid.ReportOptions.Title, "默认报表标题");
    EXPECT_EQ(grid.ReportOptions.PaperSize, 9);
    EXPECT_EQ(grid.ReportOptions.MarginLeft, 1.0);
    EXPECT_EQ(grid.font().pointSize(), 9);
}

// The fixture's table loads five rows in its own order. Field names match ignoring case ("FCODE"),
// and a row with no date shows an empty text.
TEST_F(GridFixture, LoadMatchesFieldsIgnoringCaseTrimsAndFormatsDates) {
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(ColumnTexts("FCODE"), (std::vector<std::string>{"0030", "0010", "0050", "0020", "0040"}));
    EXPECT_EQ(ColumnTexts("FDate"),
              (std::vector<std::string>{"2026-11-30", "2026-12-01", "2026-10-15", "2026-12-11", ""}));
    // String columns keep their blanks; the display format shows on screen only.
    EXPECT_EQ(grid.GetCell(1, "FRemark"), " 首行 ");
    EXPECT_EQ(grid.GetCell(1, "FAmount"), "1234.5");
    // DisplayText applies the column's display format: stored 1234.5 shows as "￥1,234.50", and -20
    // puts the sign before the currency mark.
    EXPECT_EQ(grid.DisplayText(1, 5), "￥1,234.50");
    EXPECT_EQ(grid.DisplayText(2, 5), "-￥20.00");
    EXPECT_TRUE(grid.CheckedRows().empty());
}

TEST_F(GridFixture, LoadRaisesRowEventsAndLeavesUnmappedColumnsEmpty) {
    std::vector<int> filled;
    int after = 0;
    // Raised once per row with its 1-based number after the row's cells are filled, so a SetCell
    // here is kept. AfterDataFilled is raised once at the end.
    grid.OnDataRowFilled = [&](int row) {
        filled.push_back(row);
        grid.SetCell(row, "FRemark", "行" + std::to_string(row)); // what owners do: fill from the row
    };
    grid.AfterDataFilled = [&] { ++after; };
    // A check set before loading shows that a load clears every check.
    grid.SetRowChecked(2, true);

    // A table with none of the grid's fields: the rows come, every cell empty, nothing checked.
    TVirtualTable other;
    other.AddField("FOther");
    other.Open();
    other.AppendRecord({TdsValue::Text("x")});
    other.AppendRecord({TdsValue::Text("y")});
    grid.LoadFromTable(other);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(filled, (std::vector<int>{1, 2}));
    EXPECT_EQ(after, 1);
    EXPECT_EQ(ColumnTexts("FCode"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(ColumnTexts("FRemark"), (std::vector<std::string>{"行1", "行2"}));
    EXPECT_EQ(grid.Cell(1, 1), "0");
    EXPECT_TRUE(grid.CheckedRows().empty());

    // Stored day numbers of date-time fields show as dates too; numbers of other columns are trimmed.
    TVirtualTable days;
    days.AddField("FDate", ftDateTime);
    days.AddField("FCount", ftString);
    days.Open();
    // The fraction .75 is a time of day, which the date column does not show.
    days.AppendRecord({TdsValue::Float(46367.75), TdsValue::Text(" 7 ")}); // 2026-12-11 18:00
    grid.LoadFromTable(days);
    EXPECT_EQ(grid.GetCell(1, "FDate"), "2026-12-11");
    // Leading and trailing blanks are cut from this non-string column, unlike FRemark.
    EXPECT_EQ(grid.GetCell(1, "FCount"), "7");
}

TEST_F(GridFixture, SaveBuildsTypedFieldsAndRoundTrips) {
    int imported = 0, afterImport = 0;
    grid.OnDataRowImported = [&](int) { ++imported; };
    grid.AfterDataImported = [&] { ++afterImport; };
    TVirtualTable saved;
    // Fields follow the grid's columns in order: strings of size 255, the date as ftDate, the
    // count of integer kind and the amount as currency.
    grid.SaveToTable(saved);
    ASSERT_EQ(saved.FieldCount(), 5);
    EXPECT_EQ(saved.FieldDef(0).Name, "FCode");
    EXPECT_EQ(saved.FieldDef(0).DataType, ftString);
    EXPECT_EQ(saved.FieldDef(0).Size, 255);
    EXPECT_EQ(saved.FieldDef(1).DataType, ftDate);
    EXPECT_EQ(TVirtualTableTypes::KindOf(saved.FieldDef(2).DataType), TVirtualTableTypes::vkInteger);
    EXPECT_EQ(saved.FieldDef(3).DataType, ftCurrency);
    ASSERT_EQ(saved.RecordCount(), 5);
    // Records and fields are zero-based here: record 1 is grid row 2, whose amount is -20.
    EXPECT_EQ(saved.Value(1, 2), TdsValue::Integer(10));
    EXPECT_EQ(saved.Value(1, 3), TdsValue::Float(-20));
    // Row 5's empty date is saved as null, not as an empty string.
    EXPECT_TRUE(saved.Value(4, 1).IsNull());
    // OnDataRowImported is raised once per saved row, and AfterDataImported once per save.
    EXPECT_EQ(imported, 5);
    EXPECT_EQ(afterImport, 1);

    TdsGrid again;
    again.SetColumns(InvoiceColumns());
    again.LoadFromTable(saved);
    for (const char* f : {"FCode", "FDate", "FCount", "FAmount", "FRemark"})
        for (int r = 1; r <= 5; ++r)
            EXPECT_EQ(again.GetCell(r, f), grid.GetCell(r, f)) << f << " row " << r;
}

TEST_F(GridFixture, CellsByFieldLocateAndDelete) {
    // LocateRow returns the 1-based row and makes it current. It returns 0 for an unknown value or
    // field and leaves the current row alone.
    EXPECT_EQ(grid.LocateRow("fcode", "0020"), 4);
    EXPECT_EQ(grid.CurrentRow(), 4);
    EXPECT_EQ(grid.GetCurrentCell("FRemark"), "零头");
    grid.SetCurrentCell("FRemark", "改过");
    EXPECT_EQ(grid.GetCell(4, "FRemark"), "改过");
    EXPECT_EQ(grid.LocateRow("FCode", "9999"), 0);
    EXPECT_EQ(grid.LocateRow("FNoSuchField", "0020"), 0);
    EXPECT_EQ(grid.CurrentRow(), 4);
    // A row out of range reads as an empty text.
    EXPECT_EQ(grid.GetCell(99, "FCode"), "");
    grid.DeleteCurrentRow();
    EXPECT_EQ(ColumnTexts("FCode"), (std::vector<std::string>{"0030", "0010", "0050", "0040"}));
    // Without a field name: the current column.
    grid.setCurrentIndex(grid.model()->index(0, 1));
    EXPECT_EQ(grid.GetCell(1), "0030");
}

TEST_F(GridFixture, CheckCellsToggleThroughTheVetoEvent) {
    grid.SetCheckColumnVisible(true);
    ASSERT_FALSE(grid.isColumnHidden(0));
    std::vector<std::string> seen;
    // The event sees the row and the new state. Setting allow to false keeps the old state and
    // skips OnDataRowChecked, so four clicks raise three checked events.
    grid.OnDataRowChecking = [&](int row, bool checked, bool& allow) {
        seen.push_back(std::to_string(row) + (checked ? "+" : "-"));
        allow = row != 3;
    };
    int checkedEvents = 0;
    grid.OnDataRowChecked = [&](int, bool) { ++checkedEvents; };
    ClickCell(2, 1);
    ClickCell(4, 1);
    ClickCell(3, 1); // vetoed
    EXPECT_EQ(grid.CheckedRows(), (std::vector<int>{2, 4}));
    ClickCell(2, 1);
    EXPECT_EQ(grid.CheckedRows(), (std::vector<int>{4}));
    EXPECT_EQ(seen, (std::vector<std::string>{"2+", "4+", "3+", "2-"}));
    EXPECT_EQ(checkedEvents, 3);
    // Model row 3 is grid row 4, reported through CheckStateRole.
    EXPECT_EQ(grid.model()->index(3, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(GridFixture, SingleModeKeepsOneRowAndNoneModeNothing) {
    grid.SetCheckColumnVisible(true);
    // Single mode unchecks the previous row when another is checked. None mode ignores clicks but
    // keeps existing checks.
    grid.SetCheckRowMode(crmSingle);
    ClickCell(1, 1);
    ClickCell(3, 1);
    EXPECT_EQ(grid.CheckedRows(), std::vector<int>{3});
    grid.SetCheckRowMode(crmNone);
    ClickCell(5, 1);
    EXPECT_EQ(grid.CheckedRows(), std::vector<int>{3});
}

TEST_F(GridFixture, ClickOnOneOfSeveralSelectedRowsChecksThemAll) {
    grid.SetCheckColumnVisible(true);
    ClickCell(2, 2);
    // Shift-click extends the selection to rows 2 to 4.
    ClickCell(4, 2, Qt::ShiftModifier);
    ASSERT_EQ(grid.selectionModel()->selectedRows().size(), 3);
    ClickCell(3, 1);
    EXPECT_EQ(grid.CheckedRows(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 3);
    // Row 4 is already checked, so the click unchecks all three selected rows together.
    ClickCell(4, 1);
    EXPECT_TRUE(grid.CheckedRows().empty());
    // A row outside the selection: only it.
    ClickCell(5, 1);
    EXPECT_EQ(grid.CheckedRows(), std::vector<int>{5});
}

// Edit mode checks typed text against the column type. A refusal shows an error naming the heading
// and keeps the old text. Thousands separators pass, while an impossible date such as 2026-02-30
// is refused.
TEST_F(GridFixture, TypedValuesThatDoNotSuitTheColumnAreRefused) {
    grid.SetGridModeEx(gmxEdit);
    struct {
        int col;
        const char* typed;
        const char* box; // "" when accepted
    } cases[] = {
        {4, "12x", "“份数”输入不正确！"},
        {4, "42", ""},
        {5, "abc", "“金额”输入不正确！"},
        {5, "1,000.25", ""},
        {3, "2026-02-30", "“开票日期”输入不正确！"},
        {3, "2026-02-28", ""},
        {6, "任何文字", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.Clear();
        std::string before = grid.Cell(1, c.col);
        QModelIndex index = grid.model()->index(0, c.col - 1);
        grid.setCurrentIndex(index);
        grid.edit(index);
        // edit() opens a QLineEdit and gives it focus.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QString typed = QString::fromUtf8(c.typed);
        // Keys for what a keyboard types; Chinese comes through the input method as a whole.
        if (typed.toLatin1() == c.typed)
            QTest::keyClicks(editor, typed);
        else
            editor->insert(typed);
        // Return commits the editor, which runs the input check.
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        // Destroys the closed editor before the next case opens a new one.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (*c.box) {
            EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{c.box}) << dialogs.Transcript();
            EXPECT_EQ(grid.Cell(1, c.col), before);
        } else {
            EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
            // Accepted text is stored as typed, so "1,000.25" keeps its comma.
            EXPECT_EQ(grid.Cell(1, c.col), c.typed);
        }
    }
}

TEST_F(GridFixture, ViewModeIsReadOnlyWithWholeRows) {
    // View mode opens no editor, and a click selects the whole row.
    grid.edit(grid.model()->index(0, 1));
    EXPECT_EQ(grid.viewport()->findChild<QLineEdit*>(), nullptr);
    ClickCell(2, 3);
    EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(grid.CurrentRow(), 2);
}

} // namespace

namespace {

// The same grid runs both modes in turn, with before read afresh each time. Only gmxEditInsert
// appends a row, whose check cell is "0"; either way the current row ends on the last row.
TEST_F(GridFixture, DownOnTheLastRowAddsARowOnlyWhenInsertingIsAllowed) {
    for (TdsGridModeEx mode : {gmxEdit, gmxEditInsert}) {
        grid.SetGridModeEx(mode);
        int before = grid.RowCount();
        grid.setFocus();
        grid.setCurrentIndex(grid.model()->index(before - 1, 1));
        QTest::keyClick(&grid, Qt::Key_Down);
        EXPECT_EQ(grid.RowCount(), before + (mode == gmxEditInsert ? 1 : 0)) << mode;
        EXPECT_EQ(grid.CurrentRow(), grid.RowCount());
        EXPECT_EQ(grid.Cell(grid.RowCount(), 1), "0");
    }
}

} // namespace
