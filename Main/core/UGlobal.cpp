/*
 * Builds and holds the process-wide state reached through Global. CreateGlobal constructs TGlobal
 * from the command-line arguments and the front-end ports, then reads the product description, and
 * frees everything again if either step fails. TPathInfo derives every installation path from the
 * launcher file, the third argument, so without it the base folder is empty and paths fall in the
 * current folder. The main window then calls CompleteOnCreate, which reads the run mode and the
 * declaration timeout, and CompleteOnShow, which loads the taxpayer settings and points the
 * platform client at its servers.
 */
#include "UGlobal.h"

#include "UCertsManageBiz.h"
#include "ULogManager.h"
#include "UQelPlatform.h"
#include "USetSystemBiz.h"
#include "UdsAdoDBKit.h"
#include "UdsAppLogger.h"
#include "UdsBusyForm.h"
#include "UdsClock.h"
#include "UdsDialogs.h"
#include "UdsFailure.h"
#include "UdsIOUtils.h"
#include "UdsIniFile.h"
#include "UdsStrUtils.h"
#include "UdsSysUtils.h"

#include <exception>
#include <filesystem>
#include <system_error>

// Set only by CreateGlobal; FreeGlobal deletes the instance and sets this back to null.
TGlobal* Global = nullptr;

namespace {

// Minutes of the declaration's server waits: the default, and a day at most.
constexpr int kDefaultDeclareTimeOut = 30;
// 24 * 60 = 1440 minutes. It is a long long so the ini value is range-checked before it is
// narrowed to int.
constexpr long long kMaxDeclareTimeOut = 24 * 60;

// One level only, as the described folders are: a missing parent is not made up.
std::string WithFolder(const std::string& folder) {
    // Errors land in ec and are not reported, so the path is returned whether or not the folder
    // now exists; an empty path is returned without touching the disk.
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        std::filesystem::create_directory(folder, ec);
    return folder;
}

} // namespace

// ---- TPathInfo ----

std::string TPathInfo::GetLauncherFile() const {
    // ParamStr gives "" when fewer than three arguments were passed, and that empties every path
    // derived below.
    return owner_.ParamStr(3);
}

std::string TPathInfo::GetBaseFolder() const {
    // The derived folders append names directly, so they rely on this result ending in "/".
    return TdsIOUtils::ExtractFolder(GetLauncherFile());
}

std::string TPathInfo::GetDataFolder() const {
    return GetBaseFolder() + "dat/";
}

std::string TPathInfo::GetResFolder() const {
    return GetBaseFolder() + "res/";
}

std::string TPathInfo::GetLogFolder() const {
    return GetBaseFolder() + "Log/";
}

std::string TPathInfo::GetSystemDatabaseFile() const {
    return GetDataFolder() + "Master.mdb";
}

std::string TPathInfo::GetTaxpayerDatabaseFile() const {
    // Uses TaxpayerID as it stands at call time; an empty ID yields a doubled slash under dat/.
    return GetDataFolder() + owner_.TaxpayerID + "/Brindle.mdb";
}

std::string TPathInfo::GetTaxpayerFolder() const {
    return GetDataFolder() + owner_.TaxpayerID + "/";
}

std::string TPathInfo::GetTempFolder() const {
    // WithFolder runs on every call, so a folder removed in the meantime is made again the next
    // time its path is asked for.
    return WithFolder(GetBaseFolder() + "Temp/");
}

std::string TPathInfo::GetTaxpayerTempFolder() const {
    return WithFolder(GetTaxpayerFolder() + "Temp/");
}

std::string TPathInfo::GetUpgradeFolder() const {
    return WithFolder(GetBaseFolder() + "Upgrade/");
}

std::string TPathInfo::GetExeFolder() const {
    // Unlike the paths above, this is the running program's own folder, not the launcher's.
    return TdsSysUtils::ModuleFolder();
}

std::string TPathInfo::GetIniFile() const {
    std::string name = TdsIOUtils::ExtractName(TdsSysUtils::ModuleFile());
    // Only the last extension is cut, and not when the dot is the first character: "app.bin.exe"
    // gives "app.bin.ini" and ".hidden" gives ".hidden.ini".
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return TdsSysUtils::ProgramFilesFolder() + name + ".ini";
}

namespace {

std::string& ManualFolderOverride() {
    // A function-local static is initialised on its first call; the one value is shared by every
    // TPathInfo.
    static std::string folder;
    return folder;
}

} // namespace

std::string TPathInfo::GetHelpFile() const {
    // An empty override falls back to "manual/" under ShareFolder, or to the compiled-in manual
    // folder when ShareFolder is empty.
    std::string folder = ManualFolderOverride();
    if (folder.empty()) {
        std::string share = TdsSysUtils::ShareFolder();
        folder = share.empty() ? std::string(BRINDLE_MANUAL_FOLDER) : share + "manual/";
    }
    return folder + "index.html";
}

