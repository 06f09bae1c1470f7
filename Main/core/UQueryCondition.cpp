/*
 * Turns the ticked criteria of a query condition into the condition text, checking them in a fixed
 * order: declare period, card number, accept number, unlock period. Each accepted criterion
 * appends a clause starting with " AND " that refers to alias H. The first criterion that fails
 * stops the build with its warning. Build then cuts the leading " AND " off the joined text.
 */
#include "UQueryCondition.h"

#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsStrUtils.h"

namespace {

// Only the days count: a period whose end day lies before its begin day.
bool Reversed(const TDateTime& begin, const TDateTime& end) {
    // Only the day parts are compared, so a begin later than the end on the same day is still
    // accepted.
    return end.DatePart() < begin.DatePart();
}

// Makes the period cover whole days, from the begin day at " 00:00:00" to the end day at "
// 23:59:59", both quoted through QuotedStr.
std::string Period(const char* field, const TDateTime& begin, const TDateTime& end) {
    return std::string(" AND (H.") + field +
           " >= " + TdsStrUtils::QuotedStr(TdsDateUtils::FormatDate(begin) + " 00:00:00") + " AND H." +
           field + " <= " + TdsStrUtils::QuotedStr(TdsDateUtils::FormatDate(end) + " 23:59:59") + ")";
}

// A prefix match: the text "12" gives " AND H.<field> LIKE '12%'", with the quoting left to
// QuotedStr.
std::string Prefix(const char* field, const std::string& text) {
    return std::string(" AND H.") + field + " LIKE " + TdsStrUtils::QuotedStr(text + "%");
}

} // namespace

void TQueryCondition::SetCurrentMonth() {
    DeclareBegin = UnlockBegin = TdsDateUtils::MonthStart();
    DeclareEnd = UnlockEnd = TdsDateUtils::MonthEnd();
}

bool TQueryCondition::Build(std::string& condition, TQueryField& failed) const {
    condition.clear();
    failed = qfNone;
    std::string text;
    // A refusal records the criterion in failed, shows the warning and returns false; condition
    // was cleared above, so it stays empty.
    auto refuse = [&](TQueryField field, const char* warning) {
        failed = field;
        TdsDialogs::ShowWarning(warning);
        return false;
    };
    if (DeclareDateOn) {
        if (Reversed(DeclareBegin, DeclareEnd))
            return refuse(qfDeclareDate, kPeriodWarning);
        text += Period("FDeclareTime", DeclareBegin, DeclareEnd);
    }
    if (MediaIDOn) {
        std::string media = TdsStrUtils::Trim(MediaID);
        if (media.empty())
            return refuse(qfMediaID, "税控IC卡编号不能为空！");
        text += Prefix("FMediaID", media);
    }
    if (AcceptIDOn) {
        std::string accept = TdsStrUtils::Trim(AcceptID);
        if (accept.empty())
            return refuse(qfAcceptID, "受理序号不能为空！");
        text += Prefix("FAcceptID", accept);
    }
    if (UnlockDateOn) {
        if (Reversed(UnlockBegin, UnlockEnd))
            return refuse(qfUnlockDate, kPeriodWarning);
        text += Period("FUnlockTime", UnlockBegin, UnlockEnd);
    }
    // Cuts off the five characters of the first " AND ", so " AND H.FMediaID LIKE ..." becomes
    // "H.FMediaID LIKE ...". With nothing ticked, text is empty and is returned as it is.
    condition = text.size() >= 5 ? text.substr(5) : text;
    return true;
}
