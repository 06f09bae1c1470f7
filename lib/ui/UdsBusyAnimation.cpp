/*
 * Draws each busy clip as a small vector scene in code, plus a static hourglass picture. A timer
 * runs while the widget is shown; each tick steps the frame number and repaints. paintEvent maps
 * the frame to a phase t in [0,1) and hands it to one scene function per kind. Each scene builds
 * its picture from shared helpers (pages, computers, folders, globe, database, arrows) in clip
 * units. Open must pick a kind from 1 to 7 first; until then nothing is drawn and the timer never
 * starts.
 */
#include "UdsBusyAnimation.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// The scenes are drawn in the clip's own units: 48 by 48 beside the text, 272 by 60 below it.
const QSize kSmallClip(48, 48);
const QSize kWideClip(272, 60);

const QColor kInk(70, 72, 84);
const QColor kPacket(30, 110, 220);

// A point on the way from a to b at t (0..1), lifted into an arc of the given height.
QPointF Along(QPointF a, QPointF b, qreal t, qreal lift = 0) {
    QPointF at = a + (b - a) * t;
    at.ry() -= lift * 4 * t * (1 - t);
    return at;
}

// 0 → 1 → 0 over one cycle, for things that sweep back and forth.
qreal PingPong(qreal t) {
    return t < 0.5 ? t * 2 : 2 - t * 2;
}

// The head is 2.4·width long and its half-width is 0.6 of that. The shaft stops at the head's base
// so its round cap does not poke past the tip. Width 2 gives a 4.8 long head.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, qreal width) {
    QLineF line(from, to);
    qreal head = width * 2.4;
    QLineF back(to, from);
    back.setLength(head);
    QPointF base = back.p2();
    QLineF side = back.normalVector();
    side.setLength(head * 0.6);
    QPointF wing = side.p2() - side.p1();
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, base);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF{to, base + wing, base - wing});
}

// fold is 0.32 of the width; the shaded triangle is the turned-down corner. At most 4 text lines
// are drawn whatever lines asks for. The gap splits the height below the fold into quarters, so a
// 20×26 page has fold 6.4 and gap (26−6.4−3)/4 = 4.15.
void Page(QPainter& p, const QRectF& r, int lines = 3, const QColor& paper = Qt::white) {
    qreal fold = r.width() * 0.32;
    p.setPen(QPen(kInk, 1));
    p.setBrush(paper);
    p.drawPolygon(QPolygonF{r.topLeft(), QPointF(r.right() - fold, r.top()),
                            QPointF(r.right(), r.top() + fold), r.bottomRight(), r.bottomLeft()});
    p.setBrush(QColor(215, 218, 226));
    p.drawPolygon(QPolygonF{QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                            QPointF(r.right(), r.top() + fold)});
    p.setPen(QPen(QColor(150, 155, 170), 1));
    qreal gap = (r.height() - fold - 3) / 4;
    for (int i = 0; i < lines && i < 4; ++i) {
        qreal y = r.top() + fold + 2 + gap * i;
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    }
}

void Computer(QPainter& p, const QRectF& r, const QColor& screenTint = QColor(70, 135, 220)) {
    // The monitor takes the top 74% of the rect, the neck the next 14%, and the foot the bottom
    // 12%.
    QRectF monitor(r.left(), r.top(), r.width(), r.height() * 0.74);
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(QColor(205, 207, 214));
    p.drawRoundedRect(monitor, 3, 3);
    QRectF screen = monitor.adjusted(4, 4, -4, -4);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0, screenTint.lighter(150));
    glass.setColorAt(1, screenTint.darker(130));
    p.setBrush(glass);
    p.drawRect(screen);
    qreal cx = r.center().x();
    p.setBrush(QColor(170, 172, 182));
    p.drawRect(QRectF(cx - r.width() * 0.08, monitor.bottom(), r.width() * 0.16, r.height() * 0.14));
    p.drawRoundedRect(
        QRectF(cx - r.width() * 0.3, r.bottom() - r.height() * 0.12, r.width() * 0.6, r.height() * 0.12), 2,
        2);
}

