// The busy indicator of the window: its two layouts, text, gauge, cancel button, the container it
// disables, lowering for a prompt, and the animation moving while the core waits.
#include "UTestSupport.h"
#include "UdsApplication.h"
#include "UdsBusyAnimation.h"
#include "UdsClock.h"
#include "UdsQtBusyForm.h"
#include "UdsQtFrontEnd.h"
#include "UdsQtWindow.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The core's waits and ProcessMessages reach Qt's event loop, as the window's application backend does.
class BusyFormTest : public ::testing::Test {
protected:
    // Core waits call OnProcessMessages, so hooking it to processEvents lets timers and repaints
    // run while a test waits.
    BusyFormTest() {
        app.OnProcessMessages = [] { QCoreApplication::processEvents(); };
    }

    // A missing part is reported by its name through EXPECT, and null is returned.
    template <typename T = QWidget> T* Part(const char* name) {
        T* part = form.findChild<T*>(name);
        EXPECT_NE(part, nullptr) << name;
        return part;
    }
    QRect At(const char* name) { return Part(name)->geometry(); }
    // Visibility is taken relative to the form, so a part counts as shown by its own state, as the
    // form lays it out.
    bool Shows(const char* name) { return Part(name)->isVisibleTo(&form); }

    TRecordingApplication app;
    TManualClock clock;
    TdsQtBusyForm form;
};

// Bottom and Right are exclusive edges (y + height, x + width), one past QRect::bottom() and
// QRect::right().
int Bottom(const QRect& r) {
    return r.y() + r.height();
}
int Right(const QRect& r) {
    return r.x() + r.width();
}

// Kind 0 shows the still picture Image1, and kinds that BesideText accepts put Animate1 in the
// same 48×48 box at 16,16. Other kinds place the animation under the text and hide the gauge and
// cancel button even when they are asked for.
TEST_F(BusyFormTest, LayoutsPlaceTextPictureGaugeAndCancel) {
    struct {
        int kind;
        bool gauge;
        bool cancel;
    } cases[] = {
        {0, false, false}, {0, true, false}, {0, true, true},  {0, false, true}, {1, false, false},
        {1, true, true},   {3, true, false}, {3, false, true}, {2, true, true},  {4, false, false},
        {5, true, false},  {6, false, true}, {7, true, true},
    };
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << (c.gauge ? " gauge" : "") << (c.cancel ? " cancel" : ""));
        // The scope ends at the end of each iteration and hides the form, so every case starts
        // from a hidden form.
        TdsBusyScope scope = c.gauge ? form.StartProgress(nullptr, c.kind, c.cancel, 0, "正在读取数据")
                                     : form.StartBusy(nullptr, c.kind, c.cancel, 0, "正在读取数据");
        ASSERT_TRUE(form.isVisible());
        QRect text = At("lblBusyText");
        if (TdsBusyAnimation::BesideText(c.kind) || c.kind == 0) {
            const char* shown = c.kind == 0 ? "Image1" : "Animate1";
            const char* hidden = c.kind == 0 ? "Animate1" : "Image1";
            EXPECT_TRUE(Shows(shown));
            EXPECT_FALSE(Shows(hidden));
            EXPECT_EQ(At(shown), QRect(16, 16, 48, 48));
            // The text starts after the picture and a 16 px gap: 16 + 48 + 16 = 80. Its centre is
            // at the picture's middle, 16 + 24 = 40, or at 50 with the cancel button.
            EXPECT_EQ(text.x(), 16 + 48 + 16);
            // Centred on the picture; with the cancel button 10 px lower.
            EXPECT_NEAR(text.center().y(), 40 + (c.cancel ? 10 : 0), 1);
            EXPECT_EQ(Shows("Gauge1"), c.gauge);
            QRect gauge = At("Gauge1");
            EXPECT_EQ(gauge.x(), text.x());
            EXPECT_EQ(gauge.y(), Bottom(text) + 20);
            // The gauge is measured even when hidden, so its place and 188 px width hold whether
            // or not it is shown.
            EXPECT_EQ(gauge.width(), 188);
            EXPECT_EQ(Shows("btnCancel"), c.cancel);
            if (c.cancel) {
                QRect button = At("btnCancel");
                EXPECT_EQ(Right(button), Right(gauge));
                EXPECT_LE(Bottom(button), text.y());
                EXPECT_GE(button.y(), 0);
            }
        } else {
            EXPECT_EQ(text.topLeft(), QPoint(16, 16));
            EXPECT_TRUE(Shows("Animate1"));
            QRect animation = At("Animate1");
            EXPECT_EQ(animation.x(), 16);
            EXPECT_EQ(animation.y(), Bottom(text) + 16);
            EXPECT_FALSE(Shows("Image1"));
            EXPECT_FALSE(Shows("Gauge1"));
            EXPECT_FALSE(Shows("btnCancel"));
        }
        // The window fits its content with a 16 px margin and stands in the middle of the screen.
        int right = 0, bottom = 0;
        // Takes the largest exclusive right and bottom edges of the visible direct children. For
        // kind 0 without gauge or cancel, the picture's bottom of 64 gives a height of at least
        // 80.
        for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(&form)) {
                right = std::max(right, Right(child->geometry()));
                bottom = std::max(bottom, Bottom(child->geometry()));
            }
        EXPECT_EQ(form.size(), QSize(right + 16, bottom + 16));
        // Centred on the screen's available area, allowing 1 px for rounding.
        EXPECT_NEAR(form.geometry().center().x(), screen.center().x(), 1);
        EXPECT_NEAR(form.geometry().center().y(), screen.center().y(), 1);
    }
    // The last scope has ended, so the form is hidden again.
    EXPECT_FALSE(form.isVisible());
    Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(BusyFormTest, OtherKindsShowNeitherPictureNorAnimationAndKeepTheLayout) {
    // A kind 2 operation is started and stopped first. The position kept later must be the one
    // from kind 0, which is still running in first.
    form.StartBusyText(nullptr, 2, 0, "正在连接服务器").Stop();
    TdsBusyScope first = form.StartBusyText(nullptr, 0, 0, "正在保存");
    QPoint text = At("lblBusyText").topLeft();
    // Kinds 8 and -1 have neither picture nor animation, and they keep the text where kind 0 put
    // it. Style 1 adds " ...".
    for (int kind : {8, -1}) {
        TdsBusyScope scope = form.StartBusyText(nullptr, kind, 1, "正在备份数据库");
        EXPECT_FALSE(Shows("Image1")) << kind;
        EXPECT_FALSE(Shows("Animate1")) << kind;
        EXPECT_EQ(At("lblBusyText").topLeft(), text) << kind;
        EXPECT_EQ(Part<QLabel>("lblBusyText")->text().toStdString(), "正在备份数据库 ...");
        // The form widens so that the longer text fits within its 16 px margin.
        EXPECT_GE(form.width(), Right(At("lblBusyText")) + 16) << "the longer text fits";
    }
}

