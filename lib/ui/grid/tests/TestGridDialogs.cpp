// The grid's dialogs as a person uses them: "选择" from the check column's heading, "表格排序" from
// another heading, "表格选项" from the corner cell, and "页面设置".
#include "UGridTestSupport.h"
#include "UModalDriver.h"
#include "dsGridDialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace {

// Selecting all and pressing Delete before typing makes an empty text leave the edit empty, as a
// person would.
void SetText(TModalWindow& w, const char* name, const QString& text) {
    auto* edit = w.Find<QLineEdit>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void Click(TModalWindow& w, const char* name) {
    auto* button = w.Find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    // On the indicator: a radio button stretched by its layout takes clicks on its box and text only.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(std::min(8, button->width() / 2), button->height() / 2));
}

// The driver answers each modal window in turn with the next queued handler, so each
// ClickHeading(1) opens one "选择" dialog.
TEST_F(GridFixture, SelectDialogChecksAllClearsInvertsAndRanges) {
    grid.SetCheckColumnVisible(true);
    grid.SetRowChecked(2, true);
    TModalDriver driver;
    driver
        .Then([](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "选择");
            EXPECT_EQ(w.Buttons(), (QStringList{"确定", "取消"}));
            // Preset to all rows.
            EXPECT_EQ(w.Find<QLineEdit>("edtBegin")->text(), "1");
            EXPECT_EQ(w.Find<QLineEdit>("edtEnd")->text(), "5");
            Click(w, "rbtnInvert");
            w.Press("确定");
        })
        .Then([](TModalWindow& w) {
            Click(w, "rbtnRange");
            SetText(w, "edtBegin", "2");
            SetText(w, "edtEnd", "4");
            w.Press("确定");
        })
        .Then([](TModalWindow& w) {
            Click(w, "rbtnClear");
            w.Press("确定");
        })
        .Then([](TModalWindow& w) {
            w.Press("确定"); // "全部选择" is the preset choice
        });
    ClickHeading(1);
    // Row 2 was checked, so inverting gives rows 1, 3, 4 and 5.
    EXPECT_EQ(grid.CheckedRows(), (std::vector<int>{1, 3, 4, 5}));
    ClickHeading(1);
    // A range checks exactly rows 2 to 4 and unchecks rows 1 and 5.
    EXPECT_EQ(grid.CheckedRows(), (std::vector<int>{2, 3, 4}));
    ClickHeading(1);
    EXPECT_TRUE(grid.CheckedRows().empty());
    ClickHeading(1);
    EXPECT_EQ(grid.CheckedRows(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();

    // Single mode has no such dialog.
    grid.SetCheckRowMode(crmSingle);
    ClickHeading(1);
    // No dialog opened in single mode, so only four have been handled.
    EXPECT_EQ(driver.Handled(), 4);
}

// Each bad range shows a warning while the dialog stays open, and cancelling leaves row 5 as the
// only check. "4" to "2" has begin after end; 0 and 6 fall outside the five rows.
TEST_F(GridFixture, SelectDialogRangeMessagesKeepItOpen) {
    grid.SetCheckColumnVisible(true);
    grid.SetRowChecked(5, true);
    struct {
        const char* begin;
        const char* end;
        const char* message;
    } cases[] = {
        {"", "3", "指定范围不能为空！"},
        {"ab", "3", "指定范围不能为空！"}, // the edits take digits only: letters leave them empty
        {"4", "2", "指定范围格式不正确！"},
        {"0", "2", "指定范围必须在 1 -- 5 之间！"},
        {"3", "6", "指定范围必须在 1 -- 5 之间！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + " -- " + c.end);
        dialogs.Clear();
        // A fresh driver per case, so each case handles exactly one dialog.
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            Click(w, "rbtnRange");
            SetText(w, "edtBegin", c.begin);
            SetText(w, "edtEnd", c.end);
            w.Press("确定");
            EXPECT_TRUE(w.Widget()->isVisible()); // the dialog stays for a correction
            w.Press("取消");
        });
        ClickHeading(1);
        EXPECT_EQ(dialogs.Texts("warning"), std::vector<std::string>{c.message});
        EXPECT_EQ(grid.CheckedRows(), std::vector<int>{5});
    }
}

TEST_F(GridFixture, SortDialogSortsOneColumnWithItsPicture) {
    int sorted = 0;
    grid.OnDataSorted = [&] { ++sorted; };
    grid.SetCheckColumnVisible(true);
    // Row 1 holds invoice 0030, which sorts to row 3, and its check moves with it.
    grid.SetRowChecked(1, true); // invoice 0030 follows its row
    TModalDriver driver;
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "表格排序");
        EXPECT_EQ(w.Buttons(), (QStringList{"清除排序设置", "确定", "取消"}));
        auto* box = w.Find<QComboBox>("cbxSort_FCount");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->hasFocus()); // the clicked column
        // The three entries are an empty one, ascending and descending; index 2 is descending.
        EXPECT_EQ(box->count(), 3);
        EXPECT_EQ(box->itemText(2), "↓ 降序");
        box->setCurrentIndex(2);
        w.Press("确定");
    });
    ClickHeading(4);
    EXPECT_EQ(grid.SortOptions.IndexFieldNames, "FCount DESC");
    // Numbers sort as numbers: 100 before 10 before 9.
    EXPECT_EQ(ColumnTexts("FCount"), (std::vector<std::string>{"100", "10", "9", "2", "1"}));
    EXPECT_EQ(grid.CheckedRows(), std::vector<int>{3});
    EXPECT_EQ(grid.SortPictureColumn(), 4);
    EXPECT_TRUE(grid.SortPictureDescending());
    // Only the sorted column's heading (model section 3, grid column 4) carries a picture.
    EXPECT_FALSE(grid.model()->headerData(3, Qt::Horizontal, Qt::DecorationRole).isNull());
    EXPECT_TRUE(grid.model()->headerData(2, Qt::Horizontal, Qt::DecorationRole).isNull());
    EXPECT_EQ(sorted, 1);

    // Cleared and confirmed: refused, and the order stays.
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Find<QComboBox>("cbxSort_FCount")->currentText(), "↓ 降序"); // the current order
        w.Press("清除排序设置");
        EXPECT_EQ(w.Find<QComboBox>("cbxSort_FCount")->currentText(), "");
        w.Press("确定");
        EXPECT_TRUE(w.Widget()->isVisible());
        w.Press("取消");
    });
    ClickHeading(2);
    EXPECT_EQ(dialogs.Texts("warning"), std::vector<std::string>{"请设置表格排列顺序！"});
    EXPECT_EQ(grid.SortOptions.IndexFieldNames, "FCount DESC");
    EXPECT_EQ(grid.SortPictureColumn(), 4);

    // Reloading clears the picture.
    grid.LoadFromTable(table);
    EXPECT_EQ(grid.SortPictureColumn(), 0);
}

