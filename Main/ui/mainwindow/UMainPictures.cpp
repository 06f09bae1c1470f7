/*
 * Draws the tool bar icons and the client area's background with QPainter at run time. Tool maps a
 * two-letter action code to one of seven painter functions. Each draws antialiased on a
 * transparent kSize square, in fixed coordinates up to about 31 pixels that are not scaled to
 * kSize. Icon pairs the picture with a greyed copy from Disabled for the disabled state, and gives
 * an empty icon for any other code. Background paints a fixed 800x560 scene that the main window
 * stretches to its client area.
 */
#include "UMainPictures.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// The square is transparent, so only the drawn shapes show on the button.
QPixmap Blank() {
    QPixmap picture(TMainPictures::kSize, TMainPictures::kSize);
    picture.fill(Qt::transparent);
    return picture;
}

void Prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
}

// A page with a folded corner, the common ground of several pictures.
void Page(QPainter& p, const QRectF& r, const QColor& paper) {
    QPainterPath path;
    // The fold is a quarter of the width; for the 19-wide page in Result it is 4.75. The two
    // closing lines draw the crease of the cut corner.
    const qreal fold = r.width() / 4;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(QColor(90, 100, 120), 1));
    p.setBrush(paper);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The tax IC card: a rounded card with its gold contact.
void Card(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(30, 70, 140), 1));
    p.setBrush(QColor(70, 130, 210));
    p.drawRoundedRect(r, 2.5, 2.5);
    p.setPen(QPen(QColor(150, 110, 20), 0.8));
    p.setBrush(QColor(235, 195, 70));
    // The contact sits 3 pixels in from the left, a quarter of the card wide and the middle third
    // high. On Declare's 22x15 card at (2,14), it is a 5.5 by 5 rectangle at (5,19).
    p.drawRoundedRect(QRectF(r.left() + 3, r.top() + r.height() / 3, r.width() / 4, r.height() / 3), 1, 1);
}

// "系统配置向导": a gear and the wand that sets it up.
QPixmap Wizard() {
    QPixmap picture = Blank();
    QPainter p(&picture);
    Prepare(p);
    // The gear is centred at (13,18). Its eight teeth are 4x5 rectangles 6 to 11 pixels out,
    // rotated in 45-degree steps, and the body circle of radius 8 covers their inner ends.
    p.translate(13, 18);
    p.setPen(QPen(QColor(70, 70, 80), 1));
    p.setBrush(QColor(150, 160, 175));
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.rotate(i * 45);
        p.drawRect(QRectF(-2, -11, 4, 5));
        p.restore();
    }
    p.drawEllipse(QPointF(0, 0), 8, 8);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), 3, 3);
    // resetTransform drops the translation, so the wand is drawn in picture coordinates.
    p.resetTransform();
    p.setPen(QPen(QColor(60, 40, 20), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 15), QPointF(28, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 40));
    QPainterPath star;
    const QPointF c(27.5, 4.5);
    // Ten points alternate between an outer radius of 4.2 and an inner radius of 1.6, 36 degrees
    // apart and starting straight up, which makes a five-pointed star at the wand's tip. The first
    // point moves the path there and the rest add lines.
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? 1.6 : 4.2;
        const qreal angle = i * M_PI / 5 - M_PI / 2;
        QPointF pt(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        i ? star.lineTo(pt) : star.moveTo(pt);
    }
    p.drawPath(star);
    return picture;
}

// "常规报税": the card and a green arrow going up to the server.
QPixmap Declare() {
    QPixmap picture = Blank();
    QPainter p(&picture);
    Prepare(p);
    Card(p, QRectF(2, 14, 22, 15));
    QPainterPath arrow;
    // The tip is at (24,2). The 6-wide shaft ends at y 22, over the card's top right corner,
    // because the arrow is drawn after the card.
    arrow.moveTo(24, 2);
    arrow.lineTo(31, 11);
    arrow.lineTo(27, 11);
    arrow.lineTo(27, 22);
    arrow.lineTo(21, 22);
    arrow.lineTo(21, 11);
    arrow.lineTo(17, 11);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(20, 110, 40), 1));
    p.setBrush(QColor(60, 180, 80));
    p.drawPath(arrow);
    return picture;
}

