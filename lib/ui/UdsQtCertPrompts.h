#pragma once
// The Qt backend of the certificate store's prompts: the chooser of a client certificate ("选择数字证书")
// and the private-key password of an imported .pfx file ("私钥密码").
#include "UdsCAPICOM.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTreeWidget;

// The certificates as rows of subject, issuer and validity, the first one selected.
class TdsCertSelectDialog : public QDialog {
public:
    TdsCertSelectDialog(QWidget* owner, const std::vector<TdsCertificate>& certificates);
    // The selected row; -1 when none.
    int SelectedIndex() const;

private:
    void Confirm();

    QTreeWidget* lstvCerts_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};

class TdsCertPasswordDialog : public QDialog {
public:
    explicit TdsCertPasswordDialog(QWidget* owner);
    QString Password() const;

private:
    QLineEdit* edtPassword_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};

class TdsQtCertPrompts : public TdsCertPromptsBackend {
public:
    int ChooseCertificate(const std::vector<TdsCertificate>& certificates) override;
    bool AskPrivateKeyPassword(std::string& password) override;
};
