/*
 * Writes a list sheet to an .xlsx workbook through libxlsxwriter and wraps that in the user's
 * export dialogue. Export builds a default file name, asks for a file, forces the extension and
 * hands over to ExportToFile. ExportToFile confirms an overwrite, refuses a file in use, and runs
 * WriteWorkbook under the busy indicator, processing messages every 32 rows. WriteWorkbook
 * reserves a temporary file beside the target, writes the sheet, closes the workbook and renames
 * it over the target. Column widths are measured from the shown text of each cell as it is
 * written.
 */
#include "UdsXlsxExport.h"

#include "UdsApplication.h"
#include "UdsBusyForm.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsGridUtils.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The workbook's cell limit; longer texts are cut at a character boundary.
std::string FitCell(const std::string& text) {
    // Walks back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a lead byte.
    // Example: a three-byte character starting at 32766 makes text[32767] a continuation byte, so
    // cut becomes 32766 and 32766 bytes are kept.
    constexpr size_t kMax = 32767;
    if (text.size() <= kMax)
        return text;
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// 1 is right and 2 is centre; 0 and any other value fall back to left.
uint8_t Align(int alignment) {
    switch (alignment) {
    case 1:
        return LXW_ALIGN_RIGHT;
    case 2:
        return LXW_ALIGN_CENTER;
    default:
        return LXW_ALIGN_LEFT;
    }
}

// Owns the workbook handle; Close nulls it so the destructor never closes twice. The handle can be
// null when workbook_new fails, which the caller checks.
class TWorkbook {
public:
    explicit TWorkbook(const std::string& file) : book_(workbook_new(file.c_str())) {}
    ~TWorkbook() {
        // Only on an early way out: the file then holds nothing usable and is removed by the caller.
        if (book_)
            workbook_close(book_);
    }
    TWorkbook(const TWorkbook&) = delete;
    TWorkbook& operator=(const TWorkbook&) = delete;
    lxw_workbook* get() const { return book_; }
    lxw_error Close() {
        lxw_error e = workbook_close(book_);
        book_ = nullptr;
        return e;
    }

private:
    lxw_workbook* book_;
};

// The shown text of a numeric cell, formatted as the sheet formats it (for the column widths).
std::string Shown(const TdsXlsxColumn& c, const std::string& text) {
    // Date columns measure the formatted date. Text, date and unparseable cells measure the raw
    // text. A "General" number keeps its text as typed; others use the sheet's format, such as the
    // currency form.
    double v = 0;
    TDateTime date;
    if (c.Kind == xkDate && TdsDateUtils::ParseDateTime(text, date))
        return TdsDateUtils::FormatDate(date);
    if (c.Kind == xkText || c.Kind == xkDate || !TdsGridUtils::TryParseNumber(text, v))
        return text;
    std::string format = TdsXlsxExport::NumberFormat(c);
    return format == "General" ? text : TdsGridUtils::FormatFloat(format, v);
}

} // namespace

// Integer or number columns whose display format starts with "￥" get the currency format.
// Otherwise they use their own display format, or "0" for integers and "General" for numbers when
// none is set.
std::string TdsXlsxExport::NumberFormat(const TdsXlsxColumn& column) {
    switch (column.Kind) {
    case xkText:
        return kTextFormat;
    case xkDate:
        return kDateFormat;
    case xkCurrency:
        return kCurrencyFormat;
    case xkInteger:
    case xkNumber:
        if (TdsStrUtils::StartsStr("￥", column.DisplayFormat))
            return kCurrencyFormat;
        if (!column.DisplayFormat.empty())
            return column.DisplayFormat;
        return column.Kind == xkInteger ? "0" : "General";
    }
    return "General";
}

// Width comes from the UTF-8 lead byte: one- and two-byte characters count 1, three- and four-byte
// characters count 2. A stray continuation byte counts 1. Example: "ab序" gives 1+1+2 = 4.
int TdsXlsxExport::TextWidth(const std::string& text) {
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        width += len >= 3 ? 2 : 1;
        i += len;
    }
    return width;
}

// The old extension is replaced only when the last dot lies after the last slash and is not the
// name's first character. So "a/report.csv" becomes "a/report.xlsx", ".data" becomes ".data.xlsx"
// and "dir.v2/report" becomes "dir.v2/report.xlsx".
std::string TdsXlsxExport::ForceExtension(const std::string& file) {
    if (TdsStrUtils::EndsText(kExtension, file))
        return file;
    size_t slash = file.find_last_of('/');
    size_t dot = file.find_last_of('.');
    std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > 0 &&
                               (slash == std::string::npos || dot > slash + 1)
                           ? file.substr(0, dot)
                           : file;
    return base + kExtension;
}