void TPathInfo::SetManualFolder(const std::string& folder) {
    ManualFolderOverride() = folder;
}

// ---- TGlobal ----

TGlobal::TGlobal(std::vector<std::string> params, TGlobalFrontEnd frontEnd) : params_(std::move(params)) {
    // Dates are formatted and parsed by TdsDateUtils in "yyyy-mm-dd" everywhere; there is no
    // process-wide separator to set.
    BusyForm = frontEnd.BusyForm ? std::move(frontEnd.BusyForm) : std::make_unique<TdsConsoleBusyForm>();
    // The ports are only copied, not owned, so the front end's objects must stay alive as long as
    // the flows use them.
    ProgressFrame = frontEnd.ProgressFrame;
    ModalForms = frontEnd.ModalForms;
    SystemDB = std::make_unique<TdsAdoDBKit>();
    TaxpayerDB = std::make_unique<TdsAdoDBKit>();
    XMLParser = std::make_unique<TdsXMLParser>();
    // PathInfo holds a reference to this object, so it is valid only while this TGlobal lives.
    PathInfo = std::make_unique<TPathInfo>(*this);
    UserInfo = std::make_unique<TUserInfo>();
    LogManager = std::make_unique<TLogManager>();
    // The logger is made only when the launcher file exists; an exception thrown here is caught by
    // CreateGlobal.
    if (TdsIOUtils::FileExists(PathInfo->GetLauncherFile()))
        AppLogger = std::make_unique<TdsAppLogger>(1, false, nullptr, PathInfo->GetLogFolder());
    // A raw owning pointer, deleted by the destructor.
    Platform = new TQelPlatform();
}

TGlobal::~TGlobal() {
    // The explicit resets fix the release order independently of the order the members are
    // declared in. Platform is deleted last and nulled.
    BusyForm.reset();
    SystemDB.reset();
    TaxpayerDB.reset();
    XMLParser.reset();
    PathInfo.reset();
    UserInfo.reset();
    LogManager.reset();
    AppLogger.reset();
    delete Platform;
    Platform = nullptr;
}

std::string TGlobal::ParamStr(int index) const {
    // Indexes are 1-based. 0, negative numbers and indexes past the end all give "" instead of
    // throwing: with two arguments, ParamStr(3) is "".
    if (index < 1 || index > ParamCount())
        return "";
    return params_[static_cast<size_t>(index - 1)];
}

bool TGlobal::ReadProductInfo(const std::string& productFile, std::string& appTitle, std::string& copyright,
                              std::string& version) {
    TdsXMLNode root = LoadEncodedXMLFile(productFile);
    if (root.IsNull()) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(TdsStrUtils::Format("无效的产品描述文件“%s”！", {productFile}));
        return false;
    }
    appTitle = FindChildNode(root, "AppTitle", false).Text();
    copyright = FindChildNode(root, "Copyright", false).Text();
    version = root.Attribute("Version");
    return true;
}

bool TGlobal::LoadProductInfo() {
    if (!ReadProductInfo(PathInfo->GetProductFile(), AppTitle, Copyright, Version))
        return false;
    // IconFile is assigned before the check, so it holds the path even when false is returned.
    IconFile = PathInfo->GetResFolder() + "Brindle.ico";
    if (!TdsIOUtils::FileExists(IconFile)) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(TdsStrUtils::Format("应用程序图标文件“%s”不存在！", {IconFile}));
        return false;
    }
    return true;
}

std::string TGlobal::GetDebugFile() const {
    return PathInfo->GetBaseFolder() + "Request_Response.xml";
}

bool TGlobal::IsDebugMode() const {
    // The switch is only whether the request/response file exists in the base folder.
    return TdsIOUtils::FileExists(GetDebugFile());
}

std::string TGlobal::GetDefaultMediaNumber(const std::string& kind) const {
    // "K" gives "00000000000000". Any other kind, including "", gives "SKP" plus TaxpayerID, which
    // is empty if the ID is not set yet.
    if (kind == "K")
        return std::string(14, '0');
    return "SKP" + TaxpayerID;
}

bool TGlobal::OpenTaxpayerDatabase(const std::string& databaseFile) {
    std::string error;
    if (TaxpayerDB->Connect(databaseFile, PathInfo->GetDatabasePassword(), false, error))
        return true;
    TdsFailure::Note(fcData);
    TdsDialogs::ShowError(error);
    return false;
}

