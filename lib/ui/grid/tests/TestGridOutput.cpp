// Printing and export from the grid: the refusals, a printed PDF read back with pdftotext, the preview,
// a printer target that fails, and the exported workbook read back with openpyxl.
#include "UGridTestSupport.h"
#include "UModalDriver.h"
#include "UdsIOUtils.h"

#include <QPrintPreviewWidget>
#include <QPrinterInfo>

namespace {

// Runs pdftotext with -layout so that columns keep their places on a line, and writes the text to
// stdout. Stderr is merged into the captured text, so a failing run prints its message with the
// EXPECT. Whatever was captured is returned even on failure, so the caller's Contains checks fail
// as well.
std::string PdfText(const std::string& pdf) {
    std::string out;
    EXPECT_EQ(RunCommand("pdftotext -layout '" + pdf + "' - 2>&1", &out), 0) << out;
    return out;
}

// Takes the number that follows "Pages:" in pdfinfo's output. The exit status is ignored. If
// pdfinfo fails or prints no such line, atoi gives 0, so a page-count expectation fails instead of
// the test stopping.
int PdfPages(const std::string& pdf) {
    std::string out;
    RunCommand("pdfinfo '" + pdf + "' 2>&1 | sed -n 's/^Pages: *//p'", &out);
    return std::atoi(out.c_str());
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The fixture adds a temporary folder. temp / "name" yields a std::string path, and Path() is used
// for filesystem checks, such as checking that a refused call left the folder empty.
class GridOutput : public GridFixture {
protected:
    TTempFolder temp;
};

// With the check column shown and no row checked, all three print routes refuse with the print
// warning and export refuses with its own warning, so four warnings in that order. With zero rows,
// the no-data warning comes instead, even though the check column is still visible.
TEST_F(GridOutput, RefusalsWithNoRowsOrNothingChecked) {
    grid.SetCheckColumnVisible(true);
    EXPECT_FALSE(grid.PrintGrid());
    EXPECT_FALSE(grid.PrintPreview());
    EXPECT_FALSE(grid.PrintToFile(temp / "a.pdf"));
    EXPECT_FALSE(grid.ExportToExcel());
    EXPECT_EQ(dialogs.Texts("warning"),
              (std::vector<std::string>{"请复选要打印的行！", "请复选要打印的行！", "请复选要打印的行！",
                                        "请复选要导出的行！"}));
    // Cleared so that the next list holds only the warnings for the zero-row calls.
    dialogs.Clear();
    grid.SetRowCount(0);
    EXPECT_FALSE(grid.PrintGrid());
    EXPECT_FALSE(grid.ExportToExcel());
    EXPECT_EQ(dialogs.Texts("warning"),
              (std::vector<std::string>{"没有数据可供打印！", "没有数据可供导出！"}));
    // A count of exactly two shows that no other dialog, such as a save box, came up during the
    // zero-row calls.
    EXPECT_EQ(dialogs.Count(), 2u) << dialogs.Transcript();
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

// The 序号 column comes first, so column 2 is 发票代码 and column 6 is 备注, as the export expectation
// shows. Rows 1, 2 and 4 are 0030, 0010 and 0020. Their amounts 1234.5 - 20 + 0.5 give 1,215.00.
// The count summary of three rows fills the 0 of "共0张" to give 共3张.
TEST_F(GridOutput, PrintedPdfHasTitleHeadingsCheckedRowsAndTotals) {
    grid.ReportOptions.Title = "发票清单";
    grid.SetShowTotals(true);
    grid.SetCheckColumnVisible(true);
    grid.UpdateColumn(6, [](TdsGridColumn& c) { c.Printable = false; });
    grid.UpdateColumn(2, [](TdsGridColumn& c) {
        c.Summary = sopCount;
        c.TotalFormat = "共0张";
    });
    for (int r : {1, 2, 4})
        grid.SetRowChecked(r, true);
    // Each hook adds one line to its band. The title line, footer line and summary line must all
    // reach the PDF.
    grid.OnPrepareReportTitle = [](TdsReportBand& b) { b.Lines.push_back("纳税人：测试企业"); };
    grid.OnPrepareReportPageFooter = [](TdsReportBand& b) { b.Lines.push_back("制表人：管理员"); };
    grid.OnPrepareReportSummary = [](TdsReportBand& b) { b.Lines.push_back("以上数据仅供核对"); };
    std::string pdf = temp / "清单.pdf";
    ASSERT_TRUE(grid.PrintToFile(pdf)) << dialogs.Transcript();
    // Three rows fit on one page, so the footer appears once.
    EXPECT_EQ(PdfPages(pdf), 1);
    std::string text = PdfText(pdf);
    // 首行 is the remark of checked row 1. It must be missing because column 6 does not print, not
    // because its row was dropped.
    for (const char* part : {"发票清单", "纳税人：测试企业", "序号", "发票代码", "开票日期", "份数", "金额",
                             "0030", "2026-11-30", "￥1,234.50", "-￥20.00", "￥0.50", "合计", "共3张",
                             "￥1,215.00", "以上数据仅供核对", "制表人：管理员"})
        EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
    // Unchecked rows and the column that does not print stay off the paper.
    for (const char* part : {"0050", "0040", "备注", "首行"})
        EXPECT_FALSE(Contains(text, part)) << part << "\n" << text;
    // Rows in grid order, numbered by the report.
    EXPECT_LT(text.find("0030"), text.find("0010"));
    EXPECT_LT(text.find("0010"), text.find("0020"));
    // Checks that the PDF is written under exactly the name given, with the non-ASCII characters
    // kept.
    EXPECT_EQ(std::filesystem::directory_iterator(temp.Path())->path().filename(), "清单.pdf");
}

// The 120 one-field records replace the invoices, while the grid's columns stay, so the 发票代码
// heading is still printed. Counting one heading per page shows that the heading repeats on every
// page and appears nowhere else.
TEST_F(GridOutput, LongListsRunOverPagesWithTheHeadingOnEach) {
    TVirtualTable many;
    many.AddField("FCode");
    many.Open();
    for (int i = 1; i <= 120; ++i)
        many.AppendRecord({TdsValue::Text("R" + std::to_string(1000 + i))});
    grid.LoadFromTable(many);
    std::string pdf = temp / "long.pdf";
    ASSERT_TRUE(grid.PrintToFile(pdf)) << dialogs.Transcript();
    int pages = PdfPages(pdf);
    EXPECT_GE(pages, 3);
    std::string text = PdfText(pdf);
    size_t headings = 0;
    // Each search starts one byte past the last hit. A multi-byte heading cannot match again
    // inside itself, so every occurrence is counted once.
    for (size_t at = text.find("发票代码"); at != std::string::npos; at = text.find("发票代码", at + 1))
        ++headings;
    EXPECT_EQ(headings, static_cast<size_t>(pages));
    EXPECT_TRUE(Contains(text, "R1001"));
    EXPECT_TRUE(Contains(text, "R1120"));
    EXPECT_TRUE(Contains(text, "120")); // the last line number
}

// Real printers would bring up the system print dialog, so the test runs only where there are
// none. Then PrintGrid asks for a file through a save box titled 打印到文件 and appends ".pdf" to the
// chosen name "打印". Row 0050 is printed because, with the check column hidden, every row prints.
TEST_F(GridOutput, PrintWithoutPrinterGoesToAPdfFileAndAFailedTargetLeavesNothing) {
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has printers: the print dialog would come up";
    dialogs.ChooseNext(temp / "打印");
    ASSERT_TRUE(grid.PrintGrid()) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Boxes()[0].kind, "save");
    EXPECT_EQ(dialogs.Boxes()[0].text, "打印到文件");
    EXPECT_TRUE(Contains(PdfText(temp / "打印.pdf"), "0050"));

    // The folder must exist before TLockedFolder can take away write access to it.
    TdsIOUtils::ForceFolders(temp / "ro");
    TLockedFolder locked(temp / "ro");
    if (!locked.Refuses())
        GTEST_SKIP() << "no way to make a folder refuse files here";
    dialogs.Clear();
    // The error names the folder with its trailing slash. The empty-folder check that follows
    // shows that the failed print leaves no partial file behind.
    EXPECT_FALSE(grid.PrintToFile(temp / "ro/x.pdf"));
    EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{"无法在文件夹“" + temp / "ro/" +
                                                               "”中写入文件，请检查该文件夹的写入权限！"});
    EXPECT_TRUE(std::filesystem::is_empty(temp / "ro"));
}

// Left and right margins of 15 leave no printable width. The refusal comes before any output, so
// no file appears.
TEST_F(GridOutput, MarginsThatLeaveNoRoomAreRefusedBeforePrinting) {
    grid.ReportOptions.MarginLeft = 15;
    grid.ReportOptions.MarginRight = 15;
    EXPECT_FALSE(grid.PrintToFile(temp / "x.pdf"));
    EXPECT_EQ(dialogs.Texts("warning"), std::vector<std::string>{"页边距过大，纸张上没有打印区域！"});
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

// The callback runs once the modal preview is up. An ASSERT inside the lambda leaves only the
// lambda, which keeps pages at 0, so the check after PrintPreview returns fails as well.
TEST_F(GridOutput, PreviewShowsThePages) {
    grid.ReportOptions.Landscape = true;
    TModalDriver driver;
    int pages = 0;
    driver.Then([&](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "打印预览");
        auto* preview = w.Widget()->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(preview, nullptr);
        pages = preview->pageCount();
        EXPECT_EQ(preview->orientation(), QPageLayout::Landscape);
        // Closing the window ends the modal preview, so PrintPreview can return.
        w.Widget()->close();
    });
    EXPECT_TRUE(grid.PrintPreview());
    EXPECT_EQ(pages, 1);
}

// Checked rows 2 and 3 are 0010 and 0050, renumbered 1 and 2 in the sheet, and their total is -20
// + 300 = 280. Column 6 is hidden (Visible rather than Printable), so it is left out of the
// export. A silent busy form is used so that the test can check it is hidden again afterwards.
TEST_F(GridOutput, ExportWritesTheVisibleColumnsOfTheCheckedRows) {
    TSilentBusyForm busy;
    grid.BusyForm = &busy;
    grid.ReportOptions.Title = "发票清单";
    grid.SetCheckColumnVisible(true);
    grid.SetShowTotals(true);
    grid.UpdateColumn(6, [](TdsGridColumn& c) { c.Visible = false; });
    grid.SetRowChecked(2, true);
    grid.SetRowChecked(3, true);
    dialogs.ChooseNext(temp / "导出");
    // The chosen name "导出" gets ".xlsx" appended, and the success message quotes the full path.
    ASSERT_TRUE(grid.ExportToExcel()) << dialogs.Transcript();
    std::string file = temp / "导出.xlsx";
    EXPECT_EQ(dialogs.Texts("info"), std::vector<std::string>{"数据成功导出到“" + file + "”！"});
    EXPECT_FALSE(busy.Showing());

    std::string out;
    // The Python line prints each row of the active sheet as value@number_format cells joined by
    // '|', and an empty cell as nothing. So "序号@@" is a text-formatted cell: the text format keeps
    // the leading zeros of codes such as 0010.
    ASSERT_EQ(
        RunCommand(
            "/usr/bin/python3 -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
            "[print('|'.join('' if c.value is None else str(c.value) + '@' + c.number_format for c in r)) "
            "for r in ws.iter_rows()]\" '" +
                file + "'",
            &out),
        0)
        << out;
    // The title sits alone in the first row. Counts use the format "0", dates are real date
    // values, and the amount gets a negative section. The totals row has 合计 and only the amount
    // total, since only that column sums.
    EXPECT_EQ(out, "发票清单@General||||\n"
                   "序号@@|发票代码@@|开票日期@@|份数@@|金额@@\n"
                   "1@@|0010@@|2026-12-01 00:00:00@yyyy-mm-dd|10@0|-20@￥#,##0.00;￥-#,##0.00\n"
                   "2@@|0050@@|2026-10-15 00:00:00@yyyy-mm-dd|2@0|300@￥#,##0.00;￥-#,##0.00\n"
                   "合计@@||||280@￥#,##0.00;￥-#,##0.00\n");
}

} // namespace
