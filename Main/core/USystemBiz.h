#pragma once
// Data backup and restore of the taxpayer database ("数据备份", "数据恢复"). A backup is a byte copy of
// Brindle.mdb, password protection included; a restore copies such a file back after checking that it
// is a database of this system (it opens with the database password and has DBVerInfo), that it is whole,
// that it belongs to this taxpayer and that its schema is not newer than the one this program runs on.
//
// The work without dialogs (BackupTo, CheckBackupFile, RestoreFrom) serves brindle-cli as well as the
// two dialog roads of the main window's actions. Every copy goes through a temporary file in the target
// folder that is renamed over the target, so a failure half-way leaves the old file whole; the taxpayer
// database is disconnected only for the copy and connected to its own file again on every road out.
#include "UBusiness.h"
#include "UdsDateTime.h"

#include <memory>
#include <string>

class TSetSystemBiz;

enum TBackupCheck : int { bcValid = 0, bcInvalid, bcOtherTaxpayer, bcNewerSchema };

class TSystemBiz : public TBusiness {
public:
    static constexpr const char* kFilter = "数据备份文件(*.bak)|*.bak";
    static constexpr const char* kRestoreQuestion = "您正准备恢复备份数据。\r\n\r\n本操作一旦执行，无法撤消。"
                                                    "请确认已经进行了有效的备份！\r\n您确定要继续吗？";

    TSystemBiz();
    ~TSystemBiz() override;

    // The name a backup taken at that moment is offered under: the database file's name without
    // extension, "_", the taxpayer, "_", "yyyymmddhhnnss", ".bak".
    static std::string ProposedBackupName(const TDateTime& moment);
    // The same for now (clock port).
    static std::string ProposedBackupName();

    // ---- The actions' dialog roads ----

    // "数据备份": the save dialog in the backup folder with the proposed name, then BackupTo. True when
    // a backup was written.
    bool BackupData();
    // "数据恢复": the question, the open dialog in the backup folder, then RestoreFrom and
    // "数据恢复成功，单击“确定”系统将重新登录！". True when a file was restored; the caller re-logs in.
    bool RestoreData();

    // ---- Without dialogs ----

    // The overwrite question for an existing file (No: nothing written), the copy and "数据备份成功！".
    bool BackupTo(const std::string& file);
    // The checks of a file to restore, each refusal with its message: a file that does not open with the
    // database password, lacks DBVerInfo, is damaged or truncated, or has no TaxpayerID shows
    // "您选择了无效的数据备份文件！" (after the kit's own error when it did not open); another taxpayer's
    // "纳税人识别号不一致！"; a newer schema a message of ours. The file is opened with a kit of its own,
    // so the taxpayer database stays connected throughout.
    TBackupCheck CheckBackupFile(const std::string& file);
    // CheckBackupFile, then the copy over the taxpayer database. No success message.
    bool RestoreFrom(const std::string& file);

    // The schema version a database file's DBVerInfo names (the highest when it holds several rows);
    // "" when it cannot be read.
    static std::string SchemaVersion(class TdsAdoDBKit& kit);
    // Dotted version texts compared part by part as numbers ("1.10" after "1.9"); a missing part is 0.
    static int CompareVersions(const std::string& a, const std::string& b);

    TSetSystemBiz& SetSystemBiz() { return *setSystemBiz_; }

private:
    // The copy with the taxpayer database disconnected; reconnected afterwards in every case. A failed
    // copy is reported here.
    bool CopyWithDatabaseClosed(const std::string& source, const std::string& target, bool restoring);

    std::unique_ptr<TSetSystemBiz> setSystemBiz_;
};
