#pragma once
// A list exported to a workbook (.xlsx, written with libxlsxwriter; no spreadsheet program is needed):
// the title merged over the columns in row 1, "序号" and the headings in row 2, one line per row from
// row 3, number formats per column, a totals row, thin borders around and inside the block and
// columns fitted to their content. The grid and brindle-cli describe their lists here in plain terms.
#include <functional>
#include <string>
#include <vector>

class TdsBusyForm;
class TdsWindow;

enum TdsXlsxKind { xkText, xkInteger, xkNumber, xkCurrency, xkDate };

struct TdsXlsxColumn {
    std::string Heading;
    TdsXlsxKind Kind = xkText;
    // The column's display format (numbers): one starting with "￥" makes it a currency column.
    std::string DisplayFormat;
    int Alignment = 0; // 0 left, 1 right, 2 centre
};

struct TdsXlsxSheet {
    std::string Title;
    std::string TitleFont = "楷体_GB2312";
    bool Landscape = false;
    int PaperSize = 9; // the printer drivers' numbering, which the workbook's page setup shares
    double MarginLeftCm = 1, MarginRightCm = 1, MarginTopCm = 1, MarginBottomCm = 1;
    std::vector<TdsXlsxColumn> Columns;
    // Cell texts as the list shows them; numbers and dates are written as such when they read as one.
    std::vector<std::vector<std::string>> Rows;
    bool HasTotals = false;
    std::vector<std::string> Totals; // one per column, already formatted ("" for none)
};

class TdsXlsxExport {
public:
    static constexpr const char* kFilter = "Microsoft Excel 文件(*.xlsx)|*.xlsx";
    static constexpr const char* kExtension = ".xlsx";
    static constexpr const char* kTextFormat = "@";
    static constexpr const char* kCurrencyFormat = "￥#,##0.00;￥-#,##0.00";
    static constexpr const char* kDateFormat = "yyyy-mm-dd";

    // The number format a column's cells get.
    static std::string NumberFormat(const TdsXlsxColumn& column);

    // Writes the workbook to a temporary file in the target's folder and renames it over the target,
    // so no half-written file is ever left under either name. step runs after each row (pending
    // messages). False with a message of ours in error.
    static bool WriteWorkbook(const TdsXlsxSheet& sheet, const std::string& file, std::string& error,
                              const std::function<void()>& step = {});

    // The export from the chosen file on: an existing target asks "目标文件“…”已经存在，是否将其覆盖？"
    // and is refused when it is in use; the busy indicator (may be null) shows while the file is
    // written; the end is "数据成功导出到“…”！" or the reason it failed. True when the file was written.
    static bool ExportToFile(const TdsXlsxSheet& sheet, const std::string& file, TdsBusyForm* busy,
                             TdsWindow* container);
    // The whole export: the save dialog "数据导出" (extension forced to ".xlsx"), then ExportToFile.
    static bool Export(const TdsXlsxSheet& sheet, TdsBusyForm* busy, TdsWindow* container);

    // Whether another program holds the file: it cannot be opened for writing, another open file
    // holds a lock on it, or an office suite's lock file ".~lock.<name>#" lies beside it.
    static bool FileInUse(const std::string& file);
    // The file name with ".xlsx" in place of any other extension.
    static std::string ForceExtension(const std::string& file);
    // Display width of a text in character cells (CJK and full-width characters count two).
    static int TextWidth(const std::string& text);
};
