#pragma once
// "数字证书管理器": the certificates of the user's store with the default mark, and the buttons to view,
// import, remove and mark one as default. The business (TCertsManageBiz) holds the rows and does the
// work; this form shows its rows in dgdCerts and hands it the current row.
#include "UBusinessForm.h"

#include <memory>

class QPushButton;
class TCertsManageBiz;
class TdsGrid;

class TCertsManageForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TCertsManageForm(QWidget* parent = nullptr);
    ~TCertsManageForm() override;

    // Opens the manager modally; freed when closed.
    static int Execute();

    TCertsManageBiz& Biz() { return *biz_; }
    // The grid anew from the business's rows; the current row kept where it can be.
    void FillGrid();

    void ViewCertificate();
    void ImportCertificate();
    void RemoveCertificate();
    void SetDefaultCertificate();

private:
    // The grid's current row to the business (0-based there).
    void TakeCurrentRow();

    std::unique_ptr<TCertsManageBiz> biz_;
    TdsGrid* dgdCerts_;
    QPushButton* btnView_;
    QPushButton* btnImport_;
    QPushButton* btnRemove_;
    QPushButton* btnDefault_;
    QPushButton* btnClose_;
};
