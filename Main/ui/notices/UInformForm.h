#pragma once
// "通知管理": the stored notices, newest publication first, the selected one read in the pane below; a
// notice can be deleted once read.
#include "UBusinessForm.h"

class QPushButton;
class QScrollArea;
class QSplitter;
class TAAText;
class TdsGrid;

class TInformForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TInformForm(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadNotices();
    // The current row in the reading pane; the pane is empty without one.
    void ShowCurrentNotice();
    void DeleteClick();
    void UpdateButtons();

    TdsGrid* grid_;
    QSplitter* splitter_;
    QScrollArea* scroll_;
    TAAText* pane_;
    QPushButton* btnDelete_;
    bool loaded_ = false;
};
