/*
 * Backs up the taxpayer database by copying its file to a chosen .bak path, and restores it by
 * copying a checked backup file back over it. BackupData and RestoreData wrap BackupTo and
 * RestoreFrom in dialogs. RestoreFrom first runs CheckBackupFile, which opens the candidate with
 * its own TdsAdoDBKit. Both directions end in CopyWithDatabaseClosed, which disconnects the global
 * taxpayer connection for the copy and lets TReconnectGuard reopen it when the block ends, whether
 * the copy succeeded, failed or threw.
 */
#include "USystemBiz.h"

#include "UGlobal.h"
#include "USetSystemBiz.h"
#include "UdsAdoDBKit.h"
#include "UdsClock.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsExceptions.h"
#include "UdsFailure.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Shown for each refusal that treats the chosen file as no usable backup: a failed connect, a
// missing DBVerInfo, a failed integrity check or no TaxpayerID row.
const char* const kInvalid = "您选择了无效的数据备份文件！";

// The first column of each row of a query on the kit; raises EdsError as the kit reports it.
std::vector<std::string> Column(TdsAdoDBKit& kit, const std::string& sql) {
    // The query is bound to the given kit. A failing statement raises at Open, before any row is
    // read, so callers catch EdsError to detect absent tables.
    TdsAdoQuery query;
    query.Connection = &kit;
    query.SQL = sql;
    query.Open();
    std::vector<std::string> values;
    for (int r = 0; r < query.RecordCount(); ++r)
        values.push_back(query.FieldCount() > 0 ? query.Value(r, 0).AsString() : "");
    return values;
}

// The taxpayer database connected to its own file again, whatever happened meanwhile.
class TReconnectGuard {
public:
    // Runs when the guard leaves scope, during exception unwinding too. It reopens only when the
    // connection is down, so a database that is already connected is left alone.
    ~TReconnectGuard() {
        if (!Global->TaxpayerDB->Connected())
            Global->OpenTaxpayerDatabase(Global->PathInfo->GetTaxpayerDatabaseFile());
    }
};

} // namespace

// The owned TSetSystemBiz supplies the backup folder that both dialog roads start in.
TSystemBiz::TSystemBiz() : setSystemBiz_(std::make_unique<TSetSystemBiz>()) {}

// Defaulted here, where TSetSystemBiz is a complete type, so the unique_ptr can delete it.
TSystemBiz::~TSystemBiz() = default;

std::string TSystemBiz::ProposedBackupName(const TDateTime& moment) {
    // For a database file "Tax.mdb" and taxpayer "370101000000001" this gives
    // "Tax_370101000000001_<compact stamp>.bak".
    return TdsIOUtils::ExtractBaseName(Global->PathInfo->GetTaxpayerDatabaseFile(), false) + "_" +
           Global->TaxpayerID + "_" + TdsDateUtils::FormatCompactDateTime(moment) + ".bak";
}

std::string TSystemBiz::ProposedBackupName() {
    return ProposedBackupName(TdsClock::Now());
}

bool TSystemBiz::BackupData() {
    // The dialog starts on the configured backup folder text with the proposed name appended as
    // is.
    std::string file = setSystemBiz_->GetBackupPath() + ProposedBackupName();
    // A cancelled dialog or an emptied name writes nothing and returns false.
    if (!TdsDialogs::SaveFileDialog("数据备份", kFilter, file) || file.empty())
        return false;
    return BackupTo(file);
}

bool TSystemBiz::RestoreData() {
    // Declining the question stops before any file dialog or file access.
    if (!TdsDialogs::Confirm(kRestoreQuestion, mkInformation))
        return false;
    // file starts as the backup folder and is replaced by the dialog's choice.
    std::string file = setSystemBiz_->GetBackupPath();
    if (!TdsDialogs::OpenFileDialog("数据恢复", kFilter, file) || file.empty())
        return false;
    // RestoreFrom has already shown why it refused or failed, so nothing more is shown here.
    if (!RestoreFrom(file))
        return false;
    TdsDialogs::ShowInfo("数据恢复成功，单击“确定”系统将重新登录！");
    return true;
}

bool TSystemBiz::BackupTo(const std::string& file) {
    // An existing target needs confirmation; No returns false with neither file touched.
    if (TdsIOUtils::FileExists(file) && !TdsDialogs::Confirm("备份文件已经存在，是否要将其覆盖？", mkWarning))
        return false;
    // Copy failures are reported inside CopyWithDatabaseClosed, so only success is announced here.
    if (!CopyWithDatabaseClosed(Global->PathInfo->GetTaxpayerDatabaseFile(), file, false))
        return false;
    TdsDialogs::ShowInfo("数据备份成功！");
    return true;
}

