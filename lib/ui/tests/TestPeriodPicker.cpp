// The period picker: its size rules, the days it reads as, and the check of a period whose end lies
// before its begin.
#include "UTestSupport.h"
#include "UdsFonts.h"
#include "dsPeriodPicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(PeriodPicker, SizeFollowsPickersAndSpaceWithinTheirRanges) {
    // Defaults: two 90-pixel pickers and a 30-pixel space give 2 × 90 + 30 = 210.
    TdsPeriodPicker picker;
    EXPECT_EQ(picker.PickerWidth(), 90);
    EXPECT_EQ(picker.Space(), 30);
    EXPECT_EQ(picker.Separator(), "--");
    EXPECT_EQ(picker.width(), 210);
    EXPECT_EQ(picker.height(), picker.BeginPicker()->sizeHint().height());
    EXPECT_EQ(picker.BeginPicker()->displayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(QFontInfo(picker.font()).family(), TdsFonts::ResolvedFamily(TdsFonts::kYaHei));

    for (int refused : {79, 121, 0})
        picker.SetPickerWidth(refused);
    EXPECT_EQ(picker.PickerWidth(), 90);
    picker.SetPickerWidth(120);
    for (int refused : {-1, 101})
        picker.SetSpace(refused);
    EXPECT_EQ(picker.Space(), 30);
    EXPECT_EQ(picker.width(), 270);
    picker.SetSpace(0);
    picker.SetPickerWidth(80);
    EXPECT_EQ(picker.width(), 160);

    picker.show();
    // Laid out as said: begin picker, the separator centred in its space, end picker.
    picker.SetSpace(20);
    picker.SetPickerWidth(100);
    QApplication::processEvents();
    auto* separator = picker.findChild<QLabel*>("lblSeparator");
    ASSERT_NE(separator, nullptr);
    // With width 100 and space 20, the separator fills x 100 to 119, and the end picker starts at
    // 120.
    EXPECT_EQ(separator->geometry(), QRect(100, 0, 20, picker.height()));
    EXPECT_EQ(separator->alignment(), Qt::AlignCenter);
    EXPECT_EQ(picker.BeginPicker()->width(), 100);
    EXPECT_EQ(picker.EndPicker()->mapTo(&picker, QPoint(0, 0)).x(), 120);

    // A whole date shows in the default width and in the query dialog's 100 (a line edit keeps two
    // pixels free on each side).
    for (int width : {90, 100}) {
        picker.SetPickerWidth(width);
        picker.SetBeginDate(TDateTime::Encode(2026, 12, 28));
        QApplication::processEvents();
        auto* text = picker.BeginPicker()->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        // Text advance plus 4 must fit in the contents width, matching the two free pixels the
        // line edit keeps on each side.
        EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()) + 4, text->contentsRect().width())
            << width << ": " << text->text().toStdString();
    }

    // Disabling the picker disables both date pickers and the separator with it.
    picker.setEnabled(false);
    EXPECT_FALSE(picker.BeginPicker()->isEnabled());
    EXPECT_FALSE(picker.EndPicker()->isEnabled());
    EXPECT_FALSE(separator->isEnabled());
}

TEST(PeriodPicker, BeginIsTheFirstMomentAndEndIs2359OfTheirDays) {
    // TManualClock fixes the current time, so the default begin is that day's midnight and the
    // default end is 23:59 of the same day, with seconds and milliseconds dropped.
    TManualClock clock(TDateTime::Encode(2026, 12, 11, 9, 30, 15, 500));
    TdsPeriodPicker picker;
    EXPECT_EQ(picker.BeginDate(), TDateTime::Encode(2026, 12, 11));
    EXPECT_EQ(picker.EndDate(), TDateTime::Encode(2026, 12, 11, 23, 59));
    picker.SetBeginDate(TDateTime::Encode(2026, 11, 1, 15, 45, 10, 250));
    // Any time of day passed in is replaced: begin goes to 00:00 and end to 23:59, even for an end
    // given as 00:00:01.
    picker.SetEndDate(TDateTime::Encode(2026, 11, 30, 0, 0, 1));
    EXPECT_EQ(picker.BeginDate(), TDateTime::Encode(2026, 11, 1));
    EXPECT_EQ(picker.EndDate(), TDateTime::Encode(2026, 11, 30, 23, 59));
}

TEST(PeriodPicker, EndBeforeBeginWarnsAndFocusesTheBegin) {
    struct {
        int beginDay, endDay;
        bool showEndCheck, endChecked;
        bool valid;
    } cases[] = {
        {5, 3, false, true, false}, {5, 5, false, true, true},
        {3, 5, false, true, true},  {5, 3, true, true, false}, // an optional end that is ticked counts
        {5, 3, true, false, true},                             // an unticked optional end is no end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.beginDay) + ".." + std::to_string(c.endDay) + " check " +
                     std::to_string(c.showEndCheck) + std::to_string(c.endChecked));
        TRecordingDialogs dialogs;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* picker = new TdsPeriodPicker;
        layout->addWidget(picker);
        picker->SetBeginDate(TDateTime::Encode(2026, 12, c.beginDay));
        picker->SetEndDate(TDateTime::Encode(2026, 12, c.endDay));
        // The end check box is shown here before the window appears; a ticked end counts like a
        // mandatory end.
        picker->SetShowEndCheckBox(c.showEndCheck);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // A person unticks the end's box with the mouse.
        if (c.showEndCheck && !c.endChecked) {
            auto* check = picker->findChild<QCheckBox*>("chkEnd");
            ASSERT_TRUE(check && check->isVisible());
            // The click at x = 6 hits the box itself. Unticking it must also disable the end
            // picker.
            QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(6, check->height() / 2));
            EXPECT_FALSE(picker->EndChecked());
            EXPECT_FALSE(picker->EndPicker()->isEnabled());
        }
        // Focus is put on the end picker, so the check below can see that Validate moves it to the
        // begin picker.
        picker->EndPicker()->setFocus();

        EXPECT_EQ(picker->Validate(), c.valid);
        if (c.valid) {
            EXPECT_EQ(dialogs.Count(), 0u);
            continue;
        }
        ASSERT_EQ(dialogs.Count(), 1u) << dialogs.Transcript();
        EXPECT_EQ(dialogs.Boxes()[0].kind, "warning");
        EXPECT_EQ(dialogs.Boxes()[0].text, "起始日期不能大于终止日期！");
        EXPECT_EQ(dialogs.Boxes()[0].caption, "提示");
        QWidget* focus = QApplication::focusWidget();
        // Focus may land on the date edit itself or on its inner line edit, so either is accepted.
        EXPECT_TRUE(focus == picker->BeginPicker() ||
                    (focus && focus->parentWidget() == picker->BeginPicker()))
            << (focus ? focus->objectName().toStdString() : "none");
    }
}
