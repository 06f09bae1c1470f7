#include "UStartup.h"

#include "UInstallation.h"
#include "ULogManager.h"
#include "UUserManageBiz.h"
#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- TInstanceLock ----

TInstanceLock::~TInstanceLock() {
    Release();
}

namespace {

// A real folder (no link) of this user; made (0700) when missing. With tighten, nobody else may write
// into it afterwards.
bool OwnFolder(const std::string& folder, bool create, bool tighten = true) {
    if (create)
        mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    return !tighten || (st.st_mode & 022) == 0 || chmod(folder.c_str(), st.st_mode & 0700) == 0;
}

} // namespace

std::string TInstanceLock::LockFile(const std::string& name) {
    // Only a folder of our own: a folder someone else prepared could hand the lock to anyone.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && OwnFolder(runtime, false))
        return TdsIOUtils::IncludeSlash(runtime) + name + ".lock";
    std::string folder = "/tmp/brindle-" + std::to_string(getuid());
    if (OwnFolder(folder, true))
        return folder + "/" + name + ".lock";
    // Another user took that name first: the home folder is ours alone, so the start is not blocked.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/' || !OwnFolder(home, false, false))
        return "";
    folder = TdsIOUtils::IncludeSlash(home) + ".brindle-lock";
    return OwnFolder(folder, true) ? folder + "/" + name + ".lock" : "";
}

bool TInstanceLock::Acquire(std::string& error) {
    error.clear();
    if (fd_ >= 0)
        return true;
    std::string file = LockFile(name_);
    if (file.empty()) {
        error = "no private folder for the lock file";
        return false;
    }
    // Close-on-exec: a program started through the shell (the launcher at re-login) must not inherit
    // the lock and so keep the next instance out.
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = file + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        error = file + ": not a lock file of this user";
        close(fd);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "" : file + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void TInstanceLock::Release() {
    if (fd_ < 0)
        return;
    close(fd_);
    fd_ = -1;
}

TInstanceLock& ProcessInstanceLock() {
    static TInstanceLock lock(kInstanceMutexName);
    return lock;
}

// ---- Start-up ----

namespace {

// Every installation path hangs off the launcher file: exactly three arguments, the third an existing
// file (a folder is no launcher).
bool ValidCommandLine(size_t count, const std::string& launcher) {
    return count == 3 && TdsIOUtils::FileExists(launcher);
}

bool RefuseCommandLine() {
    TdsDialogs::ShowError("无效的启动参数！");
    TdsApplication::Terminate();
    return false;
}

} // namespace

bool StartupCheck() {
    if (!ValidCommandLine(static_cast<size_t>(Global->ParamCount()), Global->ParamStr(3)))
        return RefuseCommandLine();
    Global->TaxpayerID = Global->ParamStr(1);
    Global->UserInfo->Code = Global->ParamStr(2);
    Global->TaxMediaKind = Global->ParamStr(4);

    if (!Global->OpenTaxpayerDatabase(Global->PathInfo->GetTaxpayerDatabaseFile()))
        return false;
    if (!Global->OpenSystemDatabase())
        return false;

    TUserManageBiz users;
    std::string password;
    users.FindUser(Global->UserInfo->Code, Global->UserInfo->Name, Global->UserInfo->Reserved, password);

    Global->LogManager->AddLog("登录系统");

    TdsXMLNode region = FindRegion(Global->PathInfo->GetBaseFolder(), Global->TaxpayerID);
    if (region.IsNull())
        return false;
    Global->RegionCode = region.Attribute("Code");
    Global->Options = FindChildNode(region, "Options", false).Clone();
    return true;
}

bool BrindleStartup(std::vector<std::string> params, TGlobalFrontEnd frontEnd) {
    // The databases hold the network password under a password every copy of the program knows: what
    // the program makes is the user's alone, whatever umask it was started with.
    ::umask(077);
    // The lock is tried before the global state is built, so a refused second instance writes nothing,
    // not even the header of the application log; its message needs only the title.
    std::string error;
    if (!ProcessInstanceLock().Acquire(error)) {
        std::string launcher = params.size() >= 3 ? params[2] : std::string();
        std::string title, copyright, version;
        if (!TGlobal::ReadProductInfo(TdsIOUtils::ExtractFolder(launcher) + "Config.dll", title, copyright,
                                      version))
            return false;
        if (error.empty())
            TdsDialogs::ShowError(TdsStrUtils::Format("“%s”已经运行！", {title}));
        else
            TdsDialogs::ShowError("无法建立单实例锁：" + error);
        return false;
    }
    // Refused before the global state is built: nothing is looked for, or written, beside an argument
    // that is no launcher file (a folder's product file would be reported instead, a log folder made).
    if (!ValidCommandLine(params.size(), params.size() >= 3 ? params[2] : std::string()))
        return RefuseCommandLine();
    // An installation made under a looser umask, or by an older version, is tightened.
    TInstallation::MakePrivate(TdsIOUtils::ExtractFolder(params[2]), params[0]);
    if (!CreateGlobal(std::move(params), std::move(frontEnd)))
        return false;
    // The front end takes the title (AppTitle) and the icon (IconFile) from the global state.
    if (!StartupCheck()) {
        FreeGlobal();
        return false;
    }
    return true;
}
