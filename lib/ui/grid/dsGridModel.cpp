/*
 * Exposes a TdsGrid as a Qt table model and supplies a delegate for painting and editing its
 * cells. Model rows and columns are 0-based, while the grid's Cell, Column and DisplayText are
 * called 1-based, so each method adds 1. Model column 0 is the grid's check column; it and boolean
 * or check columns are shown as centred check boxes instead of text. The delegate paints those
 * boxes itself and fits the line editor to each column's length and alignment.
 */
#include "dsGridModel.h"

#include "dsGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Model column 0 is always a check cell, whatever its data type.
bool IsCheckCell(const TdsGridColumn& c, int column) {
    return column == 0 || c.DataType == cdtCheck || c.DataType == cdtBoolean;
}

// "1|0" → the checked text; a cell counts as checked when it equals it (the check column: not "0").
bool CellChecked(const TdsGridColumn& c, int column, const std::string& text) {
    if (column == 0)
        return !text.empty() && text != "0";
    // The checked text is everything before the first '|'. Example: "Y|N" gives "Y". If it is
    // empty (no CheckValues, or a leading '|'), any non-empty cell counts as checked.
    std::string on = c.CheckValues.substr(0, c.CheckValues.find('|'));
    return text == on || (on.empty() && !text.empty());
}

} // namespace

TdsGridModel::TdsGridModel(TdsGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

int TdsGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_->RowCount();
}

int TdsGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_->DataColumnCount();
}

QVariant TdsGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    int row = index.row() + 1, col = index.column() + 1;
    const TdsGridColumn& c = grid_->Column(col);
    bool check = IsCheckCell(c, index.column());
    switch (role) {
    case Qt::DisplayRole:
        // Check and picture cells show no text; check cells appear through CheckStateRole and
        // pictures through DecorationRole.
        return check || c.DataType == cdtPicture ? QVariant() : QVariant(grid_->DisplayText(row, col));
    case Qt::EditRole:
        // Editors get the raw cell text, not the display text.
        return QString::fromStdString(grid_->Cell(row, col));
    case Qt::CheckStateRole:
        if (!check)
            return {};
        return CellChecked(c, index.column(), grid_->Cell(row, col)) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
        if (c.DataType == cdtPicture)
            return grid_->Picture(grid_->Cell(row, col));
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(check ? Qt::AlignCenter : c.Alignment | Qt::AlignVCenter));
    default:
        return {};
    }
}

bool TdsGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    int row = index.row() + 1, col = index.column() + 1;
    QString text = value.toString();
    // Unchanged text reports success without calling AcceptInput or writing the cell.
    if (grid_->Cell(row, col) == text.toStdString())
        return true;
    if (!grid_->AcceptInput(col, text))
        return false;
    grid_->SetCellText(row, col, text.toStdString());
    return true;
}

QVariant TdsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // Row headings are 1-based row numbers.
        if (role == Qt::DisplayRole)
            return section + 1;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    }
    if (section < 0 || section >= grid_->DataColumnCount())
        return {};
    const TdsGridColumn& c = grid_->Column(section + 1);
    switch (role) {
    case Qt::DisplayRole:
        // The check column's heading has no text, only the CheckPicture icon.
        return section == 0 ? QVariant() : QVariant(QString::fromStdString(c.Heading));
    case Qt::DecorationRole:
        if (section == 0)
            return CheckPicture();
        // SortPictureColumn is 1-based, hence section + 1.
        if (grid_->SortPictureColumn() == section + 1)
            return SortPicture(grid_->SortPictureDescending());
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    default:
        return {};
    }
}

Qt::ItemFlags TdsGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TdsGridColumn& c = grid_->Column(index.column() + 1);
    bool editMode = grid_->GridModeEx() == gmxEdit || grid_->GridModeEx() == gmxEditInsert;
    // Cells are editable only in the two edit modes, and never in read-only, check or picture
    // columns.
    if (editMode && !c.ReadOnly && !IsCheckCell(c, index.column()) && c.DataType != cdtPicture)
        f |= Qt::ItemIsEditable;
    return f;
}

// Drawn again on every call; nothing is cached.
QPixmap TdsGridModel::CheckPicture() {
    // A small ticked box: the heading of the check column.
    QPixmap p(13, 13);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(64, 64, 64), 1));
    g.setBrush(Qt::white);
    g.drawRect(QRectF(0.5, 0.5, 12, 12));
    QPainterPath tick;
    tick.moveTo(3, 6.5);
    tick.lineTo(5.5, 9.5);
    tick.lineTo(10, 3.5);
    g.setPen(QPen(QColor(0, 110, 0), 2));
    g.setBrush(Qt::NoBrush);
    g.drawPath(tick);
    return p;
}

QPixmap TdsGridModel::SortPicture(bool descending) {
    // A filled triangle pointing up (ascending) or down (descending).
    QPixmap p(9, 9);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(40, 70, 140));
    QPolygonF t;
    if (descending)
        t << QPointF(0.5, 2) << QPointF(8.5, 2) << QPointF(4.5, 7.5);
    else
        t << QPointF(0.5, 7) << QPointF(8.5, 7) << QPointF(4.5, 1.5);
    g.drawPolygon(t);
    return p;
}

TdsGridDelegate::TdsGridDelegate(TdsGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

void TdsGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QVariant state = index.data(Qt::CheckStateRole);
    // Cells without a check state, meaning every non-check cell, use the default painting.
    if (!state.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Check cells: the background as any cell, the box in the middle.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The indicator and text are stripped so the standard item drawing paints only the background
    // and selection. The box is then drawn alone, centred.
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    QStyleOptionViewItem box = option;
    QSize indicator(style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, widget),
                    style->pixelMetric(QStyle::PM_IndicatorHeight, &opt, widget));
    box.rect = QRect(option.rect.center() - QPoint(indicator.width() / 2, indicator.height() / 2), indicator);
    // The focus flag is dropped so no focus frame is drawn around the small box itself.
    box.state = option.state & ~QStyle::State_HasFocus;
    box.state |= state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
}

QWidget* TdsGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const TdsGridColumn& c = grid_->Column(index.column() + 1);
        // A MaxLength of 0 or less leaves the editor's default limit.
        if (c.MaxLength > 0)
            line->setMaxLength(c.MaxLength);
        line->setAlignment(c.Alignment | Qt::AlignVCenter);
    }
    return editor;
}
