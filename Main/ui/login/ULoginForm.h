#pragma once
// The sign-in window of brindle-login ("远程抄报税系统"): a taxpayer of the base folder, the user code and
// the password, checked by TLoginBiz, which then starts Brindle. Without an installation the window
// opens on the page that creates one (the fields of brindle-admin init); "新建(&N)" reaches that page later
// too, "返回(&B)" comes back.
#include "UBusinessForm.h"
#include "ULoginBiz.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class TdsEdit;

class TLoginForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TLoginForm(const std::string& baseFolder, QWidget* parent = nullptr);

    // The page shown: true for the one that creates an installation.
    bool Creating() const;
    // The window's picture: a key before a document, drawn.
    static QPixmap Picture(int size);

private:
    void ShowSignIn(const std::string& taxpayer);
    void ShowCreate();
    void SignIn();
    void Create();

    TLoginBiz biz_;
    QStackedWidget* pages_;
    QComboBox* cbxTaxpayer_;
    TdsEdit* edtUserCode_;
    TdsEdit* edtPassword_;
    QPushButton* btnLogin_;
    QPushButton* btnNew_;
    TdsEdit* edtTaxpayerID_;
    TdsEdit* edtEnterpriseName_;
    TdsEdit* edtTaxDeptCode_;
    TdsEdit* edtServer_;
    QPushButton* btnCreate_;
    QPushButton* btnBack_;
    QLabel* lblFolder_;
};
