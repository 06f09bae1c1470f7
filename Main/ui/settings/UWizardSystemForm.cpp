/*
 * A four-page wizard that walks through the system, network and password dialogs in turn. Page 0
 * is a welcome page; moving to page 1, 2 or 3 with Next or Prior opens that page's dialog, and the
 * current-step button reopens it. Next and Prior keep the button states in step with the page:
 * Prior and the current-step button are disabled on page 0, and Next is disabled on the last page.
 * The dialogs' results are ignored, so a cancelled step does not stop the wizard. Strip draws the
 * picture on the left in code.
 */
#include "UWizardSystemForm.h"

#include "USetAuthenPwdForm.h"
#include "USetNetworkForm.h"
#include "USetSystemForm.h"
#include "UdsFonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A page's heading and the lines below it, one label each.
struct TPageText {
    const char* Title;
    std::vector<const char*> Lines;
};

// One entry per page, by page index; Page reads the entry for the index it is given.
const TPageText kPages[TWizardSystemForm::kPageCount] = {
    {"欢迎使用系统配置向导", {"本向导将帮助您设置各种系统和网络参数。", "若要继续，请单击“下一步”。"}},
    {"第一步 系统参数配置", {"【下一步】网络参数配置"}},
    {"第二步 网络参数配置", {"【下一步】网络抄报密码设置"}},
    {"第三步 网络抄报密码设置", {"当前步骤为本向导的最后一步，请单击“完成”结束本向导。"}},
};

QWidget* Page(int index) {
    auto* page = new QWidget;
    page->setObjectName(QString("tshStep%1").arg(index));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(kPages[index].Title);
    title->setObjectName(QString("lblTitle%1").arg(index));
    // The heading gets its own font; the lines use the form's font and wrap.
    title->setFont(TdsFonts::Font(TdsFonts::kSong, 12, 0, true));
    layout->addWidget(title);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addSpacing(12);
    for (const char* text : kPages[index].Lines) {
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        layout->addWidget(label);
        layout->addSpacing(6);
    }
    layout->addStretch(1);
    return page;
}

