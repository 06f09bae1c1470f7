// The progress frame: its height with and without the step gauge, the message, and the clock that its
// timer reads from the clock port once a second.
#include "UTestSupport.h"
#include "UdsBusyAnimation.h"
#include "UdsFonts.h"
#include "dsStepGuage.h"
#include "mainwindow/UDeclareGuageFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Processes events until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

TEST(DeclareGuageFrame, StepsAndHeight) {
    TManualClock clock;
    QWidget host;
    host.resize(600, 400);
    TDeclareGuageFrame frame(&host);
    host.show();
    frame.ShowProgressFrame("正在进行清卡解锁，请不要拔卡、盘！", 7);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.size(), QSize(348, 140));
    EXPECT_TRUE(frame.StepGuage()->isVisible());
    EXPECT_EQ(frame.StepGuage()->StepCount(), 7);
    EXPECT_EQ(frame.MessageLabel()->text(), "正在进行清卡解锁，请不要拔卡、盘！");
    const QFont font = frame.MessageLabel()->font();
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_EQ(font.family(), TdsFonts::Font(TdsFonts::kKai).family());
    EXPECT_EQ(frame.MessageLabel()->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // Without the clock the message has the frame's width.
    EXPECT_LT(frame.MessageLabel()->geometry().right(), 348 - 9);
    EXPECT_TRUE(frame.Animation()->Playing());

    frame.SetStepProgress(3, 50);
    EXPECT_EQ(frame.StepGuage()->Gauge(1)->Progress(), 100);
    EXPECT_EQ(frame.StepGuage()->Gauge(2)->Progress(), 50);

    frame.ShowProgressFrame("正在获取一窗式比对结果 ...", 0);
    EXPECT_EQ(frame.size(), QSize(348, 118));
    EXPECT_FALSE(frame.StepGuage()->isVisible());
    frame.SetStepCount(1);
    EXPECT_EQ(frame.height(), 140);

    frame.HideProgressFrame();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(frame.Animation()->Playing());
}

// 65 seconds on the manual clock read "00:01:05" at the next tick; a new start reads "00:00:00"; with
// the clock off the timer and the time are gone.
TEST(DeclareGuageFrame, TheClockTicksFromTheClockPort) {
    TManualClock clock;
    QWidget host;
    host.resize(600, 400);
    TDeclareGuageFrame frame(&host);
    host.show();
    frame.ShowProgressFrame("正在进行常规报税，请不要拔卡、盘！", 1);
    EXPECT_FALSE(frame.TimeLabel()->isVisible());
    EXPECT_FALSE(frame.StepTimer().isActive());

    frame.SetStep(1, true);
    EXPECT_TRUE(frame.TimeLabel()->isVisible());
    EXPECT_EQ(frame.TimeLabel()->text(), "00:00:00");
    EXPECT_EQ(frame.StepTimer().interval(), 1000);
    clock.Advance(65 * 1000);
    EXPECT_TRUE(WaitFor([&] { return frame.TimeLabel()->text() == "00:01:05"; }))
        << frame.TimeLabel()->text().toStdString();
    // The message gave way to the clock.
    EXPECT_LE(frame.MessageLabel()->geometry().right(), frame.TimeLabel()->geometry().left());

    frame.SetStep(1, true);
    EXPECT_EQ(frame.TimeLabel()->text(), "00:00:00");
    clock.Advance(25 * 3600 * 1000LL + 2000);
    // Shown modulo a day.
    EXPECT_TRUE(WaitFor([&] { return frame.TimeLabel()->text() == "01:00:02"; }))
        << frame.TimeLabel()->text().toStdString();

    frame.SetStep(1, false);
    EXPECT_FALSE(frame.StepTimer().isActive());
    EXPECT_FALSE(frame.TimeLabel()->isVisible());
    EXPECT_EQ(frame.ElapsedSeconds(), 25 * 3600 + 2);
}
