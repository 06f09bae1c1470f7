/*
 * A dialog that changes the network declaration password. The three password edits start with the
 * stored password in the first; Save gives all three to TSetSystemBiz::ChangeAuthenPassword,
 * closes with mrOk on success and otherwise moves the focus to the field the check names. The
 * dialog is centred on the screen each time it is shown, after the base show. Picture draws its
 * padlock-and-key image in code at any size.
 */
#include "USetAuthenPwdForm.h"

#include "dsEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

TdsEdit* PasswordEdit(const char* name) {
    auto* edit = new TdsEdit;
    edit->setObjectName(name);
    // At most 12 characters, hidden as typed.
    edit->setMaxLength(12);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

TSetAuthenPwdForm::TSetAuthenPwdForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("SetAuthenPwdForm");
    setWindowTitle("网络抄报密码设置");
    SetKeyPreview(true);

    edtOldPwd_ = PasswordEdit("edtOldPwd");
    // The stored password is filled in, so a user who keeps it only types the new one twice.
    edtOldPwd_->setText(QString::fromStdString(TSetSystemBiz::CurrentAuthenPassword()));
    edtNewPwd_ = PasswordEdit("edtNewPwd");
    edtNewPwd2_ = PasswordEdit("edtNewPwd2");

    auto* group = new QGroupBox("密码修改");
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (auto [label, edit] : {std::pair<const char*, TdsEdit*>{"当前密码:", edtOldPwd_},
                               {"新密码:", edtNewPwd_},
                               {"确认新密码:", edtNewPwd2_}}) {
        auto* l = new QLabel(label);
        // The label's mnemonic puts the focus on its edit.
        l->setBuddy(edit);
        grid->addWidget(l, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    }

    auto* picture = new QLabel;
    picture->setObjectName("imgPicture");
    picture->setPixmap(Picture(48));
    picture->setFixedSize(48, 48);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(group, 1);

    // OK runs Save, which closes the dialog itself only on success.
    auto* buttons = OkCancelButtons([this] { Save(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setMinimumWidth(340);
    // The focus starts on the new password, not the prefilled current one.
    edtNewPwd_->setFocus();
}

int TSetAuthenPwdForm::Execute() {
    return ShowModalInstance(new TSetAuthenPwdForm());
}

void TSetAuthenPwdForm::showEvent(QShowEvent* event) {
    TBusinessForm::showEvent(event);
    // This one dialog sits in the middle of the screen, not of the main window.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // The frame geometry includes the title bar, so the whole window, not just its client area, is
    // centred in the screen's available area.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TSetAuthenPwdForm::Save() {
    TPasswordField focus = pfNone;
    // The window handle goes with the request; focus is filled in with the field that failed a
    // check.
    if (TSetSystemBiz::ChangeAuthenPassword(Handle(), edtOldPwd_->text().toStdString(),
                                            edtNewPwd_->text().toStdString(),
                                            edtNewPwd2_->text().toStdString(), focus)) {
        SetModalResult(mrOk);
        return;
    }
    // Only the new and confirm fields take the focus back; any other value leaves the focus where
    // it is.
    if (focus == pfNew)
        edtNewPwd_->setFocus();
    else if (focus == pfConfirm)
        edtNewPwd2_->setFocus();
}

QPixmap TSetAuthenPwdForm::Picture(int size) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // Everything is drawn on a 48 x 48 grid and scaled: Picture(24) draws at half size,
    // Picture(96) at double.
    g.scale(size / 48.0, size / 48.0);
    // The shackle.
    g.setPen(QPen(QColor(120, 120, 130), 5, Qt::SolidLine, Qt::RoundCap));
    g.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: 0 to 180 * 16 is the upper half of the ellipse, the
    // shackle's arch.
    g.drawArc(QRectF(10, 4, 22, 24), 0, 180 * 16);
    // The two legs run down from the arch ends into the body, which starts at y 20.
    g.drawLine(QPointF(10, 16), QPointF(10, 22));
    g.drawLine(QPointF(32, 16), QPointF(32, 22));
    // The body.
    QLinearGradient body(0, 20, 0, 44);
    body.setColorAt(0, QColor(250, 200, 60));
    body.setColorAt(1, QColor(200, 140, 20));
    g.setPen(QPen(QColor(150, 100, 10), 1.5));
    g.setBrush(body);
    g.drawRoundedRect(QRectF(4, 20, 34, 24), 4, 4);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(90, 60, 10));
    g.drawEllipse(QPointF(21, 30), 3.2, 3.2);
    // The keyhole: a round head with a narrow slot below it.
    g.drawRect(QRectF(19.8, 30, 2.4, 8));
    // The key in front.
    g.setPen(QPen(QColor(60, 90, 160), 1.2));
    g.setBrush(QColor(110, 150, 220));
    g.drawEllipse(QPointF(38, 34), 6, 6);
    QPainterPath blade;
    blade.addRect(QRectF(36.5, 39, 3, 8));
    blade.addRect(QRectF(39.5, 43, 3, 1.8));
    g.drawPath(blade);
    g.setBrush(Qt::white);
    g.drawEllipse(QPointF(38, 32.5), 1.8, 1.8);
    // The pixmap starts transparent, so only the drawn shapes show on the dialog.
    return p;
}
