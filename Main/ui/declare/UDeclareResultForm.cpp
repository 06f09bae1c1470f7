/*
 * Shows the accepted result of one declaration. Read-only taxpayer fields sit above a group with
 * two invoice-kind radio buttons and a grid of figure edits. result_ is loaded once from the
 * accept ID, and choosing a kind copies that kind's figures into the edits through ShowKind.
 * Whether "开始清卡" is visible, and the cancel button's caption, depend on fromUnlock. The tab order
 * runs from the buttons through the figures in reading order.
 */
#include "UDeclareResultForm.h"

#include "UGlobal.h"
#include "dsEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kFigureWidth = 100;

// A width of 0 leaves the edit's width to the layout.
TdsEdit* ReadOnlyEdit(const QString& name, int width = 0) {
    auto* edit = new TdsEdit;
    edit->setObjectName(name);
    edit->SetReadOnlyEx(true);
    if (width > 0)
        edit->setFixedWidth(width);
    return edit;
}

// The buddy makes the caption's mnemonic and clicks move the focus to its edit.
QLabel* Caption(const QString& text, const QString& name, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TDeclareResultForm::TDeclareResultForm(bool fromUnlock, const std::string& acceptID, QWidget* parent)
    : TBusinessForm(parent) {
    setObjectName("DeclareResultForm");
    setWindowTitle("报税结果查询");

    auto* edtTaxpayerID = ReadOnlyEdit("edtTaxpayerID", 150);
    auto* edtTaxpayerName = ReadOnlyEdit("edtTaxpayerName");
    edtTaxpayerID->setText(QString::fromStdString(Global->TaxpayerID));
    edtTaxpayerName->setText(QString::fromStdString(Global->EnterpriseName));
    // Cursor position 0 shows the start of a long value instead of its end.
    edtTaxpayerID->setCursorPosition(0);
    edtTaxpayerName->setCursorPosition(0);
    auto* taxpayer = new QHBoxLayout;
    taxpayer->addWidget(Caption("纳税人识别号:", "lblTaxpayerID", edtTaxpayerID));
    taxpayer->addWidget(edtTaxpayerID);
    taxpayer->addSpacing(16);
    taxpayer->addWidget(Caption("纳税人名称:", "lblTaxpayerName", edtTaxpayerName));
    taxpayer->addWidget(edtTaxpayerName, 1);

    auto* group = new QGroupBox("报税结果");
    group->setObjectName("grpResult");
    rbtnZYFP_ = new QRadioButton("增值税专用发票");
    rbtnZYFP_->setObjectName("rbtnZYFP");
    rbtnPTFP_ = new QRadioButton("增值税普通发票");
    rbtnPTFP_->setObjectName("rbtnPTFP");
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(rbtnZYFP_);
    kinds->addSpacing(24);
    kinds->addWidget(rbtnPTFP_);
    kinds->addStretch(1);

    // The figures by (row, column) as the dialog lays them out; the line divides the stock from the
    // invoices issued.
    struct TPlace {
        int Row, Column;
    };
    // Entry i places Figures()[i], so this table must have at least as many entries as Figures()
    // has. Row 3 is left free for the divider line.
    static const TPlace places[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {4, 0},
                                    {5, 0}, {6, 0}, {4, 1}, {5, 1}, {6, 1}};
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    const auto& figures = TDeclareResultView::Figures();
    for (size_t i = 0; i < figures.size(); ++i) {
        const QString field = figures[i].Field;
        auto* edit = ReadOnlyEdit("edt" + field, kFigureWidth);
        figures_.push_back(edit);
        const TPlace& at = places[i];
        // A gap column between the pairs.
        const int column = at.Column * 3;
        grid->addWidget(Caption(QString(figures[i].Caption) + ":", "lbl" + field, edit), at.Row, column,
                        Qt::AlignRight);
        grid->addWidget(edit, at.Row, column + 1);
    }
    auto* line = new QFrame;
    line->setObjectName("bvlDivide");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // The divider spans row 3 across columns 0 to 7, between the stock figures above and the
    // issued-invoice figures below.
    grid->addWidget(line, 3, 0, 1, 8);
    grid->setColumnMinimumWidth(2, 12);
    grid->setColumnMinimumWidth(5, 12);
    // Column 8 takes all extra width, so the pairs stay packed to the left.
    grid->setColumnStretch(8, 1);

    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(12, 8, 12, 10);
    groupLayout->setSpacing(8);
    groupLayout->addLayout(kinds);
    groupLayout->addLayout(grid);

    btnOk_ = new QPushButton("开始清卡");
    btnOk_->setObjectName("btnOk");
    btnCancel_ = new QPushButton(fromUnlock ? "取消" : "返回");
    btnCancel_->setObjectName("btnCancel");
    // OK appears only when the dialog is opened from the unlock path.
    btnOk_->setVisible(fromUnlock);
    connect(btnOk_, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    root->addLayout(taxpayer);
    root->addWidget(group, 1);
    root->addLayout(buttons);

    // "取消" ("返回") comes first and holds the focus: Enter never starts clearing the card by accident.
    QWidget* order[] = {btnCancel_, btnOk_, edtTaxpayerID, edtTaxpayerName, rbtnZYFP_, rbtnPTFP_};
    // Chains each widget to the next, giving cancel, OK, the two taxpayer edits and then the two
    // kinds.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Then the figures as they are read, row by row.
    std::vector<size_t> reading(figures_.size());
    for (size_t i = 0; i < reading.size(); ++i)
        reading[i] = i;
    // Stable sort by row, then column. With the table above this gives the order
    // 0,1,2,3,4,5,8,6,9,7,10; for example index 8 at {4,1} follows index 5 at {4,0}.
    std::stable_sort(reading.begin(), reading.end(), [](size_t a, size_t b) {
        return places[a].Row != places[b].Row ? places[a].Row < places[b].Row
                                              : places[a].Column < places[b].Column;
    });
    // The figure chain continues from the last radio button, so tabbing flows straight into the
    // figures.
    QWidget* previous = rbtnPTFP_;
    for (size_t i : reading) {
        setTabOrder(previous, figures_[i]);
        previous = figures_[i];
    }
    btnCancel_->setFocus();

    // The result is loaded and the handlers are connected before the button is checked, because
    // checking it fires toggled, which fills the edits with kind "1" on opening.
    result_.Load(acceptID);
    connect(rbtnZYFP_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowKind("1");
    });
    connect(rbtnPTFP_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowKind("2");
    });
    rbtnZYFP_->setChecked(true);

    resize(635, 316);
}

// values[i] goes into figures_[i], so KindFigures must return at least as many values as there are
// edits.
void TDeclareResultForm::ShowKind(const std::string& taxKind) {
    std::vector<std::string> values = result_.KindFigures(taxKind);
    for (size_t i = 0; i < figures_.size(); ++i) {
        figures_[i]->setText(QString::fromStdString(values[i]));
        figures_[i]->setCursorPosition(0);
    }
}
