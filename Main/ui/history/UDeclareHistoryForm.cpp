/*
 * Shows the declaration history in the TManageForm grid. Query results come from TDeclareBiz,
 * which fills Data() before LoadGrid shows them. The first show loads every row, and "查询" reloads
 * with a condition taken from TQueryConditionForm. "查看报税结果" opens the current row's result and is
 * enabled only while the grid has rows.
 */
#include "UDeclareHistoryForm.h"

#include "UDeclareBiz.h"
#include "UGlobal.h"
#include "UModalForms.h"
#include "UQueryConditionForm.h"
#include "UVirtualTable.h"
#include "dsGrid.h"

#include <QAction>

TDeclareHistoryForm::TDeclareHistoryForm(QWidget* parent)
    : TManageForm(parent), biz_(std::make_unique<TDeclareBiz>()) {
    setObjectName("DeclareHistoryForm");
    setWindowTitle("抄报历史");
    dgdMain_->ReportOptions.Title = "抄报历史";
    dgdMain_->SetColumns(
        {GridColumn("FDeclareTime", "申报时间", 150), GridColumn("FMediaID", "税控IC卡编号", 120),
         GridColumn("FAcceptID", "受理序号", 120), GridColumn("FUnlockTime", "清卡解锁时间", 150)});
    actQuery_ = AddToolAction("actQuery", "　查询　", "Query", "tbtnQuery");
    actDeclareResult_ =
        AddToolAction("actDeclareResult", "查看报税结果", "DeclareResult", "tbtnDeclareResult");
    // The action starts disabled; GridLoaded turns it on once rows are present.
    actDeclareResult_->setEnabled(false);
    connect(actQuery_, &QAction::triggered, this, [this] { Query(); });
    connect(actDeclareResult_, &QAction::triggered, this, [this] { ViewDeclareResult(); });
}

TDeclareHistoryForm::~TDeclareHistoryForm() = default;

// The form is shown within Global->ChildArea.
int TDeclareHistoryForm::Execute() {
    return ShowModalForm<TDeclareHistoryForm>(Global->ChildArea);
}

// The loaded_ flag ensures the unfiltered query runs only on the first show, not every time the
// form is shown again.
void TDeclareHistoryForm::showEvent(QShowEvent* event) {
    TManageForm::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        Reload("");
    }
}

// When the query fails the grid keeps its old rows and false is returned.
bool TDeclareHistoryForm::Reload(const std::string& condition) {
    if (!biz_->QueryDeclarations(Data(), condition))
        return false;
    LoadGrid();
    return true;
}

// The condition is read in the finished handler, while the dialog still exists. A cancelled dialog
// returns false and does no reload.
bool TDeclareHistoryForm::Query() {
    auto* form = new TQueryConditionForm();
    std::string condition;
    connect(form, &QDialog::finished, form, [&](int result) {
        if (result == mrOk)
            condition = form->Condition();
    });
    if (ShowModalInstance(form) != mrOk)
        return false;
    return Reload(condition);
}

// A row of 0 or less means there is no current data row. Nothing happens when no ModalForms
// service is set. The current row's accept ID is what gets passed on.
void TDeclareHistoryForm::ViewDeclareResult() {
    const int row = dgdMain_->CurrentRow();
    if (row <= 0 || !Global->ModalForms)
        return;
    Global->ModalForms->ShowDeclareResult(false, dgdMain_->GetCell(row, "FAcceptID"));
}

// Called after the grid loads; it enables the result action only when the grid has at least one
// row.
void TDeclareHistoryForm::GridLoaded() {
    actDeclareResult_->setEnabled(dgdMain_->RowCount() > 0);
}
