/*
 * Builds the login dialog as two stacked pages over one business object: one signs in to an
 * existing taxpayer, the other creates an installation. The constructor picks the page by whether
 * an installation exists. ShowSignIn and ShowCreate switch pages and also move the default button
 * and the focus. SignIn and Create pass the typed fields to the business object and close with
 * mrOk only when sign-in succeeds; otherwise the dialog stays and focuses a field to retype. A
 * successful create returns to sign-in with the new taxpayer selected.
 */
#include "ULoginForm.h"

#include "UdsDialogs.h"
#include "dsEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

TdsEdit* Edit(const char* name, int maxLength) {
    auto* edit = new TdsEdit;
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

QPushButton* Button(const char* name, const char* text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    // Auto-default is off, so Enter reaches only the button marked with setDefault, which the Show
    // methods switch as the pages change.
    button->setAutoDefault(false);
    return button;
}

// A group of label/edit rows.
QGroupBox* Fields(const char* title, std::initializer_list<std::pair<const char*, QWidget*>> rows) {
    // Each label becomes the buddy of its widget, linking the two for keyboard access, and column
    // 1 stretches so the edits take the spare width.
    auto* group = new QGroupBox(title);
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (auto [label, widget] : rows) {
        auto* l = new QLabel(label);
        l->setBuddy(widget);
        grid->addWidget(l, row, 0);
        grid->addWidget(widget, row, 1);
        ++row;
    }
    return group;
}

} // namespace

