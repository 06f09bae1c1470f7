// The data grid with a check column and a sort picture, its four dialogs, and the first page of a
// printed list (printed into a PDF, the page turned into a picture with pdftoppm).
#include "UScreenshots.h"
#include "UVirtualTable.h"
#include "UdsDialogs.h"
#include "dsGrid.h"
#include "dsGridDialogs.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The FieldName values are the same four names FillHistory adds to its table. Only the
// accept-number column is centred.
std::vector<TdsGridColumn> HistoryColumns() {
    std::vector<TdsGridColumn> cols(4);
    const char* fields[] = {"FDeclareTime", "FMediaID", "FAcceptID", "FUnlockTime"};
    const char* headings[] = {"申报时间", "税控IC卡编号", "受理序号", "清卡解锁时间"};
    int widths[] = {150, 120, 120, 150};
    for (size_t i = 0; i < cols.size(); ++i) {
        cols[i].FieldName = fields[i];
        cols[i].Heading = headings[i];
        cols[i].Width = widths[i];
    }
    cols[2].Alignment = Qt::AlignHCenter;
    return cols;
}

// Every value comes from the row index i alone. For i = 13: month is 1+13%12 = 2 and day is
// 1+91%27 = 11, giving "2026-02-11 09:49:17", an unlock time of 10:41:00 and accept number
// "370120260481". The card ends in 12 unless i%3 is 0. The unlock time is left empty when i%5 is
// 4.
void FillHistory(TdsGrid& grid, int rows) {
    TVirtualTable t;
    t.AddField("FDeclareTime");
    t.AddField("FMediaID");
    t.AddField("FAcceptID");
    t.AddField("FUnlockTime");
    t.Open();
    for (int i = 0; i < rows; ++i) {
        int month = 1 + i % 12, day = 1 + (i * 7) % 27;
        char when[32], unlock[32], accept[32];
        std::snprintf(when, sizeof when, "2026-%02d-%02d 09:%02d:%02d", month, day, (i * 13) % 60,
                      (i * 29) % 60);
        std::snprintf(unlock, sizeof unlock, "2026-%02d-%02d 10:%02d:00", month, day, (i * 17) % 60);
        std::snprintf(accept, sizeof accept, "3701%08d", 20260000 + i * 37);
        t.AppendRecord({TdsValue::Text(when), TdsValue::Text(i % 3 ? "37010100000012" : "37010100000029"),
                        TdsValue::Text(accept), TdsValue::Text(i % 5 == 4 ? "" : unlock)});
    }
    grid.LoadFromTable(t);
}

TShotRegistrar gridShot("Grid-CheckColumn-Sorted", []() -> QWidget* {
    auto* grid = new TdsGrid;
    grid->setObjectName("dgdMain");
    grid->SetColumns(HistoryColumns());
    grid->SetCheckColumnVisible(true);
    grid->SetGridOptionEnabled(true);
    FillHistory(*grid, 14);
    // The checks and the current row are set after sorting, so rows 2, 3 and 6 are positions in
    // the descending order.
    grid->SortByOrder("FDeclareTime DESC");
    for (int r : {2, 3, 6})
        grid->SetRowChecked(r, true);
    grid->SetCurrentRow(3);
    grid->resize(640, 330);
    return grid;
});

TShotRegistrar selectShot("Grid-SelectForm", []() -> QWidget* { return new TdsGridSelectForm(14); });

TShotRegistrar sortShot("Grid-SortForm", []() -> QWidget* {
    std::vector<TdsSortColumn> cols;
    for (const TdsGridColumn& c : HistoryColumns())
        cols.push_back({c.FieldName, c.Heading, c.Width});
    // The column list for the sort dialog is built from the same HistoryColumns used by the grid
    // picture.
    return new TdsGridSortForm(cols, {{"FDeclareTime", true}, {"FAcceptID", false}}, "", "FMediaID");
});

TShotRegistrar optionsShot("Grid-OptionsForm", []() -> QWidget* {
    return new TdsGridOptionsForm({{2, "操作时间", true, true},
                                   {3, "用户代码", true, false},
                                   {4, "用户名称", false, false},
                                   {5, "操作内容", true, true}});
});

TShotRegistrar pageShot("Grid-PageSetupForm", []() -> QWidget* {
    TdsReportOptions o;
    o.MarginLeft = 1.5;
    o.MarginTop = 2.25;
    return new TdsPageSetupForm(o);
});

// The temporary folder is removed when the lambda returns. The page is therefore loaded into a
// pixmap before then and not kept as a file.
TShotRegistrar printedShot("Grid-PrintedPage", []() -> QWidget* {
    auto* label = new QLabel;
    label->setStyleSheet("background: #808080; padding: 8px;");
    QTemporaryDir dir;
    TdsGrid grid;
    grid.SetColumns(HistoryColumns());
    grid.ReportOptions.Title = "抄报历史";
    // The footer hook appends one line to the band it is handed.
    grid.OnPrepareReportPageFooter = [](TdsReportBand& b) { b.Lines.push_back("打印人：管理员"); };
    FillHistory(grid, 60);
    grid.SortByOrder("FDeclareTime ASC");
    std::string pdf = dir.filePath("page.pdf").toStdString();
    QString png = dir.filePath("page");
    // A failed print, or pdftoppm ending with a nonzero code (including when it cannot be
    // started), leaves only the failure text in the label.
    if (!grid.PrintToFile(pdf) ||
        QProcess::execute("pdftoppm", {"-png", "-r", "72", "-f", "1", "-l", "1", "-singlefile",
                                       QString::fromStdString(pdf), png}) != 0) {
        label->setText("打印失败");
        return label;
    }
    QPixmap page(png + ".png");
    label->setPixmap(page);
    // The whole page, even where the screen is smaller.
    label->setFixedSize(page.size() + QSize(16, 16));
    return label;
});

} // namespace