TEST_F(GridFixture, SortByTwoColumnsWithFixedFieldsHasNoPicture) {
    // Dates, then codes; the fixed field leads and is not offered.
    grid.SortOptions.FixedIndexFieldNames = "FRemark";
    TModalDriver driver;
    // The fixed field gets no combo box. Index 1 means ascending and index 2 descending.
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Find<QComboBox>("cbxSort_FRemark"), nullptr);
        w.Find<QComboBox>("cbxSort_fdate")->setCurrentIndex(1);
        w.Find<QComboBox>("cbxSort_FCode")->setCurrentIndex(2);
        w.Press("确定");
    });
    ClickHeading(2);
    // The fixed field leads, marked ASC. With two sortable fields no heading gets a picture.
    EXPECT_EQ(grid.SortOptions.IndexFieldNames, "FRemark ASC; FCode DESC; fdate ASC");
    EXPECT_EQ(ColumnTexts("FRemark"), (std::vector<std::string>{"", " 首行 ", "末行", "退货", "零头"}));
    EXPECT_EQ(grid.SortPictureColumn(), 0);
    // A heading of a fixed field opens nothing.
    ClickHeading(6);
    // Still one: heading 6 belongs to the fixed field and opened nothing.
    EXPECT_EQ(driver.Handled(), 1);

    // One sortable field beside the fixed one: its picture shows.
    ASSERT_TRUE(grid.SortByOrder("FRemark; FDate"));
    EXPECT_EQ(grid.SortPictureColumn(), 3);
    EXPECT_FALSE(grid.SortPictureDescending());
    EXPECT_EQ(ColumnTexts("FCode"), (std::vector<std::string>{"0050", "0030", "0040", "0010", "0020"}));
}

