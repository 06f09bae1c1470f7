#pragma once
// The prompt before a regular declaration: has the user printed last month's certification notice?
// "已打印" (mrYes) lets the declaration go on; "未打印" (mrNo) holds the focus, so Enter stops it.
#include "UBusinessForm.h"

#include <QPixmap>

class TAAText;

class TDeclarePromptForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TDeclarePromptForm(QWidget* parent = nullptr);

    // Our picture for the prompt: a printer with a printed sheet.
    static QPixmap Picture(int size = 32);
};