QPushButton* Button(const char* name, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // Focusing these buttons does not make them the default button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TWizardSystemForm::TWizardSystemForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("WizardSystemForm");
    setWindowTitle("系统配置向导");

    auto* strip = new QLabel;
    strip->setObjectName("imgStrip");
    strip->setPixmap(Strip(120, 260));
    strip->setFixedSize(120, 260);

    pages_ = new QStackedWidget;
    pages_->setObjectName("pgcSteps");
    for (int i = 0; i < kPageCount; ++i)
        pages_->addWidget(Page(i));

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(strip, 0, Qt::AlignTop);
    top->addWidget(pages_, 1);

    btnPrior_ = Button("btnPrior", "上一步(&P)");
    btnNext_ = Button("btnNext", "下一步(&N)");
    btnFinish_ = Button("btnFinish", "完成(&F)");
    btnCurrent_ = Button("btnCurrent", "当前步骤(&C)");
    connect(btnPrior_, &QPushButton::clicked, this, &TWizardSystemForm::Prior);
    connect(btnNext_, &QPushButton::clicked, this, &TWizardSystemForm::Next);
    // Finish closes with mrOk on any page where it is clicked.
    connect(btnFinish_, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    // Disabled on page 0, which has no dialog.
    connect(btnCurrent_, &QPushButton::clicked, this, [this] { OpenPageDialog(CurrentPage()); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCurrent_);
    buttons->addStretch(1);
    buttons->addWidget(btnPrior_);
    buttons->addWidget(btnNext_);
    buttons->addSpacing(8);
    buttons->addWidget(btnFinish_);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(line);
    layout->addLayout(buttons);
    setMinimumWidth(480);

    pages_->setCurrentIndex(0);
    // Page 0 has nothing before it and no dialog to reopen.
    btnPrior_->setEnabled(false);
    btnCurrent_->setEnabled(false);
    btnNext_->setFocus();
}

int TWizardSystemForm::Execute() {
    return ShowModalInstance(new TWizardSystemForm());
}

int TWizardSystemForm::CurrentPage() const {
    return pages_->currentIndex();
}

void TWizardSystemForm::Next() {
    // Prior and the current-step button are enabled even when the early return follows.
    btnPrior_->setEnabled(true);
    btnCurrent_->setEnabled(true);
    int page = CurrentPage();
    if (page == kPageCount - 1)
        return;
    pages_->setCurrentIndex(++page);
    // Arriving on the last page: from page 2, Next shows page 3, moves the focus to Finish before
    // Next is disabled, then opens the password dialog.
    if (page == kPageCount - 1) {
        btnFinish_->setFocus();
        btnNext_->setEnabled(false);
    }
    // The step's dialog opens on every arrival, so going forward again reopens it.
    OpenPageDialog(page);
}

void TWizardSystemForm::Prior() {
    // Leaving the last page makes Next usable again.
    btnNext_->setEnabled(true);
    int page = CurrentPage();
    if (page == 0)
        return;
    pages_->setCurrentIndex(--page);
    if (page == 0) {
        // The focus must not stay on a button about to be disabled.
        btnNext_->setFocus();
        btnPrior_->setEnabled(false);
        btnCurrent_->setEnabled(false);
    }
    // On page 0 this opens nothing.
    OpenPageDialog(page);
}

void TWizardSystemForm::OpenPageDialog(int page) {
    // Pages 1 to 3 match the three steps; page 0 and any other index open no dialog.
    switch (page) {
    case 1:
        TSetSystemForm::Execute();
        break;
    case 2:
        TSetNetworkForm::Execute();
        break;
    case 3:
        TSetAuthenPwdForm::Execute();
        break;
    default:
        break;
    }
}

QPixmap TWizardSystemForm::Strip(int width, int height) {
    // The pixmap is not cleared first, since the gradient fills all of it.
    QPixmap p(width, height);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(30, 70, 150));
    sky.setColorAt(1, QColor(110, 170, 230));
    g.fillRect(p.rect(), sky);
    // Three steps rising to the right, one per dialog of the wizard.
    const QColor steps[] = {QColor(250, 250, 250, 200), QColor(250, 250, 250, 160),
                            QColor(250, 250, 250, 120)};
    const double stepW = width / 3.0;
    for (int i = 0; i < 3; ++i) {
        // Heights of 18, 30 and 42 percent of the height: at 260 pixels that is 46.8, 78 and
        // 109.2.
        double h = height * (0.18 + 0.12 * i);
        // One extra pixel of width makes neighbouring steps overlap, so no gap shows between them.
        g.fillRect(QRectF(i * stepW, height - h, stepW + 1, h), steps[i]);
    }
    // A gear over the steps: the settings.
    const QPointF c(width * 0.5, height * 0.3);
    // At a width of 120 the centre is (60, 78) and r is 26.4.
    const double r = width * 0.22;
    QPainterPath gear;
    for (int t = 0; t < 8; ++t) {
        QPainterPath tooth;
        // A tooth from 1.3 r to 0.8 r above the centre, overlapping the rim by 0.2 r, before being
        // rotated into place.
        tooth.addRect(QRectF(-r * 0.18, -r * 1.3, r * 0.36, r * 0.5));
        QTransform rot;
        rot.translate(c.x(), c.y());
        // Eight teeth, 45 degrees apart, all the way round.
        rot.rotate(45.0 * t);
        gear.addPath(rot.map(tooth));
    }
    gear.addEllipse(c, r, r);
    // Winding fill and simplified merge the overlapping teeth and disc into one outline before the
    // hole is cut out.
    gear.setFillRule(Qt::WindingFill);
    QPainterPath hole;
    // A centre hole of 0.4 r.
    hole.addEllipse(c, r * 0.4, r * 0.4);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(255, 210, 80));
    g.drawPath(gear.simplified().subtracted(hole));
    // A tick below it: done once the steps are taken.
    g.setPen(QPen(QColor(255, 255, 255), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    QPainterPath tick;
    // Points scale with the pixmap: at 120 x 260 the tick runs through (36, 143), (54, 161.2) and
    // (86.4, 122.2).
    tick.moveTo(width * 0.3, height * 0.55);
    tick.lineTo(width * 0.45, height * 0.62);
    tick.lineTo(width * 0.72, height * 0.47);
    g.drawPath(tick);
    return p;
}
