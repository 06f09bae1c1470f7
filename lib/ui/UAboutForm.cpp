/*
 * Builds the About dialog: a 48-pixel picture on the left, a column of named labels (title with
 * version, owner line, taxpayer name and number), the home-page link, a sunken line and a default
 * OK button that closes with mrOk. The picture comes from a fallback chain. An existing, readable
 * icon file is used first, then the application's window icon, and DrawnIcon only when both give
 * no pixmap. The link is created in every case but shown only when ShowsHomePage finds the maker
 * in the owner line, so the box is one line shorter otherwise.
 */
#include "UAboutForm.h"

#include "UdsControls.h"
#include "UdsFonts.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One value sets the pixmap size, the image label's fixed size and the 48-unit grid DrawnIcon
// draws on.
constexpr int kIconSize = 48;

QLabel* AddLabel(QVBoxLayout* layout, const QString& name, const QString& text, bool bold = false) {
    auto* label = new QLabel(text);
    // The object names let tests and callers find each label with findChild.
    label->setObjectName(name);
    label->setFont(TdsFonts::Font(TdsFonts::kSong, 9, 0, bold));
    layout->addWidget(label);
    return label;
}

QPixmap IconPicture(const std::string& iconFile) {
    QIcon icon;
    QString file = QString::fromStdString(iconFile);
    if (!file.isEmpty() && QFileInfo(file).isFile())
        icon = QIcon(file);
    // An icon that reports no available sizes is treated as unreadable and replaced by the window
    // icon.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = QApplication::windowIcon();
    QPixmap picture = icon.isNull() ? QPixmap() : icon.pixmap(kIconSize, kIconSize);
    // If neither icon yields a pixmap, the program's drawn picture is used.
    return picture.isNull() ? TAboutForm::DrawnIcon(kIconSize) : picture;
}

} // namespace

TAboutForm::TAboutForm(const TAboutInfo& info, QWidget* parent) : TBusinessForm(parent) {
    QString title = QString::fromStdString(info.AppTitle);
    setObjectName("AboutForm");
    setWindowTitle("关于" + title);

    auto* image = new QLabel;
    image->setObjectName("imgIcon");
    image->setPixmap(IconPicture(info.IconFile));
    image->setFixedSize(kIconSize, kIconSize);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    // A title "X" with version "1.2" reads "X V1.2" in bold.
    AddLabel(texts, "lblTitle", title + " V" + QString::fromStdString(info.Version), true);
    AddLabel(texts, "lblCopyright", QString::fromStdString(info.Copyright));
    texts->addSpacing(6);
    AddLabel(texts, "lblTaxpayerName", "纳税人名称: " + QString::fromStdString(info.TaxpayerName));
    AddLabel(texts, "lblTaxpayerID", "纳税人识别号: " + QString::fromStdString(info.TaxpayerID));
    link_ = new TdsHyperlink;
    link_->setObjectName("lnkHomePage");
    link_->SetLinkText(kHomePage);
    texts->addWidget(link_);
    // Hidden, it takes no room: the box is shorter by the link's line.
    link_->setVisible(ShowsHomePage(info.Copyright));

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(image, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* ok = new QPushButton("确定");
    ok->setObjectName("btnOk");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 12);
    root->setSpacing(10);
    root->addLayout(top);
    root->addWidget(line);
    root->addLayout(buttons);
    setMinimumWidth(360);
}

bool TAboutForm::ShowsHomePage(const std::string& copyright) {
    // A plain, case-sensitive substring search anywhere in the owner line.
    return copyright.find(kMaker) != std::string::npos;
}

QPixmap TAboutForm::DrawnIcon(int size) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out in 48 units; for size 24 the factor is 0.5, so the same coordinates
    // fill any size.
    p.scale(size / 48.0, size / 48.0);
    // A blue tile, an invoice sheet with a folded corner and ruled lines, and a red seal on it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(29, 95, 168));
    p.drawRoundedRect(QRectF(1, 1, 46, 46), 8, 8);
    QPainterPath sheet;
    sheet.moveTo(12, 7);
    sheet.lineTo(30, 7);
    sheet.lineTo(37, 14);
    sheet.lineTo(37, 41);
    sheet.lineTo(12, 41);
    sheet.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setBrush(QColor(200, 214, 232));
    p.drawPolygon(QPolygonF({QPointF(30, 7), QPointF(30, 14), QPointF(37, 14)}));
    p.setPen(QPen(QColor(120, 140, 170), 1.6));
    for (int y : {18, 23, 28})
        p.drawLine(QPointF(16, y), QPointF(33, y));
    p.setPen(QPen(QColor(204, 32, 32), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(30, 34), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(204, 32, 32));
    p.drawEllipse(QPointF(30, 34), 2, 2);
    return picture;
}
