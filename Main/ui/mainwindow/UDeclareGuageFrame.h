#pragma once
// The progress frame the main window lays over its client area while a declaration flow runs: the
// flow's message, the elapsed-time clock, the communication animation and the step gauge. The state
// (text, steps, clock) is the core frame's; this frame only shows it, and its timer repaints the clock
// once a second while it runs.
#include "UProgressFrame.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <functional>

class TdsBusyAnimation;
class TdsPanel;
class TdsStepGuage;

// A label whose text carries a shadow one pixel down and right.
class TShadowLabel : public QLabel {
    Q_OBJECT
public:
    explicit TShadowLabel(QWidget* parent = nullptr) : QLabel(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TDeclareGuageFrame : public QFrame, public TProgressFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 348;
    static constexpr int kHeight = 140;
    static constexpr int kHeightWithoutSteps = 118;

    explicit TDeclareGuageFrame(QWidget* parent = nullptr);

    // Asked right before the frame becomes visible, so its owner can place it.
    std::function<void()> OnPlace;

    QLabel* MessageLabel() const { return CnAALabel1_; }
    QLabel* TimeLabel() const { return lblTime_; }
    TdsBusyAnimation* Animation() const { return Animate1_; }
    TdsStepGuage* StepGuage() const { return dsStepGuage1_; }
    const QTimer& StepTimer() const { return tmrStep_; }

public slots:
    // Once a second while the clock runs: the elapsed time read again from the clock port.
    void tmrStepTimer();

protected:
    void Changed() override;

private:
    void FitMessage();

    TdsPanel* pnlGuage_;
    QLabel* CnAALabel1_;
    TShadowLabel* lblTime_;
    TdsPanel* pnlAnimate_;
    TdsBusyAnimation* Animate1_;
    TdsStepGuage* dsStepGuage1_;
    QTimer tmrStep_;
};