TBackupCheck TSystemBiz::CheckBackupFile(const std::string& file) {
    // current ends as the highest version in the running database's DBVerInfo. If that table
    // cannot be read it stays empty, which later disables the newer-schema refusal.
    std::string current;
    try {
        std::vector<std::string> own = Column(*Global->TaxpayerDB, "SELECT FVersion FROM DBVerInfo");
        for (const std::string& v : own)
            if (current.empty() || CompareVersions(v, current) > 0)
                current = v;
    } catch (const EdsError&) {
        // A database without a readable version takes any backup's; the other checks still hold.
    }

    // A separate kit, so the candidate is opened beside the still-connected taxpayer database.
    TdsAdoDBKit kit;
    std::string error;
    // The file must open with the live database's password. The kit's own error text is shown
    // before the generic refusal.
    if (!kit.Connect(file, Global->PathInfo->GetDatabasePassword(), false, error)) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(error);
        TdsDialogs::ShowError(kInvalid);
        return bcInvalid;
    }
    std::string taxpayer, version;
    try {
        // The result is ignored: the query only proves DBVerInfo exists, since a missing table
        // raises and lands in the catch below.
        Column(kit, "SELECT COUNT(*) FROM DBVerInfo");
        std::vector<std::string> ids =
            Column(kit, "SELECT FValue FROM S_Config WHERE FCategory = 'System' AND FKey = 'TaxpayerID'");
        // A truncated or damaged copy may still answer the two small queries from its first pages.
        std::vector<std::string> check = Column(kit, "PRAGMA quick_check");
        // Each damage case is turned into the same EdsError so all of them share one refusal path.
        if (ids.empty() || check.size() != 1 || check[0] != "ok")
            throw EdsError("damaged");
        // When several TaxpayerID rows exist, only the first counts.
        taxpayer = ids[0];
        version = SchemaVersion(kit);
    } catch (const EdsError&) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(kInvalid);
        return bcInvalid;
    }
    // The candidate is released before the comparisons, which only show messages.
    kit.Disconnect();
    // An exact, case-sensitive comparison with the taxpayer this program is signed in for.
    if (taxpayer != Global->TaxpayerID) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowWarning("纳税人识别号不一致！");
        return bcOtherTaxpayer;
    }
    // Example: backup "1.10" against current "1.9" compares 10 > 9 and is refused; an equal or
    // older backup passes.
    if (!current.empty() && CompareVersions(version, current) > 0) {
        TdsDialogs::ShowWarning(TdsStrUtils::Format(
            "数据备份文件的数据库版本（%s）高于本系统的数据库版本（%s），无法恢复！", {version, current}));
        return bcNewerSchema;
    }
    return bcValid;
}

bool TSystemBiz::RestoreFrom(const std::string& file) {
    // Any result but bcValid has already shown its message, and the database file is not touched.
    if (CheckBackupFile(file) != bcValid)
        return false;
    // true selects the restore wording of a failure message.
    return CopyWithDatabaseClosed(file, Global->PathInfo->GetTaxpayerDatabaseFile(), true);
}

std::string TSystemBiz::SchemaVersion(TdsAdoDBKit& kit) {
    std::string version;
    try {
        // The highest row wins numerically: rows "1.9" and "1.10" give "1.10".
        for (const std::string& v : Column(kit, "SELECT FVersion FROM DBVerInfo"))
            if (version.empty() || CompareVersions(v, version) > 0)
                version = v;
    } catch (const EdsError&) {
        return "";
    }
    return version;
}

int TSystemBiz::CompareVersions(const std::string& a, const std::string& b) {
    std::vector<std::string> pa, pb;
    // Trimmed texts are split at dots. Example: "1.2" against "1.2.0" checks three parts, the
    // missing third on the left counts as 0, and the result is 0.
    TdsStrUtils::SplitText(TdsStrUtils::Trim(a), ".", false, pa);
    TdsStrUtils::SplitText(TdsStrUtils::Trim(b), ".", false, pb);
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        long long x = 0, y = 0;
        if (i < pa.size())
            TdsStrUtils::TryStrToInt(pa[i], x);
        if (i < pb.size())
            TdsStrUtils::TryStrToInt(pb[i], y);
        // The first differing part decides; only -1, 0 or 1 is returned, never the distance.
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool TSystemBiz::CopyWithDatabaseClosed(const std::string& source, const std::string& target,
                                        bool restoring) {
    bool copied = false;
    int cause = 0;
    {
        // Declared before the disconnect so its destructor reopens the database as soon as this
        // block ends, even when the copy throws. The messages below therefore appear with the
        // database connected again.
        TReconnectGuard reconnect;
        Global->TaxpayerDB->Disconnect();
        // errno is cleared, then read right after the copy, before the reconnect or any dialog can
        // change it, so the reason belongs to the copy.
        errno = 0;
        copied = TdsIOUtils::CopyFileTo(source, target);
        cause = errno;
    }
    if (copied)
        return true;
    // A zero errno adds no bracketed reason; otherwise strerror's text is wrapped in full-width
    // brackets.
    const std::string reason = cause ? TdsStrUtils::Format("（%s）", {std::strerror(cause)}) : "";
    TdsFailure::Note(fcData);
    TdsDialogs::ShowError(
        restoring ? TdsStrUtils::Format("数据恢复失败，无法写入数据库文件“%s”%s！原有数据未被改动。",
                                        {target, reason})
                  : TdsStrUtils::Format("数据备份失败，无法写入备份文件“%s”%s！", {target, reason}));
    return false;
}
