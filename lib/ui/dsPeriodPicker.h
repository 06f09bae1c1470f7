#pragma once
// A period of days: two date pickers with a separator between them, each optionally with a check box
// that makes its date optional. Reads as the first moment of the begin day and 23:59 of the end day.
// moc cannot parse the C++20 library headers behind the date type.
#ifndef Q_MOC_RUN
#include "UdsDateTime.h"
#endif

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;

class TdsPeriodPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kWarning = "起始日期不能大于终止日期！";

    explicit TdsPeriodPicker(QWidget* parent = nullptr);

    int PickerWidth() const { return pickerWidth_; }
    // Taken only within 80..120.
    void SetPickerWidth(int width);
    // The separator's width; taken only within 0..100.
    int Space() const { return space_; }
    void SetSpace(int space);
    QString Separator() const;
    void SetSeparator(const QString& separator);

    // The begin day at 00:00:00.000 and the end day at 23:59.
    TDateTime BeginDate() const;
    TDateTime EndDate() const;
    // Only the day counts.
    void SetBeginDate(TDateTime date);
    void SetEndDate(TDateTime date);

    bool ShowBeginCheckBox() const { return showBeginCheck_; }
    void SetShowBeginCheckBox(bool show);
    bool ShowEndCheckBox() const { return showEndCheck_; }
    void SetShowEndCheckBox(bool show);
    bool BeginChecked() const;
    void SetBeginChecked(bool checked);
    bool EndChecked() const;
    void SetEndChecked(bool checked);

    // An end day before the begin day, unless the end is an optional date left unchecked: the begin
    // picker gets the focus, the warning is shown and the result is false.
    bool Validate();

    QDateEdit* BeginPicker() const { return begin_; }
    QDateEdit* EndPicker() const { return end_; }

private:
    void UpdateLayout();
    void UpdateEnabled();

    int pickerWidth_ = 90;
    int space_ = 30;
    bool showBeginCheck_ = false;
    bool showEndCheck_ = false;
    QWidget* beginBox_;
    QWidget* endBox_;
    QCheckBox* beginCheck_;
    QCheckBox* endCheck_;
    QDateEdit* begin_;
    QDateEdit* end_;
    QLabel* separator_;
};
