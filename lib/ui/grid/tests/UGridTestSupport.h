/*
 * Provides the shared setup for the grid tests. FillInvoices fills a table with five records, and
 * InvoiceColumns describes the grid columns bound to those fields by name. GridFixture sets the
 * columns, loads the table and shows the grid, so the click helpers can turn 1-based row and
 * column numbers into on-screen points and send real mouse clicks through QTest. TLockedFolder
 * takes write access away from a folder for its lifetime and gives it back in its destructor.
 */
#pragma once
// What the grid's tests share: a small invoice list, clicks where a person clicks, and a folder that
// refuses new files.
#include "UTestSupport.h"
#include "UVirtualTable.h"
#include "dsGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include <filesystem>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

// Five invoices: code (text, leading zeros), date, count (integer), amount (currency), remark.
inline void FillInvoices(TVirtualTable& t) {
    // Field names differ in case from the column FieldNames (FCODE against FCode, FDate against
    // fdate). The printing and export tests still read these fields, so the grid matches field
    // names without regard to case.
    t.AddField("FCODE", ftString, 20);
    t.AddField("FDate", ftString, 20);
    t.AddField("FCount", ftInteger);
    t.AddField("FAmount", ftFloat);
    t.AddField("FRemark", ftString, 40);
    t.Open();
    // The first record carries a time part in its date text and a remark padded with spaces. The
    // third has an empty remark and the fifth a null date, so the tests see these cases.
    t.AppendRecord({TdsValue::Text("0030"), TdsValue::Text("2026-11-30 08:00:00"), TdsValue::Integer(9),
                    TdsValue::Float(1234.5), TdsValue::Text(" 首行 ")});
    t.AppendRecord({TdsValue::Text("0010"), TdsValue::Text("2026-12-01"), TdsValue::Integer(10),
                    TdsValue::Float(-20), TdsValue::Text("退货")});
    t.AppendRecord({TdsValue::Text("0050"), TdsValue::Text("2026-10-15"), TdsValue::Integer(2),
                    TdsValue::Float(300), TdsValue::Text("")});
    t.AppendRecord({TdsValue::Text("0020"), TdsValue::Text("2026-12-11"), TdsValue::Integer(100),
                    TdsValue::Float(0.5), TdsValue::Text("零头")});
    t.AppendRecord({TdsValue::Text("0040"), TdsValue::Null(), TdsValue::Integer(1), TdsValue::Float(88),
                    TdsValue::Text("末行")});
}

// The vector holds five default-constructed columns. Code and remark keep the default DataType and
// alignment. Only the amount column sums, and the grid test sets other summaries itself.
inline std::vector<TdsGridColumn> InvoiceColumns() {
    std::vector<TdsGridColumn> cols(5);
    cols[0].FieldName = "FCode";
    cols[0].Heading = "发票代码";
    cols[0].Width = 90;
    cols[1].FieldName = "fdate";
    cols[1].Heading = "开票日期";
    cols[1].DataType = cdtDate;
    cols[1].Width = 90;
    cols[1].Alignment = Qt::AlignHCenter;
    cols[2].FieldName = "FCount";
    cols[2].Heading = "份数";
    cols[2].DataType = cdtInteger;
    cols[2].Width = 50;
    cols[2].Alignment = Qt::AlignRight;
    cols[3].FieldName = "FAmount";
    cols[3].Heading = "金额";
    cols[3].DataType = cdtCurrency;
    // In the export this format is written as ￥#,##0.00;￥-#,##0.00, with a negative section added.
    cols[3].DisplayFormat = "￥#,##0.00";
    cols[3].Summary = sopSum;
    cols[3].Width = 100;
    cols[3].Alignment = Qt::AlignRight;
    cols[4].FieldName = "FRemark";
    cols[4].Heading = "备注";
    cols[4].Width = 120;
    return cols;
}

// A shown grid with the five invoices.
class GridFixture : public ::testing::Test {
protected:
    // The grid is shown and waited for because visualRect and the header positions used by the
    // click helpers need real geometry.
    GridFixture() {
        grid.setObjectName("dgdMain");
        grid.SetColumns(InvoiceColumns());
        FillInvoices(table);
        grid.LoadFromTable(table);
        grid.resize(640, 260);
        grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // The visible texts of one column, top to bottom.
    std::vector<std::string> ColumnTexts(const std::string& field) {
        std::vector<std::string> texts;
        for (int r = 1; r <= grid.RowCount(); ++r)
            texts.push_back(grid.GetCell(r, field));
        return texts;
    }
    // The 1-based row and column are mapped to the model's 0-based index, and the centre of the
    // cell's rectangle in viewport coordinates is returned.
    QPoint CellCentre(int row, int dataCol) {
        return grid.visualRect(grid.model()->index(row - 1, dataCol - 1)).center();
    }
    void ClickCell(int row, int dataCol, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, CellCentre(row, dataCol));
    }
    // sectionViewportPosition accounts for horizontal scrolling, so the point is the middle of the
    // section in the header's own viewport.
    void ClickHeading(int dataCol) {
        QHeaderView* h = grid.horizontalHeader();
        int section = dataCol - 1;
        QTest::mouseClick(
            h->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
    }
    // Takes the first QAbstractButton child of the grid as the corner button, and fails the test
    // if there is none.
    void ClickCorner() {
        auto* corner = grid.findChild<QAbstractButton*>();
        ASSERT_NE(corner, nullptr);
        QTest::mouseClick(corner, Qt::LeftButton);
    }

    // Members are destroyed in reverse order, so the grid goes before the table and the dialog
    // recorder it reports to.
    TRecordingDialogs dialogs;
    TVirtualTable table;
    TdsGrid grid;
};

// A folder that refuses new files even to root: mode 0555, and the immutable flag where only that works.
class TLockedFolder {
public:
    // Leaves only owner read and execute. If a file can still be created, as when running as root,
    // it tries chattr +i and remembers success so the destructor can undo it.
    explicit TLockedFolder(const std::string& folder) : folder_(folder) {
        namespace fs = std::filesystem;
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        if (!Refuses() && RunCommand("chattr +i '" + folder_ + "' 2>/dev/null") == 0)
            immutable_ = true;
    }
    // The immutable flag is cleared first, because an immutable folder's permissions cannot be
    // changed. Full owner access is then given back so the temporary folder can be removed.
    ~TLockedFolder() {
        if (immutable_)
            RunCommand("chattr -i '" + folder_ + "'");
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    }
    // Tests by really creating a probe file, and any failure to open counts as refusal. On success
    // the probe is removed, so the folder is still empty for the checks that follow.
    bool Refuses() const {
        std::string probe = folder_ + "/probe";
        int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    std::string folder_;
    bool immutable_ = false;
};
