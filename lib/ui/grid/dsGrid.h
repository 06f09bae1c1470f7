#pragma once
// TdsGrid: the grid of every list of the program, on Qt's model/view. It loads from and saves to
// in-memory tables by field name, has a check column for picking rows, sorts through its "表格排序"
// dialog, offers "表格选项" for the columns, prints (QPrinter, a PDF file always possible) and exports
// to a workbook. Data column 1 is the check column; data columns from 2 on are bound to table fields.
// Rows and data columns are numbered from 1, as the forms address them.
#include "UdsGridUtils.h"

#include <QPixmap>
#include <QTableView>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TVirtualTable;
class TdsBusyForm;
class TdsDataSet;
class TdsGridModel;

enum TdsGridModeEx { gmxEdit, gmxEditInsert, gmxBrowse, gmxView };
enum TdsCheckRowMode { crmMulti, crmSingle, crmNone };
enum TdsColumnDataType {
    cdtString,
    cdtInteger,
    cdtFloat,
    cdtCurrency,
    cdtDate,
    cdtTime,
    cdtBoolean,
    cdtPicture,
    cdtCheck
};
enum TdsSummaryOperation { sopNone, sopCount, sopSum };

struct TdsGridColumn {
    std::string FieldName;
    std::string Heading;
    int Width = 64;
    Qt::Alignment Alignment = Qt::AlignLeft;
    TdsColumnDataType DataType = cdtString;
    std::string DisplayFormat; // numbers: "0.00", "￥#,##0.00", …
    std::string TotalFormat;   // counts: "共0条", …
    Qt::Alignment TotalAlignment = Qt::AlignRight;
    TdsSummaryOperation Summary = sopNone;
    bool Visible = true;
    bool VisibleEx = true; // offered in "表格选项"
    bool Printable = true;
    bool ReadOnly = false;
    int MaxLength = 0; // typed text limit in editable grids (0: none)
    // Check-type cells: the checked and unchecked texts ("1|0", "True|False").
    std::string CheckValues = "1|0";
};

// The usual column: a field under its heading, of a width and an alignment; the rest as declared above.
inline TdsGridColumn GridColumn(const char* field, const char* heading, int width,
                                Qt::Alignment alignment = Qt::AlignLeft) {
    TdsGridColumn c;
    c.FieldName = field;
    c.Heading = heading;
    c.Width = width;
    c.Alignment = alignment;
    return c;
}

struct TdsSortOptions {
    std::string IndexFieldNames;      // the current order text
    std::string FirstIndexFieldNames; // what the sort dialog shows before any order was set
    std::string FixedIndexFieldNames; // always lead the order; not offered for sorting
};

struct TdsReportOptions {
    std::string Title = "默认报表标题";
    int PaperSize = 9; // A4; TdsGridUtils::kCustomPaper with the size below
    double PaperWidthCm = 21.0, PaperHeightCm = 29.7;
    bool Landscape = false;
    double MarginLeft = 1.0, MarginRight = 1.0, MarginTop = 1.0, MarginBottom = 1.0; // centimetres
    std::string FontTitle = "楷体_GB2312";
    int FontTitleSize = 16;
    bool FontTitleBold = true;
};

// A band of the printed report that the owner may add lines to in the prepare events.
struct TdsReportBand {
    std::vector<std::string> Lines;
};

class TdsGrid : public QTableView {
    Q_OBJECT
public:
    explicit TdsGrid(QWidget* parent = nullptr);
    ~TdsGrid() override;

    // Columns. Data column 1 (the check column) always exists; SetColumns replaces columns 2 on.
    int DataColumnCount() const { return static_cast<int>(columns_.size()); }
    const TdsGridColumn& Column(int dataCol) const;
    // Changes a column's settings; visibility and width reach the view at once.
    void UpdateColumn(int dataCol, const std::function<void(TdsGridColumn&)>& change);
    void SetColumns(const std::vector<TdsGridColumn>& columns);
    int AddColumn(const TdsGridColumn& column);
    // The data column bound to a field (letter case ignored); 0 when none.
    int ColumnByField(const std::string& fieldName) const;

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // New rows are empty with the check cell "0".
    void SetRowCount(int rows);

    // One row per record in table order; each bound column takes the field of its name (letter case
    // ignored), unmapped columns stay empty; texts are trimmed except in string columns, dates show as
    // "yyyy-mm-dd", check cells are "0"; the sort picture goes; OnDataRowFilled per row, then
    // AfterDataFilled.
    void LoadFromTable(TdsDataSet& table);
    // Rebuilds the table's fields from the bound columns and appends one record per row.
    void SaveToTable(TVirtualTable& table);

    // Cell text by field name; the current column when the name is empty. Rows from 1.
    std::string GetCell(int row, const std::string& fieldName = "") const;
    void SetCell(int row, const std::string& fieldName, const std::string& value);
    std::string GetCurrentCell(const std::string& fieldName = "") const;
    void SetCurrentCell(const std::string& fieldName, const std::string& value);
    // The first row whose cell equals the value: selected, made current, its number returned; 0 when none.
    int LocateRow(const std::string& fieldName, const std::string& value);
    // 0 when there is no current row.
    int CurrentRow() const;
    void SetCurrentRow(int row);
    void DeleteCurrentRow();