// Checks run in order, the first hit deciding. A missing file is not in use. A lock file beside
// it, a failed open for writing, a refused non-blocking exclusive flock, or a conflicting POSIX
// write lock reported by F_GETLK each mean in use.
bool TdsXlsxExport::FileInUse(const std::string& file) {
    if (!TdsIOUtils::FileExists(file))
        return false;
    std::string folder = TdsIOUtils::ExtractFolder(file), name = TdsIOUtils::ExtractName(file);
    if (TdsIOUtils::FileExists(TdsIOUtils::IncludeSlash(folder) + ".~lock." + name + "#"))
        return true;
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!inUse) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        // A zeroed range (start 0, length 0) covers the whole file. F_GETLK leaves l_type as
        // F_UNLCK when no other process holds a conflicting lock.
        inUse = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return inUse;
}

bool TdsXlsxExport::WriteWorkbook(const TdsXlsxSheet& sheet, const std::string& file, std::string& error,
                                  const std::function<void()>& step) {
    std::string folder = TdsIOUtils::ExtractFolder(file);
    // A bare file name is written in the current folder.
    if (folder.empty())
        folder = ".";
    if (!TdsIOUtils::FolderExists(folder)) {
        error = "文件夹“" + folder + "”不存在！";
        return false;
    }
    // The name is reserved here, which also proves the folder takes new files.
    std::string temp = TdsIOUtils::IncludeSlash(folder) + "." + TdsIOUtils::ExtractName(file) + ".XXXXXX";
    // mkstemp needs a writable, NUL-terminated template ending in XXXXXX. Keeping it in the
    // target's folder lets the final rename stay within one file system.
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        // errno is saved before anything else can overwrite it.
        int e = errno;
        if (e == EACCES || e == EPERM || e == EROFS)
            error = "无法在文件夹“" + folder + "”中写入文件，请检查该文件夹的写入权限！";
        else
            error = "无法在文件夹“" + folder + "”中创建文件：" + std::strerror(e);
        return false;
    }
    ::close(fd);
    temp = pattern.data();
    // Unlinks the temporary file on every way out until its path is cleared after the rename. It
    // is declared before the workbook, so an unclosed workbook is closed first and only then
    // removed.
    struct TRemove {
        std::string path;
        ~TRemove() {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } cleanup{temp};

    TWorkbook book(temp);
    if (!book.get()) {
        error = "无法创建文件“" + file + "”！";
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(book.get(), nullptr);
    if (sheet.Landscape)
        worksheet_set_landscape(ws);
    else
        worksheet_set_portrait(ws);
    // Values outside 1..255 keep the library's default paper.
    if (sheet.PaperSize > 0 && sheet.PaperSize < 256)
        worksheet_set_paper(ws, static_cast<uint8_t>(sheet.PaperSize));
    // Margins go from centimetres to inches: 1 cm gives 0.3937.
    worksheet_set_margins(ws, sheet.MarginLeftCm / 2.54, sheet.MarginRightCm / 2.54, sheet.MarginTopCm / 2.54,
                          sheet.MarginBottomCm / 2.54);

    lxw_format* title = workbook_add_format(book.get());
    format_set_font_name(title, sheet.TitleFont.c_str());
    format_set_font_size(title, 16);
    format_set_bold(title);
    format_set_align(title, LXW_ALIGN_CENTER);
    format_set_align(title, LXW_ALIGN_VERTICAL_CENTER);
    auto boxed = [&book](const std::string& numFormat, int alignment, bool bold) {
        lxw_format* f = workbook_add_format(book.get());
        format_set_border(f, LXW_BORDER_THIN);
        format_set_num_format(f, numFormat.c_str());
        format_set_align(f, Align(alignment));
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (bold)
            format_set_bold(f);
        return f;
    };
    lxw_format* heading = boxed(kTextFormat, 2, true);
    lxw_format* number = boxed(kTextFormat, 2, false);
    std::vector<lxw_format*> cellFormats;
    for (const TdsXlsxColumn& c : sheet.Columns)
        cellFormats.push_back(boxed(NumberFormat(c), c.Alignment, false));

    // The merge runs from column 0 to column `columns`, covering "序号" plus every data column. With
    // three data columns the title spans A1:D1.
    auto columns = static_cast<lxw_col_t>(sheet.Columns.size());
    if (columns > 0)
        worksheet_merge_range(ws, 0, 0, 0, columns, FitCell(sheet.Title).c_str(), title);
    else
        worksheet_write_string(ws, 0, 0, FitCell(sheet.Title).c_str(), title);
    worksheet_set_row(ws, 0, 30, nullptr);

    // Entry 0 belongs to the sequence column; entry c+1 belongs to data column c.
    std::vector<int> widths(sheet.Columns.size() + 1, 0);
    widths[0] = TextWidth("序号");
    worksheet_write_string(ws, 1, 0, "序号", heading);
    for (lxw_col_t c = 0; c < columns; ++c) {
        worksheet_write_string(ws, 1, c + 1, FitCell(sheet.Columns[c].Heading).c_str(), heading);
        widths[c + 1] = TextWidth(sheet.Columns[c].Heading);
    }

    // Parseable dates in date columns become date-only cells. Parseable numbers in other non-text
    // columns become numbers. Empty text becomes a blank cell that still carries the bordered
    // format, and everything else becomes a string.
    auto writeCell = [&](lxw_row_t row, lxw_col_t c, const std::string& raw) {
        const TdsXlsxColumn& col = sheet.Columns[c];
        lxw_format* f = cellFormats[c];
        std::string text = FitCell(raw);
        widths[c + 1] = std::max(widths[c + 1], TextWidth(Shown(col, text)));
        double value = 0;
        TDateTime date;
        if (col.Kind == xkDate && TdsDateUtils::ParseDateTime(text, date)) {
            lxw_datetime dt{date.Year(), date.Month(), date.Day(), 0, 0, 0};
            worksheet_write_datetime(ws, row, c + 1, &dt, f);
        } else if (col.Kind != xkText && col.Kind != xkDate && TdsGridUtils::TryParseNumber(text, value)) {
            worksheet_write_number(ws, row, c + 1, value, f);
        } else if (text.empty()) {
            worksheet_write_blank(ws, row, c + 1, f);
        } else {
            worksheet_write_string(ws, row, c + 1, text.c_str(), f);
        }
    };

    // Data starts at row index 2; the counter left after the loop places the totals row directly
    // below the last line.
    lxw_row_t row = 2;
    for (size_t r = 0; r < sheet.Rows.size(); ++r, ++row) {
        std::string seq = std::to_string(r + 1);
        worksheet_write_string(ws, row, 0, seq.c_str(), number);
        widths[0] = std::max(widths[0], TextWidth(seq));
        const std::vector<std::string>& cells = sheet.Rows[r];
        // Short rows are padded with blank cells; cells beyond the column count are ignored.
        for (lxw_col_t c = 0; c < columns; ++c)
            writeCell(row, c, c < cells.size() ? cells[c] : std::string());
        if (step)
            step();
    }
    if (sheet.HasTotals) {
        worksheet_write_string(ws, row, 0, "合计", number);
        for (lxw_col_t c = 0; c < columns; ++c)
            writeCell(row, c, c < sheet.Totals.size() ? sheet.Totals[c] : std::string());
    }
    // Two cells of padding, clamped: "序号" (4) gives 6, and a width of 100 gives 80.
    for (size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             std::clamp(widths[c] + 2, 6, 80), nullptr);

    // Closing writes the file; its error is reported with the library's text.
    lxw_error e = book.Close();
    if (e != LXW_NO_ERROR) {
        error = "数据导出到“" + file + "”失败：" + lxw_strerror(e);
        return false;
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        error = "无法写入文件“" + file + "”：" + std::strerror(errno);
        return false;
    }
    // Keeps the cleanup from unlinking anything after a successful rename.
    cleanup.path.clear();
    return true;
}

bool TdsXlsxExport::ExportToFile(const TdsXlsxSheet& sheet, const std::string& file, TdsBusyForm* busy,
                                 TdsWindow* container) {
    if (sheet.Rows.empty()) {
        TdsDialogs::ShowWarning("没有数据可供导出！");
        return false;
    }
    if (TdsIOUtils::FileExists(file)) {
        if (!TdsDialogs::Confirm("目标文件“" + file + "”已经存在，是否将其覆盖？"))
            return false;
        // The old file is replaced only once the new one is complete; one that another program holds
        // is refused here, as deleting it would be.
        if (FileInUse(file)) {
            TdsDialogs::ShowPrompt("无法覆盖文件“" + file + "”，该文件可能正在被使用！", mkError);
            return false;
        }
    }
    std::string error;
    bool written = false;
    {
        TdsBusyScope scope;
        if (busy)
            scope = busy->StartBusy(container, 4, false, 2, "正在将数据导出到“Excel”");
        size_t rows = 0;
        try {
            written = WriteWorkbook(sheet, file, error, [&rows] {
                if (++rows % 32 == 0)
                    TdsApplication::ProcessMessages();
            });
        } catch (const std::exception& e) {
            error = std::string("数据导出失败：") + e.what();
        }
    }
    if (!written) {
        TdsDialogs::ShowPrompt(error, mkError);
        return false;
    }
    TdsDialogs::ShowPrompt("数据成功导出到“" + file + "”！", mkInformation);
    return true;
}

bool TdsXlsxExport::Export(const TdsXlsxSheet& sheet, TdsBusyForm* busy, TdsWindow* container) {
    if (sheet.Rows.empty()) {
        TdsDialogs::ShowWarning("没有数据可供导出！");
        return false;
    }
    // The title names the file, or "数据导出" when there is none.
    std::string file = sheet.Title.empty() ? std::string("数据导出") + kExtension : sheet.Title + kExtension;
    // A cancelled dialog or a blank name ends without any message.
    if (!TdsDialogs::SaveFileDialog("数据导出", kFilter, file) || TdsStrUtils::Trim(file).empty())
        return false;
    return ExportToFile(sheet, ForceExtension(file), busy, container);
}
