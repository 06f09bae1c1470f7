#pragma once
// "选择数字证书": the chooser the certificate store opens when a server demands a client certificate and
// the store holds more than one. A plain dialog (not a business form) in "新宋体", centred on the main
// form: the certificates as rows of subject, issuer and validity, whole-row selection, the first row
// selected; each row carries its certificate's thumbprint.
#include <QDialog>

#include <string>
#include <vector>

struct TdsCertificate;
class QPushButton;
class QTreeWidget;

class TCertSelectForm : public QDialog {
    Q_OBJECT
public:
    TCertSelectForm(QWidget* owner, const std::vector<TdsCertificate>& certificates);
    // The thumbprint of the selected row; empty when none is selected.
    std::string SelectedThumbprint() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // "确定": the warning "请选择要使用的数字证书！" without a selected row, else OK.
    void Confirm();

    QTreeWidget* lstvCerts_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    bool placed_ = false;
};
