/*
 * Builds a date-range widget from two pickers that MakePicker makes the same way: an optional
 * check box beside a date edit. The date edits share one narrow-arrow style. UpdateLayout fixes
 * every width from pickerWidth_ and space_. UpdateEnabled keeps each date edit's enabled state in
 * step with its check box through the toggled signal. Reads and writes convert between QDate and
 * TDateTime, using only the day.
 */
#include "dsPeriodPicker.h"

#include "UdsClock.h"
#include "UdsDialogs.h"
#include "UdsFonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionComplex>

namespace {

// A narrower drop-down button, so a whole "yyyy-MM-dd" fits a picker of the default width.
class TPickerStyle : public QProxyStyle {
public:
    // Width in pixels of the drop-down button.
    static constexpr int kArrowWidth = 15;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
        // Only combo-box subcontrols are reshaped; every other rectangle stays as the base style
        // gives it.
        if (control != CC_ComboBox)
            return r;
        // For example, a 90-pixel control from x 0 has right() 89, so the arrow spans 75..89 and
        // the edit field ends at 74.
        int arrowLeft = option->rect.right() + 1 - kArrowWidth;
        if (sub == SC_ComboBoxArrow)
            r.setLeft(arrowLeft);
        else if (sub == SC_ComboBoxEditField)
            r.setRight(arrowLeft - 1);
        return r;
    }
};

QStyle* PickerStyle() {
    // One for all pickers, gone with the application.
    static QPointer<TPickerStyle> style;
    // QPointer goes null if qApp has deleted the style, so a later call makes a new one rather
    // than handing out a dangling pointer.
    if (!style) {
        style = new TPickerStyle;
        style->setParent(qApp);
    }
    return style;
}

QDate ToQDate(TDateTime date) {
    // Only year, month and day are copied; the time of day is dropped.
    return {date.Year(), date.Month(), date.Day()};
}

// One picker: an optional check box and the date, together exactly the picker width.
QWidget* MakePicker(QWidget* parent, const QString& name, QCheckBox*& check, QDateEdit*& edit) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    check = new QCheckBox(box);
    check->setObjectName("chk" + name);
    check->setChecked(true);
    // Checked and hidden, so a picker whose box is never shown counts as checked and stays
    // enabled.
    check->hide();
    edit = new QDateEdit(box);
    edit->setObjectName("dtp" + name);
    edit->setDisplayFormat("yyyy-MM-dd");
    edit->setCalendarPopup(true);
    edit->setStyle(PickerStyle());
    // A new picker starts on today's date by the program clock.
    edit->setDate(ToQDate(TdsClock::Today()));
    // Ignored width lets the box's fixed width decide, not the date edit's own size hint.
    edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(check);
    layout->addWidget(edit, 1);
    return box;
}

} // namespace

TdsPeriodPicker::TdsPeriodPicker(QWidget* parent) : QWidget(parent) {
    setFont(TdsFonts::Font(TdsFonts::kYaHei, 9));
    beginBox_ = MakePicker(this, "Begin", beginCheck_, begin_);
    endBox_ = MakePicker(this, "End", endCheck_, end_);
    separator_ = new QLabel("--", this);
    separator_->setObjectName("lblSeparator");
    separator_->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(beginBox_);
    layout->addWidget(separator_);
    layout->addWidget(endBox_);
    connect(beginCheck_, &QCheckBox::toggled, this, &TdsPeriodPicker::UpdateEnabled);
    connect(endCheck_, &QCheckBox::toggled, this, &TdsPeriodPicker::UpdateEnabled);
    // Applies the default widths before the widget is first shown.
    UpdateLayout();
}

void TdsPeriodPicker::UpdateEnabled() {
    // An unchecked optional date is no date: it cannot be changed until checked again.
    begin_->setEnabled(!showBeginCheck_ || beginCheck_->isChecked());
    end_->setEnabled(!showEndCheck_ || endCheck_->isChecked());
}

void TdsPeriodPicker::UpdateLayout() {
    beginBox_->setFixedWidth(pickerWidth_);
    endBox_->setFixedWidth(pickerWidth_);
    separator_->setFixedWidth(space_);
    // With the defaults, 2 * 90 + 30 gives 210 pixels across; the height is whatever a date edit
    // asks for.
    setFixedSize(2 * pickerWidth_ + space_, begin_->sizeHint().height());
}

void TdsPeriodPicker::SetPickerWidth(int width) {
    // A width outside the range is ignored silently, leaving the old one.
    if (width < 80 || width > 120)
        return;
    pickerWidth_ = width;
    UpdateLayout();
}

void TdsPeriodPicker::SetSpace(int space) {
    if (space < 0 || space > 100)
        return;
    space_ = space;
    UpdateLayout();
}

QString TdsPeriodPicker::Separator() const {
    return separator_->text();
}

void TdsPeriodPicker::SetSeparator(const QString& separator) {
    separator_->setText(separator);
}

TDateTime TdsPeriodPicker::BeginDate() const {
    QDate d = begin_->date();
    return TDateTime::Encode(d.year(), d.month(), d.day());
}

TDateTime TdsPeriodPicker::EndDate() const {
    QDate d = end_->date();
    // The end reads as late in its day, so comparing a time of that day against it falls inside
    // the range.
    return TDateTime::Encode(d.year(), d.month(), d.day(), 23, 59);
}

void TdsPeriodPicker::SetBeginDate(TDateTime date) {
    begin_->setDate(ToQDate(date));
}

void TdsPeriodPicker::SetEndDate(TDateTime date) {
    end_->setDate(ToQDate(date));
}

void TdsPeriodPicker::SetShowBeginCheckBox(bool show) {
    showBeginCheck_ = show;
    beginCheck_->setVisible(show);
    // Hiding the box re-enables its date even if it was left unchecked.
    UpdateEnabled();
}

void TdsPeriodPicker::SetShowEndCheckBox(bool show) {
    showEndCheck_ = show;
    endCheck_->setVisible(show);
    UpdateEnabled();
}

bool TdsPeriodPicker::BeginChecked() const {
    return beginCheck_->isChecked();
}

void TdsPeriodPicker::SetBeginChecked(bool checked) {
    // A real change fires toggled, which calls UpdateEnabled.
    beginCheck_->setChecked(checked);
}

bool TdsPeriodPicker::EndChecked() const {
    return endCheck_->isChecked();
}

void TdsPeriodPicker::SetEndChecked(bool checked) {
    endCheck_->setChecked(checked);
}

bool TdsPeriodPicker::Validate() {
    // Only the end may be skipped this way; an unchecked begin date is still compared. A begin and
    // end on the same day pass.
    bool endIgnored = showEndCheck_ && !endCheck_->isChecked();
    if (end_->date() >= begin_->date() || endIgnored)
        return true;
    // The focus goes to the begin picker before the warning, so it is where the user lands after
    // closing it.
    begin_->setFocus(Qt::OtherFocusReason);
    TdsDialogs::ShowWarning(kWarning);
    return false;
}
