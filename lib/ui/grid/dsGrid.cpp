/*
 * Implements the grid widget: column settings live in columns_ and row texts in rows_, each row a
 * vector of strings whose index 0 is the check cell, and the TdsGridModel created here presents
 * them to QTableView, with each change of rows or columns wrapped in the model's begin/end or
 * reset calls. Data enters through LoadFromTable and leaves through SaveToTable by matching column
 * field names to table fields and converting texts by column data type. Sorting round-trips
 * through the private TVirtualTable: rows are saved with their places, indexed there, reloaded,
 * and checks and unbound cells copied back by place. Mouse, key and heading handlers drive check
 * toggling, row appending and the select, sort and options dialogs, while printing and workbook
 * export use the rows OutputRows picks.
 */
#include "dsGrid.h"

#include "UVirtualTable.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsExceptions.h"
#include "UdsFonts.h"
#include "UdsQtWindow.h"
#include "UdsStrUtils.h"
#include "UdsXlsxExport.h"
#include "dsGridDialogs.h"
#include "dsGridModel.h"
#include "dsGridReport.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Returned by reference for any cell out of range; being static, the reference stays valid for
// callers.
const std::string kEmpty;
// The internal table's extra field: each row's place before the sort, so checks and unbound cells
// follow their rows.
const char* const kRowField = "__dsGridRow";

// A date as the grid shows it: "yyyy-mm-dd" from a date-time text or a stored day number.
std::string DateText(const TdsValue& v) {
    // Subtracting 25569 days moves the base to 1970-01-01 and the product gives milliseconds,
    // rounded to the nearest one; e.g. 25570.5 gives 129600000 ms, shown as "1970-01-02".
    if (v.IsFloat()) {
        // Day numbers count from 1899-12-30, as the table files store date-times.
        auto ms = static_cast<int64_t>(std::llround((v.AsFloat() - 25569.0) * 86400000.0));
        return TdsDateUtils::FormatDate(TDateTime::FromMilliseconds(ms));
    }
    // Text that does not parse as a date-time is returned trimmed but otherwise unchanged.
    std::string text = TdsStrUtils::Trim(v.AsString());
    TDateTime d;
    return TdsDateUtils::ParseDateTime(text, d) ? TdsDateUtils::FormatDate(d) : text;
}

// The table field type for a column on save; picture, check and string columns all fall to the
// default and become text fields.
uint16_t FieldTypeOf(TdsColumnDataType t) {
    switch (t) {
    case cdtInteger:
        return ftLargeint;
    case cdtFloat:
        return ftFloat;
    case cdtCurrency:
        return ftCurrency;
    case cdtDate:
        return ftDate;
    case cdtTime:
        return ftTime;
    case cdtBoolean:
        return ftBoolean;
    default:
        return ftString;
    }
}

// Converts a cell text back to a typed value for saving: an empty text is null for every type, and
// an integer or number that fails to parse is null as well.
TdsValue ValueOf(const TdsGridColumn& c, const std::string& text) {
    if (text.empty())
        return TdsValue::Null();
    switch (c.DataType) {
    case cdtInteger: {
        long long v = 0;
        return TdsStrUtils::TryStrToInt(TdsStrUtils::Trim(text), v) ? TdsValue::Integer(v) : TdsValue::Null();
    }
    case cdtFloat:
    case cdtCurrency: {
        double v = 0;
        return TdsGridUtils::TryParseNumber(text, v) ? TdsValue::Float(v) : TdsValue::Null();
    }
    case cdtBoolean: {
        // The checked text is CheckValues up to the first '|', or all of it when there is none;
        // with "1|0" a cell is true for "1", and also for any letter case of "True".
        std::string on = c.CheckValues.substr(0, c.CheckValues.find('|'));
        return TdsValue::Boolean(text == on || TdsStrUtils::SameText(text, "True") || text == "1");
    }
    default:
        return TdsValue::Text(text);
    }
}

} // namespace

