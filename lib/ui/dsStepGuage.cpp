/*
 * Draws a step-by-step progress row. TdsBarGauge paints one bar, filled in proportion to its
 * percentage inside a sunken border. TdsStepGuage owns a panel and a vector of bars that are
 * children of that panel. Rebuild deletes and recreates the bars whenever the count or colour
 * changes. LayOut fits them to the panel on every resize, and ShowStepProgress sets each bar's
 * fill from the current step and percent.
 */
#include "dsStepGuage.h"

#include "UdsControls.h"
#include "UdsFonts.h"

#include <QPainter>
#include <algorithm>
#include <qdrawutil.h>

// ---- TdsBarGauge

TdsBarGauge::TdsBarGauge(QWidget* parent) : QWidget(parent), foreColor_(TdsStepGuage::kDefaultColor) {}

void TdsBarGauge::SetProgress(int percent) {
    // Clamped first, so an out-of-range value shows as 0 or 100; an unchanged value skips the
    // repaint.
    percent = std::clamp(percent, 0, 100);
    if (percent == progress_)
        return;
    progress_ = percent;
    update();
}

void TdsBarGauge::SetForeColor(const QColor& color) {
    foreColor_ = color;
    update();
}

void TdsBarGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, Qt::white);
    const QRect inner = all.adjusted(1, 1, -1, -1);
    // Filled inside the 1-pixel border: a 100-pixel bar has 98 inner pixels, so 50 % fills 49.
    const int filled = inner.width() * progress_ / 100;
    if (filled > 0)
        p.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), foreColor_);
    // The sunken border is drawn last, over the edges of the fill.
    qDrawShadePanel(&p, all, palette(), true, 1);
}

// ---- TdsStepGuage

TdsStepGuage::TdsStepGuage(QWidget* parent) : QWidget(parent), panel_(new TdsPanel(this)) {
    setFont(TdsFonts::Song(9));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    panel_->setFrameShape(QFrame::NoFrame);
    panel_->setAutoFillBackground(true);
    Rebuild();
}

void TdsStepGuage::SetStepCount(int count) {
    stepCount_ = std::max(count, 1);
    // A current step beyond the new count falls back to 1.
    if (step_ > stepCount_)
        step_ = 1;
    Rebuild();
}

void TdsStepGuage::SetStep(int step) {
    ShowStepProgress(step, 0);
}

void TdsStepGuage::SetGaugeColor(const QColor& color) {
    gaugeColor_ = color;
    Rebuild();
}

void TdsStepGuage::ShowStepProgress(int step, int percent) {
    step_ = (step < 1 || step > stepCount_) ? 1 : step;
    percent_ = (percent < 0 || percent > 100) ? 0 : percent;
    for (int i = 0; i < GaugeCount(); ++i) {
        const int number = i + 1;
        // With 3 steps, step 2 and 40 %, the bars read 100, 40 and 0.
        gauges_[static_cast<size_t>(i)]->SetProgress(number < step_ ? 100 : number == step_ ? percent_ : 0);
    }
}

void TdsStepGuage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void TdsStepGuage::Rebuild() {
    // The old bars are children of the panel and are deleted here before new ones replace them.
    for (TdsBarGauge* gauge : gauges_)
        delete gauge;
    gauges_.clear();
    for (int i = 0; i < stepCount_; ++i) {
        auto* gauge = new TdsBarGauge(panel_);
        gauge->setObjectName(QString("Gauge%1").arg(i + 1));
        gauge->SetForeColor(gaugeColor_);
        gauge->show();
        gauges_.push_back(gauge);
    }
    LayOut();
    // A new row shows the current step from its start.
    ShowStepProgress(step_, 0);
}

void TdsStepGuage::LayOut() {
    panel_->setGeometry(rect());
    const QRect client = panel_->contentsRect();
    // For example, a 300-pixel client with 3 steps gives width 100. The bars start at 0, 99 and
    // 198, and the last takes 300 - 198 = 102 so it reaches the right edge.
    const int width = client.width() / stepCount_;
    int left = client.left();
    for (int i = 0; i < GaugeCount(); ++i) {
        const bool last = i + 1 == GaugeCount();
        const int w = last ? client.right() + 1 - left : width;
        gauges_[static_cast<size_t>(i)]->setGeometry(left, client.top(), w, client.height());
        // The next one starts on this one's last pixel.
        left += width - 1;
    }
}
