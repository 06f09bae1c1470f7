#pragma once
// The grid's model: a view onto the grid's own rows (the data is stored in the grid) and the delegate
// that centres check boxes and limits typed text.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>

class TdsGrid;

class TdsGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TdsGridModel(TdsGrid* grid);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Called by the grid around changes of its storage.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsertRows(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
    void EndInsertRows() { endInsertRows(); }
    void BeginRemoveRows(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
    void EndRemoveRows() { endRemoveRows(); }
    void CellChanged(int row, int column) { emit dataChanged(index(row, column), index(row, column)); }
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }
    void HeadingChanged(int column) { emit headerDataChanged(Qt::Horizontal, column, column); }

    // The pictures of the headings, drawn in code.
    static QPixmap CheckPicture();
    static QPixmap SortPicture(bool descending);

private:
    TdsGrid* grid_;
};

class TdsGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TdsGridDelegate(TdsGrid* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

private:
    TdsGrid* grid_;
};
