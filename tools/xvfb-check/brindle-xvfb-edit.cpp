// brindle-xvfb-edit: a form with one numeric edit, for the check under a real X server. When the form
// closes, the edit's text goes to standard output as "edtNumber=TEXT"; the exit code is 0 when it was
// closed with its OK button (Enter), 1 otherwise, 2 when nobody closed it within 10 seconds.
#include "UBusinessForm.h"
#include "UdsFonts.h"
#include "UdsQtFrontEnd.h"
#include "dsEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TdsFonts::Install();
    TdsQtFrontEnd::InstallTranslations();

    TBusinessForm form;
    form.setWindowTitle("brindle-xvfb-check");
    auto* edit = new TdsEdit;
    edit->setObjectName("edtNumber");
    edit->SetKind(dekNumeric);
    // Enter reaches the form's OK button instead of moving on.
    edit->SetEnterAsTab(false);
    auto* ok = new QPushButton("确定");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &form, [&form] { form.SetModalResult(mrOk); });
    auto* layout = new QHBoxLayout(&form);
    layout->addWidget(new QLabel("端口号:"));
    layout->addWidget(edit);
    layout->addWidget(ok);
    edit->setFocus();

    bool timedOut = false;
    QTimer::singleShot(10000, &form, [&] {
        timedOut = true;
        form.reject();
    });
    int result = form.ShowModal();
    std::printf("edtNumber=%s\n", edit->text().toUtf8().constData());
    std::fflush(stdout);
    return timedOut ? 2 : result == mrOk ? 0 : 1;
}
