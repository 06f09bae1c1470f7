// brindle-login's window in its two states: signing in to an installation with two taxpayers (a user code
// and a password typed), and the first start that creates an installation (fields filled in).
#include "UInstallation.h"
#include "UScreenshots.h"
#include "dsEdit.h"
#include "login/ULoginForm.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A base folder of the run's own, removed when the program ends.
std::string Folder(const char* name) {
    static QTemporaryDir folder(QDir::tempPath() + "/Lumbrane-XXXXXX");
    return folder.path().toStdString() + "/" + name + "/";
}

QWidget* SignIn() {
    const std::string base = Folder("base");
    for (const char* id : {"370101000000001", "370102000000002"}) {
        InstallForShots(base, id);
    }
    auto* form = new TLoginForm(base);
    form->findChild<TdsEdit*>("edtUserCode")->setText("admin");
    form->findChild<TdsEdit*>("edtPassword")->setText("secret12");
    return form;
}

QWidget* Create() {
    auto* form = new TLoginForm(Folder("empty"));
    form->findChild<TdsEdit*>("edtTaxpayerID")->setText("370101000000001");
    form->findChild<TdsEdit*>("edtEnterpriseName")->setText("济南示例商贸有限公司");
    form->findChild<TdsEdit*>("edtTaxDeptCode")->setText("13701000000");
    form->findChild<TdsEdit*>("edtServer")->setText("https://bs.example.cn:8443");
    return form;
}

TShotRegistrar signIn("LoginForm", SignIn);
TShotRegistrar create("LoginForm-Create", Create);

} // namespace