// Builds the check column at columns_[0] plus two plain columns and three empty rows, so a grid
// placed on a form has a shape before SetColumns and SetRowCount are called.
TdsGrid::TdsGrid(QWidget* parent) : QTableView(parent), internal_(std::make_unique<TVirtualTable>()) {
    setFont(TdsFonts::Song());
    TdsGridColumn check;
    check.Width = 28;
    check.Alignment = Qt::AlignCenter;
    check.DataType = cdtCheck;
    // The check column is kept out of the options dialog and out of print.
    check.VisibleEx = false;
    check.Printable = false;
    columns_.push_back(check);
    columns_.push_back(TdsGridColumn());
    columns_.push_back(TdsGridColumn());
    model_ = new TdsGridModel(this);
    setModel(model_);
    setItemDelegate(new TdsGridDelegate(this));
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerItem);
    // Thumb tracking: the list follows the scroll bar while it is dragged.
    verticalScrollBar()->setTracking(true);
    horizontalScrollBar()->setTracking(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    SetRowHeight(21);
    SetHeadingHeight(21);
    SetRowBarWidth(40);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TdsGrid::HeadingClicked);
    // The header section number is the columns_ index, so a user's drag is stored as the column's
    // Width and survives later ApplyColumnsToView calls.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section >= 0 && section < DataColumnCount() && size > 0)
            columns_[static_cast<size_t>(section)].Width = size;
    });
    // The top-left corner cell opens the column options when they are enabled.
    if (auto* corner = findChild<QAbstractButton*>()) {
        // Drops the corner button's existing clicked connections to this grid, so a click runs
        // only the handler below.
        disconnect(corner, &QAbstractButton::clicked, this, nullptr);
        connect(corner, &QAbstractButton::clicked, this, [this] {
            if (gridOptionEnabled_)
                ShowOptionsDialog();
            else
                selectAll();
        });
    }

    // The view mode sets whole-row selection and no edit triggers before the first rows exist.
    SetGridModeEx(gmxView);
    SetRowCount(3);
    ApplyColumnsToView();
}

TdsGrid::~TdsGrid() = default;

// Throws for a column outside 1..DataColumnCount; the returned reference lasts only until columns_
// next changes.
const TdsGridColumn& TdsGrid::Column(int dataCol) const {
    if (dataCol < 1 || dataCol > DataColumnCount())
        throw EdsError("grid column " + std::to_string(dataCol) + " out of range");
    return columns_[static_cast<size_t>(dataCol - 1)];
}

void TdsGrid::UpdateColumn(int dataCol, const std::function<void(TdsGridColumn&)>& change) {
    // Called for its range check alone: an invalid column throws before the change runs.
    Column(dataCol);
    change(columns_[static_cast<size_t>(dataCol - 1)]);
    ApplyColumnsToView();
    // Lets the heading repaint, since the change may touch its text.
    model_->HeadingChanged(dataCol - 1);
}

void TdsGrid::SetColumns(const std::vector<TdsGridColumn>& columns) {
    model_->BeginReset();
    // Keeps only the check column, so the given columns become data columns 2 on.
    columns_.resize(1);
    columns_.insert(columns_.end(), columns.begin(), columns.end());
    // Cells keep their place by index: extra columns add empty cells, fewer columns drop the cells
    // at the end.
    for (auto& row : rows_)
        row.resize(columns_.size());
    sortPictureColumn_ = 0;
    model_->EndReset();
    ApplyColumnsToView();
}

// Goes through SetColumns, so the model resets and the sort picture clears; the returned number is
// the new last data column.
int TdsGrid::AddColumn(const TdsGridColumn& column) {
    std::vector<TdsGridColumn> all(columns_.begin() + 1, columns_.end());
    all.push_back(column);
    SetColumns(all);
    return DataColumnCount();
}

// The search starts at data column 2, so the check column never matches; the first column bound to
// a name wins when several share it.
int TdsGrid::ColumnByField(const std::string& fieldName) const {
    if (fieldName.empty())
        return 0;
    for (int c = 2; c <= DataColumnCount(); ++c)
        if (TdsStrUtils::SameText(columns_[static_cast<size_t>(c - 1)].FieldName, fieldName))
            return c;
    return 0;
}

void TdsGrid::ApplyColumnsToView() {
    for (int c = 0; c < DataColumnCount(); ++c) {
        const TdsGridColumn& col = columns_[static_cast<size_t>(c)];
        // The check column follows checkColumnVisible_ alone; its own Visible flag is not used.
        bool shown = c == 0 ? checkColumnVisible_ : col.Visible;
        setColumnHidden(c, !shown);
        // A width of zero or less leaves the section's current size in place.
        if (horizontalHeader()->sectionSize(c) != col.Width && col.Width > 0)
            horizontalHeader()->resizeSection(c, col.Width);
    }
    // The check column cannot be resized by the user.
    if (horizontalHeader()->count() > 0)
        horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
}

// A negative count is taken as 0; e.g. growing from 3 to 5 announces the inserted model rows 3..4,
// each new row holding "0" in its check cell and empty texts elsewhere.
void TdsGrid::SetRowCount(int rows) {
    rows = std::max(rows, 0);
    int now = RowCount();
    if (rows > now) {
        model_->BeginInsertRows(now, rows - 1);
        std::vector<std::string> empty(columns_.size());
        empty[0] = "0";
        rows_.resize(static_cast<size_t>(rows), empty);
        model_->EndInsertRows();
    } else if (rows < now) {
        model_->BeginRemoveRows(rows, now - 1);
        rows_.resize(static_cast<size_t>(rows));
        model_->EndRemoveRows();
    }
}

