#pragma once
// "日志管理": the operation log, newest first, and "　清空日志　".
#include "UManageForm.h"

class TLogManageForm : public TManageForm {
    Q_OBJECT
public:
    explicit TLogManageForm(QWidget* parent = nullptr);

    // Opens the window modally in the main window's child area; freed when closed.
    static int Execute();

    // The log into the list; false when the query failed.
    bool Reload();
    // "清空日志" (actClearOpLog): the question, the clear, the entry "清空操作日志", the list anew and
    // "操作日志已成功清空！".
    bool ClearOpLog();

private:
    QAction* actClearOpLog_;
};
