#include "ULoginBiz.h"

#include "UGlobal.h"
#include "UInstallation.h"
#include "USetSystemBiz.h"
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
#include "UdsXMLParser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folder without its trailing "/" ("/" stays).
std::string NoSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// An absolute folder with one trailing "/", whether it exists or not.
std::string AbsoluteFolder(const std::string& folder) {
    std::error_code ec;
    std::string path = NoSlash(fs::absolute(fs::path(folder), ec).lexically_normal().string());
    return path == "/" ? path : path + "/";
}

// Whether a new file can be made in the folder: tried, since neither the mode bits (root) nor access()
// tell what a read-only file system or a lowered capability set allows.
bool CanCreateIn(const std::string& folder) {
    std::string probe = NoSlash(folder) + "/.brindle-write-XXXXXX";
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

TLoginBiz::TLoginBiz(const std::string& baseFolder) : base_(AbsoluteFolder(baseFolder)) {}

std::string TLoginBiz::DefaultBaseFolder() {
    return AbsoluteFolder(TdsSysUtils::XdgHome("XDG_DATA_HOME", "/.local/share") + "/brindle");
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
            TdsDialogs::ShowError(TdsStrUtils::Format(
                "文件夹“%s”不可写，%s。\r\n\r\n请检查该文件夹的权限或磁盘空间。", {NoSlash(folder), what}));
            return false;
        }
    return true;
}

bool TLoginBiz::CreateInstallation(const TLoginInstallFields& fields, TLoginInstallField& focus) {
    focus = lfNone;
    auto refuse = [&focus](TLoginInstallField field, const char* text) {
        focus = field;
        TdsDialogs::ShowWarning(text);
        return false;
    };
    const std::string id = TdsStrUtils::Trim(fields.TaxpayerID);
    const std::string enterprise = TdsStrUtils::Trim(fields.EnterpriseName);
    const std::string deptCode = TdsStrUtils::Trim(fields.TaxDeptCode);
    const std::string server = TdsStrUtils::Trim(fields.Server);
    if (id.empty())
        return refuse(lfTaxpayerID, kNoTaxpayerID);
    // The checks and texts of the system and network settings for what is given.
    if (enterprise.find_first_of("<>&") != std::string::npos)
        return refuse(lfEnterpriseName, "企业名称中包含非法字符“< > &”，您可以换用相应的全角符号！");
    if (!deptCode.empty() && (deptCode.size() < 5 || deptCode.size() > 15))
        return refuse(lfTaxDeptCode, "税务机关代码必须在5～15位之间！");
    // A long identifier finds its region through the authority's code, as in the system settings.
    if (id.size() > 15 && deptCode.empty() && ReadTaxDeptCode(id).empty())
        return refuse(lfTaxDeptCode, "税务机关代码不能为空！");
    std::string stored, problem;
    if (!server.empty() && !TSetSystemBiz::ParseServerValue(server, stored, problem))
        return refuse(lfServer, "主报税服务器地址不正确！");

    // The nearest folder that exists is the one that has to take the new ones.
    fs::path existing = fs::path(NoSlash(base_));
    std::error_code ec;
    while (existing.has_parent_path() && existing != existing.parent_path() &&
           !fs::is_directory(existing, ec))
        existing = existing.parent_path();
    if (!CheckWritable({existing.string(), base_, base_ + "dat/"}, "无法建立安装"))
        return false;

    TInstallOptions options;
    options.BaseFolder = base_;
    options.TaxpayerID = id;
    auto given = [](const std::string& text) {
        return text.empty() ? std::optional<std::string>() : std::optional<std::string>(text);
    };
    options.EnterpriseName = given(enterprise);
    options.TaxDeptCode = given(deptCode);
    options.AuthenServer = given(server);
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
    // Only a taxpayer of this base folder: the identifier names a folder under dat/.
    std::string why;
    if (!TInstallation::CheckTaxpayerID(taxpayerID, why) ||
        !TdsIOUtils::FileExists(base_ + "dat/" + taxpayerID + "/Brindle.mdb")) {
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
