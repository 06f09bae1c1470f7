/*
 * Builds a printed report from chosen grid rows and paints it onto a QPrinter. The constructor
 * copies the grid's report options, gathers the title, page header, page footer and summary bands
 * from the grid's prepare callbacks, and copies the display texts and totals of the visible,
 * printable columns. It then computes the page layout once with TdsReportLayout::Compute. Print,
 * Preview and PrintToFile each call Ready first, which refuses when the layout reported an error,
 * then configure a QPrinter through SetupPrinter and call Paint. Paint walks the layout page by
 * page. The texts are copied at construction, so later edits to the grid do not reach an existing
 * report.
 */
#include "dsGridReport.h"

#include "UdsDialogs.h"
#include "UdsFonts.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// Height in millimetres of each plain text line: extra title lines, page header, summary and
// footer. The same value goes to the layout as LineHeightMm, so Paint and the page breaks agree.
constexpr double kLineMm = 5.0;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Chooses the face by the prefix of FontTitle: "楷体…" gives the Kai font, "微软雅黑…" gives YaHei, and
// any other name gives Song. A FontTitleSize that is not positive falls back to 16 points.
QFont TitleFont(const TdsReportOptions& o) {
    // "楷体_GB2312" and the other Kai names map onto the installed Kai font.
    const char* face = TdsStrUtils::StartsStr("楷体", o.FontTitle)       ? TdsFonts::kKai
                       : TdsStrUtils::StartsStr("微软雅黑", o.FontTitle) ? TdsFonts::kYaHei
                                                                         : TdsFonts::kSong;
    return TdsFonts::Font(face, o.FontTitleSize > 0 ? o.FontTitleSize : 16, 0, o.FontTitleBold);
}

} // namespace

// rows holds grid row numbers in print order; report row r is cells_[r] and prints the running
// number r + 1.
TdsGridReport::TdsGridReport(TdsGrid& grid, const std::vector<int>& rows) : options_(grid.ReportOptions) {
    title_.Lines.push_back(options_.Title);
    if (grid.OnPrepareReportTitle)
        grid.OnPrepareReportTitle(title_);
    if (grid.OnPrepareReportPageHeader)
        grid.OnPrepareReportPageHeader(header_);
    if (grid.OnPrepareReportPageFooter)
        grid.OnPrepareReportPageFooter(footer_);
    if (grid.OnPrepareReportSummary)
        grid.OnPrepareReportSummary(summary_);

    TdsReportLayoutInput in;
    std::vector<int> cols;
    // Grid column 1 is the check column and is never printed. The one filtered list cols drives
    // headings, alignments, widths, cell texts and totals, so all of them stay index-aligned.
    for (int c = 2; c <= grid.DataColumnCount(); ++c) {
        const TdsGridColumn& col = grid.Column(c);
        if (!col.Visible || !col.Printable)
            continue;
        cols.push_back(c);
        headings_.push_back(Q(col.Heading));
        // Only the horizontal part of the alignment is kept, because Paint adds AlignVCenter
        // itself.
        alignments_.push_back(col.Alignment & Qt::AlignHorizontal_Mask);
        totalAlignments_.push_back(col.TotalAlignment & Qt::AlignHorizontal_Mask);
        in.Columns.push_back({static_cast<double>(col.Width), 0});
    }
    cells_.reserve(rows.size());
    for (int r : rows) {
        std::vector<QString> line;
        line.reserve(cols.size());
        for (int c : cols)
            line.push_back(grid.DisplayText(r, c));
        cells_.push_back(std::move(line));
    }
    hasTotals_ = grid.ShowTotals();
    if (hasTotals_) {
        // TotalsTexts holds one entry per grid column, with column c at index c - 1; for example,
        // column 2's total is all[1].
        std::vector<std::string> all = grid.TotalsTexts(rows);
        for (int c : cols)
            totals_.push_back(Q(all[static_cast<size_t>(c - 1)]));
    }

    PaperSizeMm(options_, in.Page.PaperWidthMm, in.Page.PaperHeightMm);
    in.Page.Landscape = options_.Landscape;
    in.Page.MarginLeftCm = options_.MarginLeft;
    in.Page.MarginRightCm = options_.MarginRight;
    in.Page.MarginTopCm = options_.MarginTop;
    in.Page.MarginBottomCm = options_.MarginBottom;
    in.RowCount = static_cast<int>(rows.size());
    in.HasTotals = hasTotals_;
    in.RowHeightPx = grid.verticalHeader()->defaultSectionSize();
    // The title line: twice the title font's height in points, in millimetres.
    in.TitleHeightMm = (options_.FontTitleSize > 0 ? options_.FontTitleSize : 16) * 25.4 / 72 * 2;
    in.LineHeightMm = kLineMm;
    // Minus one because the first title line is measured by TitleHeightMm; only the lines after it
    // count as kLineMm lines.
    in.TitleLines = static_cast<int>(title_.Lines.size()) - 1;
    in.PageHeaderLines = static_cast<int>(header_.Lines.size());
    in.PageFooterLines = static_cast<int>(footer_.Lines.size());
    in.SummaryLines = static_cast<int>(summary_.Lines.size());
    // Computed once; a non-empty layout_.Error makes Ready refuse every output path.
    layout_ = TdsReportLayout::Compute(in);
}

