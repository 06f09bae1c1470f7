#pragma once
// The Qt backend of the HTTP client's prompts: the question whether to go on with a server whose
// certificate failed the check, and the proxy login. Both are shown on the user-interface thread (the
// client asks only there), in front of the request's owner window.
#include "UdsHTTP.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

// The proxy login: the proxy's address, the user name (the last one used filled in) and the password.
class TdsProxyLoginDialog : public QDialog {
public:
    TdsProxyLoginDialog(QWidget* owner, const QString& proxy, const QString& user);
    QString User() const;
    QString Password() const;
    // The proxy as the dialog names it: host and port, without any credentials written into its address.
    static QString ProxyDisplay(const QString& proxy);

private:
    QLabel* lblProxy_;
    QLineEdit* edtUser_;
    QLineEdit* edtPassword_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};

class TdsQtHTTPPrompts : public TdsHTTPPromptsBackend {
public:
    // Yes: go on without checking the certificate (for this request); No is the default.
    bool AcceptServerCertificate(TdsWindow* ownerWindow, const std::string& host,
                                 const std::string& problem) override;
    bool AskProxyCredentials(TdsWindow* ownerWindow, const std::string& proxy, std::string& user,
                             std::string& password) override;

    static constexpr const char* kCertificateCaption = "安全警报";
    static constexpr const char* kProxyCaption = "代理服务器身份验证";
    // The certificate question, not yet shown.
    static QMessageBox* CreateCertificateBox(QWidget* owner, const QString& host, const QString& problem);
    // The problem the TLS library reported, said in Chinese; empty when it is not one of the known ones.
    static QString ExplainProblem(const QString& problem);
};
