#pragma once
// "网络抄报密码设置": the network declaration password, changed on the server first and stored only when
// the server accepted it (TSetSystemBiz::ChangeAuthenPassword). Centred on the screen.
#include "UBusinessForm.h"
#include "USetSystemBiz.h"

class TdsEdit;

class TSetAuthenPwdForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TSetAuthenPwdForm(QWidget* parent = nullptr);

    // Opens the dialog modally and frees it: mrOk when the password was changed.
    static int Execute();
    // The dialog's picture: a padlock with a key, drawn.
    static QPixmap Picture(int size);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Save();

    TdsEdit* edtOldPwd_;
    TdsEdit* edtNewPwd_;
    TdsEdit* edtNewPwd2_;
};