void TdsGrid::LoadFromTable(TdsDataSet& table) {
    // Columns whose field the table lacks stay out of this list and are left empty in every row.
    std::vector<std::pair<size_t, int>> bound; // grid column index, table field
    for (size_t c = 1; c < columns_.size(); ++c)
        if (!columns_[c].FieldName.empty())
            if (int f = table.FieldIndex(columns_[c].FieldName); f >= 0)
                bound.emplace_back(c, f);
    int count = table.RecordCount();
    model_->BeginReset();
    rows_.clear();
    // A negative record count gives no rows.
    rows_.resize(static_cast<size_t>(std::max(count, 0)));
    for (int r = 0; r < count; ++r) {
        std::vector<std::string>& row = rows_[static_cast<size_t>(r)];
        row.resize(columns_.size());
        row[0] = "0";
        // Strings keep their spaces; every other type is trimmed, and dates become "yyyy-mm-dd"
        // text.
        for (const auto& [c, f] : bound) {
            const TdsValue& v = table.Value(r, f);
            const TdsGridColumn& col = columns_[c];
            if (col.DataType == cdtDate)
                row[c] = DateText(v);
            else if (col.DataType == cdtString)
                row[c] = v.AsString();
            else
                row[c] = TdsStrUtils::Trim(v.AsString());
        }
    }
    // Any old sort picture would no longer describe the new rows.
    sortPictureColumn_ = 0;
    model_->EndReset();
    ApplyColumnsToView();
    // The row events come after the reset and column update, so handlers see the finished grid;
    // rows are numbered from 1.
    if (OnDataRowFilled)
        for (int r = 1; r <= count; ++r)
            OnDataRowFilled(r);
    if (AfterDataFilled)
        AfterDataFilled();
}

void TdsGrid::SaveToTable(TVirtualTable& table) {
    SaveRows(table, false);
}

void TdsGrid::SaveRows(TVirtualTable& table, bool withPlace) {
    // The table is rebuilt from scratch: closed, its index dropped and its fields cleared before
    // the columns define new ones.
    table.Close();
    table.SetIndexFieldNames("");
    table.ClearFields();
    std::vector<size_t> bound;
    for (size_t c = 1; c < columns_.size(); ++c) {
        const TdsGridColumn& col = columns_[c];
        // A second column bound to a field already added is skipped, so each field is written
        // once, from its first column.
        if (col.FieldName.empty() || table.FieldIndex(col.FieldName) >= 0)
            continue;
        uint16_t type = FieldTypeOf(col.DataType);
        // Text fields get a size of 255; other types pass 0.
        table.AddField(col.FieldName, type, type == ftString ? 255 : 0);
        bound.push_back(c);
    }
    if (withPlace)
        table.AddField(kRowField, ftInteger);
    table.Open();
    // One value buffer reused for every record: the bound fields in order, then the place when
    // asked for.
    std::vector<TdsValue> values(bound.size() + (withPlace ? 1 : 0));
    for (size_t r = 0; r < rows_.size(); ++r) {
        for (size_t i = 0; i < bound.size(); ++i)
            values[i] = ValueOf(columns_[bound[i]], rows_[r][bound[i]]);
        if (withPlace)
            values.back() = TdsValue::Integer(static_cast<int64_t>(r));
        table.AppendRecord(values);
        // The import events fire only for a real save, not for the sort's internal copy.
        if (OnDataRowImported && !withPlace)
            OnDataRowImported(static_cast<int>(r) + 1);
    }
    table.First();
    if (AfterDataImported && !withPlace)
        AfterDataImported();
}

// Out-of-range rows or columns give an empty text instead of an error.
const std::string& TdsGrid::Cell(int row, int dataCol) const {
    if (row < 1 || row > RowCount() || dataCol < 1 || dataCol > DataColumnCount())
        return kEmpty;
    return rows_[static_cast<size_t>(row - 1)][static_cast<size_t>(dataCol - 1)];
}

void TdsGrid::SetCellText(int row, int dataCol, const std::string& value) {
    if (row < 1 || row > RowCount() || dataCol < 1 || dataCol > DataColumnCount())
        return;
    rows_[static_cast<size_t>(row - 1)][static_cast<size_t>(dataCol - 1)] = value;
    // Tells the model the 0-based cell changed so the view repaints it.
    model_->CellChanged(row - 1, dataCol - 1);
}