    // The check column.
    bool RowChecked(int row) const;
    // Through OnDataRowChecking (which may veto) and OnDataRowChecked; false when vetoed. In single mode
    // checking a row first unchecks all others.
    bool SetRowChecked(int row, bool checked);
    // What a click on a check cell does: toggles the row, or all selected rows when it is one of them.
    void ToggleCheck(int row);
    std::vector<int> CheckedRows() const;
    // The rows that print and export: the checked ones when the check column shows, otherwise all.
    std::vector<int> OutputRows() const;

    TdsGridModeEx GridModeEx() const { return gridModeEx_; }
    void SetGridModeEx(TdsGridModeEx mode);
    bool CheckColumnVisible() const { return checkColumnVisible_; }
    void SetCheckColumnVisible(bool visible);
    TdsCheckRowMode CheckRowMode() const { return checkRowMode_; }
    void SetCheckRowMode(TdsCheckRowMode mode) { checkRowMode_ = mode; }
    bool GridOptionEnabled() const { return gridOptionEnabled_; }
    void SetGridOptionEnabled(bool enabled) { gridOptionEnabled_ = enabled; }
    bool ShowTotals() const { return showTotals_; }
    void SetShowTotals(bool show) { showTotals_ = show; }
    TdsSortOptions SortOptions;
    TdsReportOptions ReportOptions;
    std::string TagStr;
    // The busy indicator the export shows (the global state's); none when null.
    TdsBusyForm* BusyForm = nullptr;

    // Pictures of picture-type cells, by the name a cell holds ("Cert", "Select").
    void SetPicture(const std::string& name, const QPixmap& picture) { pictures_[name] = picture; }
    QPixmap Picture(const std::string& name) const;

    // Rows and heading: 21 pixels by default.
    void SetRowHeight(int pixels);
    void SetHeadingHeight(int pixels);
    // The row bar at the left shows the row numbers.
    void SetRowBarWidth(int pixels);

    // Sorting: the order dialog for a column, and the sort itself (copy to the internal table, sort,
    // reload). SortByOrder is false, with nothing changed, for an order naming an unknown field.
    void ShowSortDialog(int dataCol);
    bool SortByOrder(const std::string& order);
    // The column showing a sort picture (0 none) and its direction.
    int SortPictureColumn() const { return sortPictureColumn_; }
    bool SortPictureDescending() const { return sortPictureDescending_; }
    // The "选择" dialog of the check column's heading.
    void ShowSelectDialog();
    // "表格选项".
    void ShowOptionsDialog();

    // The totals row as printed and exported: one text per data column ("" where none).
    std::vector<std::string> TotalsTexts(const std::vector<int>& rows) const;

    // Printing and export, each refusing an empty list or a list with nothing checked.
    bool PageSetup();
    bool PrintPreview();
    bool PrintGrid();
    // Prints straight into a PDF file (no dialog); what PrintGrid does on a machine without printers.
    bool PrintToFile(const std::string& pdfFile);
    bool ExportToExcel();

    // Events.
    std::function<void(int row)> OnDataRowFilled;
    std::function<void()> AfterDataFilled;
    std::function<void(int row, bool checked, bool& allow)> OnDataRowChecking;
    std::function<void(int row, bool checked)> OnDataRowChecked;
    std::function<void(int row, int dataCol)> OnDataCellChecked;
    std::function<void()> OnDataSorted;
    std::function<void(int row)> OnDataRowImported;
    std::function<void()> AfterDataImported;
    std::function<void(TdsReportBand&)> OnPrepareReportTitle;
    std::function<void(TdsReportBand&)> OnPrepareReportPageHeader;
    std::function<void(TdsReportBand&)> OnPrepareReportPageFooter;
    std::function<void(TdsReportBand&)> OnPrepareReportSummary;

    // The text a cell shows (display format applied to numbers).
    QString DisplayText(int row, int dataCol) const;
    // The raw text of a cell.
    const std::string& Cell(int row, int dataCol) const;
    void SetCellText(int row, int dataCol, const std::string& value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TdsGridModel;
    void HeadingClicked(int section);
    void ApplyColumnsToView();
    // SaveToTable; withPlace adds a field with each row's number (from 0) for the sort.
    void SaveRows(TVirtualTable& table, bool withPlace);
    void ClearSortPicture();
    // Whether a typed value suits the column's type (numbers, dates, times); shows the message when not.
    bool AcceptInput(int dataCol, const QString& text);
    bool CheckOutput(const char* what, std::vector<int>& rows) const;
    std::vector<int> SelectedRows() const;

    TdsGridModel* model_;
    std::vector<TdsGridColumn> columns_;
    std::vector<std::vector<std::string>> rows_; // [row][dataCol-1]; index 0 is the check cell
    std::unique_ptr<TVirtualTable> internal_;
    TdsGridModeEx gridModeEx_ = gmxView;
    bool checkColumnVisible_ = false;
    TdsCheckRowMode checkRowMode_ = crmMulti;
    bool gridOptionEnabled_ = false;
    bool showTotals_ = false;
    std::map<std::string, QPixmap> pictures_;
    bool checkingInput_ = false;
    int sortPictureColumn_ = 0;
    bool sortPictureDescending_ = false;
};