// A paper number known to FindPaper overrides the custom width and height. Centimetres are
// multiplied by 10 to give millimetres; A4 at 21 × 29.7 cm becomes 210 × 297 mm.
void TdsGridReport::PaperSizeMm(const TdsReportOptions& o, double& width, double& height) {
    if (const TdsPaperSize* p = TdsGridUtils::FindPaper(o.PaperSize)) {
        width = p->WidthCm * 10;
        height = p->HeightCm * 10;
    } else {
        width = o.PaperWidthCm * 10;
        height = o.PaperHeightCm * 10;
    }
}

void TdsGridReport::SetupPrinter(QPrinter& printer) const {
    double w = 0, h = 0;
    PaperSizeMm(options_, w, h);
    // FuzzyMatch lets Qt snap a size close to a standard page onto that page.
    printer.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    printer.setPageOrientation(options_.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Full page with zero printer margins puts the painter's origin at the paper corner, so the
    // option margins that Paint adds are the only margins.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setDocName(Q(options_.Title));
}

bool TdsGridReport::Ready() const {
    if (!layout_.Error.empty()) {
        TdsDialogs::ShowWarning(layout_.Error);
        return false;
    }
    return true;
}

bool TdsGridReport::Paint(QPrinter& printer) const {
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // Device dots per millimetre; at 1200 dpi, px(1) is about 47.24 dots.
    const double dpmm = printer.resolution() / 25.4;
    auto px = [dpmm](double mm) { return mm * dpmm; };
    auto rect = [&](double x, double y, double w, double h) { return QRectF(px(x), px(y), px(w), px(h)); };
    const TdsReportLayoutResult& L = layout_;
    // The options store margins in centimetres; Paint works in millimetres.
    const double left = options_.MarginLeft * 10, top = options_.MarginTop * 10;
    const double width = L.PrintableWidthMm;
    const double row = L.RowHeightMm;
    QFont body = TdsFonts::Song(9), bold = body;
    bold.setBold(true);
    QPen grid(Qt::black, px(0.2));

    auto line = [&](double y, const QString& text, Qt::Alignment align, const QFont& font, double h) {
        p.setFont(font);
        p.drawText(rect(left, y, width, h), align | Qt::AlignVCenter, text);
    };
    // One row of the table: "序号" column and the printed columns, boxed.
    auto tableRow = [&](double y, const QString& first, const std::vector<QString>& texts,
                        const std::vector<Qt::Alignment>& aligns, bool heading) {
        p.setFont(heading ? bold : body);
        // Metrics are taken on the printer device, so elision widths are in the same dots as
        // inner.width().
        QFontMetrics fm(p.font(), &printer);
        // Layout column 0 is the "序号" column, so printed column c reads texts[c - 1] and aligns[c
        // - 1].
        for (size_t c = 0; c < L.ColumnLeftMm.size(); ++c) {
            QRectF cell = rect(L.ColumnLeftMm[c], y, L.ColumnWidthMm[c], row);
            p.setPen(grid);
            p.drawRect(cell);
            QString text = c == 0 ? first : texts[c - 1];
            // Headings and the sequence column are always centred; body and total cells use the
            // column's own alignment.
            Qt::Alignment align = heading || c == 0 ? Qt::AlignHCenter : aligns[c - 1];
            // Leaves 0.8 mm of padding on each side; text that does not fit is cut with an
            // ellipsis at the right.
            QRectF inner = cell.adjusted(px(0.8), 0, -px(0.8), 0);
            p.setPen(Qt::black);
            p.drawText(inner, align | Qt::AlignVCenter,
                       fm.elidedText(text, Qt::ElideRight, static_cast<int>(inner.width())));
        }
    };

    const double bottom = L.PageHeightMm - options_.MarginBottom * 10;
    for (size_t page = 0; page < L.Pages.size(); ++page) {
        const TdsReportPage& pg = L.Pages[page];
        // QPainter::begin already opened the first page, so a new page is started only between
        // pages.
        if (page > 0)
            printer.newPage();
        double y = top;
        if (pg.HasTitle) {
            double titleHeight = (options_.FontTitleSize > 0 ? options_.FontTitleSize : 16) * 25.4 / 72 * 2;
            line(y, Q(title_.Lines[0]), Qt::AlignHCenter, TitleFont(options_), titleHeight);
            y += titleHeight;
            for (size_t i = 1; i < title_.Lines.size(); ++i, y += kLineMm)
                line(y, Q(title_.Lines[i]), Qt::AlignHCenter, body, kLineMm);
        }
        for (const std::string& text : header_.Lines) {
            line(y, Q(text), Qt::AlignLeft, body, kLineMm);
            y += kLineMm;
        }
        // The heading row repeats at the top of every page's table.
        tableRow(y, "序号", headings_, alignments_, true);
        y += row;
        // Each page prints cells_ rows FirstRow to FirstRow + RowCount - 1; the printed number
        // keeps counting across pages.
        for (int r = pg.FirstRow; r < pg.FirstRow + pg.RowCount; ++r, y += row)
            tableRow(y, QString::number(r + 1), cells_[static_cast<size_t>(r)], alignments_, false);
        // The totals row and the summary lines appear only on the page the layout marks with
        // HasSummary.
        if (pg.HasSummary) {
            if (hasTotals_) {
                tableRow(y, "合计", totals_, totalAlignments_, false);
                y += row;
            }
            for (const std::string& text : summary_.Lines) {
                line(y, Q(text), Qt::AlignLeft, body, kLineMm);
                y += kLineMm;
            }
        }
        // The footer grows upward from the bottom margin; two lines with bottom at 287 mm start at
        // 277 mm.
        double fy = bottom - footer_.Lines.size() * kLineMm;
        for (const std::string& text : footer_.Lines) {
            line(fy, Q(text), Qt::AlignLeft, body, kLineMm);
            fy += kLineMm;
        }
    }
    // The result of end() is returned, so a painting failure at the finish reaches the caller.
    return p.end();
}

bool TdsGridReport::PrintToFile(const std::string& pdfFile) {
    if (!Ready())
        return false;
    std::string folder = TdsIOUtils::ExtractFolder(pdfFile);
    if (folder.empty())
        folder = "./";
    // The temporary file is a hidden name in the target's folder, so std::rename replaces the
    // target in one step and a failed run leaves the target as it was.
    std::string pattern = folder + "." + TdsIOUtils::ExtractName(pdfFile) + ".XXXXXX";
    // mkstemp needs a writable, NUL-terminated buffer and replaces the XXXXXX in it with a unique
    // suffix.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        TdsDialogs::ShowPrompt("无法在文件夹“" + folder + "”中写入文件，请检查该文件夹的写入权限！", mkError);
        return false;
    }
    ::close(fd);
    std::string temp = name.data();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Q(temp));
    SetupPrinter(printer);
    // Whether painting or renaming failed, the temporary file is removed before the error is
    // shown.
    if (!Paint(printer) || std::rename(temp.c_str(), pdfFile.c_str()) != 0) {
        ::unlink(temp.c_str());
        TdsDialogs::ShowPrompt("无法打印到文件“" + pdfFile + "”！", mkError);
        return false;
    }
    return true;
}