// The third argument of StartBusyText picks the style. Style 0 keeps the text as given, 1 appends
// " ...", and 2 appends ", 请稍候...".
TEST_F(BusyFormTest, TextStyleComposesTheLabel) {
    struct {
        int style;
        const char* shown;
    } cases[] = {{0, "正在下载"}, {1, "正在下载 ..."}, {2, "正在下载, 请稍候..."}};
    for (const auto& c : cases) {
        TdsBusyScope scope = form.StartBusyText(nullptr, 5, c.style, "正在下载");
        EXPECT_EQ(Part<QLabel>("lblBusyText")->text().toStdString(), c.shown);
    }
}

// The gauge follows SetProgress. The next start resets it to 0 even after it reached 100.
TEST_F(BusyFormTest, GaugeFollowsSetProgressAndStartsEmpty) {
    auto* gauge = Part<QProgressBar>("Gauge1");
    {
        TdsBusyScope scope = form.StartProgressText(nullptr, 1, 0, "正在复制");
        EXPECT_EQ(gauge->value(), 0);
        form.SetProgress(35);
        EXPECT_EQ(gauge->value(), 35);
        form.SetProgress(100);
        EXPECT_EQ(gauge->value(), 100);
    }
    EXPECT_FALSE(form.isVisible());
    TdsBusyScope again = form.StartProgressText(nullptr, 1, 0, "正在复制");
    EXPECT_EQ(gauge->value(), 0);
}

// A click sets CancelPressed and disables the button. A new StartProgress clears the flag and
// enables the button again.
TEST_F(BusyFormTest, CancelClickSetsTheFlagAndDisablesTheButton) {
    TdsBusyScope scope = form.StartProgress(nullptr, 0, true, 2, "正在下载");
    auto* button = Part<QPushButton>("btnCancel");
    EXPECT_EQ(button->text().toStdString(), "取消");
    EXPECT_TRUE(button->isFlat());
    EXPECT_FALSE(form.CancelPressed());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(form.CancelPressed());
    EXPECT_FALSE(button->isEnabled());
    // A new operation starts with the button usable again.
    scope = form.StartProgress(nullptr, 0, true, 2, "正在下载");
    EXPECT_FALSE(form.CancelPressed());
    EXPECT_TRUE(button->isEnabled());
}

