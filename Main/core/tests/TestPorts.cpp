#include "UMainTestSupport.h"
#include "UModalForms.h"
#include "UProgressFrame.h"
#include "UTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ProgressFrame, ClockCountsThroughTheClockPort) {
    TManualClock clock;
    TRecordingProgressFrame frame;
    frame.ShowProgressFrame("正在进行清卡解锁，请不要拔卡、盘！", 7);
    EXPECT_TRUE(frame.Visible());
    EXPECT_EQ(frame.StepCount(), 7);
    EXPECT_EQ(frame.Step(), 1);
    EXPECT_FALSE(frame.ClockRunning());

    frame.SetStep(2, true);
    frame.WaitSeconds(65);
    EXPECT_EQ(frame.ElapsedSeconds(), 65);
    EXPECT_EQ(frame.ClockText(), "00:01:05");
    // Restarting the clock starts again from zero.
    frame.SetStep(3, true);
    EXPECT_EQ(frame.ClockText(), "00:00:00");
    clock.Advance(90061000); // one day and 1:01:01
    EXPECT_EQ(frame.ClockText(), "01:01:01");
    // Switched off, the count stands still.
    frame.SetStep(4, false);
    clock.Advance(5000);
    EXPECT_EQ(frame.ElapsedSeconds(), 90061);
    frame.HideProgressFrame();
    EXPECT_FALSE(frame.Visible());
    EXPECT_EQ(frame.Shown, std::vector<std::string>{"正在进行清卡解锁，请不要拔卡、盘！"});
}

TEST(ProgressFrame, StepsOutsideTheRangeAreStepOne) {
    TManualClock clock;
    TRecordingProgressFrame frame;
    frame.ShowProgressFrame("x", 7);
    frame.SetStepProgress(3, 50);
    EXPECT_EQ(frame.Step(), 3);
    EXPECT_EQ(frame.Percent(), 50);
    frame.SetStepProgress(9, 50);
    EXPECT_EQ(frame.Step(), 1);
    EXPECT_EQ(frame.Percent(), 50);
    frame.SetStepProgress(2, 101);
    EXPECT_EQ(frame.Percent(), 0);
    frame.ShowProgressFrame("y", 0);
    EXPECT_EQ(frame.StepCount(), 0);
}

TEST(BusyForm, TextStylesAndCancel) {
    TManualClock clock;
    TRecordingBusyForm busy;
    {
        TdsBusyScope scope = busy.StartBusy(nullptr, 5, true, 2, "正在下载");
        EXPECT_EQ(busy.Text(), "正在下载, 请稍候...");
        EXPECT_EQ(clock.SleptMilliseconds(), 200);
    }
    EXPECT_FALSE(busy.Showing());
    busy.CancelAtProgress = 2;
    TdsBusyScope progress = busy.StartProgress(nullptr, 5, true, 1, "正在下载");
    EXPECT_EQ(busy.Text(), "正在下载 ...");
    busy.SetProgress(10);
    EXPECT_FALSE(busy.CancelPressed());
    busy.SetProgress(20);
    EXPECT_TRUE(busy.CancelPressed());
    progress.Stop();
    // A new start clears the cancelled flag.
    TdsBusyScope again = busy.StartBusyText(nullptr, 0, 0, "a");
    EXPECT_FALSE(busy.CancelPressed());
    EXPECT_EQ(busy.Texts, (std::vector<std::string>{"正在下载, 请稍候...", "正在下载 ...", "a"}));
}