bool TdsGridReport::Print(QWidget* parent) {
    if (!Ready())
        return false;
    // With no printer installed, a PDF file becomes the target. The probe checks that PDF output
    // can work at all.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer here: a PDF file is the target, unless not even that can be made.
        QPrinter probe(QPrinter::HighResolution);
        probe.setOutputFormat(QPrinter::PdfFormat);
        if (!probe.isValid()) {
            TdsDialogs::ShowWarning("没有可用的打印机驱动程序！");
            return false;
        }
        // The suggested file name is the report title; ".pdf" is added when the chosen name lacks
        // it.
        std::string file = options_.Title + ".pdf";
        if (!TdsDialogs::SaveFileDialog("打印到文件", "PDF 文件(*.pdf)|*.pdf", file) ||
            TdsStrUtils::Trim(file).empty())
            return false;
        if (!TdsStrUtils::EndsText(".pdf", file))
            file += ".pdf";
        return PrintToFile(file);
    }
    QPrinter printer(QPrinter::HighResolution);
    SetupPrinter(printer);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle("打印");
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (!Paint(printer)) {
        TdsDialogs::ShowPrompt("打印机“" + printer.printerName().toStdString() + "”无法开始打印！", mkError);
        return false;
    }
    return true;
}

bool TdsGridReport::Preview(QWidget* parent) {
    if (!Ready())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // Without printers, PDF output gives the preview a page device to render on.
    if (QPrinterInfo::availablePrinters().isEmpty())
        printer.setOutputFormat(QPrinter::PdfFormat);
    SetupPrinter(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle("打印预览");
    dialog.setFont(TdsFonts::Song());
    // Each preview refresh repaints through Paint; its result is ignored, and Preview returns true
    // however the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter* target) { Paint(*target); });
    dialog.exec();
    return true;
}
