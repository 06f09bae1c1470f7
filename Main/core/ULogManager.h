#pragma once
// The operation log: one S_OpLog row of the taxpayer database per user operation.
#include "UBusiness.h"

#include <functional>
#include <string>

class TdsDataSet;

class TLogManager : public TBusiness {
public:
    // One row with the current time ("yyyy-mm-dd hh:nn:ss.zzz"), an empty medium kind and the signed-in
    // user; true when a row was inserted. A failure is reported by the database kit.
    bool AddLog(const std::string& text);
    // All rows, newest first.
    bool LoadLog(TdsDataSet& dataSet);
    // Deletes every row; an empty log counts as success.
    bool ClearLog();
    // "清空日志": the question "您确定要清空操作日志吗？" (No by default), ClearLog, the entry "清空操作日志"
    // (so the emptied log starts with it), reload, and "操作日志已成功清空！". A failed clear has shown
    // the kit's error and logs, reloads and tells nothing more.
    bool ClearLogConfirmed(const std::function<void()>& reload);
};
