#pragma once
// The history's query condition ("查询条件") without its dialog: the ticked criteria in their fixed
// order, turned into the condition text that TDeclareBiz::QueryDeclarations appends to its statement
// (alias H). The dialog fills one of these from its controls; brindle-cli history fills it from its
// options.
#include "UdsDateTime.h"

#include <string>

// The criterion a refusal belongs to, so the dialog can put the focus there.
enum TQueryField : int { qfNone = 0, qfDeclareDate, qfMediaID, qfAcceptID, qfUnlockDate };

struct TQueryCondition {
    static constexpr const char* kPeriodWarning = "起始日期不能大于终止日期！";

    bool DeclareDateOn = false;
    TDateTime DeclareBegin, DeclareEnd;
    bool MediaIDOn = false;
    std::string MediaID;
    bool AcceptIDOn = false;
    std::string AcceptID;
    bool UnlockDateOn = false;
    TDateTime UnlockBegin, UnlockEnd;

    // Both periods on the month of today: its first day to its last.
    void SetCurrentMonth();

    // The condition of the ticked criteria: periods as whole days (" 00:00:00" to " 23:59:59"), the two
    // numbers as prefix matches of their trimmed text, the leading " AND " removed; empty with nothing
    // ticked. The first criterion that is not right is refused with its warning
    // ("起始日期不能大于终止日期！", "税控IC卡编号不能为空！", "受理序号不能为空！"): false, failed names it,
    // and condition is empty.
    bool Build(std::string& condition, TQueryField& failed) const;
};