bool TGlobal::OpenSystemDatabase() {
    std::string error;
    // The three tries are the wait for a locked system database; the engine's own busy wait would
    // stretch each try beyond the clock port, so it is off while connecting and back on afterwards.
    SystemDB->SetBusyTimeout(0);
    // The wait follows every failed try, the third one too, so a complete failure takes about
    // three seconds before the message.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (SystemDB->Connect(PathInfo->GetSystemDatabaseFile(), PathInfo->GetDatabasePassword(), false,
                              error)) {
            // The busy timeout is restored only on success; after three failures it stays at zero.
            SystemDB->SetBusyTimeout(TdsAdoDBKit::kDefaultBusyTimeout);
            return true;
        }
        TdsClock::Wait(1000);
    }
    TdsFailure::Note(fcData);
    // error holds the reason from the last try only.
    TdsDialogs::ShowError("打开系统数据库失败！\r\n\r\n" + error);
    return false;
}

std::string TGlobal::ReadDefaultCert() const {
    return TCertsManageBiz::ReadDefaultCert(PathInfo->GetBaseFolder());
}

bool TGlobal::WriteDefaultCert(const std::string& text) const {
    return TCertsManageBiz::WriteDefaultCert(PathInfo->GetBaseFolder(), text);
}

bool TGlobal::CompleteOnCreate() {
    TdsXMLNode root = LoadEncodedXMLFile(PathInfo->GetRegionFile());
    if (root.IsNull()) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError("无效的区域配置文件！");
        return false;
    }
    RunMode = FindNodeByPath(root, "General/RunMode", false).Text();
    TdsIniFile ini(PathInfo->GetIniFile());
    if (ini.Unreadable()) {
        TdsFailure::Note(fcData);
        TdsDialogs::ShowError(TdsStrUtils::Format("无法读取配置文件“%s”！", {ini.FileName()}));
        return false;
    }
    // Whole minutes from one to a day; anything else (zero or less fails every poll at once, a huge
    // value would wrap through the int) takes the default.
    const long long minutes = ini.ReadInteger("Declare", "TimeOut", kDefaultDeclareTimeOut);
    // For example TimeOut=90 gives 90, while 0, -5 or 2000 each give 30.
    DeclareTimeOut =
        minutes >= 1 && minutes <= kMaxDeclareTimeOut ? static_cast<int>(minutes) : kDefaultDeclareTimeOut;
    return true;
}

void TGlobal::CompleteOnShow() {
    EnterpriseName = TSetSystemBiz::ReadConfigValue("System", "EnterpriseName");
    TSetSystemBiz biz;
    InitialAuthenPassword = biz.ReadInitialAuthenPassword();
    AuthenPassword = TSetSystemBiz::ReadConfigValue("Network", "AuthenPassword");
    TaxDeptCode = TSetSystemBiz::ReadConfigValue("Network", "TaxDeptCode");
    // Long identifiers (social credit codes) carry no authority code; it is kept outside the database.
    if (TaxpayerID.size() > 15) {
        std::string code = ReadTaxDeptCode(TaxpayerID);
        // The externally kept code wins, and S_Config is written only when the stored value
        // differs.
        if (code != TaxDeptCode) {
            TaxDeptCode = code;
            TSetSystemBiz::WriteConfigValue("Network", "TaxDeptCode", code);
        }
    }
    TaxDeptName = TSetSystemBiz::ReadConfigValue("Network", "TaxDeptName");
    // The platform client gets its servers and timeout here from the taxpayer's settings; the
    // subdomain is trimmed first.
    Platform->SetMainServer(TSetSystemBiz::ReadConfigValue("Network", "AuthenServer"));
    Platform->SetStandbyServer(TSetSystemBiz::ReadConfigValue("Network", "StandbyServer"));
    Platform->SetNoticeServer(TSetSystemBiz::ReadInformServer());
    Platform->SetSubDomain(TdsStrUtils::Trim(TSetSystemBiz::ReadConfigValue("Network", "SubDomain")));
    Platform->Timeout = TSetSystemBiz::TimeOutValue(TSetSystemBiz::ReadConfigValue("Network", "TimeOut"));
}

bool CreateGlobal(std::vector<std::string> params, TGlobalFrontEnd frontEnd) {
    // Any earlier instance is released first, so a repeated call replaces the state instead of
    // leaking it.
    FreeGlobal();
    try {
        Global = new TGlobal(std::move(params), std::move(frontEnd));
    } catch (const std::exception& e) {
        // The application log could not start (its folder or file cannot be written).
        TdsDialogs::ShowError(e.what());
        return false;
    }
    // Success needs both construction and a readable product description with its icon. Otherwise
    // the half-built state is freed and Global is null again.
    if (Global->LoadProductInfo())
        return true;
    FreeGlobal();
    return false;
}

void FreeGlobal() {
    // Deleting null does nothing, so this may run before CreateGlobal or twice in a row.
    delete Global;
    Global = nullptr;
}
