#pragma once
// A row of bar gauges, one per step of a long operation: the steps before the current one full, the
// current one at its percentage, the later ones empty. Neighbours overlap by one pixel so that their
// borders read as one line.
#include <QColor>
#include <QWidget>

#include <vector>

class TdsPanel;

// One horizontal bar without a percentage text.
class TdsBarGauge : public QWidget {
    Q_OBJECT
public:
    explicit TdsBarGauge(QWidget* parent = nullptr);
    int Progress() const { return progress_; }
    void SetProgress(int percent);
    const QColor& ForeColor() const { return foreColor_; }
    void SetForeColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
    QColor foreColor_;
};

class TdsStepGuage : public QWidget {
    Q_OBJECT
public:
    // Money green.
    static inline const QColor kDefaultColor{0xC0, 0xDC, 0xC0};

    explicit TdsStepGuage(QWidget* parent = nullptr);

    int StepCount() const { return stepCount_; }
    // Below 1 is taken as 1; the gauges are made anew.
    void SetStepCount(int count);
    int Step() const { return step_; }
    // ShowStepProgress with 0 %.
    void SetStep(int step);
    const QColor& GaugeColor() const { return gaugeColor_; }
    void SetGaugeColor(const QColor& color);
    // A step outside 1..StepCount is taken as 1, a percent outside 0..100 as 0.
    void ShowStepProgress(int step, int percent);

    int GaugeCount() const { return static_cast<int>(gauges_.size()); }
    TdsBarGauge* Gauge(int index) const { return gauges_.at(static_cast<size_t>(index)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Rebuild();
    void LayOut();

    TdsPanel* panel_;
    std::vector<TdsBarGauge*> gauges_;
    int stepCount_ = 3;
    int step_ = 1;
    int percent_ = 0;
    QColor gaugeColor_ = kDefaultColor;
};