// Only integer, float and currency columns with a display format are formatted, and only when the
// text parses as a number; anything else shows raw. Column throws for a column out of range.
QString TdsGrid::DisplayText(int row, int dataCol) const {
    const std::string& text = Cell(row, dataCol);
    const TdsGridColumn& c = Column(dataCol);
    double v = 0;
    if (!c.DisplayFormat.empty() && !text.empty() &&
        (c.DataType == cdtInteger || c.DataType == cdtFloat || c.DataType == cdtCurrency) &&
        TdsGridUtils::TryParseNumber(text, v))
        return QString::fromStdString(TdsGridUtils::FormatFloat(c.DisplayFormat, v));
    return QString::fromStdString(text);
}

QPixmap TdsGrid::Picture(const std::string& name) const {
    auto it = pictures_.find(name);
    return it == pictures_.end() ? QPixmap() : it->second;
}

std::string TdsGrid::GetCell(int row, const std::string& fieldName) const {
    // With no current index the column is -1 + 1 = 0, and the result is empty.
    int col = fieldName.empty() ? currentIndex().column() + 1 : ColumnByField(fieldName);
    return col > 0 ? Cell(row, col) : kEmpty;
}

void TdsGrid::SetCell(int row, const std::string& fieldName, const std::string& value) {
    int col = fieldName.empty() ? currentIndex().column() + 1 : ColumnByField(fieldName);
    if (col > 0)
        SetCellText(row, col, value);
}

std::string TdsGrid::GetCurrentCell(const std::string& fieldName) const {
    return GetCell(CurrentRow(), fieldName);
}

void TdsGrid::SetCurrentCell(const std::string& fieldName, const std::string& value) {
    SetCell(CurrentRow(), fieldName, value);
}

