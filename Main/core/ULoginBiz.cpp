#include "ULoginBiz.h"

#include "UGlobal.h"
#include "UInstallation.h"
#include "UStartup.h"
#include "UUserManageBiz.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "UdsExceptions.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"
#include "UdsSysUtils.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Whether a new file can be made in the folder: tried, since neither the mode bits (root) nor access()
// tell what a read-only file system or a lowered capability set allows.
bool CanCreateIn(const std::string& folder) {
    std::string probe = TdsIOUtils::IncludeSlash(folder) + ".brindle-write-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// A file that can be opened for writing (nothing is written).
bool CanWrite(const std::string& file) {
    return !TdsIOUtils::FileExists(file) || ::access(file.c_str(), W_OK) == 0;
}

} // namespace

TLoginBiz::TLoginBiz(const std::string& baseFolder) : base_(TdsIOUtils::IncludeSlash(baseFolder)) {}

std::string TLoginBiz::DefaultBaseFolder() {
    std::string data;
    const char* value = std::getenv("XDG_DATA_HOME");
    if (value && value[0] == '/') {
        data = value;
    } else {
        const char* home = std::getenv("HOME");
        data = std::string(home && home[0] ? home : "") + "/.local/share";
    }
    return TdsIOUtils::IncludeSlash(data) + "brindle/";
}

std::string TLoginBiz::MainProgram() {
    const char* program = std::getenv("BRINDLE_PROGRAM");
    return program && *program ? std::string(program) : TdsSysUtils::ModuleFolder() + "Brindle";
}

std::vector<std::string> TLoginBiz::Taxpayers() const {
    std::vector<std::string> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base_ + "dat", ec)) {
        std::string id = entry.path().filename().string();
        std::string why;
        if (entry.is_directory(ec) && TInstallation::CheckTaxpayerID(id, why) &&
            TdsIOUtils::FileExists(entry.path().string() + "/Brindle.mdb"))
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool TLoginBiz::HasInstallation() const {
    return TdsIOUtils::FileExists(SystemDatabaseFile()) && !Taxpayers().empty();
}

bool TLoginBiz::CheckWritable(const std::vector<std::string>& folders, const std::string& what) const {
    for (const std::string& folder : folders)
        if (TdsIOUtils::FolderExists(folder) && !CanCreateIn(folder)) {
            TdsDialogs::ShowError(
                TdsStrUtils::Format("文件夹“%s”不可写，%s。\r\n\r\n请检查该文件夹的权限或磁盘空间。",
                                    {TdsIOUtils::ExcludeSlash(folder), what}));
            return false;
        }
    return true;
}

bool TLoginBiz::CreateInstallation(const TLoginInstallFields& fields) {
    const std::string id = TdsStrUtils::Trim(fields.TaxpayerID);
    if (id.empty()) {
        TdsDialogs::ShowWarning(kNoTaxpayerID);
        return false;
    }
    // The nearest folder that exists is the one that has to take the new ones.
    std::string existing = TdsIOUtils::ExcludeSlash(base_);
    while (!existing.empty() && !TdsIOUtils::FolderExists(existing))
        existing = TdsIOUtils::ExcludeSlash(TdsIOUtils::ExtractFolder(existing));
    if (!CheckWritable({existing.empty() ? "/" : existing, base_, base_ + "dat/"}, "无法建立安装"))
        return false;

    TInstallOptions options;
    options.BaseFolder = base_;
    options.TaxpayerID = id;
    auto given = [](const std::string& text) {
        std::string trimmed = TdsStrUtils::Trim(text);
        return trimmed.empty() ? std::optional<std::string>() : std::optional<std::string>(trimmed);
    };
    options.EnterpriseName = given(fields.EnterpriseName);
    options.TaxDeptCode = given(fields.TaxDeptCode);
    options.AuthenServer = given(fields.Server);
    options.ProgramFile = MainProgram();
    TInstallReport report;
    std::string error;
    if (!TInstallation::Install(options, report, error)) {
        TdsDialogs::ShowError("建立安装失败：" + error);
        return false;
    }
    return true;
}

bool TLoginBiz::SignIn(const std::string& taxpayerID, const std::string& userCode,
                       const std::string& password) {
    if (taxpayerID.empty()) {
        TdsDialogs::ShowWarning(kNoTaxpayer);
        return false;
    }
    const std::string code = TdsStrUtils::Trim(userCode);
    if (code.empty()) {
        TdsDialogs::ShowWarning(kNoUserCode);
        return false;
    }
    // The program writes its logs, databases and working files here: better refused now than half-way.
    const std::string taxpayerFolder = base_ + "dat/" + taxpayerID + "/";
    if (!CheckWritable({base_, base_ + "dat/", taxpayerFolder, base_ + "Log/"}, "无法登录"))
        return false;
    for (const std::string& file : {SystemDatabaseFile(), taxpayerFolder + "Brindle.mdb"})
        if (!CanWrite(file)) {
            TdsDialogs::ShowError(
                TdsStrUtils::Format("数据库“%s”不可写，无法登录。\r\n\r\n请检查该文件的权限。", {file}));
            return false;
        }

    // A system database that cannot be read is reported and left as it is (a backup may restore it).
    TdsAdoDBKit db;
    std::string error;
    bool readable = db.Connect(SystemDatabaseFile(), TInstallation::kDatabasePassword, false, error);
    if (readable) {
        try {
            TVirtualTable probe;
            db.OpenQuery(probe, "SELECT COUNT(*) FROM S_User", true);
        } catch (const EdsError& e) {
            readable = false;
            error = e.what();
        }
    }
    if (!readable) {
        TdsDialogs::ShowError(TdsStrUtils::Format("系统数据库“%s”已损坏或无法读取，无法登录。文件未作改动，"
                                                  "可从数据备份恢复。\r\n\r\n%s",
                                                  {SystemDatabaseFile(), error}));
        return false;
    }
    if (!TUserManageBiz(db).CheckPassword(code, password)) {
        TdsDialogs::ShowError(kWrongCredentials);
        return false;
    }
    db.Disconnect();

    // Brindle keeps one instance per user: the sign-in says so instead of starting one that is refused.
    {
        TInstanceLock lock(kInstanceMutexName);
        std::string lockError;
        if (!lock.Acquire(lockError) && lockError.empty()) {
            std::string title, copyright, version;
            if (!TGlobal::ReadProductInfo(base_ + "Config.dll", title, copyright, version))
                return false;
            TdsDialogs::ShowError(TdsStrUtils::Format("“%s”已经运行！", {title}));
            return false;
        }
    }

    const std::string program = MainProgram();
    if (::access(program.c_str(), X_OK) != 0) {
        TdsDialogs::ShowError(TdsStrUtils::Format("找不到主程序“%s”！", {program}));
        return false;
    }
    if (!TInstallation::WriteLoginLauncher(base_, TdsSysUtils::ModuleFile(), error)) {
        TdsDialogs::ShowError("无法写入登录程序“" + base_ + TInstallation::kLoginLauncherName + "”！");
        return false;
    }
    if (!TdsApplication::StartProgram(program, {taxpayerID, code, base_ + TInstallation::kLoginLauncherName},
                                      base_)) {
        TdsDialogs::ShowError(TdsStrUtils::Format("无法启动主程序“%s”！", {program}));
        return false;
    }
    return true;
}
