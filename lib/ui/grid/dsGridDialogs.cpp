/*
 * Builds the grid's four modal dialogs on one shared frame: a row selector, a column sort editor,
 * a column show/print list and a page setup form. Each constructor lays out its own body and then
 * calls Finish, which adds "确定" and "取消" and wires them to accept and reject. Each subclass
 * overrides accept to check its input. On failure it shows a message and returns without closing.
 * On success it stores the result in members that the caller reads through accessors after the
 * dialog ends with mrOk.
 */
#include "dsGridDialogs.h"

#include "UdsDialogs.h"
#include "UdsFonts.h"
#include "UdsStrUtils.h"
#include "dsEdit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Creates a named push button with auto-default off, so Enter goes to the one button Finish marks
// as default instead of whichever button has focus.
QPushButton* Button(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Sets the object name and hands the same widget back, so creation, naming and assignment fit in
// one expression.
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

TdsGridDialog::TdsGridDialog(const QString& caption, QWidget* parent) : TBusinessForm(parent) {
    setWindowTitle(caption);
}

// Must run last in each constructor, because the dialog's top-level layout is created here around
// the finished body. The layout uses SetFixedSize, so the dialog keeps its size hint and cannot be
// resized. Because QDialog::accept is virtual, the "确定" connection reaches each subclass's own
// accept override and runs its check.
void TdsGridDialog::Finish(QLayout* body, QWidget* extraButton) {
    auto* ok = Button("btnOk", "确定", this);
    auto* cancel = Button("btnCancel", "取消", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    // The optional extra button sits at the far left; the stretch pushes "确定" and "取消" to the
    // right.
    if (extraButton)
        buttons->addWidget(extraButton);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(body, 1);
    all->addLayout(buttons);
    all->setSizeConstraint(QLayout::SetFixedSize);
}

// "选择" ---------------------------------------------------------------------------------------------

TdsGridSelectForm::TdsGridSelectForm(int rowCount, QWidget* parent)
    : TdsGridDialog("选择", parent), rows_(rowCount) {
    rbtnAll_ = Named(new QRadioButton("全部选择", this), "rbtnAll");
    rbtnClear_ = Named(new QRadioButton("清除选择", this), "rbtnClear");
    rbtnInvert_ = Named(new QRadioButton("反向选择", this), "rbtnInvert");
    rbtnRange_ = Named(new QRadioButton("指定范围:", this), "rbtnRange");
    rbtnAll_->setChecked(true);
    edtBegin_ = Named(new TdsEdit(this), "edtBegin");
    edtEnd_ = Named(new TdsEdit(this), "edtEnd");
    // With no rows the range starts at 0, so the preset range 0–0 rather than 1–0.
    edtBegin_->setText(QString::number(rowCount > 0 ? 1 : 0));
    edtEnd_->setText(QString::number(rowCount));
    for (TdsEdit* e : {edtBegin_, edtEnd_}) {
        e->SetKind(dekNumeric); // digits only
        // Nine digits keep any typed value below 2^31, so the number still fits in an int.
        e->setMaxLength(9);
        e->setFixedWidth(64);
        // The range edits start disabled and the toggle handler below enables them only while
        // "指定范围:" is checked.
        e->setEnabled(false);
    }
    connect(rbtnRange_, &QRadioButton::toggled, this, [this](bool on) {
        edtBegin_->setEnabled(on);
        edtEnd_->setEnabled(on);
        if (on)
            edtBegin_->setFocus();
    });
    auto* range = new QHBoxLayout;
    range->addWidget(rbtnRange_);
    range->addWidget(edtBegin_);
    range->addWidget(new QLabel("--", this));
    range->addWidget(edtEnd_);
    range->addStretch(1);
    auto* box = Named(new QGroupBox(this), "grpChoice");
    auto* inner = new QVBoxLayout(box);
    inner->addWidget(rbtnAll_);
    inner->addWidget(rbtnClear_);
    inner->addWidget(rbtnInvert_);
    inner->addLayout(range);
    auto* body = new QVBoxLayout;
    body->addWidget(box);
    Finish(body);
}

// Maps the checked radio button to a choice. scAll is the fallback, which matches the initial
// checked state.
TdsGridSelectForm::TChoice TdsGridSelectForm::Choice() const {
    if (rbtnClear_->isChecked())
        return scClear;
    if (rbtnInvert_->isChecked())
        return scInvert;
    if (rbtnRange_->isChecked())
        return scRange;
    return scAll;
}

void TdsGridSelectForm::accept() {
    // The row bounds are checked only for the range choice. first_ and last_ are passed to
    // CheckRowRange, and nothing else in this file writes them, so First() and Last() report what
    // it leaves there.
    if (Choice() == scRange) {
        std::string message = TdsGridUtils::CheckRowRange(
            edtBegin_->text().toStdString(), edtEnd_->text().toStdString(), rows_, first_, last_);
        if (!message.empty()) {
            TdsDialogs::ShowWarning(message);
            (edtBegin_->text().trimmed().isEmpty() ? edtBegin_ : edtEnd_)->setFocus();
            return;
        }
    }
    SetModalResult(mrOk);
}

// "表格排序" -----------------------------------------------------------------------------------------

TdsGridSortForm::TdsGridSortForm(const std::vector<TdsSortColumn>& columns,
                                 const std::vector<TdsSortItem>& current, const std::string& fixedFields,
                                 const std::string& focusField, QWidget* parent)
    : TdsGridDialog("表格排序", parent), fixed_(fixedFields) {
    // The current order first, in its order, so that "确定" gives it back unchanged; then the rest.
    for (const TdsSortItem& item : current)
        for (const TdsSortColumn& c : columns)
            if (TdsStrUtils::SameText(c.FieldName, item.FieldName))
                columns_.push_back(c);
    // Appends every column not already placed, keeping the caller's order. Example: columns A, B,
    // C with current order [C] give columns_ = C, A, B.
    for (const TdsSortColumn& c : columns) {
        bool taken = false;
        for (const TdsSortColumn& t : columns_)
            taken = taken || TdsStrUtils::SameText(t.FieldName, c.FieldName);
        if (!taken)
            columns_.push_back(c);
    }

    // One row with one combo box per column. columns_ and boxes_ share the logical column index,
    // and Choices relies on that.
    grdSort_ = Named(new QTableWidget(1, static_cast<int>(columns_.size()), this), "grdSort");
    grdSort_->verticalHeader()->hide();
    grdSort_->verticalHeader()->setDefaultSectionSize(23);
    grdSort_->horizontalHeader()->setFixedHeight(21);
    // Users can drag headings to reorder the sort priority; the drag changes only the visual
    // order, never the logical indices.
    grdSort_->horizontalHeader()->setSectionsMovable(true);
    grdSort_->setSelectionMode(QAbstractItemView::NoSelection);
    int width = 0;
    QComboBox* focus = nullptr;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const TdsSortColumn& c = columns_[i];
        int col = static_cast<int>(i);
        grdSort_->setHorizontalHeaderItem(col, new QTableWidgetItem(Q(c.Heading)));
        auto* box = new QComboBox(grdSort_);
        box->setObjectName(Q("cbxSort_" + c.FieldName));
        // Index 0 is blank (not sorted), 1 is ascending and 2 is descending; the loop below
        // preselects from the current order.
        box->addItems({"", TdsGridUtils::kAscending, TdsGridUtils::kDescending});
        for (const TdsSortItem& item : current)
            if (TdsStrUtils::SameText(item.FieldName, c.FieldName))
                box->setCurrentIndex(item.Descending ? 2 : 1);
        grdSort_->setCellWidget(0, col, box);
        // A column is never narrower than its combo box's size hint, whatever width the caller
        // asked for.
        int w = std::max(c.Width, box->sizeHint().width());
        grdSort_->setColumnWidth(col, w);
        width += w;
        boxes_.push_back(box);
        if (TdsStrUtils::SameText(c.FieldName, focusField))
            focus = box;
    }
    // The visible width is capped at 720. Example: a total of 900 gives a 720-wide table with a
    // horizontal scroll bar, and 16 is added to the height (21 header + 23 row) to make room for
    // it.
    grdSort_->setHorizontalScrollBarPolicy(width > 720 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    grdSort_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdSort_->setFixedSize(std::min(width, 720) + 2 * grdSort_->frameWidth(),
                           21 + 23 + 2 * grdSort_->frameWidth() + (width > 720 ? 16 : 0));
    if (focus) {
        focus->setFocus();
        // Scrolls so the focused field's combo box is in view. Its column is found from the
        // widget's position in the table.
        grdSort_->scrollTo(grdSort_->model()->index(0, grdSort_->indexAt(focus->pos()).column()));
    }

    auto* clear = Button("btnClearSort", "清除排序设置", this);
    // Resets every box to blank. The user still has to press "确定", and accept then checks the
    // cleared order.
    connect(clear, &QPushButton::clicked, this, [this] {
        for (QComboBox* b : boxes_)
            b->setCurrentIndex(0);
    });
    auto* body = new QVBoxLayout;
    body->addWidget(grdSort_);
    Finish(body, clear);
}

std::vector<TdsSortChoice> TdsGridSortForm::Choices() const {
    std::vector<TdsSortChoice> choices;
    QHeaderView* header = grdSort_->horizontalHeader();
    // Walks the headings in visual order and maps each one back to its logical index. The result
    // follows what the user sees on screen, not the order of columns_.
    for (int visual = 0; visual < header->count(); ++visual) {
        auto i = static_cast<size_t>(header->logicalIndex(visual));
        choices.push_back({columns_[i].FieldName, boxes_[i]->currentText().toStdString()});
    }
    return choices;
}

void TdsGridSortForm::accept() {
    // BuildSortOrder turns the choices plus the fixed fields into order_. When it fails, the
    // dialog stays open with a warning.
    if (!TdsGridUtils::BuildSortOrder(Choices(), fixed_, order_)) {
        TdsDialogs::ShowWarning("请设置表格排列顺序！");
        return;
    }
    SetModalResult(mrOk);
}

// "表格选项" -----------------------------------------------------------------------------------------

TdsGridOptionsForm::TdsGridOptionsForm(const std::vector<TdsOptionRow>& rows, QWidget* parent)
    : TdsGridDialog("表格选项", parent), rows_(rows) {
    // Column 0 holds the heading; columns 1 and 2 hold the "显示" and "打印" check boxes. Cells can't
    // be edited as text, only ticked.
    grdOptions_ = Named(new QTableWidget(static_cast<int>(rows.size()), 3, this), "grdOptions");
    grdOptions_->setHorizontalHeaderLabels({"标题", "显示", "打印"});
    grdOptions_->verticalHeader()->setDefaultSectionSize(21);
    grdOptions_->verticalHeader()->setFixedWidth(28);
    grdOptions_->horizontalHeader()->setFixedHeight(21);
    grdOptions_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdOptions_->setSelectionMode(QAbstractItemView::SingleSelection);
    grdOptions_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdOptions_->setColumnWidth(0, 180);
    grdOptions_->setColumnWidth(1, 48);
    grdOptions_->setColumnWidth(2, 48);
    for (size_t i = 0; i < rows.size(); ++i) {
        int r = static_cast<int>(i);
        auto* title = new QTableWidgetItem(Q(rows[i].Heading));
        title->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Stores the row's original index in rows_. Rows can then find the source entry after Move
        // has shuffled the table rows.
        title->setData(Qt::UserRole, static_cast<int>(i));
        grdOptions_->setItem(r, 0, title);
        for (int c : {1, 2}) {
            auto* tick = new QTableWidgetItem;
            tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            bool on = c == 1 ? rows[i].Visible : rows[i].Printable;
            tick->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            grdOptions_->setItem(r, c, tick);
        }
    }
    if (!rows.empty())
        grdOptions_->selectRow(0);
    // Shows up to 12 rows before scrolling. Example: 3 rows give 21 + 63 + frames + 2, but the
    // height never drops below 84.
    int height = 21 + std::min(static_cast<int>(rows.size()), 12) * 21 + 2 * grdOptions_->frameWidth() + 2;
    grdOptions_->setFixedSize(28 + 180 + 48 + 48 + 2 * grdOptions_->frameWidth() + 18,
                              std::max(height, 21 * 4));

    auto* first = Button("btnFirst", "移到最前", this);
    auto* prior = Button("btnPrior", "上移", this);
    auto* next = Button("btnNext", "下移", this);
    auto* last = Button("btnLast", "移到最后", this);
    connect(first, &QPushButton::clicked, this, [this] { Move(0); });
    // At the first row this asks for row -1, and Move ignores it; the same happens past the last
    // row with "下移".
    connect(prior, &QPushButton::clicked, this, [this] { Move(grdOptions_->currentRow() - 1); });
    connect(next, &QPushButton::clicked, this, [this] { Move(grdOptions_->currentRow() + 1); });
    connect(last, &QPushButton::clicked, this, [this] { Move(grdOptions_->rowCount() - 1); });
    auto* moves = new QVBoxLayout;
    for (QPushButton* b : {first, prior, next, last})
        moves->addWidget(b);
    moves->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addWidget(grdOptions_, 1);
    body->addLayout(moves);
    Finish(body);
}

// Leaves the table unchanged when there is no current row, the target is out of range, or the
// target is the current row.
void TdsGridOptionsForm::Move(int to) {
    int from = grdOptions_->currentRow();
    if (from < 0 || to < 0 || to >= grdOptions_->rowCount() || to == from)
        return;
    std::vector<QTableWidgetItem*> items;
    for (int c = 0; c < 3; ++c)
        items.push_back(grdOptions_->takeItem(from, c));
    grdOptions_->removeRow(from);
    // The target index applies to the table after removal. Example: rows a b c d e, moving c (2)
    // to 3 removes it, giving a b d e, then inserts it at 3, giving a b d c e.
    grdOptions_->insertRow(to);
    for (int c = 0; c < 3; ++c)
        grdOptions_->setItem(to, c, items[static_cast<size_t>(c)]);
    grdOptions_->setCurrentCell(to, 0);
    grdOptions_->selectRow(to);
}

std::vector<TdsOptionRow> TdsGridOptionsForm::Rows() const {
    std::vector<TdsOptionRow> result;
    for (int r = 0; r < grdOptions_->rowCount(); ++r) {
        // Copies the original entry, including DataCol, via the stored index. Only the two ticks
        // come from the table.
        TdsOptionRow row = rows_[static_cast<size_t>(grdOptions_->item(r, 0)->data(Qt::UserRole).toInt())];
        row.Visible = grdOptions_->item(r, 1)->checkState() == Qt::Checked;
        row.Printable = grdOptions_->item(r, 2)->checkState() == Qt::Checked;
        result.push_back(row);
    }
    return result;
}

void TdsGridOptionsForm::accept() {
    bool anyShown = false;
    // Rejects only the case where every column would be hidden. An empty list also fails here.
    for (const TdsOptionRow& r : Rows())
        anyShown = anyShown || r.Visible;
    if (!anyShown) {
        TdsDialogs::ShowWarning("不允许隐藏全部表格列 ！");
        return;
    }
    SetModalResult(mrOk);
}

// "页面设置" -----------------------------------------------------------------------------------------

TdsPageSetupForm::TdsPageSetupForm(const TdsReportOptions& options, QWidget* parent)
    : TdsGridDialog("页面设置", parent), options_(options) {
    // Makes a right-aligned centimetre edit. Its validator allows up to three whole digits and two
    // decimals, e.g. "123.45". Empty or partial text also passes the validator, so accept parses
    // every value again.
    auto number = [this](const char* name, double value) {
        auto* e = Named(new QLineEdit(Q(TdsGridUtils::FormatCentimetres(value)), this), name);
        e->setFixedWidth(72);
        e->setAlignment(Qt::AlignRight);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}([.][0-9]{0,2})?"), e));
        return e;
    };
    cbxPaperSize_ = Named(new QComboBox(this), "cbxPaperSize");
    for (const TdsPaperSize& p : TdsGridUtils::PaperSizes()) {
        QString text = Q(p.Name);
        // The custom entry shows only its name; every other entry has its width × height appended.
        if (p.Code != TdsGridUtils::kCustomPaper)
            text += Q(" (" + TdsGridUtils::FormatCentimetres(p.WidthCm) + " × " +
                      TdsGridUtils::FormatCentimetres(p.HeightCm) + " 厘米)");
        cbxPaperSize_->addItem(text, p.Code);
    }
    int index = cbxPaperSize_->findData(options.PaperSize);
    // If the stored paper code isn't in the list, the selection falls back to the entry whose data
    // is 9.
    cbxPaperSize_->setCurrentIndex(index >= 0 ? index : cbxPaperSize_->findData(9));
    edtPaperWidth_ = number("edtPaperWidth", options.PaperWidthCm);
    edtPaperHeight_ = number("edtPaperHeight", options.PaperHeightCm);
    // Connected only after both size edits exist, because PaperChanged writes to them.
    connect(cbxPaperSize_, &QComboBox::currentIndexChanged, this, [this] { PaperChanged(); });

    auto* paper = Named(new QGroupBox("纸张", this), "grpPaper");
    auto* pg = new QGridLayout(paper);
    pg->addWidget(new QLabel("纸张大小:", paper), 0, 0);
    pg->addWidget(cbxPaperSize_, 0, 1, 1, 3);
    pg->addWidget(new QLabel("宽度(厘米):", paper), 1, 0);
    pg->addWidget(edtPaperWidth_, 1, 1);
    pg->addWidget(new QLabel("高度(厘米):", paper), 1, 2);
    pg->addWidget(edtPaperHeight_, 1, 3);

    auto* orientation = Named(new QGroupBox("方向", this), "grpOrientation");
    rbtnPortrait_ = Named(new QRadioButton("纵向", orientation), "rbtnPortrait");
    rbtnLandscape_ = Named(new QRadioButton("横向", orientation), "rbtnLandscape");
    (options.Landscape ? rbtnLandscape_ : rbtnPortrait_)->setChecked(true);
    auto* og = new QHBoxLayout(orientation);
    og->addWidget(rbtnPortrait_);
    og->addWidget(rbtnLandscape_);
    og->addStretch(1);

    auto* margins = Named(new QGroupBox("页边距(厘米)", this), "grpMargins");
    edtMarginTop_ = number("edtMarginTop", options.MarginTop);
    edtMarginBottom_ = number("edtMarginBottom", options.MarginBottom);
    edtMarginLeft_ = number("edtMarginLeft", options.MarginLeft);
    edtMarginRight_ = number("edtMarginRight", options.MarginRight);
    auto* mg = new QGridLayout(margins);
    mg->addWidget(new QLabel("上:", margins), 0, 0);
    mg->addWidget(edtMarginTop_, 0, 1);
    mg->addWidget(new QLabel("下:", margins), 0, 2);
    mg->addWidget(edtMarginBottom_, 0, 3);
    mg->addWidget(new QLabel("左:", margins), 1, 0);
    mg->addWidget(edtMarginLeft_, 1, 1);
    mg->addWidget(new QLabel("右:", margins), 1, 2);
    mg->addWidget(edtMarginRight_, 1, 3);

    auto* body = new QVBoxLayout;
    body->addWidget(paper);
    body->addWidget(orientation);
    body->addWidget(margins);
    // Called once so the edits' enabled state matches the initial paper. For a listed paper it
    // also replaces the stored width and height with that paper's sizes.
    PaperChanged();
    Finish(body);
}

// The size edits can be typed in only for the custom paper. When FindPaper returns an entry for
// the code, its sizes overwrite both edits.
void TdsPageSetupForm::PaperChanged() {
    int code = cbxPaperSize_->currentData().toInt();
    bool custom = code == TdsGridUtils::kCustomPaper;
    edtPaperWidth_->setEnabled(custom);
    edtPaperHeight_->setEnabled(custom);
    if (const TdsPaperSize* p = TdsGridUtils::FindPaper(code)) {
        edtPaperWidth_->setText(Q(TdsGridUtils::FormatCentimetres(p->WidthCm)));
        edtPaperHeight_->setText(Q(TdsGridUtils::FormatCentimetres(p->HeightCm)));
    }
}

void TdsPageSetupForm::accept() {
    struct {
        QLineEdit* edit;
        const char* name;
        double* value;
        bool positive;
    } fields[] = {
        {edtPaperWidth_, "纸张宽度", &options_.PaperWidthCm, true},
        {edtPaperHeight_, "纸张高度", &options_.PaperHeightCm, true},
        {edtMarginTop_, "上边距", &options_.MarginTop, false},
        {edtMarginBottom_, "下边距", &options_.MarginBottom, false},
        {edtMarginLeft_, "左边距", &options_.MarginLeft, false},
        {edtMarginRight_, "右边距", &options_.MarginRight, false},
    };
    // Parsed values are kept here first, so options_ changes only when every field and the area
    // check pass.
    double values[6] = {};
    for (size_t i = 0; i < 6; ++i) {
        double v = 0;
        // Every value must parse and be at least 0. The paper width and height must also be
        // greater than 0.
        if (!TdsStrUtils::TryStrToFloat(fields[i].edit->text().trimmed().toStdString(), v) || v < 0 ||
            (fields[i].positive && v <= 0)) {
            TdsDialogs::ShowPrompt(std::string("“") + fields[i].name + "”输入不正确！", mkError);
            fields[i].edit->setFocus();
            return;
        }
        values[i] = v;
    }
    bool landscape = rbtnLandscape_->isChecked();
    // In landscape the entered width and height swap roles. Indices 2–5 are the top, bottom, left
    // and right margins.
    double width = landscape ? values[1] : values[0], height = landscape ? values[0] : values[1];
    // The printable area must be at least 1 wide and 2 high. Example: a width of 21 with left and
    // right margins of 10 and 10.5 leaves 0.5, so the dialog refuses.
    if (width - values[4] - values[5] < 1 || height - values[2] - values[3] < 2) {
        TdsDialogs::ShowWarning("页边距过大，纸张上没有打印区域！");
        edtMarginTop_->setFocus();
        return;
    }
    // The paper code, the six values and the orientation are written together, only after all
    // checks have passed.
    options_.PaperSize = cbxPaperSize_->currentData().toInt();
    for (size_t i = 0; i < 6; ++i)
        *fields[i].value = values[i];
    options_.Landscape = landscape;
    SetModalResult(mrOk);
}