// Repeats Computer's monitor and screen geometry (74% height, 4-unit inset), so both must change
// together or arrows miss the screen.
QRectF ScreenOf(const QRectF& computer) {
    return QRectF(computer.left(), computer.top(), computer.width(), computer.height() * 0.74)
        .adjusted(4, 4, -4, -4);
}

// A folder in two parts, so that pages can go into it: the back with its tab, then the front flap.
void FolderBack(QPainter& p, const QRectF& r) {
    QColor back(225, 170, 50);
    p.setPen(QPen(back.darker(150), 1));
    p.setBrush(back);
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top());
    path.lineTo(r.left() + r.width() * 0.36, r.top());
    path.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.14);
    path.lineTo(r.right(), r.top() + r.height() * 0.14);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    p.drawPath(path);
}

// Drawn after the pages, so the lower 62% of the folder hides a page's bottom as it sinks in.
void FolderFront(QPainter& p, const QRectF& r) {
    QRectF front(r.left(), r.top() + r.height() * 0.38, r.width(), r.height() * 0.62);
    QLinearGradient fill(front.topLeft(), front.bottomLeft());
    fill.setColorAt(0, QColor(252, 214, 104));
    fill.setColorAt(1, QColor(238, 186, 62));
    p.setPen(QPen(QColor(170, 120, 30), 1));
    p.setBrush(fill);
    p.drawRoundedRect(front, 2, 2);
}

