#pragma once
// Where a printed list puts everything, in millimetres, before anything is painted: the title band on
// the first page, the page header and the heading row ("序号" and the printable columns) on every page,
// the data rows, the summary (totals row and the owner's lines) after the last row, the page footer at
// the bottom of every page. Columns keep their widths in the grid and are scaled down together only
// when they are wider than the paper less both margins.
#include <string>
#include <vector>

struct TdsReportColumn {
    double WidthPx = 64; // as wide as in the grid (screen pixels, 96 per inch)
    int Alignment = 0;   // 0 left, 1 right, 2 centre
};

struct TdsReportPaper {
    double PaperWidthMm = 210;
    double PaperHeightMm = 297;
    bool Landscape = false;
    double MarginLeftCm = 1, MarginRightCm = 1, MarginTopCm = 1, MarginBottomCm = 1;
};

struct TdsReportLayoutInput {
    TdsReportPaper Page;
    double NumberColumnPx = 40; // the "序号" column
    std::vector<TdsReportColumn> Columns;
    int RowCount = 0;
    bool HasTotals = false;
    double RowHeightPx = 21;   // data rows, heading row and totals row
    double TitleHeightMm = 12; // the title line
    double LineHeightMm = 5;   // each extra line of a band
    int TitleLines = 0;        // lines the owner added under the title
    int PageHeaderLines = 0;
    int PageFooterLines = 0;
    int SummaryLines = 0;
};

// One printed page: rows [FirstRow, FirstRow + RowCount) of the printed rows (0-based).
struct TdsReportPage {
    int FirstRow = 0;
    int RowCount = 0;
    bool HasTitle = false;
    bool HasSummary = false;
};

struct TdsReportLayoutResult {
    std::string Error;                        // empty when the page can hold the report
    double PageWidthMm = 0, PageHeightMm = 0; // after the orientation
    double PrintableWidthMm = 0;              // paper width less both margins
    double Scale = 1;                         // applied to the column widths (1 or less)
    double RowHeightMm = 0;
    // Left edge and width of each column: index 0 is "序号", then the printed columns.
    std::vector<double> ColumnLeftMm, ColumnWidthMm;
    std::vector<TdsReportPage> Pages;
};

class TdsReportLayout {
public:
    static constexpr double kMmPerPx = 25.4 / 96.0;
    static TdsReportLayoutResult Compute(const TdsReportLayoutInput& input);
};
