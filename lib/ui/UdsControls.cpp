/*
 * Small widgets that keep extra state beside Qt's own. A panel and a combo box add captions and
 * value lists. A hyperlink opens its target on a real click. The tool bar, cool bar and status bar
 * lay out their parts from per-part widths. Bands and status panels keep a pointer to their bar
 * and call back into it on every change, so the bar recomputes its size hint and layout or
 * repaints; the bar keeps the list and places each part from left to right.
 */
#include "UdsControls.h"

#include "UdsApplication.h"
#include "UdsFonts.h"
#include "UdsStrUtils.h"

#include <QAbstractItemView>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <algorithm>
#include <qdrawutil.h>

// ---- TdsPanel

TdsPanel::TdsPanel(QWidget* parent) : QFrame(parent) {}

void TdsPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TdsPanel::EnableChildren(bool enabled, bool labels) {
    // Only direct children are touched; controls inside nested widgets keep their state unless
    // their parent is disabled.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (labels || !qobject_cast<QLabel*>(child))
            child->setEnabled(enabled);
}

bool TdsPanel::event(QEvent* event) {
    // A caption given at design time (the component's name) is never meant to be seen.
    if (event->type() == QEvent::Polish && !created_) {
        created_ = true;
        caption_.clear();
    }
    return QFrame::event(event);
}

void TdsPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (caption_.isEmpty())
        return;
    QPainter painter(this);
    // Text is centred in the area inside the frame's border.
    painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

// ---- TdsComboBox

TdsComboBox::TdsComboBox(QWidget* parent) : QComboBox(parent) {
    setMaxVisibleItems(20);
    resize(kWidth, height());
}

void TdsComboBox::AddItem(const QString& text, const QString& value, const QString& value2,
                          const QString& value3) {
    // The three value lists get one entry per item, so index i of each list goes with item i.
    // Adding or removing items any other way breaks that pairing.
    addItem(text);
    values_ << value;
    values2_ << value2;
    values3_ << value3;
}

void TdsComboBox::Clear() {
    clear();
    clearEditText();
    values_.clear();
    values2_.clear();
    values3_.clear();
}

QSize TdsComboBox::sizeHint() const {
    return {kWidth, QComboBox::sizeHint().height()};
}

void TdsComboBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the key keeps Enter from reaching the dialog (and its default button); focus
        // moves on instead.
        focusNextPrevChild(true);
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// ---- TdsHyperlink

TdsHyperlink::TdsHyperlink(QWidget* parent) : QLabel(parent) {
    setFont(TdsFonts::Song(9));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
}

void TdsHyperlink::SetLinkType(TdsLinkType type) {
    linkType_ = type;
    setToolTip(Target());
}

void TdsHyperlink::SetLinkText(const QString& text) {
    // The shown text follows the link text only while it is empty or still equals the old link
    // text, so a caption set separately survives.
    if (this->text().isEmpty() || this->text() == linkText_)
        setText(text);
    linkText_ = text;
    setToolTip(Target());
}

std::string TdsHyperlink::Target(TdsLinkType type, const std::string& linkText) {
    if (type == dltMail)
        return TdsStrUtils::StartsText("mailto:", linkText) ? linkText : "mailto:" + linkText;
    if (TdsStrUtils::StartsText("http://", linkText) || TdsStrUtils::StartsText("https://", linkText))
        return linkText;
    return "http://" + linkText;
}

void TdsHyperlink::SetUnderline(bool on) {
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void TdsHyperlink::enterEvent(QEnterEvent* event) {
    SetUnderline(true);
    QLabel::enterEvent(event);
}

void TdsHyperlink::leaveEvent(QEvent* event) {
    SetUnderline(false);
    QLabel::leaveEvent(event);
}

void TdsHyperlink::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TdsHyperlink::mouseReleaseEvent(QMouseEvent* event) {
    // A click: pressed and released on the link.
    bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click && !linkText_.isEmpty())
        TdsApplication::ShellOpen(Target().toStdString());
}

// ---- TdsToolBar

TdsToolBar::TdsToolBar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // No edges and no gaps: the bar is exactly as wide as its buttons.
    setContentsMargins(0, 0, 0, 0);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(0);
}