// Every control of the container is disabled, nested ones too. The QDialog child is a window of
// its own and is left alone. The button that was already disabled stays disabled afterwards, so
// earlier states are restored rather than everything being enabled.
TEST_F(BusyFormTest, ContainerControlsAreDisabledWhileShownAndEnabledAfter) {
    QWidget container;
    auto* ok = new QPushButton("确定", &container);
    auto* edit = new QLineEdit(&container);
    auto* panel = new QWidget(&container);
    auto* inner = new QPushButton("查询", panel);
    auto* locked = new QPushButton("删除", &container);
    locked->setEnabled(false);
    auto* dialog = new QDialog(&container);
    const std::vector<QWidget*> controls{ok, edit, panel, inner};
    TdsQtWindow handle(&container);
    {
        TdsBusyScope scope = form.StartBusy(&handle, 0, false, 0, "正在查询");
        for (QWidget* w : controls)
            EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
        EXPECT_TRUE(dialog->isEnabled()) << "a window of its own is no control of the container";
    }
    for (QWidget* w : controls)
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_FALSE(locked->isEnabled()) << "disabled before, disabled after";
}

// While the form runs, the wait cursor depth is 1. The form is stopped only after the container
// and its handle are gone, and it must still hide and bring the depth back to 0.
TEST_F(BusyFormTest, StopAfterTheContainerWasDeletedRestoresTheCursor) {
    auto container = std::make_unique<QWidget>();
    new QPushButton("确定", container.get());
    auto handle = std::make_unique<TdsQtWindow>(container.get());
    TdsBusyScope scope = form.StartProgress(handle.get(), 3, true, 0, "正在传输");
    EXPECT_EQ(TdsApplication::WaitCursorDepth(), 1);
    EXPECT_TRUE(app.WaitCursor);
    container.reset();
    handle.reset();
    form.StopBusy();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(TdsApplication::WaitCursorDepth(), 0);
    EXPECT_FALSE(app.WaitCursor);
}

// While TdsBusyLowered lives, the form is hidden and its animation paused, but Showing() stays
// true and the container stays disabled. When the lowered scope ends, the form is shown and
// playing again. Only Stop enables the container.
TEST_F(BusyFormTest, LoweredForAPromptAndRaisedAgain) {
    QWidget container;
    auto* ok = new QPushButton("确定", &container);
    TdsQtWindow handle(&container);
    TdsBusyScope scope = form.StartBusy(&handle, 2, false, 2, "正在连接服务器");
    auto* animation = Part<TdsBusyAnimation>("Animate1");
    EXPECT_TRUE(animation->Playing());
    {
        TdsBusyLowered lowered;
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(animation->Playing());
        EXPECT_TRUE(form.Showing());
        EXPECT_FALSE(ok->isEnabled()) << "the operation goes on";
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(animation->Playing());
    scope.Stop();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(ok->isEnabled());
}

// Uses the form made by the Qt front end, which must also be a QWidget. For each kind from 1 to 7,
// a 300 ms core wait must advance the frame counter and change the picture. That works only
// because OnProcessMessages pumps Qt events. After StopBusy, a 120 ms wait must not advance the
// counter.
TEST(BusyFormAnimation, EveryClipMovesWhileTheCoreWaitsAndStopsWhenHidden) {
    TRecordingApplication app;
    app.OnProcessMessages = [] { QCoreApplication::processEvents(); };
    std::unique_ptr<TdsBusyForm> form = TdsQtFrontEnd::CreateBusyForm();
    auto* window = dynamic_cast<QWidget*>(form.get());
    ASSERT_NE(window, nullptr);
    auto* animation = window->findChild<TdsBusyAnimation*>("Animate1");
    ASSERT_NE(animation, nullptr);
    for (int kind = 1; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        TdsBusyScope scope = form->StartBusyText(nullptr, kind, 0, "正在处理");
        QImage before = animation->grab().toImage();
        int advanced = animation->Advanced();
        TdsClock::Wait(300);
        EXPECT_GT(animation->Advanced(), advanced);
        EXPECT_NE(animation->grab().toImage(), before) << "the picture changes with the frame";
    }
    form->StopBusy();
    EXPECT_FALSE(animation->Playing());
    int stopped = animation->Advanced();
    TdsClock::Wait(120);
    EXPECT_EQ(animation->Advanced(), stopped);
}

} // namespace
