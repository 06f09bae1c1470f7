#pragma once
// "抄报历史": the declarations of the current medium kind, narrowed through "查询条件", and from the
// current row the stored declaration result ("查看报税结果", offered only while the list holds rows).
#include "UManageForm.h"

class TDeclareBiz;

class TDeclareHistoryForm : public TManageForm {
    Q_OBJECT
public:
    explicit TDeclareHistoryForm(QWidget* parent = nullptr);
    ~TDeclareHistoryForm() override;

    // Opens the window modally in the main window's child area; freed when closed.
    static int Execute();

    // "　查询　": the condition dialog, then the query with its condition; false when cancelled or the
    // query failed (the list stays as it was).
    bool Query();
    // "查看报税结果": the result dialog for the current row's acceptance number.
    void ViewDeclareResult();
    // The query with a condition ("" for all) into the list; false when it failed.
    bool Reload(const std::string& condition);

protected:
    void showEvent(QShowEvent* event) override;
    void GridLoaded() override;

private:
    std::unique_ptr<TDeclareBiz> biz_;
    QAction* actQuery_;
    QAction* actDeclareResult_;
    bool loaded_ = false;
};
