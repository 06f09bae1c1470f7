#include "UdsQtBusyForm.h"

#include "UdsBusyAnimation.h"
#include "UdsFonts.h"
#include "UdsQtFrontEnd.h"
#include "UdsQtWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int kMargin = 16;     // around the content and between picture and text
constexpr int kPicture = 48;    // the static picture and the animations beside the text
constexpr int kGaugeGap = 20;   // text to gauge
constexpr int kCancelDrop = 10; // how far text and gauge move down to make room for the cancel button
constexpr int kGaugeWidth = 188;

} // namespace

std::unique_ptr<TdsBusyForm> TdsQtFrontEnd::CreateBusyForm() {
    return std::make_unique<TdsQtBusyForm>();
}

TdsQtBusyForm::TdsQtBusyForm()
    : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("TdsBusyForm");
    setFont(TdsFonts::Song());
    // Borderless, but a thin line keeps it apart from the window behind it.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);

    lblBusyText_ = new QLabel(this);
    lblBusyText_->setObjectName("lblBusyText");

    Image1_ = new QLabel(this);
    Image1_->setObjectName("Image1");
    Image1_->setFixedSize(kPicture, kPicture);
    Image1_->setPixmap(TdsBusyAnimation::HourglassPicture());

    Gauge1_ = new QProgressBar(this);
    Gauge1_->setObjectName("Gauge1");
    // A percentage from an empty gauge (0) to a full one.
    Gauge1_->setRange(0, 100);
    Gauge1_->setAlignment(Qt::AlignCenter);
    QPalette blue = Gauge1_->palette();
    blue.setColor(QPalette::Highlight, QColor(0, 0, 255));
    blue.setColor(QPalette::HighlightedText, Qt::white);
    Gauge1_->setPalette(blue);
    Gauge1_->setFixedSize(kGaugeWidth, Gauge1_->sizeHint().height());

    btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
    btnCancel_->setObjectName("btnCancel");
    btnCancel_->setFlat(true);
    btnCancel_->setFocusPolicy(Qt::NoFocus);
    btnCancel_->setFixedSize(std::max(75, btnCancel_->sizeHint().width()), btnCancel_->sizeHint().height());
    connect(btnCancel_, &QPushButton::clicked, this, [this] {
        PressCancel();
        btnCancel_->setEnabled(false);
    });

    Animate1_ = new TdsBusyAnimation(this);

    // Until the first start says otherwise: the static picture with the text beside it.
    LayOut(0, false);
    Gauge1_->hide();
    btnCancel_->hide();
    FitToContent();
}

TdsQtBusyForm::~TdsQtBusyForm() {
    if (Showing())
        EnableContainer();
}

void TdsQtBusyForm::DoShow(TdsWindow* container, int animation, bool cancelAllowed) {
    // Started again while shown: the earlier container gets its controls back first.
    EnableContainer();
    DisableContainer(TdsQtWindow::WidgetOf(container));

    Animate1_->hide();
    Image1_->hide();
    Gauge1_->setVisible(GaugeShown());
    Gauge1_->setValue(0);
    btnCancel_->setVisible(cancelAllowed);
    btnCancel_->setEnabled(true);
    lblBusyText_->setText(QString::fromStdString(Text()));
    lblBusyText_->adjustSize();

    LayOut(animation, cancelAllowed);
    FitToContent();
    Centre();
    show();
    raise();
    activateWindow();
    repaint();
}

void TdsQtBusyForm::LayOut(int animation, bool cancelAllowed) {
    if (animation == 0 || TdsBusyAnimation::BesideText(animation)) {
        QWidget* picture = Image1_;
        if (animation != 0) {
            Animate1_->Open(animation);
            picture = Animate1_;
        }
        picture->move(kMargin, kMargin);
        picture->show();
        int textTop = kMargin + (kPicture - lblBusyText_->height()) / 2;
        int buttonTop = 0;
        if (cancelAllowed) {
            textTop += kCancelDrop;
            // A taller button (a larger font) pushes text and gauge further down rather than off the top.
            buttonTop = textTop - 2 - btnCancel_->height();
            if (buttonTop < kMargin / 2) {
                textTop += kMargin / 2 - buttonTop;
                buttonTop = kMargin / 2;
            }
        }
        int textLeft = kMargin + kPicture + kMargin;
        lblBusyText_->move(textLeft, textTop);
        Gauge1_->move(textLeft, textTop + lblBusyText_->height() + kGaugeGap);
        btnCancel_->move(textLeft + kGaugeWidth - btnCancel_->width(), buttonTop);
    } else if (TdsBusyAnimation::HasClip(animation)) {
        Animate1_->Open(animation);
        lblBusyText_->move(kMargin, kMargin);
        Animate1_->move(kMargin, kMargin + lblBusyText_->height() + kMargin);
        Animate1_->show();
        Gauge1_->hide();
        btnCancel_->hide();
    }
    // Any other kind: neither picture nor animation, everything where it was.
}

void TdsQtBusyForm::FitToContent() {
    int right = 0, bottom = 0;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(this))
            continue;
        right = std::max(right, child->x() + child->width());
        bottom = std::max(bottom, child->y() + child->height());
    }
    setFixedSize(right + kMargin, bottom + kMargin);
}

void TdsQtBusyForm::Centre() {
    QWidget* container = container_.data();
    QScreen* screen = container ? container->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void TdsQtBusyForm::DoProgress(int percent) {
    Gauge1_->setValue(std::clamp(percent, 0, 100));
    Gauge1_->repaint();
}

void TdsQtBusyForm::DoHide(TdsWindow*) {
    // The handle the core passes may already be gone with its form; the widget is watched instead.
    hide();
    EnableContainer();
}

void TdsQtBusyForm::DoLower(bool lowered) {
    if (lowered) {
        hide();
        return;
    }
    show();
    raise();
    activateWindow();
}

void TdsQtBusyForm::closeEvent(QCloseEvent* event) {
    if (Showing())
        event->ignore();
    else
        QFrame::closeEvent(event);
}

void TdsQtBusyForm::DisableContainer(QWidget* container) {
    container_ = container;
    if (!container)
        return;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Dialogs owned by the container are windows of their own, not its controls.
        if (child->isWindow() || child->testAttribute(Qt::WA_ForceDisabled))
            continue;
        child->setEnabled(false);
        disabled_.append(child);
    }
}

void TdsQtBusyForm::EnableContainer() {
    for (const QPointer<QWidget>& child : std::as_const(disabled_))
        if (child)
            child->setEnabled(true);
    disabled_.clear();
    container_ = nullptr;
}
