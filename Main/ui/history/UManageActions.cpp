/*
 * Binds five main-window action names to handlers. Three open modal list windows; backup and
 * restore each run on a fresh TSystemBiz, and a re-login is asked for only when the restore
 * returns true.
 */
#include "UManageActions.h"

#include "USystemBiz.h"
#include "certs/UCertsManageForm.h"
#include "history/UDeclareHistoryForm.h"
#include "history/ULogManageForm.h"
#include "mainwindow/UMainForm.h"

void RegisterManageActions(TMainForm& form) {
    form.SetActionHandler("actTH", [] { TDeclareHistoryForm::Execute(); });
    form.SetActionHandler("actSL", [] { TLogManageForm::Execute(); });
    form.SetActionHandler("actSA", [] { TCertsManageForm::Execute(); });
    form.SetActionHandler("actSB", [] { TSystemBiz().BackupData(); });
    form.SetActionHandler("actSR", [&form] {
        if (TSystemBiz().RestoreData())
            form.RequestRelogin();
    });
}
