/*
 * Shows the core progress frame's state as a fixed-size panel with the message, an elapsed-time
 * clock, a busy animation and a step gauge. Changed() is the one path from state to screen. It
 * copies the text, sizes the frame by whether there are steps, starts or stops the one-second
 * timer with the clock, refits the message font, and shows or hides the frame to match Visible().
 * tmrStepTimer only refreshes the clock text between those calls. OnPlace runs just before the
 * frame appears, after its height is final, so the owner places it at its real size.
 */
#include "UDeclareGuageFrame.h"

#include "UdsBusyAnimation.h"
#include "UdsControls.h"
#include "UdsFonts.h"
#include "dsStepGuage.h"

#include <QPainter>

namespace {

constexpr int kMargin = 9;
constexpr int kClockLeft = 274;
// The communication clip of the busy indicator.
constexpr int kCommunicateClip = 2;
constexpr int kMessagePixels = 16;
constexpr int kSmallestMessagePixels = 12;

} // namespace

// Draws the text twice in the label's alignment: first in grey shifted by (1,1), then in the
// palette's text colour on top, so the grey shows only below and right of the glyphs. QLabel's own
// painting is not called.
void TShadowLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    const QRect r = contentsRect();
    p.setPen(QColor(160, 160, 160));
    p.drawText(r.translated(1, 1), int(alignment()), text());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, int(alignment()), text());
}

TDeclareGuageFrame::TDeclareGuageFrame(QWidget* parent)
    : QFrame(parent), pnlGuage_(new TdsPanel(this)), CnAALabel1_(new QLabel(pnlGuage_)),
      lblTime_(new TShadowLabel(pnlGuage_)), pnlAnimate_(new TdsPanel(pnlGuage_)),
      Animate1_(new TdsBusyAnimation(pnlAnimate_)), dsStepGuage1_(new TdsStepGuage(pnlGuage_)) {
    setObjectName("fraDeclareGuage");
    setFont(TdsFonts::Song(9));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    pnlGuage_->setObjectName("pnlGuage");
    pnlGuage_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlGuage_->setLineWidth(1);
    pnlGuage_->setGeometry(0, 0, kWidth, kHeight);

    CnAALabel1_->setObjectName("CnAALabel1");
    CnAALabel1_->setFont(TdsFonts::Font(TdsFonts::kKai, 0, kMessagePixels, true));
    QPalette blue = CnAALabel1_->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    CnAALabel1_->setPalette(blue);
    CnAALabel1_->move(kMargin, 10);

    lblTime_->setObjectName("lblTime");
    lblTime_->setFont(TdsFonts::Font(TdsFonts::kFixed, 0, 16));
    QPalette black = lblTime_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    lblTime_->setPalette(black);
    lblTime_->setText("00:00:00");
    // The clock runs from x 274 to 6 pixels short of the right edge, so it is 348 - 274 - 6 = 68
    // pixels wide.
    lblTime_->setGeometry(kClockLeft, 8, kWidth - kClockLeft - 6, 22);
    // Stays hidden until Changed() sees a running clock.
    lblTime_->hide();

    pnlAnimate_->setObjectName("pnlAnimate");
    pnlAnimate_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlAnimate_->setLineWidth(1);
    pnlAnimate_->setGeometry(kMargin, 32, 330, 78);
    Animate1_->setObjectName("Animate1");
    Animate1_->Open(kCommunicateClip);
    // The clip is drawn to the control's size.
    Animate1_->setFixedSize(324, 72);
    // The 3-pixel offset centres the 324x72 clip in the 330x78 sunken panel, leaving 3 pixels on
    // each side.
    Animate1_->move(3, 3);

    dsStepGuage1_->setObjectName("dsStepGuage1");
    dsStepGuage1_->setGeometry(kMargin, 116, 330, 17);

    tmrStep_.setObjectName("tmrStep");
    tmrStep_.setInterval(1000);
    connect(&tmrStep_, &QTimer::timeout, this, &TDeclareGuageFrame::tmrStepTimer);

    // The frame starts hidden, and only Changed() shows it, when the core state reports Visible().
    QFrame::hide();
}

void TDeclareGuageFrame::tmrStepTimer() {
    // A tick that comes after the clock has stopped, but before Changed() stops the timer, leaves
    // the text alone.
    if (!ClockRunning())
        return;
    lblTime_->setText(QString::fromStdString(ClockText()));
    // repaint() paints immediately instead of queuing an update.
    lblTime_->repaint();
}

void TDeclareGuageFrame::Changed() {
    CnAALabel1_->setText(QString::fromStdString(Text()));

    const bool steps = StepCount() > 0;
    if (steps) {
        if (dsStepGuage1_->StepCount() != StepCount())
            dsStepGuage1_->SetStepCount(StepCount());
        dsStepGuage1_->ShowStepProgress(Step(), Percent());
    }
    dsStepGuage1_->setVisible(steps);
    // The frame is 140 high with steps and 118 without them; the 22 pixels dropped hold the gauge
    // row at y 116.
    const int height = steps ? kHeight : kHeightWithoutSteps;
    setFixedSize(kWidth, height);
    pnlGuage_->setGeometry(0, 0, kWidth, height);

    // The timer is started only when inactive, because start() on an active QTimer restarts it and
    // would shift the one-second ticks.
    if (ClockRunning()) {
        lblTime_->setText(QString::fromStdString(ClockText()));
        if (!tmrStep_.isActive())
            tmrStep_.start();
    } else {
        tmrStep_.stop();
    }
    lblTime_->setVisible(ClockRunning());
    FitMessage();

    // Visible() is the core state and isVisible() is the widget's. Work is done only on a change
    // between them, so repeated Changed() calls while shown neither reopen the clip nor place the
    // frame again.
    if (Visible() && !isVisible()) {
        // The clip starts again from its first picture for every flow.
        Animate1_->Open(kCommunicateClip);
        Animate1_->setFixedSize(324, 72);
        // Runs after setFixedSize above, so the owner centres the final size.
        if (OnPlace)
            OnPlace();
        show();
        raise();
    } else if (!Visible() && isVisible()) {
        hide();
    }
    if (isVisible())
        repaint();
}

void TDeclareGuageFrame::FitMessage() {
    // The longest messages meet the clock: the text steps down a pixel at a time until it ends before it.
    const int room = (lblTime_->isVisibleTo(this) ? kClockLeft - 4 : kWidth - kMargin - 4) - kMargin;
    QFont font = TdsFonts::Font(TdsFonts::kKai, 0, kMessagePixels, true);
    // If even 12 pixels is too wide, the loop ends with the font at 12 and the text is left as it
    // is.
    for (int pixels = kMessagePixels; pixels >= kSmallestMessagePixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(CnAALabel1_->text()) <= room)
            break;
    }
    CnAALabel1_->setFont(font);
    // Resizes the label to the chosen font; its position stays at (9, 10).
    CnAALabel1_->adjustSize();
}
