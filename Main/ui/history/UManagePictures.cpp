/*
 * Paints every tool and certificate picture at run time with QPainter on transparent pixmaps,
 * using a few shared helpers: a folded-corner sheet, a magnifier, a printer, an arrow and a tick.
 * ToolPicture picks its drawing by name on a 32×32 canvas in fixed pixel coordinates; an unknown
 * name matches no branch and returns the blank canvas. CertPicture always paints at 16×16 and
 * scales the result when another size is asked.
 */
#include "UManagePictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The outline ink and paper fill shared by the helpers and several pictures.
const QColor kInk(40, 60, 90);
const QColor kPaper(252, 252, 246);

QPixmap Blank(int size) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}

// A sheet of paper with a folded corner and a few lines of text.
void Sheet(QPainter& g, const QRectF& r, bool lines = true) {
    QPainterPath path;
    // The fold is 28% of the width: for the 20-wide PageSetup sheet that is 5.6 pixels, cut off
    // the top-right corner and drawn again below as the shaded triangle.
    const qreal fold = r.width() * 0.28;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    g.setPen(QPen(kInk, 1.2));
    g.setBrush(kPaper);
    g.drawPath(path);
    g.setBrush(QColor(215, 222, 232));
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    g.drawPath(corner);
    if (!lines)
        return;
    g.setPen(QPen(QColor(120, 140, 170), 1.4));
    // Lines start 3 pixels below the fold and repeat every 4 while they stay 3 above the bottom.
    // For QRectF(4, 2, 20, 27) the fold is 5.6 and the limit is 26, giving lines at y = 10.6,
    // 14.6, 18.6 and 22.6.
    for (qreal y = r.top() + fold + 3; y < r.bottom() - 3; y += 4)
        g.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 4, y));
}

void Magnifier(QPainter& g, const QPointF& centre, qreal radius) {
    // The handle is drawn before the glass, so the lens and its rim cover the handle's inner end.
    // Handle width and rim width both scale with the radius.
    g.setPen(QPen(QColor(90, 60, 30), radius * 0.55, Qt::SolidLine, Qt::RoundCap));
    const QPointF handle = centre + QPointF(radius * 0.75, radius * 0.75);
    g.drawLine(handle, handle + QPointF(radius * 0.9, radius * 0.9));
    QRadialGradient glass(centre, radius);
    glass.setColorAt(0, QColor(235, 248, 255));
    glass.setColorAt(1, QColor(150, 200, 235));
    g.setBrush(glass);
    g.setPen(QPen(kInk, radius * 0.3));
    g.drawEllipse(centre, radius, radius);
}

void Printer(QPainter& g) {
    g.setPen(QPen(kInk, 1.2));
    g.setBrush(kPaper);
    g.drawRect(QRectF(9, 3, 14, 10));
    QLinearGradient body(0, 12, 0, 24);
    body.setColorAt(0, QColor(190, 196, 206));
    body.setColorAt(1, QColor(120, 128, 140));
    g.setBrush(body);
    g.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
    g.setBrush(kPaper);
    g.drawRect(QRectF(9, 20, 14, 9));
    g.setPen(QPen(QColor(120, 140, 170), 1.2));
    g.drawLine(QPointF(11, 24), QPointF(21, 24));
    g.drawLine(QPointF(11, 27), QPointF(19, 27));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(60, 190, 80));
    g.drawEllipse(QPointF(25, 16), 1.6, 1.6);
}

void Arrow(QPainter& g, const QPointF& from, const QPointF& to, const QColor& colour) {
    g.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.drawLine(from, to);
    // The head is built on the reversed line, from the tip back. Two copies are cut to 6 pixels
    // and turned 35 degrees to either side, both still starting at the tip.
    QLineF line(to, from);
    QLineF a = line, b = line;
    a.setLength(6);
    b.setLength(6);
    a.setAngle(line.angle() + 35);
    b.setAngle(line.angle() - 35);
    g.drawLine(a);
    g.drawLine(b);
}

void Tick(QPainter& g, const QRectF& r, const QColor& colour, qreal width) {
    g.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    QPainterPath path;
    // The tick runs from the middle of the left edge down to the bottom at 38% of the width, then
    // up to the top-right corner.
    path.moveTo(r.left(), r.center().y());
    path.lineTo(r.left() + r.width() * 0.38, r.bottom());
    path.lineTo(r.right(), r.top());
    g.drawPath(path);
}

} // namespace