TEST_F(GridFixture, OptionsDialogRefusesHidingEveryColumnAndAppliesOrder) {
    grid.SetGridOptionEnabled(true);
    // With VisibleEx false, column 6 is left out of the options table, which therefore lists
    // columns 2 to 5.
    grid.UpdateColumn(6, [](TdsGridColumn& c) { c.VisibleEx = false; }); // not offered
    TModalDriver driver;
    driver.Then([&](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "表格选项");
        auto* table = w.Find<QTableWidget>("grdOptions");
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), 4);
        EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "标题");
        EXPECT_EQ(table->item(3, 0)->text(), "金额");
        // Column 1 of the options table is "shown" and column 2 is "printed"; unchecking all shown
        // boxes is refused.
        for (int r = 0; r < 4; ++r)
            table->item(r, 1)->setCheckState(Qt::Unchecked);
        w.Press("确定");
        EXPECT_EQ(dialogs.Texts("warning"), std::vector<std::string>{"不允许隐藏全部表格列 ！"});
        EXPECT_TRUE(w.Widget()->isVisible());
        // Amount shown but not printed, moved to the first place; code shown after it.
        table->item(3, 1)->setCheckState(Qt::Checked);
        table->item(3, 2)->setCheckState(Qt::Unchecked);
        table->item(0, 1)->setCheckState(Qt::Checked);
        table->setCurrentCell(3, 0);
        // After the move the order is 金额, 发票代码, 开票日期, 份数; moving row 2 down swaps the last two.
        w.Press("移到最前");
        EXPECT_EQ(table->item(0, 0)->text(), "金额");
        table->setCurrentCell(2, 0);
        w.Press("下移");
        EXPECT_EQ(table->item(3, 0)->text(), "开票日期");
        w.Press("确定");
    });
    ClickCorner();
    ASSERT_EQ(driver.Handled(), 1);
    std::vector<std::string> headings;
    for (int c = 2; c <= grid.DataColumnCount(); ++c)
        headings.push_back(grid.Column(c).Heading + (grid.Column(c).Visible ? "" : "(隐)") +
                           (grid.Column(c).Printable ? "" : "(不打印)"));
    // The unoffered 备注 column keeps its place at the end.
    EXPECT_EQ(headings,
              (std::vector<std::string>{"金额(不打印)", "发票代码", "份数(隐)", "开票日期(隐)", "备注"}));
    // Model column 1 is now the amount and is shown; model column 3 is 份数 and is hidden.
    EXPECT_FALSE(grid.isColumnHidden(1));
    EXPECT_TRUE(grid.isColumnHidden(3));
    EXPECT_EQ(grid.GetCell(1, "FAmount"), "1234.5"); // the cells moved with their columns
    // Column 2 now holds the amount, so its cells moved with it.
    EXPECT_EQ(grid.Cell(1, 2), "1234.5");

    // Without the option the corner cell selects all, as usual.
    grid.SetGridOptionEnabled(false);
    ClickCorner();
    EXPECT_EQ(driver.Handled(), 1);
    // Without the option, no dialog opens and all five rows are selected.
    EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 5);
}

TEST(GridPageSetup, ShowsAndStoresPaperOrientationAndMargins) {
    TRecordingDialogs dialogs;
    TdsGrid grid;
    grid.ReportOptions.MarginLeft = 1.25;
    TModalDriver driver;
    // Standard paper fills in and locks width and height; the custom entry unlocks them. An empty
    // margin is an error, and a 20 cm top margin leaves no printable area. Both refusals keep the
    // dialog open until valid values are given.
    driver.Then([&](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "页面设置");
        auto* paper = w.Find<QComboBox>("cbxPaperSize");
        EXPECT_TRUE(paper->currentText().startsWith("A4"));
        EXPECT_EQ(w.Find<QLineEdit>("edtPaperWidth")->text(), "21");
        EXPECT_EQ(w.Find<QLineEdit>("edtPaperHeight")->text(), "29.7");
        EXPECT_FALSE(w.Find<QLineEdit>("edtPaperWidth")->isEnabled());
        EXPECT_EQ(w.Find<QLineEdit>("edtMarginLeft")->text(), "1.25");
        EXPECT_EQ(w.Find<QLineEdit>("edtMarginTop")->text(), "1");
        paper->setCurrentIndex(paper->findData(8));
        EXPECT_EQ(w.Find<QLineEdit>("edtPaperHeight")->text(), "42");
        paper->setCurrentIndex(paper->findData(TdsGridUtils::kCustomPaper));
        EXPECT_TRUE(w.Find<QLineEdit>("edtPaperWidth")->isEnabled());
        SetText(w, "edtPaperWidth", "24.1");
        SetText(w, "edtPaperHeight", "9.33");
        Click(w, "rbtnLandscape");
        SetText(w, "edtMarginBottom", "");
        w.Press("确定");
        EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{"“下边距”输入不正确！"});
        SetText(w, "edtMarginBottom", "4");
        SetText(w, "edtMarginTop", "20");
        w.Press("确定");
        EXPECT_EQ(dialogs.Texts("warning"), std::vector<std::string>{"页边距过大，纸张上没有打印区域！"});
        SetText(w, "edtMarginTop", "0.5");
        w.Press("确定");
    });
    // Untouched fields keep their values, so the left margin stays 1.25.
    EXPECT_TRUE(grid.PageSetup());
    const TdsReportOptions& o = grid.ReportOptions;
    EXPECT_EQ(o.PaperSize, TdsGridUtils::kCustomPaper);
    EXPECT_DOUBLE_EQ(o.PaperWidthCm, 24.1);
    EXPECT_DOUBLE_EQ(o.PaperHeightCm, 9.33);
    EXPECT_TRUE(o.Landscape);
    EXPECT_DOUBLE_EQ(o.MarginTop, 0.5);
    EXPECT_DOUBLE_EQ(o.MarginBottom, 4);
    EXPECT_DOUBLE_EQ(o.MarginLeft, 1.25);

    // Cancelled: nothing changes.
    driver.ThenPress("取消");
    EXPECT_FALSE(grid.PageSetup());
    EXPECT_TRUE(grid.ReportOptions.Landscape);
}

} // namespace
