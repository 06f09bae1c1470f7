/*
 * Lays out a printed list page by page in millimetres, working only from paper, margins, column
 * pixel widths and band line counts. It first derives the page size, printable width and row
 * height, and checks that the first page can hold the title, heading row and one data row. It then
 * computes column positions, scaled down together when too wide. Finally it deals rows to pages
 * until all are placed, putting the summary under the last row or on a page of its own. With an
 * error, the column arrays are still filled but Pages stays empty.
 */
#include "UdsReportLayout.h"

#include <algorithm>

TdsReportLayoutResult TdsReportLayout::Compute(const TdsReportLayoutInput& in) {
    TdsReportLayoutResult r;
    const TdsReportPaper& p = in.Page;
    double w = p.PaperWidthMm, h = p.PaperHeightMm;
    if (p.Landscape)
        std::swap(w, h);
    r.PageWidthMm = w;
    r.PageHeightMm = h;
    // Margins are given in centimetres, hence ×10. With A4 portrait and 1 cm margins: 210 − 20 =
    // 190 mm printable, top 10 mm, bottom edge 287 mm.
    r.PrintableWidthMm = w - (p.MarginLeftCm + p.MarginRightCm) * 10;
    double top = p.MarginTopCm * 10, bottom = h - p.MarginBottomCm * 10;
    r.RowHeightMm = in.RowHeightPx * kMmPerPx;

    double bandHeader = in.PageHeaderLines * in.LineHeightMm + r.RowHeightMm; // page header + heading row
    double footer = in.PageFooterLines * in.LineHeightMm;
    double title = in.TitleHeightMm + in.TitleLines * in.LineHeightMm;
    // The first page must hold the title, the heading row and one data row.
    if (w <= 0 || h <= 0 || r.PrintableWidthMm < 10 ||
        bottom - top - footer - bandHeader - title < r.RowHeightMm)
        r.Error = "页边距过大，纸张上没有打印区域！";

    double natural = in.NumberColumnPx * kMmPerPx;
    for (const TdsReportColumn& c : in.Columns)
        natural += c.WidthPx * kMmPerPx;
    // A natural width of 380 mm against 190 mm printable gives Scale 0.5. A printable width below
    // zero is clamped, so widths become 0 rather than negative.
    r.Scale = natural > r.PrintableWidthMm && natural > 0 ? std::max(r.PrintableWidthMm, 0.0) / natural : 1.0;
    double left = p.MarginLeftCm * 10;
    r.ColumnLeftMm.push_back(left);
    r.ColumnWidthMm.push_back(in.NumberColumnPx * kMmPerPx * r.Scale);
    left += r.ColumnWidthMm.back();
    for (const TdsReportColumn& c : in.Columns) {
        r.ColumnLeftMm.push_back(left);
        r.ColumnWidthMm.push_back(c.WidthPx * kMmPerPx * r.Scale);
        left += r.ColumnWidthMm.back();
    }
    if (!r.Error.empty())
        return r;

    double summary = (in.HasTotals ? r.RowHeightMm : 0) + in.SummaryLines * in.LineHeightMm;
    int row = 0;
    bool first = true;
    for (;;) {
        TdsReportPage page;
        page.FirstRow = row;
        page.HasTitle = first;
        double y = top + (first ? title : 0) + bandHeader;
        double limit = bottom - footer;
        // The 1e-9 absorbs rounding so an exact fit still counts. With the defaults (row 21 px =
        // 5.55625 mm, title 12 mm) the first page starts rows at 27.556 mm and fits 46 rows before
        // 287 mm, while later pages start at 15.556 mm and fit 48. At least one row is always
        // placed.
        int fit = std::max(1, static_cast<int>((limit - y + 1e-9) / r.RowHeightMm));
        // With RowCount 0, the first page gets no rows, the loop ends at once, and the title page
        // alone is laid out.
        page.RowCount = std::min(fit, in.RowCount - row);
        row += page.RowCount;
        y += page.RowCount * r.RowHeightMm;
        if (row >= in.RowCount && y + summary <= limit + 1e-9)
            page.HasSummary = true;
        r.Pages.push_back(page);
        first = false;
        if (row >= in.RowCount) {
            if (!page.HasSummary && summary > 0) {
                // The summary did not fit under the last row: it gets a page of its own.
                TdsReportPage last;
                last.FirstRow = row;
                last.HasSummary = true;
                r.Pages.push_back(last);
            }
            break;
        }
    }
    return r;
}
