#pragma once
// "网络配置": the main and standby declaration servers, each an address with its scheme and a port. A
// port edit left empty takes the scheme's port; the checks and the saving are TSetSystemBiz's.
#include "UBusinessForm.h"
#include "USetSystemBiz.h"

class TdsEdit;

class TSetNetworkForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TSetNetworkForm(QWidget* parent = nullptr);

    // Opens the dialog modally and frees it: mrOk when the servers were saved.
    static int Execute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Save();
    TdsEdit* Edit(TNetworkField field) const;

    TdsEdit* edtServerAddr_;
    TdsEdit* edtServerPort_;
    TdsEdit* edtStandbyAddr_;
    TdsEdit* edtStandbyPort_;
};
