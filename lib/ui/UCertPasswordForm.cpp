/*
 * Asks for a private-key password. The label is the edit's buddy, and the edit uses password echo
 * mode, so TBusinessForm's input-method reset leaves that field's hints alone. OK closes with mrOk
 * and Cancel with mrCancel. After ShowModal returns, the caller reads the typed text through
 * Password.
 */
#include "UCertPasswordForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TCertPasswordForm::TCertPasswordForm(QWidget* parent) : TBusinessForm(parent) {
    setObjectName("CertPasswordForm");
    setWindowTitle("私钥密码");
    auto* label = new QLabel("请输入证书私钥的密码:", this);
    label->setObjectName("lblPassword");
    edtPassword_ = new QLineEdit(this);
    edtPassword_->setObjectName("edtPassword");
    // The non-Normal echo mode is what makes the base form skip this field when it clears
    // input-method hints on first show.
    edtPassword_->setEchoMode(QLineEdit::Password);
    edtPassword_->setMinimumWidth(240);
    label->setBuddy(edtPassword_);
    btnOk_ = new QPushButton("确定", this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton("取消", this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnOk_, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edtPassword_);
    layout->addLayout(buttons);
    edtPassword_->setFocus();
}

QString TCertPasswordForm::Password() const {
    return edtPassword_->text();
}
