/*
 * Paints a list of styled paragraphs, wrapped to the widget's width. Layout does the work both for
 * measuring (no painter) and for drawing, so the reported height always matches what gets painted.
 * Each setter calls updateGeometry and update, so the parent layout asks heightForWidth again and
 * the widget repaints.
 */
#include "UAAText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

// The height-for-width policy makes parent layouts ask heightForWidth instead of using a fixed
// height.
TAAText::TAAText(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TAAText::SetParagraphs(std::vector<TAAParagraph> paragraphs) {
    paragraphs_ = std::move(paragraphs);
    updateGeometry();
    update();
}

QString TAAText::PlainText() const {
    QStringList lines;
    for (const TAAParagraph& p : paragraphs_)
        lines << p.Text;
    return lines.join('\n');
}

// A negative value is clamped to 0.
void TAAText::SetBorder(int pixels) {
    border_ = std::max(pixels, 0);
    updateGeometry();
    update();
}

void TAAText::SetRowPitch(int percent) {
    rowPitch_ = std::max(percent, 0);
    updateGeometry();
    update();
}

int TAAText::heightForWidth(int width) const {
    return Layout(width, nullptr);
}

// The preferred width is a fixed 400 pixels, with whatever height the paragraphs need at that
// width.
QSize TAAText::sizeHint() const {
    const int width = 400;
    return {width, heightForWidth(width)};
}

QSize TAAText::minimumSizeHint() const {
    return {2 * border_ + 40, 2 * border_};
}

// The inner width is at least 1, so a widget narrower than its borders still lays out, one
// character per line if need be.
int TAAText::Layout(int width, QPainter* painter) const {
    const qreal inner = std::max(width - 2 * border_, 1);
    qreal y = border_;
    qreal lastPitch = 0;
    for (const TAAParagraph& p : paragraphs_) {
        // Line breaks inside a paragraph (a notice's text) stay line breaks.
        QString text = p.Text;
        text.replace("\r\n", "\n").replace('\r', '\n').replace('\n', QChar::LineSeparator);
        QTextLayout layout(text, p.Font);
        QTextOption option(p.Alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // Example: a font height of 16 at a row pitch of 50 gives 8 extra pixels after each line.
        const qreal pitch = QFontMetricsF(p.Font).height() * rowPitch_ / 100.0;
        qreal top = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(inner);
            line.setPosition(QPointF(0, top));
            // Every line, the last one included, adds its height plus the pitch, so each paragraph
            // ends with one trailing pitch.
            top += line.height() + pitch;
        }
        layout.endLayout();
        if (painter) {
            if (p.Shadow) {
                painter->setPen(kShadowColor);
                // The shadow is drawn first, one pixel down and to the right, so the coloured text
                // is painted on top of it.
                layout.draw(painter, QPointF(border_ + 1, y + 1));
            }
            painter->setPen(p.Color);
            layout.draw(painter, QPointF(border_, y));
        }
        y += top;
        lastPitch = pitch;
    }
    // The last paragraph's trailing pitch is removed and the bottom border added. Example: border
    // 0, one paragraph of two 20-pixel lines with pitch 10 gives top 60, and the result is 50.
    // With no paragraphs the result is twice the border.
    return static_cast<int>(std::ceil(y - lastPitch)) + border_;
}

void TAAText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Layout(width(), &painter);
}
