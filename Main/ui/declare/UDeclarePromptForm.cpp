/*
 * Asks the user, before a regular declaration, whether last month's certification notice has been
 * printed. The dialog holds a painted printer picture and a TAAText with four paragraphs, then a
 * divider and two buttons. The buttons close the dialog with mrYes or mrNo. The focus starts on
 * the "not printed" button.
 */
#include "UDeclarePromptForm.h"

#include "UAAText.h"
#include "UdsFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The picture is drawn at this size and the label is fixed to it, so the layout does not stretch
// it.
constexpr int kPictureSize = 32;
// Two ideographic spaces open the paragraphs that are read as running text.
const QString kIndent = QString(2, QChar(0x3000));

} // namespace

TDeclarePromptForm::TDeclarePromptForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("DeclarePromptForm");
    setWindowTitle("提示");

    auto* picture = new QLabel;
    picture->setObjectName("imgPrompt");
    picture->setPixmap(Picture(kPictureSize));
    picture->setFixedSize(kPictureSize, kPictureSize);

    const QFont font = TdsFonts::Font(TdsFonts::kKai, 0, 16);
    auto* text = new TAAText;
    text->setObjectName("txtPrompt");
    // A pitch of 50 adds half a line's height between wrapped lines.
    text->SetRowPitch(50);
    // The opening sentence is centred and shadowed, and the instruction to print is in blue. The
    // other three paragraphs start with the ideographic indent.
    text->SetParagraphs({
        {"为了保证您申报数据的准确性，保证您的利益。", font, Qt::black, Qt::AlignHCenter, true},
        {kIndent + "请您先通过“抵扣联信息采集系统”从服务器上打印上月认证结果通知书，然后再进行常规报税业务。",
         font, Qt::blue, Qt::AlignLeft, false},
        {kIndent + "点击“已打印”按钮可继续进行常规报税操作", font, Qt::black, Qt::AlignLeft, false},
        {kIndent + "点击“未打印”按钮可取消常规报税操作", font, Qt::black, Qt::AlignLeft, false},
    });
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(text, 1);

    auto* line = new QFrame;
    line->setObjectName("bvlDivide");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* btnYes = new QPushButton("已打印");
    btnYes->setObjectName("btnYes");
    auto* btnNo = new QPushButton("未打印");
    btnNo->setObjectName("btnNo");
    connect(btnYes, &QPushButton::clicked, this, [this] { SetModalResult(mrYes); });
    connect(btnNo, &QPushButton::clicked, this, [this] { SetModalResult(mrNo); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    root->addLayout(top, 1);
    root->addWidget(line);
    root->addLayout(buttons);

    // "未打印" comes before "已打印" in the tab order and takes the initial focus.
    setTabOrder(btnNo, btnYes);
    btnNo->setFocus();
    resize(575, 211);
}

// Draws in a 32-unit coordinate system and scales it to the requested size, so size 64 doubles
// every shape. The .5 offsets centre the one-pixel outlines on pixel rows at size 32.
QPixmap TDeclarePromptForm::Picture(int size) {
    QPixmap picture(size, size);
    // The pixmap is filled transparent so only the drawn shapes show over the dialog background.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // The sheet waiting in the printer, the body, the printed sheet with its lines, the ready light.
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9.5, 2.5, 13, 9));
    p.setBrush(QColor(72, 96, 130));
    p.drawRoundedRect(QRectF(2.5, 10.5, 27, 12), 2.5, 2.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.5, 17.5, 17, 12));
    p.setPen(QPen(QColor(29, 95, 168), 1.2));
    for (qreal y : {21.0, 24.0, 27.0})
        p.drawLine(QPointF(10, y), QPointF(22, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 90));
    p.drawEllipse(QPointF(25.5, 14), 1.6, 1.6);
    return picture;
}
