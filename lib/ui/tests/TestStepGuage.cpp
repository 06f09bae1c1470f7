// The step gauge: how its gauges share the width and how a step and its percentage fill them.
#include "dsStepGuage.h"

#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> Fill(const TdsStepGuage& g) {
    std::vector<int> out;
    for (int i = 0; i < g.GaugeCount(); ++i)
        out.push_back(g.Gauge(i)->Progress());
    return out;
}

} // namespace

// Seven steps on 330 pixels: six gauges of 330 div 7 = 47, each starting on the last pixel of the one
// before, and a last one that takes the rest up to the right edge.
TEST(StepGuage, GaugesShareTheWidthOverlappingByOnePixel) {
    TdsStepGuage g;
    g.resize(330, 17);
    g.SetStepCount(7);
    ASSERT_EQ(g.GaugeCount(), 7);
    for (int i = 0; i < 7; ++i) {
        const QRect r = g.Gauge(i)->geometry();
        EXPECT_EQ(r.top(), 0) << i;
        EXPECT_EQ(r.height(), 17) << i;
        const int expectedLeft = i == 0 ? 0 : g.Gauge(i - 1)->geometry().right();
        EXPECT_EQ(r.left(), expectedLeft) << i;
        if (i < 6) {
            EXPECT_EQ(r.width(), 47) << i;
        }
    }
    EXPECT_EQ(g.Gauge(6)->geometry().left(), 6 * 46);
    EXPECT_EQ(g.Gauge(6)->geometry().right(), 329);

    // The row follows the control's width and a new count.
    g.resize(100, 17);
    g.SetStepCount(0);
    EXPECT_EQ(g.StepCount(), 1);
    ASSERT_EQ(g.GaugeCount(), 1);
    EXPECT_EQ(g.Gauge(0)->geometry(), QRect(0, 0, 100, 17));
}

TEST(StepGuage, AStepFillsTheGaugesBeforeItAndItsOwnByThePercentage) {
    struct {
        int step, percent;
        std::vector<int> fill;
    } cases[] = {
        {3, 50, {100, 100, 50, 0, 0, 0, 0}},
        {9, 50, {50, 0, 0, 0, 0, 0, 0}}, // outside the steps: step 1
        {0, 30, {30, 0, 0, 0, 0, 0, 0}}, //
        {7, 100, {100, 100, 100, 100, 100, 100, 100}},
        {2, 101, {100, 0, 0, 0, 0, 0, 0}}, // a percentage outside 0..100 is 0
        {5, -1, {100, 100, 100, 100, 0, 0, 0}},
    };
    TdsStepGuage g;
    g.resize(330, 17);
    g.SetStepCount(7);
    for (const auto& c : cases) {
        g.ShowStepProgress(c.step, c.percent);
        EXPECT_EQ(Fill(g), c.fill) << c.step << " " << c.percent;
    }
    g.SetStep(4);
    EXPECT_EQ(Fill(g), (std::vector<int>{100, 100, 100, 0, 0, 0, 0}));
    // Fewer steps than the current one: the row starts again at step 1.
    g.SetStepCount(3);
    EXPECT_EQ(g.Step(), 1);
    EXPECT_EQ(Fill(g), (std::vector<int>{0, 0, 0}));
}

// A full gauge is painted money green inside its border, an empty one white.
TEST(StepGuage, PaintsInMoneyGreen) {
    TdsStepGuage g;
    g.resize(330, 17);
    g.SetStepCount(2);
    g.ShowStepProgress(2, 0);
    const QImage image = g.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(80, 8)), QColor(0xC0, 0xDC, 0xC0));
    EXPECT_EQ(QColor(image.pixel(250, 8)), QColor(Qt::white));
}
