#pragma once
// "查询条件": the history's criteria, each switched on by its check box, on one page "常规". "确定"
// builds the condition (TQueryCondition) and stays open on the first criterion that is not right, with
// the focus on it.
#include "UBusinessForm.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class TdsPeriodPicker;

class TQueryConditionForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TQueryConditionForm(QWidget* parent = nullptr);
    // The condition of the last "确定" that closed the dialog.
    const std::string& Condition() const { return condition_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Confirm();

    QCheckBox* chkDeclareDate_;
    TdsPeriodPicker* dtpDeclareDate_;
    QCheckBox* chkMediaID_;
    QLineEdit* edtMediaID_;
    QCheckBox* chkAcceptID_;
    QLineEdit* edtAcceptID_;
    QCheckBox* chkUnlockDate_;
    TdsPeriodPicker* dtpUnlockDate_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    std::string condition_;
    bool centred_ = false;
};
