#pragma once
// The printed list: collects what goes on paper from the grid (title, headings, the printed rows'
// texts, totals, and what the owner adds in the four prepare events), lays it out with
// TdsReportLayout and paints it on a QPrinter: a real printer, the preview, or a PDF file.
#include "UdsReportLayout.h"
#include "dsGrid.h"

#include <QString>

#include <string>
#include <vector>

class QPrinter;
class QWidget;

class TdsGridReport {
public:
    // Raises the grid's prepare events once.
    TdsGridReport(TdsGrid& grid, const std::vector<int>& rows);

    const TdsReportLayoutResult& Layout() const { return layout_; }
    // Paper, orientation, full page (the margins are ours).
    void SetupPrinter(QPrinter& printer) const;
    // False when the printer would not start.
    bool Paint(QPrinter& printer) const;

    // A printer when there is one (the print dialog offers a PDF file as well); the save dialog
    // "打印到文件" otherwise.
    bool Print(QWidget* parent);
    bool Preview(QWidget* parent);
    // Into a PDF: a temporary file beside the target, renamed over it once complete.
    bool PrintToFile(const std::string& pdfFile);

    static void PaperSizeMm(const TdsReportOptions& options, double& width, double& height);

private:
    bool Ready() const;

    TdsReportOptions options_;
    TdsReportBand title_, header_, footer_, summary_;
    std::vector<QString> headings_;
    std::vector<Qt::Alignment> alignments_;
    std::vector<std::vector<QString>> cells_;
    bool hasTotals_ = false;
    std::vector<QString> totals_;
    std::vector<Qt::Alignment> totalAlignments_;
    TdsReportLayoutResult layout_;
};
