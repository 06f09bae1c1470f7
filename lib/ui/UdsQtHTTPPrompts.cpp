/*
 * Shows the HTTP client's two prompts with Qt widgets. AcceptServerCertificate finds the owner
 * widget, has CreateCertificateBox build a warning box, and runs it modally. CreateCertificateBox
 * turns the TLS library's text into Chinese through ExplainProblem. AskProxyCredentials shows a
 * TdsProxyLoginDialog, whose label names the proxy through ProxyDisplay. The caller's user and
 * password change only when the dialog is accepted.
 */
#include "UdsQtHTTPPrompts.h"

#include "UdsFonts.h"
#include "UdsQtDialogs.h"
#include "UdsQtWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TdsProxyLoginDialog::TdsProxyLoginDialog(QWidget* owner, const QString& proxy, const QString& user)
    : QDialog(owner) {
    setWindowTitle(TdsQtHTTPPrompts::kProxyCaption);
    setFont(TdsFonts::Song());
    // An empty result means the proxy has no usable name, and the label then uses the text without
    // it.
    const QString shown = ProxyDisplay(proxy);
    lblProxy_ =
        new QLabel(shown.isEmpty() ? QString("代理服务器要求验证身份。\n请输入用户名和密码。")
                                   : QString("代理服务器 %1 要求验证身份。\n请输入用户名和密码。").arg(shown),
                   this);
    lblProxy_->setObjectName("lblProxy");
    // Plain text, so a proxy address is never read as markup.
    lblProxy_->setTextFormat(Qt::PlainText);
    lblProxy_->setWordWrap(true);
    edtUser_ = new QLineEdit(user, this);
    edtUser_->setObjectName("edtUser");
    edtPassword_ = new QLineEdit(this);
    edtPassword_->setObjectName("edtPassword");
    edtPassword_->setEchoMode(QLineEdit::Password);
    btnOk_ = new QPushButton("确定", this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton("取消", this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    auto* lblUser = new QLabel("用户名(&U):", this);
    lblUser->setBuddy(edtUser_);
    auto* lblPassword = new QLabel("密码(&P):", this);
    lblPassword->setBuddy(edtPassword_);
    form->addRow(lblUser, edtUser_);
    form->addRow(lblPassword, edtPassword_);
    // OK left of Cancel on every desktop, as the system's dialogs have them.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblProxy_);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The dialog takes the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    edtUser_->setMinimumWidth(200);
    lblProxy_->setMinimumWidth(320);
    // The name is usually the last one; then only the password is left to type.
    (user.isEmpty() ? edtUser_ : edtPassword_)->setFocus();
}

QString TdsProxyLoginDialog::User() const {
    return edtUser_->text();
}

QString TdsProxyLoginDialog::Password() const {
    return edtPassword_->text();
}

QString TdsProxyLoginDialog::ProxyDisplay(const QString& proxy) {
    const QString trimmed = proxy.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url = QUrl::fromUserInput(trimmed);
    // When no host can be parsed, everything up to the last '@' is cut, so a password written
    // before it is still hidden.
    if (!url.isValid() || url.host().isEmpty())
        return trimmed.contains('@') ? trimmed.mid(trimmed.lastIndexOf('@') + 1) : trimmed;
    // QUrl gives -1 when there is no port, so only a real port is added.
    return url.port() > 0 ? QString("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

// The problem text is searched for each needle, ignoring case. The first entry in table order
// wins, so "certificate has expired" gets the expired text. A text that matches no entry gives an
// empty string.
QString TdsQtHTTPPrompts::ExplainProblem(const QString& problem) {
    static const struct {
        const char* needle;
        const char* text;
    } known[] = {
        {"has expired", "证书已过期。"},
        {"not yet valid", "证书尚未生效。"},
        {"revoked", "证书已被吊销。"},
        {"self-signed", "证书是自签名的，不是由受信任的证书颁发机构颁发的。"},
        {"self signed", "证书是自签名的，不是由受信任的证书颁发机构颁发的。"},
        {"unable to get local issuer", "证书不是由受信任的证书颁发机构颁发的。"},
        {"unable to get issuer", "证书不是由受信任的证书颁发机构颁发的。"},
        {"unable to verify the first certificate", "证书不是由受信任的证书颁发机构颁发的。"},
        {"target host name", "证书上的名称与服务器的地址不符。"},
        {"subject name", "证书上的名称与服务器的地址不符。"},
    };
    for (const auto& k : known)
        if (problem.contains(QLatin1String(k.needle), Qt::CaseInsensitive))
            return QString::fromUtf8(k.text);
    return {};
}

QMessageBox* TdsQtHTTPPrompts::CreateCertificateBox(QWidget* owner, const QString& host,
                                                    const QString& problem) {
    // An unknown problem still gets a general reason, so the sentence never ends empty.
    QString reason = ExplainProblem(problem);
    if (reason.isEmpty())
        reason = "证书未通过检查。";
    QString text = QString("服务器“%1”的安全证书有问题：%2").arg(host, reason);
    // The library's own wording follows as details, even when it was explained. A blank problem
    // adds no details section.
    if (!problem.trimmed().isEmpty())
        text += QString("\n\n详细信息：%1").arg(problem.trimmed());
    text +=
        "\n\n如果继续，将不再检查该证书，与服务器交换的数据可能被他人窃取或篡改。\n是否继续连接该服务器？";
    // The box is returned without being shown; AcceptServerCertificate runs it.
    return TdsQtDialogs::CreateBox(owner, text, kCertificateCaption, QMessageBox::Warning, true, true);
}

bool TdsQtHTTPPrompts::AcceptServerCertificate(TdsWindow* ownerWindow, const std::string& host,
                                               const std::string& problem) {
    QWidget* owner = TdsQtDialogs::Owner(TdsQtWindow::WidgetOf(ownerWindow));
    // Only Yes counts as going on; any other answer or closing the box refuses.
    return TdsQtDialogs::RunModal(CreateCertificateBox(owner, QString::fromStdString(host),
                                                       TdsQtDialogs::Display(problem))) == QMessageBox::Yes;
}

bool TdsQtHTTPPrompts::AskProxyCredentials(TdsWindow* ownerWindow, const std::string& proxy,
                                           std::string& user, std::string& password) {
    QWidget* owner = TdsQtDialogs::Owner(TdsQtWindow::WidgetOf(ownerWindow));
    auto* dialog =
        new TdsProxyLoginDialog(owner, QString::fromStdString(proxy), QString::fromStdString(user));
    std::string typedUser, typedPassword;
    // The fields are read at the moment of acceptance, inside the modal run while these locals
    // still exist. Nothing reads the dialog after RunModal returns.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&] {
        typedUser = dialog->User().toStdString();
        typedPassword = dialog->Password().toStdString();
    });
    // On cancel, the caller's user and password stay as they were.
    if (TdsQtDialogs::RunModal(dialog) != QDialog::Accepted)
        return false;
    user = typedUser;
    password = typedPassword;
    return true;
}
