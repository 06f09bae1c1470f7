/*
 * Records operator actions in the S_OpLog table of the taxpayer database, lists them newest first
 * and empties the table. The confirmed clear asks the user, deletes, logs the clearing itself,
 * lets the caller reload its view and reports success. Every method builds its statement in the
 * shared SQL member.
 */
#include "ULogManager.h"

#include "UGlobal.h"
#include "UdsAdoDBKit.h"
#include "UdsClock.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsStrUtils.h"

// Stamps the row with the current time and the signed-in user's code and name, leaves the tax
// media empty, and succeeds only when exactly one row was inserted.
bool TLogManager::AddLog(const std::string& text) {
    SQL = TdsStrUtils::Format("INSERT INTO S_OpLog(FOpTime, FTaxMedia, FUserCode, FUserName, FOpContent) "
                              "VALUES(%s, %s, %s, %s, %s)",
                              {TdsStrUtils::QuotedStr(TdsDateUtils::FormatDateTime(TdsClock::Now(), true)),
                               TdsStrUtils::QuotedStr(""), TdsStrUtils::QuotedStr(Global->UserInfo->Code),
                               TdsStrUtils::QuotedStr(Global->UserInfo->Name), TdsStrUtils::QuotedStr(text)});
    return Global->TaxpayerDB->ExecSQL(SQL) == 1;
}

bool TLogManager::LoadLog(TdsDataSet& dataSet) {
    SQL = "SELECT * FROM S_OpLog ORDER BY FOpTime DESC";
    return Global->TaxpayerDB->OpenQuery(dataSet, SQL) >= 0;
}

bool TLogManager::ClearLog() {
    SQL = "DELETE FROM S_OpLog";
    // A count of zero, as for an already empty log, still counts as success.
    return Global->TaxpayerDB->ExecSQL(SQL) >= 0;
}

bool TLogManager::ClearLogConfirmed(const std::function<void()>& reload) {
    if (!TdsDialogs::Confirm("您确定要清空操作日志吗？", mkWarning) || !ClearLog())
        return false;
    // Logged after the delete, so the cleared log keeps this one entry; a failed insert is
    // ignored.
    AddLog("清空操作日志");
    if (reload)
        reload();
    TdsDialogs::ShowInfo("操作日志已成功清空！");
    return true;
}
