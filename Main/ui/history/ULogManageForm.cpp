/*
 * Builds the operation-log window on the shared list base. It sets four grid columns, inserts a
 * "清空日志" button ahead of the output buttons and loads the log once in the constructor. Reload
 * fills the base's table through the log manager and only then shows it in the grid. The clear
 * hands Reload to the log manager as its follow-up.
 */
#include "ULogManageForm.h"

#include "UGlobal.h"
#include "ULogManager.h"
#include "UVirtualTable.h"
#include "dsGrid.h"

#include <QAction>

TLogManageForm::TLogManageForm(QWidget* parent) : TManageForm(parent) {
    setObjectName("LogManageForm");
    setWindowTitle("日志管理");
    dgdMain_->ReportOptions.Title = "日志管理";
    dgdMain_->SetColumns({GridColumn("FOpTime", "操作时间", 168), GridColumn("FUserCode", "用户代码", 90),
                          GridColumn("FUserName", "用户名称", 90),
                          GridColumn("FOpContent", "操作内容", 400)});
    actClearOpLog_ = AddToolAction("actClearOpLog", "清空日志", "ClearLog", "tbtnClearOpLog");
    // The button spaces its caption with ideographic spaces; the action keeps its plain name.
    actClearOpLog_->setIconText("　清空日志　");
    connect(actClearOpLog_, &QAction::triggered, this, [this] { ClearOpLog(); });
    Reload();
}

int TLogManageForm::Execute() {
    return ShowModalForm<TLogManageForm>(Global->ChildArea);
}

bool TLogManageForm::Reload() {
    // On a failed load LoadGrid is skipped, so the grid keeps showing its previous rows.
    if (!Global->LogManager->LoadLog(Data()))
        return false;
    LoadGrid();
    return true;
}

bool TLogManageForm::ClearOpLog() {
    return Global->LogManager->ClearLogConfirmed([this] { Reload(); });
}