QToolButton* TdsToolBar::AddButton(QAction* action, const QString& name, int width, int height) {
    addAction(action);
    // Null when the action's widget is not a tool button; the name and size are then not applied.
    auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
    if (!button)
        return nullptr;
    button->setObjectName(name);
    if (width > 0)
        button->setFixedWidth(width);
    if (height > 0)
        button->setFixedHeight(height);
    return button;
}

int TdsToolBar::OptimalWidth() const {
    int width = 0;
    for (QAction* action : actions()) {
        QWidget* button = widgetForAction(action);
        // Hidden actions and actions without a widget add nothing.
        if (!action->isVisible() || !button)
            continue;
        // The width the bar's layout gives it: its natural width within its fixed bounds.
        width += std::clamp(button->sizeHint().width(), button->minimumWidth(), button->maximumWidth());
    }
    return width;
}

// ---- TdsCoolBand, TdsCoolBar

TdsCoolBand::TdsCoolBand(TdsCoolBar* bar) : QWidget(bar), bar_(bar) {}

void TdsCoolBand::SetControl(QWidget* control) {
    control_ = control;
    if (control) {
        // Reparenting moves the control into the band; show is needed because a reparented widget
        // starts hidden.
        control->setParent(this);
        control->show();
    }
    // Changes to the minimum size change the bar's size hint, so its geometry is marked dirty
    // before the bands are placed again.
    bar_->updateGeometry();
    bar_->LayoutBands();
}

void TdsCoolBand::SetMinWidth(int width) {
    minWidth_ = std::max(0, width);
    bar_->updateGeometry();
    bar_->LayoutBands();
}

void TdsCoolBand::SetBandWidth(int width) {
    width_ = std::max(0, width);
    bar_->LayoutBands();
}

void TdsCoolBand::SetMinHeight(int height) {
    minHeight_ = std::max(0, height);
    bar_->updateGeometry();
    bar_->LayoutBands();
}

int TdsCoolBand::NeededHeight() const {
    int control = control_ ? std::max(control_->sizeHint().height(), control_->minimumHeight()) : 0;
    return std::max(minHeight_, control);
}

void TdsCoolBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The grip: two raised lines down the band's left side, and an etched edge to the right.
    for (int x : {3, 6})
        qDrawShadeLine(&painter, x, 2, x, height() - 3, palette(), false, 1);
    // The etched line sits 2 px from the right edge; resizeEvent leaves those 2 px free of the
    // control.
    qDrawShadeLine(&painter, width() - 2, 0, width() - 2, height() - 1, palette(), true, 1);
}

void TdsCoolBand::resizeEvent(QResizeEvent*) {
    if (control_)
        control_->setGeometry(kGripWidth, 0, std::max(0, width() - kGripWidth - 2), height());
}

void TdsCoolBand::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        bar_->MaximizeBand(this);
}

TdsCoolBar::TdsCoolBar(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    AddBand();
    AddBand();
}

TdsCoolBand* TdsCoolBar::AddBand() {
    auto* band = new TdsCoolBand(this);
    bands_.push_back(band);
    band->show();
    updateGeometry();
    LayoutBands();
    return band;
}

void TdsCoolBar::FitBands() {
    for (TdsCoolBand* band : bands_)
        if (auto* toolBar = qobject_cast<TdsToolBar*>(band->Control())) {
            // Writes the fields directly, not through the setters, so the bar is laid out once at
            // the end instead of once per band.
            band->minWidth_ = toolBar->OptimalWidth();
            band->width_ = band->minWidth_;
        }
    updateGeometry();
    LayoutBands();
}

void TdsCoolBar::MaximizeBand(TdsCoolBand* band) {
    int others = 0;
    for (TdsCoolBand* b : bands_)
        if (b != band)
            others += TdsCoolBand::kGripWidth + 2 + b->minWidth_;
    for (TdsCoolBand* b : bands_)
        b->width_ =
            b == band ? std::max(b->minWidth_, contentsRect().width() - others - TdsCoolBand::kGripWidth - 2)
                      : b->minWidth_;
    LayoutBands();
}

QSize TdsCoolBar::sizeHint() const {
    int width = 0, height = 0;
    for (TdsCoolBand* b : bands_) {
        // A band asks for its width but never less than its minimum; the height is that of the
        // tallest band.
        width += TdsCoolBand::kGripWidth + 2 + std::max(b->width_, b->minWidth_);
        height = std::max(height, b->NeededHeight());
    }
    return {width + 2 * frameWidth(), height + 2 * frameWidth()};
}

