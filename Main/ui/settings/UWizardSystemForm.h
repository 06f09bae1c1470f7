#pragma once
// "系统配置向导": four pages without tabs (welcome, system settings, network settings, password) beside
// a picture strip. Moving to a page opens that page's dialog at once; the dialogs' own OK or Cancel does
// not move the wizard. "完成(&F)" and Esc close it.
#include "UBusinessForm.h"

class QLabel;
class QPushButton;
class QStackedWidget;

class TWizardSystemForm : public TBusinessForm {
    Q_OBJECT
public:
    static constexpr int kPageCount = 4;

    explicit TWizardSystemForm(QWidget* parent = nullptr);

    // Opens the wizard modally and frees it.
    static int Execute();
    // The picture strip at the left, drawn.
    static QPixmap Strip(int width, int height);

    int CurrentPage() const;

private:
    void Next();
    void Prior();
    // The dialog of a page (none for the welcome page).
    void OpenPageDialog(int page);

    QStackedWidget* pages_;
    QPushButton* btnPrior_;
    QPushButton* btnNext_;
    QPushButton* btnFinish_;
    QPushButton* btnCurrent_;
};