QPixmap TManagePictures::ToolPicture(const QString& name) {
    QPixmap p = Blank(32);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (name == "PageSetup") {
        Sheet(g, QRectF(4, 2, 20, 27));
        // A set square over the page: margins and paper.
        g.setPen(QPen(QColor(200, 120, 20), 1.5));
        g.setBrush(QColor(250, 200, 90, 220));
        QPolygonF square;
        // The triangle's right angle sits at (14, 30) and its hypotenuse reaches the canvas corner
        // at (30, 30).
        square << QPointF(14, 14) << QPointF(30, 30) << QPointF(14, 30);
        g.drawPolygon(square);
        g.setBrush(kPaper);
        QPolygonF hole;
        // The inner triangle is filled with paper colour, so it reads as the set square's cut-out.
        hole << QPointF(17.5, 21) << QPointF(23, 26.5) << QPointF(17.5, 26.5);
        g.drawPolygon(hole);
    } else if (name == "PrintPreview") {
        Sheet(g, QRectF(3, 2, 20, 26));
        Magnifier(g, QPointF(19, 18), 6.5);
    } else if (name == "Print") {
        Printer(g);
    } else if (name == "Export") {
        // A workbook sheet and an arrow leaving it.
        g.setPen(QPen(QColor(20, 110, 60), 1.2));
        g.setBrush(QColor(235, 248, 238));
        g.drawRect(QRectF(3, 4, 20, 24));
        g.setPen(QPen(QColor(20, 110, 60), 1));
        for (int y = 10; y < 28; y += 6)
            g.drawLine(QPointF(3, y), QPointF(23, y));
        g.drawLine(QPointF(10, 4), QPointF(10, 28));
        g.drawLine(QPointF(16, 4), QPointF(16, 28));
        // The arrow starts inside the sheet at (14, 22) and points up-right to (29, 14), past the
        // sheet's right edge at 23.
        Arrow(g, QPointF(14, 22), QPointF(29, 14), QColor(30, 120, 210));
    } else if (name == "Query") {
        Magnifier(g, QPointF(13, 13), 9);
    } else if (name == "DeclareResult") {
        Sheet(g, QRectF(4, 2, 21, 27));
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(200, 40, 40));
        // The tick's box, 18.5 to 25.5 across and 20 to 25.5 down, lies inside this radius-7 badge
        // centred at (22, 23).
        g.drawEllipse(QPointF(22, 23), 7, 7);
        Tick(g, QRectF(18.5, 20, 7, 5.5), Qt::white, 2);
    } else if (name == "ClearLog") {
        Sheet(g, QRectF(3, 2, 19, 25));
        // An eraser crossing the lines out.
        g.save();
        g.translate(21, 21);
        g.rotate(-40);
        g.setPen(QPen(kInk, 1.2));
        g.setBrush(QColor(235, 110, 130));
        g.drawRoundedRect(QRectF(-9, -4.5, 12, 9), 1.5, 1.5);
        g.setBrush(QColor(90, 130, 210));
        g.drawRoundedRect(QRectF(3, -4.5, 7, 9), 1.5, 1.5);
        g.restore();
    } else if (name == "Close") {
        // A door and the way out.
        g.setPen(QPen(QColor(90, 60, 30), 1.2));
        g.setBrush(QColor(180, 130, 80));
        g.drawRect(QRectF(5, 3, 14, 26));
        g.setBrush(QColor(240, 200, 60));
        g.drawEllipse(QPointF(16, 16), 1.5, 1.5);
        Arrow(g, QPointF(14, 16), QPointF(30, 16), QColor(200, 50, 40));
    }
    return p;
}

QPixmap TManagePictures::CertPicture(bool selected, int size) {
    QPixmap p = Blank(16);
    {
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        // A certificate: a sheet with a seal and its ribbon.
        g.setPen(QPen(kInk, 1));
        g.setBrush(QColor(255, 250, 225));
        g.drawRect(QRectF(1.5, 2.5, 13, 10));
        g.setPen(QPen(QColor(150, 130, 90), 1));
        g.drawLine(QPointF(3.5, 5.5), QPointF(12.5, 5.5));
        g.drawLine(QPointF(3.5, 8), QPointF(8.5, 8));
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(200, 40, 40));
        QPolygonF ribbon;
        ribbon << QPointF(10, 11) << QPointF(9, 15.5) << QPointF(11, 14.5) << QPointF(13, 15.5)
               << QPointF(12, 11);
        g.drawPolygon(ribbon);
        g.setBrush(QColor(230, 170, 30));
        g.drawEllipse(QPointF(11, 10), 2.6, 2.6);
        // The selected mark is a near-opaque white disc at the lower left, with a green tick drawn
        // over it.
        if (selected) {
            g.setBrush(QColor(255, 255, 255, 230));
            g.drawEllipse(QPointF(5, 11), 4.5, 4.5);
            Tick(g, QRectF(2, 9, 6, 4.5), QColor(20, 150, 40), 2);
        }
    }
    // Only size 16 returns the drawing as is. Any other size, e.g. 32, scales the 16×16 pixmap
    // smoothly, so larger pictures carry no extra detail.
    return size == 16 ? p : p.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
