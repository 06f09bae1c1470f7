#pragma once
// "私钥密码": the password of the private key of a .pfx file being imported.
#include "UBusinessForm.h"

class QLineEdit;
class QPushButton;

class TCertPasswordForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TCertPasswordForm(QWidget* parent = nullptr);
    // What was typed, untrimmed (the caller trims).
    QString Password() const;

private:
    QLineEdit* edtPassword_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};