int TdsGrid::CurrentRow() const {
    QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void TdsGrid::SetCurrentRow(int row) {
    if (row < 1 || row > RowCount())
        return;
    // Keeps the current column, or starts at 0 when there is none, then moves right past hidden
    // columns; the last column is taken even if hidden.
    int col = std::max(currentIndex().column(), 0);
    while (col < DataColumnCount() - 1 && isColumnHidden(col))
        ++col;
    setCurrentIndex(model_->index(row - 1, col));
    if (selectionBehavior() == SelectRows)
        selectRow(row - 1);
}

// The value must equal the cell text exactly, letter case included; only the field name ignores
// case.
int TdsGrid::LocateRow(const std::string& fieldName, const std::string& value) {
    int col = ColumnByField(fieldName);
    if (col == 0)
        return 0;
    for (int r = 1; r <= RowCount(); ++r) {
        if (Cell(r, col) == value) {
            SetCurrentRow(r);
            selectRow(r - 1);
            scrollTo(model_->index(r - 1, col - 1));
            return r;
        }
    }
    return 0;
}

// Removes only the current row; the model is told first so views drop it in step.
void TdsGrid::DeleteCurrentRow() {
    int row = CurrentRow();
    if (row == 0)
        return;
    model_->BeginRemoveRows(row - 1, row - 1);
    rows_.erase(rows_.begin() + (row - 1));
    model_->EndRemoveRows();
}

// Any text other than empty or "0" counts as checked; rows out of range read as unchecked.
bool TdsGrid::RowChecked(int row) const {
    const std::string& c = Cell(row, 1);
    return !c.empty() && c != "0";
}

bool TdsGrid::SetRowChecked(int row, bool checked) {
    if (row < 1 || row > RowCount())
        return false;
    // No change needed: true is returned without calling either event.
    if (RowChecked(row) == checked)
        return true;
    bool allow = true;
    if (OnDataRowChecking)
        OnDataRowChecking(row, checked, allow);
    if (!allow)
        return false;
    // In single mode the other rows are cleared directly through SetCellText, so neither event
    // fires for them.
    if (checked && checkRowMode_ == crmSingle)
        for (int r = 1; r <= RowCount(); ++r)
            if (r != row && RowChecked(r))
                SetCellText(r, 1, "0");
    SetCellText(row, 1, checked ? "1" : "0");
    if (OnDataRowChecked)
        OnDataRowChecked(row, checked);
    return true;
}

// Row numbers from 1, sorted and without repeats, so callers can binary_search them; with row
// selection each cell of a row adds the same number.
std::vector<int> TdsGrid::SelectedRows() const {
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes())
        rows.push_back(i.row() + 1);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The target comes from the clicked row alone: e.g. clicking unchecked row 2 with rows 2, 3 and 5
// selected, where 3 is checked, checks all three.
void TdsGrid::ToggleCheck(int row) {
    if (checkRowMode_ == crmNone || row < 1 || row > RowCount())
        return;
    bool target = !RowChecked(row);
    std::vector<int> selected = SelectedRows();
    // Only multi mode spreads the toggle across the selection, and only when the clicked row is
    // part of it.
    if (checkRowMode_ == crmMulti && selected.size() > 1 &&
        std::binary_search(selected.begin(), selected.end(), row)) {
        for (int r : selected)
            SetRowChecked(r, target);
        return;
    }
    SetRowChecked(row, target);
}

std::vector<int> TdsGrid::CheckedRows() const {
    std::vector<int> rows;
    for (int r = 1; r <= RowCount(); ++r)
        if (RowChecked(r))
            rows.push_back(r);
    return rows;
}

// Row numbers from 1; with the check column hidden every row is output regardless of its check
// cell.
std::vector<int> TdsGrid::OutputRows() const {
    if (checkColumnVisible_)
        return CheckedRows();
    std::vector<int> rows(static_cast<size_t>(RowCount()));
    for (int r = 0; r < RowCount(); ++r)
        rows[static_cast<size_t>(r)] = r + 1;
    return rows;
}

void TdsGrid::SetGridModeEx(TdsGridModeEx mode) {
    gridModeEx_ = mode;
    bool edit = mode == gmxEdit || mode == gmxEditInsert;
    // View mode selects whole rows; every other mode selects single cells, and browse mode, like
    // view, allows no editing.
    setSelectionBehavior(mode == gmxView ? SelectRows : SelectItems);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(edit ? (DoubleClicked | EditKeyPressed | AnyKeyPressed | SelectedClicked)
                         : NoEditTriggers);
}

void TdsGrid::SetCheckColumnVisible(bool visible) {
    checkColumnVisible_ = visible;
    ApplyColumnsToView();
}

void TdsGrid::SetRowHeight(int pixels) {
    verticalHeader()->setDefaultSectionSize(pixels);
}

void TdsGrid::SetHeadingHeight(int pixels) {
    horizontalHeader()->setFixedHeight(pixels);
}

void TdsGrid::SetRowBarWidth(int pixels) {
    // A width of zero or less hides the row bar.
    verticalHeader()->setVisible(pixels > 0);
    if (pixels > 0)
        verticalHeader()->setFixedWidth(pixels);
}

// The old column's heading is repainted so its picture goes away.
void TdsGrid::ClearSortPicture() {
    int old = sortPictureColumn_;
    sortPictureColumn_ = 0;
    if (old > 0)
        model_->HeadingChanged(old - 1);
}

bool TdsGrid::AcceptInput(int dataCol, const QString& text) {
    const TdsGridColumn& c = Column(dataCol);
    std::string t = TdsStrUtils::Trim(text.toStdString());
    // A blank entry is always accepted; only non-blank text is checked against the type.
    if (t.empty())
        return true;
    bool ok = true;
    double number = 0;
    long long integer = 0;
    TDateTime when;
    switch (c.DataType) {
    case cdtInteger:
        ok = TdsStrUtils::TryStrToInt(t, integer);
        break;
    case cdtFloat:
    case cdtCurrency:
        ok = TdsGridUtils::TryParseNumber(t, number);
        break;
    case cdtDate:
        ok = TdsDateUtils::ParseDate(t, when);
        break;
    case cdtTime:
        ok = TdsDateUtils::ParseTime(t, when);
        break;
    default:
        break;
    }
    // The editor losing focus to the box commits once more: one box per typed value.
    if (!ok && !checkingInput_) {
        checkingInput_ = true;
        // The message names the column by its heading.
        TdsDialogs::ShowPrompt("“" + c.Heading + "”输入不正确！", mkError);
        checkingInput_ = false;
    }
    return ok;
}

void TdsGrid::mousePressEvent(QMouseEvent* event) {
    QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // Column is looked up for every left press on a cell, so the column index must stay inside
        // columns_.
        const TdsGridColumn& c = Column(index.column() + 1);
        // A press on the check column toggles rows and never reaches the edit or check-value path
        // below.
        if (index.column() == 0 && checkColumnVisible_ && checkRowMode_ != crmNone) {
            // The selection stays as it is, so a click on one of several selected rows checks them all.
            std::vector<int> selected = SelectedRows();
            // A press on an unselected row selects it the usual way before the toggle; on a
            // selected row only the current index moves.
            if (!std::binary_search(selected.begin(), selected.end(), index.row() + 1))
                QTableView::mousePressEvent(event);
            else
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            ToggleCheck(index.row() + 1);
            event->accept();
            return;
        }
        bool editMode = gridModeEx_ == gmxEdit || gridModeEx_ == gmxEditInsert;
        // Check and boolean cells in an editable grid flip between CheckValues' two texts on a
        // single press, without opening an editor.
        if ((c.DataType == cdtCheck || c.DataType == cdtBoolean) && editMode && !c.ReadOnly) {
            QTableView::mousePressEvent(event);
            std::string on = c.CheckValues.substr(0, c.CheckValues.find('|'));
            // The unchecked text is what follows the first '|', or empty when there is no '|'.
            std::string off = c.CheckValues.find('|') == std::string::npos
                                  ? std::string()
                                  : c.CheckValues.substr(c.CheckValues.find('|') + 1);
            int row = index.row() + 1, col = index.column() + 1;
            // Any text other than the checked one becomes checked: with "True|False", "False" and
            // "" both become "True", and "True" becomes "False".
            SetCellText(row, col, Cell(row, col) == on ? off : on);
            if (OnDataCellChecked)
                OnDataCellChecked(row, col);
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void TdsGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click on a check cell is a second toggle, not an edit.
    QModelIndex index = indexAt(event->position().toPoint());
    // The check-mode and rows test is left to mousePressEvent, which this forwards to.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == 0 && checkColumnVisible_) {
        mousePressEvent(event);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TdsGrid::keyPressEvent(QKeyEvent* event) {
    // Space toggles the current row's check except while a cell editor is open, where it types a
    // space.
    if (event->key() == Qt::Key_Space && checkColumnVisible_ && checkRowMode_ != crmNone &&
        CurrentRow() > 0 && state() != EditingState) {
        ToggleCheck(CurrentRow());
        return;
    }
    // The row is appended before the base class handles the key, so the Down move has a row to
    // land on.
    if (event->key() == Qt::Key_Down && gridModeEx_ == gmxEditInsert && CurrentRow() == RowCount() &&
        state() != EditingState) {
        SetRowCount(RowCount() + 1);
    }
    QTableView::keyPressEvent(event);
}

void TdsGrid::HeadingClicked(int section) {
    // Header sections are 0-based, so section 0 is the check column.
    int dataCol = section + 1;
    if (dataCol == 1) {
        if (checkColumnVisible_ && checkRowMode_ == crmMulti)
            ShowSelectDialog();
        return;
    }
    // Sorting by heading works only in view mode.
    if (gridModeEx_ != gmxView || dataCol > DataColumnCount())
        return;
    const TdsGridColumn& c = Column(dataCol);
    if (c.FieldName.empty())
        return;
    // Fields that always lead the order cannot be picked for sorting.
    for (const TdsSortItem& f : TdsGridUtils::ParseSortOrder(SortOptions.FixedIndexFieldNames))
        if (TdsStrUtils::SameText(f.FieldName, c.FieldName))
            return;
    ShowSortDialog(dataCol);
}

void TdsGrid::ShowSelectDialog() {
    TdsGridSelectForm form(RowCount());
    if (form.ShowModal() != mrOk)
        return;
    // Every row goes through SetRowChecked, so OnDataRowChecking may veto rows and single mode
    // still keeps at most one row checked.
    for (int r = 1; r <= RowCount(); ++r) {
        bool target = false;
        switch (form.Choice()) {
        case TdsGridSelectForm::scAll:
            target = true;
            break;
        case TdsGridSelectForm::scClear:
            target = false;
            break;
        case TdsGridSelectForm::scInvert:
            target = !RowChecked(r);
            break;
        case TdsGridSelectForm::scRange:
            // The range is inclusive: First 3 and Last 5 check rows 3, 4 and 5 and clear all the
            // others.
            target = r >= form.First() && r <= form.Last();
            break;
        }
        SetRowChecked(r, target);
    }
}

void TdsGrid::ShowSortDialog(int dataCol) {
    std::vector<TdsSortColumn> sortable;
    std::vector<TdsSortItem> fixed = TdsGridUtils::ParseSortOrder(SortOptions.FixedIndexFieldNames);
    // Offers only visible, bound columns that are not among the fixed leading fields.
    for (int c = 2; c <= DataColumnCount(); ++c) {
        const TdsGridColumn& col = Column(c);
        if (col.FieldName.empty() || !col.Visible)
            continue;
        bool isFixed = false;
        for (const TdsSortItem& f : fixed)
            isFixed = isFixed || TdsStrUtils::SameText(f.FieldName, col.FieldName);
        if (!isFixed)
            sortable.push_back({col.FieldName, col.Heading, col.Width});
    }
    // Before any sort has been done the dialog starts from FirstIndexFieldNames.
    std::string current =
        SortOptions.IndexFieldNames.empty() ? SortOptions.FirstIndexFieldNames : SortOptions.IndexFieldNames;
    TdsGridSortForm form(sortable, TdsGridUtils::SortableItems(current, SortOptions.FixedIndexFieldNames),
                         SortOptions.FixedIndexFieldNames, dataCol >= 2 ? Column(dataCol).FieldName : "");
    if (form.ShowModal() != mrOk)
        return;
    SortByOrder(form.Order());
}

bool TdsGrid::SortByOrder(const std::string& order) {
    // The grid into the internal table with each row's place, sorted there, and loaded back.
    SaveRows(*internal_, true);
    int placeField = internal_->FieldIndex(kRowField);
    try {
        // Throws EdsError for a field the table lacks; the grid's rows are not touched before this
        // point.
        internal_->SetIndexFieldNames(order);
    } catch (const EdsError&) {
        TdsDialogs::ShowPrompt("无法按“" + order + "”排序：排序字段不在表格中！", mkError);
        return false;
    }
    // Stored before the reload, so handlers of the load events already see the new order.
    SortOptions.IndexFieldNames = order;
    // The old rows are only read from here on: the reload replaces them.
    std::vector<std::vector<std::string>> before = std::move(rows_);
    rows_.clear();
    // Rebuilds every row from the table in its indexed order; this also fires the fill events and
    // clears the sort picture.
    LoadFromTable(*internal_);
    // Checks and unbound cells follow their rows.
    for (int r = 0; r < RowCount(); ++r) {
        // The place field gives each new row its old index: e.g. places 2, 0, 1 mean new row 0
        // takes the check and unbound cells of old row 2.
        auto from = static_cast<size_t>(internal_->Value(r, placeField).AsInteger());
        if (from >= before.size())
            continue;
        std::vector<std::string>& row = rows_[static_cast<size_t>(r)];
        row[0] = before[from][0];
        for (size_t c = 1; c < columns_.size(); ++c)
            if (columns_[c].FieldName.empty() || internal_->FieldIndex(columns_[c].FieldName) < 0)
                row[c] = before[from][c];
    }
    // These cells were written straight into rows_ after the reset, so the view must be told to
    // repaint them.
    if (RowCount() > 0)
        model_->dataChanged(model_->index(0, 0), model_->index(RowCount() - 1, DataColumnCount() - 1));
    std::vector<TdsSortItem> sortable = TdsGridUtils::SortableItems(order, SortOptions.FixedIndexFieldNames);
    // A picture is shown only when exactly one non-fixed field sorts; for longer orders none
    // remains, since the reload cleared it.
    if (sortable.size() == 1) {
        sortPictureColumn_ = ColumnByField(sortable[0].FieldName);
        sortPictureDescending_ = sortable[0].Descending;
        if (sortPictureColumn_ > 0)
            model_->HeadingChanged(sortPictureColumn_ - 1);
    }
    if (OnDataSorted)
        OnDataSorted();
    return true;
}

void TdsGrid::ShowOptionsDialog() {
    std::vector<TdsOptionRow> rows;
    // The options dialog lists only columns from 2 on whose VisibleEx is set.
    for (int c = 2; c <= DataColumnCount(); ++c) {
        const TdsGridColumn& col = Column(c);
        if (col.VisibleEx)
            rows.push_back({c, col.Heading, col.Visible, col.Printable});
    }
    TdsGridOptionsForm form(rows);
    if (form.ShowModal() != mrOk)
        return;
    // The offered columns take the places they had among themselves in the new order; the others stay.
    std::vector<TdsOptionRow> chosen = form.Rows();
    std::vector<size_t> places;
    for (const TdsOptionRow& r : rows)
        places.push_back(static_cast<size_t>(r.DataCol - 1));
    std::vector<TdsGridColumn> columns = columns_;
    std::vector<std::vector<std::string>> data = rows_;
    // chosen[i] goes into the i-th offered place: with offered columns 2, 3 and 5 returned as 5,
    // 2, 3, column 2's slot takes old column 5, column 3's takes old 2, column 5's takes old 3,
    // and column 4 stays.
    for (size_t i = 0; i < chosen.size() && i < places.size(); ++i) {
        auto from = static_cast<size_t>(chosen[i].DataCol - 1);
        columns[places[i]] = columns_[from];
        columns[places[i]].Visible = chosen[i].Visible;
        columns[places[i]].Printable = chosen[i].Printable;
        // Cell texts move with their columns, so each row keeps its data under the right heading.
        for (size_t r = 0; r < rows_.size(); ++r)
            data[r][places[i]] = rows_[r][from];
    }
    int pictureField = sortPictureColumn_;
    // Read before columns_ is replaced, so the picture can follow its field to the column's new
    // place.
    std::string pictureName = pictureField > 0 ? Column(pictureField).FieldName : "";
    model_->BeginReset();
    columns_ = std::move(columns);
    rows_ = std::move(data);
    sortPictureColumn_ = pictureName.empty() ? 0 : ColumnByField(pictureName);
    model_->EndReset();
    ApplyColumnsToView();
}

std::vector<std::string> TdsGrid::TotalsTexts(const std::vector<int>& rows) const {
    // Indexed by columns_ position, so data column c's total is at index c - 1; columns without a
    // summary keep an empty text.
    std::vector<std::string> totals(columns_.size());
    for (size_t c = 1; c < columns_.size(); ++c) {
        const TdsGridColumn& col = columns_[c];
        if (col.Summary == sopCount) {
            // A count is the number of given rows, formatted with TotalFormat.
            totals[c] = TdsGridUtils::FormatFloat(col.TotalFormat, static_cast<double>(rows.size()));
        } else if (col.Summary == sopSum) {
            double sum = 0, v = 0;
            for (int r : rows)
                if (TdsGridUtils::TryParseNumber(Cell(r, static_cast<int>(c) + 1), v))
                    sum += v;
            totals[c] = TdsGridUtils::FormatFloat(col.DisplayFormat, sum);
        }
    }
    return totals;
}

// Shows a warning and returns false when the grid is empty or no row is chosen; otherwise fills
// rows with OutputRows.
bool TdsGrid::CheckOutput(const char* what, std::vector<int>& rows) const {
    if (RowCount() == 0) {
        TdsDialogs::ShowWarning(std::string("没有数据可供") + what + "！");
        return false;
    }
    rows = OutputRows();
    if (rows.empty()) {
        TdsDialogs::ShowWarning(std::string("请复选要") + what + "的行！");
        return false;
    }
    return true;
}

bool TdsGrid::PageSetup() {
    TdsPageSetupForm form(ReportOptions);
    if (form.ShowModal() != mrOk)
        return false;
    // The options change only when the dialog is confirmed.
    ReportOptions = form.Options();
    return true;
}

bool TdsGrid::PrintPreview() {
    std::vector<int> rows;
    if (!CheckOutput("打印", rows))
        return false;
    // The report is built over the chosen row numbers only.
    TdsGridReport report(*this, rows);
    return report.Preview(this);
}

bool TdsGrid::PrintGrid() {
    std::vector<int> rows;
    if (!CheckOutput("打印", rows))
        return false;
    TdsGridReport report(*this, rows);
    return report.Print(this);
}

bool TdsGrid::PrintToFile(const std::string& pdfFile) {
    std::vector<int> rows;
    if (!CheckOutput("打印", rows))
        return false;
    TdsGridReport report(*this, rows);
    return report.PrintToFile(pdfFile);
}

bool TdsGrid::ExportToExcel() {
    std::vector<int> rows;
    if (!CheckOutput("导出", rows))
        return false;
    TdsXlsxSheet sheet;
    sheet.Title = ReportOptions.Title;
    sheet.TitleFont = ReportOptions.FontTitle;
    sheet.Landscape = ReportOptions.Landscape;
    sheet.PaperSize = ReportOptions.PaperSize;
    sheet.MarginLeftCm = ReportOptions.MarginLeft;
    sheet.MarginRightCm = ReportOptions.MarginRight;
    sheet.MarginTopCm = ReportOptions.MarginTop;
    sheet.MarginBottomCm = ReportOptions.MarginBottom;
    std::vector<int> cols;
    // Exports only visible columns from 2 on, so the check column never appears.
    for (int c = 2; c <= DataColumnCount(); ++c) {
        const TdsGridColumn& col = Column(c);
        if (!col.Visible)
            continue;
        cols.push_back(c);
        TdsXlsxColumn x;
        x.Heading = col.Heading;
        x.DisplayFormat = col.DisplayFormat;
        // Right alignment wins over centring: right gives 1, centred 2, anything else 0.
        x.Alignment = col.Alignment & Qt::AlignRight ? 1 : col.Alignment & Qt::AlignHCenter ? 2 : 0;
        // Boolean, time, picture and string columns are exported as text.
        switch (col.DataType) {
        case cdtInteger:
            x.Kind = xkInteger;
            break;
        case cdtFloat:
            x.Kind = xkNumber;
            break;
        case cdtCurrency:
            x.Kind = xkCurrency;
            break;
        case cdtDate:
            x.Kind = xkDate;
            break;
        default:
            x.Kind = xkText;
        }
        sheet.Columns.push_back(x);
    }
    sheet.Rows.reserve(rows.size());
    for (int r : rows) {
        std::vector<std::string> cells;
        cells.reserve(cols.size());
        for (int c : cols)
            cells.push_back(Cell(r, c));
        sheet.Rows.push_back(std::move(cells));
    }
    if (showTotals_) {
        sheet.HasTotals = true;
        std::vector<std::string> all = TotalsTexts(rows);
        for (int c : cols)
            sheet.Totals.push_back(all[static_cast<size_t>(c - 1)]);
    }
    // The export's dialogs get the grid's top-level window as their parent.
    TdsQtWindow container(window());
    return TdsXlsxExport::Export(sheet, BusyForm, &container);
}
