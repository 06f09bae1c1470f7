/*
 * Builds the history's condition dialog: four criteria on one tab, each a check box that enables
 * its period picker or line edit. The media-number criterion can be ticked only when the tax
 * medium kind is "K". Both periods default to the current month taken from TQueryCondition. "确定"
 * copies every control into a TQueryCondition and lets Build produce the condition string. On
 * failure the field Build names gets the focus and the dialog stays open; on success the string is
 * kept and the dialog closes with mrOk.
 */
#include "UQueryConditionForm.h"

#include "UGlobal.h"
#include "UQueryCondition.h"
#include "dsPeriodPicker.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Pickers start disabled and without their own begin/end check boxes; only the row's check box
// switches them on.
TdsPeriodPicker* MakePicker(QWidget* parent, const char* name) {
    auto* picker = new TdsPeriodPicker(parent);
    picker->setObjectName(name);
    picker->SetPickerWidth(100);
    picker->SetSeparator("--");
    picker->SetSpace(20);
    picker->SetShowBeginCheckBox(false);
    picker->SetShowEndCheckBox(false);
    picker->setEnabled(false);
    return picker;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEnabled(false);
    return edit;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* text) {
    auto* check = new QCheckBox(QString::fromUtf8(text), parent);
    check->setObjectName(name);
    return check;
}

} // namespace

TQueryConditionForm::TQueryConditionForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("QueryConditionForm");
    setWindowTitle("查询条件");
    auto* pages = new QTabWidget(this);
    pages->setObjectName("pgcMain");
    auto* page = new QWidget;
    page->setObjectName("tbsGeneral");
    pages->addTab(page, "常规");

    // The card flag chooses the media label and whether that criterion can be ticked at all. With
    // no Global it counts as not a card.
    const bool card = Global && Global->TaxMediaKind == "K";
    chkDeclareDate_ = MakeCheck(page, "chkDeclareDate", "申报时间:");
    dtpDeclareDate_ = MakePicker(page, "dtpDeclareDate");
    chkMediaID_ = MakeCheck(page, "chkMediaID", card ? "税控IC卡编号:" : "报税盘编号:");
    chkMediaID_->setEnabled(card);
    edtMediaID_ = MakeEdit(page, "edtMediaID");
    chkAcceptID_ = MakeCheck(page, "chkAcceptID", "受理序号:");
    edtAcceptID_ = MakeEdit(page, "edtAcceptID");
    chkUnlockDate_ = MakeCheck(page, "chkUnlockDate", "清卡解锁时间:");
    dtpUnlockDate_ = MakePicker(page, "dtpUnlockDate");

    // A temporary condition only supplies the current month's bounds as the default of both
    // periods.
    TQueryCondition month;
    month.SetCurrentMonth();
    dtpDeclareDate_->SetBeginDate(month.DeclareBegin);
    dtpDeclareDate_->SetEndDate(month.DeclareEnd);
    dtpUnlockDate_->SetBeginDate(month.UnlockBegin);
    dtpUnlockDate_->SetEndDate(month.UnlockEnd);

    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    grid->addWidget(chkDeclareDate_, 0, 0);
    grid->addWidget(dtpDeclareDate_, 0, 1, Qt::AlignLeft);
    grid->addWidget(chkMediaID_, 1, 0);
    grid->addWidget(edtMediaID_, 1, 1);
    grid->addWidget(chkAcceptID_, 2, 0);
    grid->addWidget(edtAcceptID_, 2, 1);
    grid->addWidget(chkUnlockDate_, 3, 0);
    grid->addWidget(dtpUnlockDate_, 3, 1, Qt::AlignLeft);
    // The empty fifth row takes all spare height, keeping the four criteria at the top of the
    // page.
    grid->setRowStretch(4, 1);

    connect(chkDeclareDate_, &QCheckBox::toggled, dtpDeclareDate_, &QWidget::setEnabled);
    connect(chkUnlockDate_, &QCheckBox::toggled, dtpUnlockDate_, &QWidget::setEnabled);
    // The init-capture is needed because C++17 lambdas cannot capture a structured binding
    // directly. A text criterion takes the focus as soon as it is ticked; unticking only disables
    // it and keeps the typed text.
    for (auto [check, edit] : {std::pair{chkMediaID_, edtMediaID_}, std::pair{chkAcceptID_, edtAcceptID_}})
        connect(check, &QCheckBox::toggled, edit, [edit = edit](bool on) {
            edit->setEnabled(on);
            if (on)
                edit->setFocus();
        });

    btnOk_ = new QPushButton("确定", this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton("取消", this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnOk_, &QPushButton::clicked, this, &TQueryConditionForm::Confirm);
    connect(btnCancel_, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
}

void TQueryConditionForm::showEvent(QShowEvent* event) {
    TBusinessForm::showEvent(event);
    // Centred on the screen rather than on the main window.
    if (!centred_) {
        centred_ = true;
        // When the widget has no screen yet, the primary screen is used for the centring.
        QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TQueryConditionForm::Confirm() {
    TQueryCondition c;
    c.DeclareDateOn = chkDeclareDate_->isChecked();
    c.DeclareBegin = dtpDeclareDate_->BeginDate();
    c.DeclareEnd = dtpDeclareDate_->EndDate();
    // A disabled media check box counts as off whatever its state, so a non-card medium never
    // filters on that number.
    c.MediaIDOn = chkMediaID_->isEnabled() && chkMediaID_->isChecked();
    // Values are copied whatever their flags; the On flags are passed alongside them to Build.
    c.MediaID = edtMediaID_->text().toStdString();
    c.AcceptIDOn = chkAcceptID_->isChecked();
    c.AcceptID = edtAcceptID_->text().toStdString();
    c.UnlockDateOn = chkUnlockDate_->isChecked();
    c.UnlockBegin = dtpUnlockDate_->BeginDate();
    c.UnlockEnd = dtpUnlockDate_->EndDate();
    std::string condition;
    TQueryField failed = qfNone;
    if (!c.Build(condition, failed)) {
        switch (failed) {
        case qfDeclareDate:
            dtpDeclareDate_->BeginPicker()->setFocus();
            break;
        case qfMediaID:
            edtMediaID_->setFocus();
            break;
        case qfAcceptID:
            edtAcceptID_->setFocus();
            break;
        case qfUnlockDate:
            dtpUnlockDate_->BeginPicker()->setFocus();
            break;
        // qfNone or any other field leaves the focus where it was, but the dialog still stays
        // open.
        default:
            break;
        }
        return;
    }
    // condition_ changes only here, on success, so Condition() still holds the last confirmed
    // string after a failed attempt or a cancel.
    condition_ = condition;
    SetModalResult(mrOk);
}