void Globe(QPainter& p, const QRectF& r) {
    // The gradient centre sits up and left of the middle, which lights the globe from the top
    // left.
    QRadialGradient sea(r.center() - QPointF(r.width() * 0.2, r.height() * 0.2), r.width() * 0.7);
    sea.setColorAt(0, QColor(150, 205, 250));
    sea.setColorAt(1, QColor(35, 105, 195));
    p.setPen(QPen(QColor(25, 75, 150), 1.2));
    p.setBrush(sea);
    p.drawEllipse(r);
    p.save();
    QPainterPath round;
    round.addEllipse(r);
    // The clip keeps the meridians and parallels inside the circle; save/restore drops it again
    // for later drawing.
    p.setClipPath(round);
    p.setPen(QPen(QColor(230, 240, 255, 190), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(r.width() * 0.3, 0, -r.width() * 0.3, 0));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    for (qreal f : {0.28, 0.5, 0.72}) {
        qreal y = r.top() + r.height() * f;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    p.restore();
}

// A database cylinder whose band `lit` (0..2) glows, as if that part were being read.
void Database(QPainter& p, const QRectF& r, int lit) {
    // With cap 24% of the height, the three bands share what is left equally. For a 29-high drum,
    // cap is 6.96 and each band is 7.35.
    qreal cap = r.height() * 0.24;
    qreal band = (r.height() - cap) / 3;
    // Boundary k is the ellipse at the top of band k; 0 is the lid, 3 the bottom.
    auto boundary = [&](int k) { return QRectF(r.left(), r.top() + band * k, r.width(), cap); };
    // The outline runs along the lower half of the top ellipse, down the right side, and back
    // along the lower half of the bottom ellipse, so only the front of the band is filled.
    auto bandPath = [&](int from, int to) {
        QPainterPath path;
        path.moveTo(r.left(), boundary(from).center().y());
        path.arcTo(boundary(from), 180, 180);
        path.lineTo(r.right(), boundary(to).center().y());
        path.arcTo(boundary(to), 0, -180);
        path.closeSubpath();
        return path;
    };
    QColor side(120, 160, 210);
    p.setPen(QPen(QColor(45, 80, 135), 1));
    p.setBrush(side);
    // The whole side is filled first and the lit band is painted over it. The lid is drawn last so
    // it covers the top arc.
    p.drawPath(bandPath(0, 3));
    p.setBrush(QColor(250, 210, 80));
    p.drawPath(bandPath(lit, lit + 1));
    p.setBrush(Qt::NoBrush);
    for (int k = 1; k < 3; ++k)
        p.drawArc(boundary(k), 180 * 16, 180 * 16);
    p.setBrush(side.lighter(125));
    p.drawEllipse(boundary(0));
}

void Magnifier(QPainter& p, QPointF centre, qreal radius) {
    // The handle runs down and to the right at 45°, 2.1 radii long. Only its outer half is drawn,
    // and the lens is painted after it so the inner end does not show.
    QLineF handle(centre, centre + QPointF(radius, radius));
    handle.setLength(radius * 2.1);
    p.setPen(QPen(QColor(90, 60, 40), radius * 0.38, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QLineF(handle.pointAt(0.5), handle.p2()));
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(210, 235, 255, 110));
    p.drawEllipse(centre, radius, radius);
}

void DrawLoadData(QPainter& p, int frame) {
    qreal t = qreal(frame) / TdsBusyAnimation::kFrames;
    // frame·3/kFrames is integer division, so with 30 frames band 0 glows for frames 0–9, band 1
    // for 10–19, and band 2 for 20–29. The page grows from 1 to 4 lines the same way (frame 29
    // gives 1 + 116/30 = 4).
    Database(p, QRectF(3, 16, 26, 29), frame * 3 / TdsBusyAnimation::kFrames);
    Page(p, QRectF(25, 3, 20, 26), 1 + frame * 4 / TdsBusyAnimation::kFrames);
    QPointF at = Along(QPointF(16, 18), QPointF(35, 17), t, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(kPacket);
    p.drawRect(QRectF(at.x() - 2.5, at.y() - 2.5, 5, 5));
}

void DrawTransfer(QPainter& p, int frame) {
    qreal t = qreal(frame) / TdsBusyAnimation::kFrames;
    Page(p, QRectF(3, 13, 16, 21));
    Page(p, QRectF(29, 13, 16, 21));
    Arrow(p, QPointF(8, 7), QPointF(41, 7), QColor(60, 160, 80), 2);
    Arrow(p, QPointF(40, 41), QPointF(7, 41), QColor(225, 120, 40), 2);
    // The first half of the cycle rides the top arrow and the second half the bottom one. Each run
    // stops a few units short of its arrowhead, which is 4.8 long.
    QPointF at = t < 0.5 ? Along(QPointF(8, 7), QPointF(36, 7), t * 2)
                         : Along(QPointF(40, 41), QPointF(12, 41), t * 2 - 1);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(kPacket);
    p.drawEllipse(at, 3.5, 3.5);
}

void DrawCommunicate(QPainter& p, int frame) {
    qreal t = qreal(frame) / TdsBusyAnimation::kFrames;
    Computer(p, QRectF(10, 4, 52, 52));
    Computer(p, QRectF(210, 4, 52, 52));
    p.setPen(QPen(QColor(140, 145, 160), 1.5, Qt::DashLine));
    p.drawLine(QPointF(66, 24), QPointF(206, 24));
    // The request goes out, the answer comes back.
    bool out = t < 0.5;
    // leg restarts from 0 at each half, so each leg takes half a cycle. The answer page is tinted
    // to tell it from the request.
    qreal leg = out ? t * 2 : t * 2 - 1;
    QPointF from(80, 24), to(192, 24);
    QPointF at = out ? Along(from, to, leg) : Along(to, from, leg);
    Page(p, QRectF(at.x() - 8, at.y() - 10, 16, 20), 3, out ? Qt::white : QColor(255, 250, 215));
    if (out)
        Arrow(p, QPointF(114, 48), QPointF(158, 48), QColor(60, 160, 80), 3);
    else
        Arrow(p, QPointF(158, 48), QPointF(114, 48), QColor(225, 120, 40), 3);
}

void DrawCopyFile(QPainter& p, int frame) {
    QRectF from(12, 14, 54, 42), to(206, 14, 54, 42);
    FolderBack(p, from);
    FolderBack(p, to);
    // Three pages on the way at once, a third of a cycle apart, rising out of one folder into the other.
    for (int i = 0; i < 3; ++i) {
        // Offsets of 0, 1/3 and 2/3 of a cycle, wrapped by fmod, keep three pages evenly spaced. A
        // page leaving at t = 1 reappears at t = 0, so the stream never breaks.
        qreal t = std::fmod(qreal(frame) / TdsBusyAnimation::kFrames + i / 3.0, 1.0);
        // Lift 26 carries a page up to y 12 at mid-flight, above both folders.
        QPointF at = Along(QPointF(39, 38), QPointF(233, 38), t, 26);
        Page(p, QRectF(at.x() - 8, at.y() - 10, 16, 20), 2);
    }
    FolderFront(p, from);
    FolderFront(p, to);
}

// Download and upload: pages flow from the left thing to the right one, an arrow on the screen says which
// way.
void DrawNetworkFlow(QPainter& p, int frame, bool download) {
    QRectF left(12, 6, 48, 48), right(210, 4, 52, 52);
    // The computer sits on the right when downloading and on the left when uploading; the globe
    // takes the other side.
    QRectF computer = download ? right : QRectF(10, 4, 52, 52);
    if (download)
        Globe(p, left);
    else
        Computer(p, computer);
    if (download)
        Computer(p, computer);
    else
        Globe(p, QRectF(212, 6, 48, 48));
    p.setPen(QPen(QColor(140, 145, 160), 1.5, Qt::DotLine));
    p.drawLine(QPointF(68, 30), QPointF(204, 30));
    for (int i = 0; i < 2; ++i) {
        // Two pages half a cycle apart, wrapped like the copy scene's.
        qreal t = std::fmod(qreal(frame) / TdsBusyAnimation::kFrames + i / 2.0, 1.0);
        QPointF at = Along(QPointF(78, 30), QPointF(194, 30), t, 6);
        Page(p, QRectF(at.x() - 8, at.y() - 10, 16, 20), 3);
    }
    QRectF screen = ScreenOf(computer);
    // The screen arrow bobs ±2 units once per cycle, in step with the frame.
    qreal bob = 2 * std::sin(frame * 2 * M_PI / TdsBusyAnimation::kFrames);
    QPointF top(screen.center().x(), screen.top() + 4 + bob),
        bottom(screen.center().x(), screen.bottom() - 4 + bob);
    if (download)
        Arrow(p, top, bottom, QColor(90, 220, 110), 4);
    else
        Arrow(p, bottom, top, QColor(255, 170, 60), 4);
}

void DrawScan(QPainter& p, int frame) {
    qreal t = qreal(frame) / TdsBusyAnimation::kFrames;
    // x sweeps from 28 to 228 and back. These are the centres of the first and last of the five
    // pages (28 + 50·i), so the lens turns round exactly over them.
    qreal x = 28 + (228 - 28) * PingPong(t);
    for (int i = 0; i < 5; ++i) {
        QRectF r(17 + i * 50, 14, 22, 30);
        // Within 16 units of a page centre the page is tinted, so at most one page is lit at a
        // time (the centres are 50 apart).
        bool looked = std::abs(r.center().x() - x) < 16;
        Page(p, r, 4, looked ? QColor(255, 246, 190) : Qt::white);
    }
    Magnifier(p, QPointF(x, 26), 14);
}

// Kinds outside 1..7 draw nothing; HasClip uses the same range.
void DrawScene(QPainter& p, int kind, int frame) {
    switch (kind) {
    case 1:
        DrawLoadData(p, frame);
        break;
    case 2:
        DrawCommunicate(p, frame);
        break;
    case 3:
        DrawTransfer(p, frame);
        break;
    case 4:
        DrawCopyFile(p, frame);
        break;
    case 5:
        DrawNetworkFlow(p, frame, true);
        break;
    case 6:
        DrawNetworkFlow(p, frame, false);
        break;
    case 7:
        DrawScan(p, frame);
        break;
    default:
        break;
    }
}

} // namespace

TdsBusyAnimation::TdsBusyAnimation(QWidget* parent) : QWidget(parent) {
    setObjectName("Animate1");
    // Each timeout steps one frame, so a 30-frame cycle at 50 ms lasts 1.5 s.
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, &TdsBusyAnimation::Advance);
}

bool TdsBusyAnimation::HasClip(int kind) {
    return kind >= 1 && kind <= 7;
}

QSize TdsBusyAnimation::ClipSize(int kind) {
    return BesideText(kind) ? kSmallClip : kWideClip;
}

void TdsBusyAnimation::Open(int kind) {
    // An unknown kind leaves the current clip, frame and size as they were.
    if (!HasClip(kind))
        return;
    kind_ = kind;
    frame_ = 0;
    advanced_ = 0;
    // The widget takes the clip's own size: 48×48 for kinds 1 and 3, 272×60 for the others.
    setFixedSize(ClipSize(kind));
    update();
}

void TdsBusyAnimation::Advance() {
    // frame_ wraps at kFrames, while advanced_ keeps counting across cycles.
    frame_ = (frame_ + 1) % kFrames;
    ++advanced_;
    update();
}

void TdsBusyAnimation::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer starts only here. A clip opened while the widget is already shown plays only if
    // the timer was already running, or once the widget is shown again.
    if (HasClip(kind_))
        timer_.start();
}

