#pragma once
// "系统参数配置": the taxpayer's name, the tax authority and the backup folder. The checks and the
// saving are TSetSystemBiz's; the dialog shows the values and puts the focus where a check points.
#include "UBusinessForm.h"
#include "USetSystemBiz.h"

class QPushButton;
class QTabWidget;
class TdsEdit;

class TSetSystemForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TSetSystemForm(QWidget* parent = nullptr);

    // Opens the dialog modally and frees it: mrOk when the settings were saved.
    static int Execute();

private:
    void BrowseBackupPath();
    void Save();
    TdsEdit* Edit(TSystemField field) const;

    QTabWidget* pages_;
    TdsEdit* edtTaxpayerID_;
    TdsEdit* edtTaxpayerName_;
    TdsEdit* edtTaxDeptCode_;
    TdsEdit* edtTaxDeptName_;
    TdsEdit* edtPathBackup_;
};
