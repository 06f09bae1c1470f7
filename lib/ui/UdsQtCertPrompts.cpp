/*
 * Runs the certificate chooser and the password prompt modally, and turns their answers into an
 * index into the given list or a typed password.
 */
#include "UdsQtCertPrompts.h"

#include "UCertPasswordForm.h"
#include "UCertSelectForm.h"
#include "UdsQtDialogs.h"

int TdsQtCertPrompts::ChooseCertificate(const std::vector<TdsCertificate>& certificates) {
    auto* form = new TCertSelectForm(TdsQtDialogs::Owner(), certificates);
    std::string chosen;
    // Read in the accepted slot because RunModal deletes the form once exec returns.
    QObject::connect(form, &QDialog::accepted, form, [&] { chosen = form->SelectedThumbprint(); });
    if (TdsQtDialogs::RunModal(form) != QDialog::Accepted)
        return -1;
    // The entry is found again by thumbprint; with duplicates the first one wins, and no match
    // gives -1 like a cancel.
    for (size_t i = 0; i < certificates.size(); ++i)
        if (certificates[i].Thumbprint == chosen)
            return static_cast<int>(i);
    return -1;
}

bool TdsQtCertPrompts::AskPrivateKeyPassword(std::string& password) {
    auto* form = new TCertPasswordForm(TdsQtDialogs::Owner());
    std::string typed;
    // The password is kept only for mrOk, the value RunModal's result is then compared with.
    QObject::connect(form, &QDialog::finished, form, [&](int result) {
        if (result == mrOk)
            typed = form->Password().toStdString();
    });
    if (TdsQtDialogs::RunModal(form) != mrOk)
        return false;
    password = typed;
    return true;
}