void TdsBusyAnimation::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void TdsBusyAnimation::paintEvent(QPaintEvent*) {
    if (!HasClip(kind_))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QSize clip = ClipSize(kind_);
    // The scenes are drawn in clip units, so this scale is 1 at the fixed size and stretches the
    // scene if the widget is resized otherwise.
    p.scale(qreal(width()) / clip.width(), qreal(height()) / clip.height());
    DrawScene(p, kind_, frame_);
}

QPixmap TdsBusyAnimation::HourglassPicture() {
    // Starts fully transparent so only the drawn hourglass shows.
    QPixmap picture(kSmallClip);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QColor wood(150, 95, 45);
    // Posts, then the glass with sand run half way down, then the caps.
    p.setPen(Qt::NoPen);
    p.setBrush(wood.darker(115));
    p.drawRect(QRectF(10, 6, 3, 36));
    p.drawRect(QRectF(35, 6, 3, 36));
    // Two mirrored curves pinch to a waist about 3 units wide at y 24; the sand is then clipped to
    // this outline.
    QPainterPath glass;
    glass.moveTo(14, 8);
    glass.cubicTo(14, 18, 22, 20, 22.5, 24);
    glass.cubicTo(22, 28, 14, 30, 14, 40);
    glass.lineTo(34, 40);
    glass.cubicTo(34, 30, 26, 28, 25.5, 24);
    glass.cubicTo(26, 20, 34, 18, 34, 8);
    glass.closeSubpath();
    p.setPen(QPen(QColor(110, 140, 170), 1));
    p.setBrush(QColor(225, 240, 252));
    p.drawPath(glass);
    p.save();
    p.setClipPath(glass);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 185, 80));
    p.drawRect(QRectF(10, 15, 28, 9));                      // what is left above
    p.drawPolygon(QPolygonF{{24, 30}, {14, 41}, {34, 41}}); // the heap below
    p.drawRect(QRectF(23.3, 23, 1.4, 14));                  // the running thread
    p.restore();
    // The caps are drawn last so they cover the ends of the posts and the glass.
    p.setPen(QPen(wood.darker(140), 1));
    p.setBrush(wood);
    p.drawRoundedRect(QRectF(7, 3, 34, 5), 2, 2);
    p.drawRoundedRect(QRectF(7, 40, 34, 5), 2, 2);
    return picture;
}