// The indicator and the hourglass end balanced whatever way the operation ends: by an exception, by a
// stop repeated by hand after the scope stopped it, or by a restart inside.
TEST(BusyForm, ScopeAndCursorStayBalanced) {
    TManualClock clock;
    TRecordingApplication app;
    TRecordingBusyForm busy;
    try {
        TdsBusyScope scope = busy.StartBusyText(nullptr, 2, 2, "正在与主服务器通讯");
        EXPECT_TRUE(app.WaitCursor);
        throw std::runtime_error("certificate store");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(busy.Showing());
    EXPECT_FALSE(app.WaitCursor);
    EXPECT_EQ(TdsApplication::WaitCursorDepth(), 0);

    // An hourglass of a run around the request survives the request's own stops.
    {
        TdsWaitCursor run;
        TdsBusyScope scope = busy.StartBusyText(nullptr, 2, 2, "a");
        scope.Stop();
        busy.StopBusy();
        busy.StopBusy();
        EXPECT_TRUE(app.WaitCursor);
        EXPECT_EQ(TdsApplication::WaitCursorDepth(), 1);
    }
    EXPECT_FALSE(app.WaitCursor);

    // Started again inside: the outer scope no longer stops the inner showing.
    {
        TdsBusyScope outer = busy.StartBusyText(nullptr, 2, 2, "outer");
        TdsBusyScope inner = busy.StartBusyText(nullptr, 2, 2, "inner");
        outer.Stop();
        EXPECT_TRUE(busy.Showing());
    }
    EXPECT_FALSE(busy.Showing());
    EXPECT_EQ(TdsApplication::WaitCursorDepth(), 0);
    EXPECT_EQ(app.CursorChanges, 6);
}

// A prompt during an operation lowers the indicator and raises it again afterwards; one that outlives the
// operation raises nothing.
TEST(BusyForm, LoweredForAPrompt) {
    TManualClock clock;
    TRecordingBusyForm busy;
    {
        TdsBusyLowered none; // nothing shown: nothing to lower
    }
    TdsBusyScope scope = busy.StartBusyText(nullptr, 2, 2, "a");
    {
        TdsBusyLowered prompt;
        EXPECT_TRUE(busy.Lowered());
        { TdsBusyLowered nested; }
        EXPECT_TRUE(busy.Lowered());
    }
    EXPECT_FALSE(busy.Lowered());
    {
        TdsBusyLowered prompt;
        scope.Stop();
    }
    EXPECT_FALSE(busy.Showing());
    EXPECT_EQ(busy.Events,
              (std::vector<std::string>{"show a, 请稍候...", "lower", "raise", "lower", "hide"}));
}

// Waits of the user-interface thread hand the front end its messages at least every 50 ms, also on the
// test clock, which stays instant.
TEST(Clock, WaitsProcessMessagesInSlices) {
    TManualClock clock;
    TRecordingApplication app;
    TdsClock::Wait(3000);
    EXPECT_EQ(app.Processed, 60);
    EXPECT_EQ(clock.SleptMilliseconds(), 3000);
    TdsClock::Wait(120);
    EXPECT_EQ(app.Processed, 63);
    TdsClock::Sleep(1000); // a plain sleep, for worker threads
    EXPECT_EQ(app.Processed, 63);

    TRecordingProgressFrame frame;
    frame.ShowProgressFrame("x", 1);
    const int before = app.Processed;
    frame.WaitSeconds(3);
    EXPECT_GE(app.Processed - before, 60);
}

TEST(ModalForms, CaptionsCarryTheRemark) {
    EXPECT_EQ(MediumCaption("12345678901234", "总机"), "12345678901234【总机】");
    EXPECT_EQ(MediumCaption("12345678901234", ""), "12345678901234");
    TScriptedModalForms forms;
    TCardAndDisk choice;
    EXPECT_FALSE(forms.SelectCardAndDisk(choice));
    forms.Choices.push_back({"1", "1", "2", "2"});
    EXPECT_TRUE(forms.SelectCardAndDisk(choice));
    EXPECT_EQ(choice.DiskNumber, "2");
    EXPECT_EQ(forms.ShowDeclarePrompt(), mrNo);
    EXPECT_EQ(forms.Opened, (std::vector<std::string>{"chooser", "chooser", "prompt"}));
}