// "清卡解锁": an open padlock.
QPixmap Unlock() {
    QPixmap picture = Blank();
    QPainter p(&picture);
    Prepare(p);
    p.setPen(QPen(QColor(120, 120, 130), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The shackle, lifted out of its right hole.
    QPainterPath shackle;
    shackle.moveTo(9, 16);
    shackle.lineTo(9, 10);
    // The arc runs from 180 to 0 degrees over the top of a 14-wide circle, from x 9 to x 23. The
    // right leg stops at y 8, above the body at y 15, while the left leg reaches into it.
    shackle.arcTo(QRectF(9, 2, 14, 14), 180, -180);
    shackle.lineTo(23, 8);
    p.drawPath(shackle);
    p.setPen(QPen(QColor(150, 100, 10), 1));
    // The gradient runs top to bottom across the body's height, from y 15 to y 30.
    QLinearGradient gold(0, 15, 0, 30);
    gold.setColorAt(0, QColor(250, 215, 90));
    gold.setColorAt(1, QColor(210, 150, 30));
    p.setBrush(gold);
    p.drawRoundedRect(QRectF(4, 15, 20, 15), 2.5, 2.5);
    p.setBrush(QColor(90, 60, 10));
    p.setPen(Qt::NoPen);
    // The keyhole: a round top and a narrow slot below it.
    p.drawEllipse(QPointF(14, 21), 2.2, 2.2);
    p.drawRect(QRectF(13.2, 21, 1.6, 5));
    return picture;
}

// "报税结果查询": a result sheet under a magnifying glass.
QPixmap Result() {
    QPixmap picture = Blank();
    QPainter p(&picture);
    Prepare(p);
    Page(p, QRectF(3, 2, 19, 25), Qt::white);
    p.setPen(QPen(QColor(120, 140, 170), 1.2));
    // Text lines at y 9, 13, 17 and 21.
    for (int y = 9; y <= 21; y += 4)
        p.drawLine(QPointF(6, y), QPointF(17, y));
    p.setPen(QPen(QColor(90, 60, 30), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(23, 23), QPointF(29, 29));
    p.setPen(QPen(QColor(40, 60, 110), 2));
    p.setBrush(QColor(190, 225, 250, 200));
    // The lens is drawn after the handle so it covers the handle's inner end, and its fill (alpha
    // 200) lets the page lines show through.
    p.drawEllipse(QPointF(19, 19), 6.5, 6.5);
    return picture;
}

// "抄报历史": a bound register with a clock face.
QPixmap History() {
    QPixmap picture = Blank();
    QPainter p(&picture);
    Prepare(p);
    p.setPen(QPen(QColor(110, 50, 30), 1));
    p.setBrush(QColor(180, 80, 50));
    p.drawRoundedRect(QRectF(3, 3, 20, 26), 2, 2);
    p.setBrush(QColor(250, 245, 230));
    p.drawRect(QRectF(7, 6, 14, 20));
    p.setPen(QPen(QColor(160, 140, 110), 1));
    for (int y = 10; y <= 22; y += 4)
        p.drawLine(QPointF(9, y), QPointF(19, y));
    p.setPen(QPen(QColor(30, 60, 120), 1.5));
    p.setBrush(Qt::white);
    // The clock face overlaps the register's lower right corner; its two hands point up and to the
    // right.
    p.drawEllipse(QPointF(23, 22), 7, 7);
    p.drawLine(QPointF(23, 22), QPointF(23, 17.5));
    p.drawLine(QPointF(23, 22), QPointF(26.5, 23.5));
    return picture;
}

// "重新登录": a person with a turning arrow.
QPixmap Relogin() {
    QPixmap picture = Blank();
    QPainter p(&picture);
    Prepare(p);
    p.setPen(QPen(QColor(30, 70, 130), 1));
    p.setBrush(QColor(80, 140, 210));
    p.drawEllipse(QPointF(12, 9), 5.5, 5.5);
    QPainterPath body;
    body.moveTo(2, 29);
    body.cubicTo(2, 17, 22, 17, 22, 29);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(QPen(QColor(30, 140, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt arcs take sixteenths of a degree. This is a 250-degree arc starting at 100 degrees, and
    // the gap it leaves is where the arrow head sits.
    p.drawArc(QRectF(18, 10, 12, 12), 100 * 16, 250 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 140, 60));
    QPolygonF head;
    head << QPointF(22, 7) << QPointF(27.5, 9.5) << QPointF(22.5, 13.5);
    p.drawPolygon(head);
    return picture;
}

// "退出系统": an open door and the way out.
QPixmap Exit() {
    QPixmap picture = Blank();
    QPainter p(&picture);
    Prepare(p);
    p.setPen(QPen(QColor(90, 60, 30), 1.5));
    p.setBrush(QColor(235, 225, 205));
    p.drawRect(QRectF(4, 3, 17, 26));
    QPolygonF door;
    // The leaf keeps the frame's left edge, and its right side is offset down, so the door reads
    // as swung open.
    door << QPointF(4, 3) << QPointF(14, 6) << QPointF(14, 31) << QPointF(4, 29);
    p.setBrush(QColor(170, 110, 50));
    p.drawPolygon(door);
    p.setBrush(QColor(240, 200, 60));
    p.drawEllipse(QPointF(12, 18), 1.2, 1.2);
    p.setPen(QPen(QColor(200, 40, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
    // A red arrow pointing right, out of the door.
    p.drawLine(QPointF(17, 16), QPointF(29, 16));
    p.drawLine(QPointF(25, 12), QPointF(29, 16));
    p.drawLine(QPointF(25, 20), QPointF(29, 16));
    return picture;
}

} // namespace

// Any other code gives a null pixmap, which Icon turns into an empty icon.
QPixmap TMainPictures::Tool(const QString& code) {
    if (code == "FS")
        return Wizard();
    if (code == "TG")
        return Declare();
    if (code == "TU")
        return Unlock();
    if (code == "TR")
        return Result();
    if (code == "TH")
        return History();
    if (code == "FL")
        return Relogin();
    if (code == "FX")
        return Exit();
    return {};
}

QPixmap TMainPictures::Disabled(const QPixmap& picture) {
    // Converted to ARGB32 so each scan line can be read as QRgb values.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Grey and lightened, as a disabled picture of the system reads.
            const int grey = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 3 / 4);
        }
    }
    return QPixmap::fromImage(image);
}

QIcon TMainPictures::Icon(const QString& code) {
    QPixmap picture = Tool(code);
    if (picture.isNull())
        return {};
    QIcon icon;
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(Disabled(picture), QIcon::Disabled);
    return icon;
}

QPixmap TMainPictures::Background() {
    // A fixed 800x560 scene; the sky fill covers the whole pixmap before anything else is drawn.
    // TBackground stretches it, so its proportions follow the window.
    QPixmap picture(800, 560);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, picture.height());
    sky.setColorAt(0, QColor(214, 232, 248));
    sky.setColorAt(0.6, QColor(238, 245, 252));
    sky.setColorAt(1, QColor(250, 252, 255));
    p.fillRect(picture.rect(), sky);
    // Soft hills along the bottom.
    QPainterPath hills;
    hills.moveTo(0, 470);
    // Two curves join at (470,430). The path then closes along the bottom edge, so the hills fill
    // down to y 560.
    hills.cubicTo(180, 400, 330, 450, 470, 430);
    hills.cubicTo(600, 410, 700, 380, 800, 420);
    hills.lineTo(800, 560);
    hills.lineTo(0, 560);
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(196, 224, 204));
    p.drawPath(hills);
    // A faint emblem: a document ring in the middle.
    QRadialGradient glow(QPointF(400, 250), 190);
    glow.setColorAt(0, QColor(255, 255, 255, 190));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(400, 250), 190, 190);
    p.setPen(QPen(QColor(150, 185, 220, 160), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(400, 250), 110, 110);
    p.setPen(QPen(QColor(150, 185, 220, 140), 3));
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawRoundedRect(QRectF(360, 185, 80, 110), 6, 6);
    // Five lines, from y 210 to y 270 every 15 pixels, inside the 80x110 page at (360,185).
    for (int y = 210; y <= 270; y += 15)
        p.drawLine(QPointF(375, y), QPointF(425, y));
    return picture;
}