TLoginForm::TLoginForm(const std::string& baseFolder, QWidget* parent)
    : TBusinessForm(parent), biz_(baseFolder) {
    setObjectName("LoginForm");
    setWindowTitle("远程抄报税系统");

    // The sign-in page.
    cbxTaxpayer_ = new QComboBox;
    cbxTaxpayer_->setObjectName("cbxTaxpayer");
    edtUserCode_ = Edit("edtUserCode", 15);
    edtPassword_ = Edit("edtPassword", 15);
    edtPassword_->setEchoMode(QLineEdit::Password);
    // Enter in the password signs in rather than moving on.
    edtPassword_->SetEnterAsTab(false);
    // Sign-in and creation each have their own cancel button; both close the dialog with mrCancel.
    btnLogin_ = Button("btnLogin", "登录(&L)");
    btnNew_ = Button("btnNew", "新建(&N)");
    auto* btnCancel = Button("btnCancel", "取消(&C)");
    auto* signInPage = new QWidget;
    auto* signIn = new QVBoxLayout(signInPage);
    signIn->setContentsMargins(0, 0, 0, 0);
    signIn->addWidget(Fields(
        "用户登录", {{"纳税人:", cbxTaxpayer_}, {"用户代码:", edtUserCode_}, {"密码:", edtPassword_}}));
    auto* signInButtons = new QHBoxLayout;
    signInButtons->addWidget(btnNew_);
    signInButtons->addStretch(1);
    signInButtons->addWidget(btnLogin_);
    signInButtons->addWidget(btnCancel);
    signIn->addStretch(1);
    signIn->addLayout(signInButtons);

    // The page that creates an installation.
    edtTaxpayerID_ = Edit("edtTaxpayerID", 20);
    edtEnterpriseName_ = Edit("edtEnterpriseName", 50);
    edtTaxDeptCode_ = Edit("edtTaxDeptCode", 15);
    edtServer_ = Edit("edtServer", 255);
    edtServer_->setPlaceholderText("[https://]地址:端口");
    btnCreate_ = Button("btnCreate", "创建(&S)");
    btnBack_ = Button("btnBack", "返回(&B)");
    auto* btnCreateCancel = Button("btnCreateCancel", "取消(&C)");
    auto* createPage = new QWidget;
    auto* create = new QVBoxLayout(createPage);
    create->setContentsMargins(0, 0, 0, 0);
    auto* note =
        new QLabel("尚未建立纳税人。请填写纳税人信息以建立安装，其余设置可在登录后的“系统配置向导”中完成。");
    note->setObjectName("lblCreateNote");
    note->setWordWrap(true);
    create->addWidget(note);
    create->addWidget(Fields("新建纳税人", {{"纳税人识别号:", edtTaxpayerID_},
                                            {"企业名称:", edtEnterpriseName_},
                                            {"税务机关代码:", edtTaxDeptCode_},
                                            {"服务器地址:", edtServer_}}));
    auto* createButtons = new QHBoxLayout;
    createButtons->addWidget(btnBack_);
    createButtons->addStretch(1);
    createButtons->addWidget(btnCreate_);
    createButtons->addWidget(btnCreateCancel);
    create->addStretch(1);
    create->addLayout(createButtons);

    pages_ = new QStackedWidget;
    pages_->addWidget(signInPage);
    // The page order matters: index 0 is sign-in and 1 is creation, and Creating and both Show
    // methods rely on these numbers.
    pages_->addWidget(createPage);

    auto* picture = new QLabel;
    picture->setObjectName("imgPicture");
    picture->setPixmap(Picture(48));
    picture->setFixedSize(48, 48);
    lblFolder_ = new QLabel;
    lblFolder_->setObjectName("lblFolder");
    lblFolder_->setText("数据文件夹：" + QString::fromStdString(biz_.BaseFolder()));
    lblFolder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(pages_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblFolder_);
    setMinimumWidth(420);

    connect(btnLogin_, &QPushButton::clicked, this, [this] { SignIn(); });
    connect(btnNew_, &QPushButton::clicked, this, [this] { ShowCreate(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(btnCreate_, &QPushButton::clicked, this, [this] { Create(); });
    connect(btnBack_, &QPushButton::clicked, this, [this] { ShowSignIn(""); });
    connect(btnCreateCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    // With no installation there is nothing to sign in to, so the dialog opens on the creation
    // page.
    if (biz_.HasInstallation())
        ShowSignIn("");
    else
        ShowCreate();
}

bool TLoginForm::Creating() const {
    return pages_->currentIndex() == 1;
}

void TLoginForm::ShowSignIn(const std::string& taxpayer) {
    // The taxpayer list is rebuilt on each call, so a newly created taxpayer appears. A given
    // taxpayer is selected when it is in the list, and an empty one keeps the first.
    cbxTaxpayer_->clear();
    for (const std::string& id : biz_.Taxpayers())
        cbxTaxpayer_->addItem(QString::fromStdString(id));
    if (!taxpayer.empty())
        cbxTaxpayer_->setCurrentText(QString::fromStdString(taxpayer));
    pages_->setCurrentIndex(0);
    btnLogin_->setDefault(true);
    btnCreate_->setDefault(false);
    // The password is always cleared. The focus goes to the user code only when that is empty;
    // otherwise it goes straight to the password.
    edtPassword_->clear();
    if (edtUserCode_->text().isEmpty())
        edtUserCode_->setFocus();
    else
        edtPassword_->setFocus();
}

void TLoginForm::ShowCreate() {
    pages_->setCurrentIndex(1);
    // Back to the sign-in only where there is something to sign in to.
    btnBack_->setVisible(biz_.HasInstallation());
    btnLogin_->setDefault(false);
    btnCreate_->setDefault(true);
    edtTaxpayerID_->setFocus();
}

void TLoginForm::SignIn() {
    std::string password = edtPassword_->text().toStdString();
    bool started =
        biz_.SignIn(cbxTaxpayer_->currentText().toStdString(), edtUserCode_->text().toStdString(), password);
    // The local copy of the password is overwritten with zeros as soon as the business object has
    // answered.
    std::fill(password.begin(), password.end(), '\0');
    if (started) {
        SetModalResult(mrOk);
        return;
    }
    // Whatever was refused, the password is typed again.
    edtPassword_->clear();
    // Unlike ShowSignIn, this check trims, so a user code of only spaces also sends the focus back
    // to the code.
    if (edtUserCode_->text().trimmed().isEmpty())
        edtUserCode_->setFocus();
    else
        edtPassword_->setFocus();
}

void TLoginForm::Create() {
    TLoginInstallFields fields;
    fields.TaxpayerID = edtTaxpayerID_->text().toStdString();
    fields.EnterpriseName = edtEnterpriseName_->text().toStdString();
    fields.TaxDeptCode = edtTaxDeptCode_->text().toStdString();
    fields.Server = edtServer_->text().toStdString();
    TLoginInstallField focus = lfNone;
    if (!biz_.CreateInstallation(fields, focus)) {
        // CreateInstallation names the field to correct. lfNone, like the taxpayer ID, lands on
        // edtTaxpayerID_.
        TdsEdit* edit = focus == lfEnterpriseName ? edtEnterpriseName_
                        : focus == lfTaxDeptCode  ? edtTaxDeptCode_
                        : focus == lfServer       ? edtServer_
                                                  : edtTaxpayerID_;
        edit->setFocus();
        return;
    }
    // The message and the later selection both use the trimmed taxpayer ID, so surrounding spaces
    // typed in the edit do not appear.
    TdsDialogs::ShowInfo(
        "纳税人“" + edtTaxpayerID_->text().trimmed().toStdString() +
        "”已建立。\r\n\r\n请以系统管理员 admin 登录（初始密码为空），并在“用户管理”中设置密码。");
    // admin is filled in only when no user code was typed, so an existing entry is kept.
    if (edtUserCode_->text().isEmpty())
        edtUserCode_->setText("admin");
    // The new taxpayer is selected on the rebuilt sign-in page, and the focus goes to the password
    // once a code is present.
    ShowSignIn(edtTaxpayerID_->text().trimmed().toStdString());
}

QPixmap TLoginForm::Picture(int size) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // All drawing uses a 48×48 design space scaled to the requested size: for size 24 every
    // coordinate and pen width is halved.
    g.scale(size / 48.0, size / 48.0);
    // The document with its lines.
    g.setPen(QPen(QColor(110, 120, 140), 1.5));
    g.setBrush(QColor(250, 250, 245));
    g.drawRoundedRect(QRectF(6, 3, 28, 36), 2, 2);
    g.setPen(QPen(QColor(170, 180, 200), 1.5));
    for (int y = 11; y <= 27; y += 5)
        g.drawLine(QPointF(11, y), QPointF(29, y));
    // The red seal in the corner.
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(210, 50, 40));
    g.drawEllipse(QPointF(27, 33), 4.5, 4.5);
    // The key in front.
    g.setPen(QPen(QColor(150, 100, 10), 1.2));
    g.setBrush(QColor(240, 190, 50));
    g.drawEllipse(QPointF(36, 30), 7, 7);
    // One path holds the key's shaft and the two teeth to its right, so they are filled and
    // outlined in one call.
    QPainterPath blade;
    blade.addRect(QRectF(34.5, 36, 3, 10));
    blade.addRect(QRectF(37.5, 41, 3.5, 2));
    blade.addRect(QRectF(37.5, 44, 2.5, 2));
    g.drawPath(blade);
    g.setBrush(Qt::white);
    // The white dot near the top of the ring is drawn last, over the gold fill, as the key's hole.
    g.drawEllipse(QPointF(36, 28), 2, 2);
    return p;
}
