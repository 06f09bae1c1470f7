#pragma once
// The grid's four dialogs: "选择" (the check column's heading), "表格排序" (another column's heading),
// "表格选项" (the top-left corner cell) and "页面设置". Each checks its input on "确定" and stays open
// with the message when it is not good; the grid reads the result afterwards.
#include "UBusinessForm.h"
#include "dsGrid.h"

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class TdsEdit;
class QRadioButton;
class QTableWidget;

// The dialogs' common frame: a business form with "确定" and "取消" at the bottom. "确定" closes with mrOk
// only when the dialog's check passes.
class TdsGridDialog : public TBusinessForm {
    Q_OBJECT
public:
    explicit TdsGridDialog(const QString& caption, QWidget* parent);

protected:
    // Lays out the body above the buttons (and an optional button left of them).
    void Finish(QLayout* body, QWidget* extraButton = nullptr);
};

class TdsGridSelectForm : public TdsGridDialog {
    Q_OBJECT
public:
    enum TChoice { scAll, scClear, scInvert, scRange };
    TdsGridSelectForm(int rowCount, QWidget* parent = nullptr);
    TChoice Choice() const;
    int First() const { return first_; }
    int Last() const { return last_; }

protected:
    void accept() override;

private:
    int rows_;
    int first_ = 0, last_ = 0;
    QRadioButton* rbtnAll_;
    QRadioButton* rbtnClear_;
    QRadioButton* rbtnInvert_;
    QRadioButton* rbtnRange_;
    TdsEdit* edtBegin_;
    TdsEdit* edtEnd_;
};

struct TdsSortColumn {
    std::string FieldName;
    std::string Heading;
    int Width = 64;
};

class TdsGridSortForm : public TdsGridDialog {
    Q_OBJECT
public:
    // current: the order's sortable items; they lead, in their order, the other columns follow.
    TdsGridSortForm(const std::vector<TdsSortColumn>& columns, const std::vector<TdsSortItem>& current,
                    const std::string& fixedFields, const std::string& focusField, QWidget* parent = nullptr);
    const std::string& Order() const { return order_; }
    // The choices as the dialog shows them, left to right.
    std::vector<TdsSortChoice> Choices() const;

protected:
    void accept() override;

private:
    std::vector<TdsSortColumn> columns_;
    std::string fixed_;
    std::string order_;
    QTableWidget* grdSort_;
    std::vector<QComboBox*> boxes_;
};

struct TdsOptionRow {
    int DataCol = 0;
    std::string Heading;
    bool Visible = true;
    bool Printable = true;
};

class TdsGridOptionsForm : public TdsGridDialog {
    Q_OBJECT
public:
    explicit TdsGridOptionsForm(const std::vector<TdsOptionRow>& rows, QWidget* parent = nullptr);
    // The rows in the order the dialog shows them, with their ticks.
    std::vector<TdsOptionRow> Rows() const;

protected:
    void accept() override;

private:
    void Move(int to);
    std::vector<TdsOptionRow> rows_;
    QTableWidget* grdOptions_;
};

class TdsPageSetupForm : public TdsGridDialog {
    Q_OBJECT
public:
    explicit TdsPageSetupForm(const TdsReportOptions& options, QWidget* parent = nullptr);
    const TdsReportOptions& Options() const { return options_; }

protected:
    void accept() override;

private:
    void PaperChanged();
    TdsReportOptions options_;
    QComboBox* cbxPaperSize_;
    QLineEdit* edtPaperWidth_;
    QLineEdit* edtPaperHeight_;
    QRadioButton* rbtnPortrait_;
    QRadioButton* rbtnLandscape_;
    QLineEdit* edtMarginTop_;
    QLineEdit* edtMarginBottom_;
    QLineEdit* edtMarginLeft_;
    QLineEdit* edtMarginRight_;
};