QSize TdsCoolBar::minimumSizeHint() const {
    int width = 0;
    for (TdsCoolBand* b : bands_)
        width += TdsCoolBand::kGripWidth + 2 + b->minWidth_;
    return {width + 2 * frameWidth(), sizeHint().height()};
}

void TdsCoolBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    LayoutBands();
}

void TdsCoolBar::LayoutBands() {
    QRect area = contentsRect();
    int x = area.left();
    for (size_t i = 0; i < bands_.size(); ++i) {
        TdsCoolBand* b = bands_[i];
        // Bands never get narrower than they ask for, so with too little room the row runs past
        // the right edge rather than squeezing them.
        int width = TdsCoolBand::kGripWidth + 2 + std::max(b->width_, b->minWidth_);
        // The last band of the row reaches to the end.
        if (i + 1 == bands_.size())
            width = std::max(width, area.right() + 1 - x);
        b->setGeometry(x, area.top(), width, area.height());
        x += width;
    }
}

// ---- TdsStatusPanel, TdsStatusBar

TdsStatusPanel::TdsStatusPanel(TdsStatusBar* bar) : bar_(bar), font_(bar->font()) {}

void TdsStatusPanel::SetText(const QString& text) {
    text_ = text;
    bar_->update();
}

void TdsStatusPanel::SetWidth(int width) {
    width_ = std::max(0, width);
    bar_->updateGeometry();
    bar_->update();
}

void TdsStatusPanel::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    bar_->update();
}

void TdsStatusPanel::SetBevel(TdsPanelBevel bevel) {
    bevel_ = bevel;
    bar_->update();
}

void TdsStatusPanel::SetFont(const QFont& font) {
    font_ = font;
    bar_->updateGeometry();
    bar_->update();
}

void TdsStatusPanel::SetColor(const QColor& color) {
    color_ = color;
    bar_->update();
}

TdsStatusBar::TdsStatusBar(QWidget* parent) : QWidget(parent) {
    setFont(TdsFonts::Song(9));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TdsStatusBar::~TdsStatusBar() = default;

TdsStatusPanel& TdsStatusBar::AddPanel() {
    panels_.push_back(std::make_unique<TdsStatusPanel>(this));
    updateGeometry();
    update();
    return *panels_.back();
}

QRect TdsStatusBar::PanelRect(int index) const {
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += panels_[static_cast<size_t>(i)]->Width();
    // The last panel takes whatever width is left. For example, with widths 50, 80 and 50 on a
    // 300-wide bar, the third panel starts at 130 and is 170 wide. Its own width only counts
    // towards the size hint.
    int width = index + 1 == PanelCount() ? std::max(0, this->width() - x)
                                          : panels_[static_cast<size_t>(index)]->Width();
    return {x, 0, width, height()};
}

QSize TdsStatusBar::sizeHint() const {
    int width = 0, height = fontMetrics().height();
    for (const auto& p : panels_) {
        width += p->Width();
        // The height fits the tallest font among the bar and its panels, plus 6 for bevel and
        // padding.
        height = std::max(height, QFontMetrics(p->Font()).height());
    }
    return {width, height + 6};
}

void TdsStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < PanelCount(); ++i) {
        const TdsStatusPanel& p = *panels_[static_cast<size_t>(i)];
        // The 2 px cut on the right leaves a gap between neighbouring panels.
        QRect r = PanelRect(i).adjusted(0, 1, -2, -1);
        if (p.Bevel() != pbNone)
            qDrawShadePanel(&painter, r, palette(), p.Bevel() == pbLowered, 1);
        painter.setFont(p.Font());
        // A panel without a valid colour uses the palette's text colour.
        painter.setPen(p.Color().isValid() ? p.Color() : palette().color(QPalette::WindowText));
        QRect text = r.adjusted(3, 1, -3, -1);
        painter.drawText(text, static_cast<int>(p.Alignment() | Qt::AlignVCenter),
                         QFontMetrics(p.Font()).elidedText(p.Text(), Qt::ElideRight, text.width()));
    }
}
