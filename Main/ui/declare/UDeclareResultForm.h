#pragma once
// "报税结果查询": the acceptance result of one declaration by invoice kind. From the result query it only
// shows the figures ("返回"); from the clear-card unlock it also offers "开始清卡", the one way to OK.
#include "UBusinessForm.h"
#include "UDeclareResultView.h"

#include <string>
#include <vector>

class QPushButton;
class QRadioButton;
class TdsEdit;

class TDeclareResultForm : public TBusinessForm {
    Q_OBJECT
public:
    TDeclareResultForm(bool fromUnlock, const std::string& acceptID, QWidget* parent = nullptr);

private:
    // The figures of the kind ("1" special, "2" ordinary) into the edits; empty when it has no row.
    void ShowKind(const std::string& taxKind);

    TDeclareResultView result_;
    QRadioButton* rbtnZYFP_;
    QRadioButton* rbtnPTFP_;
    // In the order of TDeclareResultView::Figures().
    std::vector<TdsEdit*> figures_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};
