#pragma once
// The per-taxpayer settings: rows (category, key) of S_Config in the taxpayer database, only ever updated,
// and the folders and server values derived from them.
#include "UBusiness.h"

#include <string>

class TdsWindow;

// The fields of the network password dialog, for the focus after a refusal.
enum TPasswordField : int { pfNone = 0, pfCurrent, pfNew, pfConfirm };
// The fields of the system settings dialog, for the focus after a refusal.
enum TSystemField : int { sfNone = 0, sfTaxpayerName, sfTaxDeptCode, sfTaxDeptName, sfBackupPath };
// The fields of the network settings dialog, for the focus after a refusal.
enum TNetworkField : int { nfNone = 0, nfMainAddress, nfMainPort, nfStandbyAddress, nfStandbyPort };

// What the system settings dialog shows and saves.
struct TSystemSettings {
    std::string TaxpayerID;
    std::string EnterpriseName;
    std::string TaxDeptCode;
    std::string TaxDeptName;
    std::string BackupPath;
};

// What the network settings dialog shows and saves: the addresses with their scheme, the ports apart.
struct TNetworkSettings {
    std::string MainAddress;
    std::string MainPort;
    std::string StandbyAddress;
    std::string StandbyPort;
};

class TSetSystemBiz : public TBusiness {
public:
    static constexpr int kDefaultTimeOut = 60000;

    // First column of the first row, "" when there is no row or the query failed (the kit has said why).
    static std::string ReadConfigValue(const std::string& category, const std::string& key);
    // True when at least one row changed; a key without a row changes nothing and gives false.
    static bool WriteConfigValue(const std::string& category, const std::string& key,
                                 const std::string& value);
    // The user's home + "Lumbrane/", or + "WRQ40387/" when the copyright text holds "40387".
    static std::string GetDefaultRootPath();
    // The folder stored under System/key, or the default root when it is blank or no existing folder;
    // always ends in "/" and exists afterwards (made with its parents). The stored value is not changed.
    static std::string GetSystemPath(const std::string& key);
    static std::string GetBackupPath() { return GetSystemPath("Path_Backup"); }
    // FDefault of Network/AuthenPassword: the initial network password.
    std::string ReadInitialAuthenPassword();
    // Network/InformServer when the taxpayer's option InformServerEnabled is exactly "1", else "".
    static std::string ReadInformServer();
    static bool WriteInformServer(const std::string& value);
    // The request time limit in milliseconds from Network/TimeOut.
    static int ReadTimeOut();
    // A time-out text as milliseconds: 60000 when it is empty, no whole number or not above zero (zero
    // would mean no limit at all to the HTTP stack).
    static int TimeOutValue(const std::string& text);

    // What the password dialog's current-password edit starts with: the current network password, or
    // the initial one while none is stored.
    static std::string CurrentAuthenPassword();
    // The password dialog's "确定": the checks ("新密码必须大于等于6位！", "两次输入的新密码不一致！"),
    // the server's ChangePwd, then Network/AuthenPassword, the global state, the log entry
    // "修改网络抄报密码" and "密码修改成功！". False with the field to focus when a check refused
    // (pfNone when the server did, which has said why); nothing is stored then.
    static bool ChangeAuthenPassword(TdsWindow* owner, const std::string& current,
                                     const std::string& newPassword, const std::string& confirmation,
                                     TPasswordField& focus);

    // ---- System settings ----

    // The dialog's first values: the taxpayer of the command line, the name of the global state, the
    // tax authority as stored, and the resolved backup folder.
    static TSystemSettings ReadSystemSettings();
    // A taxpayer identifier longer than 15 characters brings its tax-authority code from outside: the
    // code cannot be edited then (it is still checked on saving).
    static bool TaxDeptCodeEditable(const std::string& taxpayerID);
    // "确定": the five checks in order (a warning and the field to focus on the first that fails),
    // then the four values stored trimmed and name, code and authority name copied into the global
    // state. A failing write has been reported by the kit and still counts as saved.
    static bool SaveSystemSettings(const TSystemSettings& settings, TSystemField& focus);

    // ---- Network settings ----

    // A stored server ("address:port") split at its last ":" (a colon of the scheme does not count), the
    // address given "http://" when it does not begin with "http".
    static void SplitServer(const std::string& stored, std::string& address, std::string& port);
    // The dialog's first values from Network/AuthenServer and Network/StandbyServer (empty standby: both
    // standby fields empty).
    static TNetworkSettings ReadNetworkSettings();
    // What an empty port becomes: "443" for an address beginning with "https", else "80".
    static std::string DefaultPort(const std::string& address);
    // Optional "http://" or "https://", then only ASCII letters, digits and dots, two or three dots and
    // never two in a row.
    static bool IsValidServerAddress(const std::string& address);
    // A server given in one piece, "ADDRESS" or "ADDRESS:PORT" (as installation tools take it): the
    // address as the dialog accepts it, the port 1 to 65535 or, left out, DefaultPort. stored is the
    // form kept in AuthenServer/StandbyServer, the address as given; false with the reason otherwise.
    static bool ParseServerValue(const std::string& text, std::string& stored, std::string& problem);
    // One rule for every tool that stores a server: what the dialog's check and the platform client's
    // address check (IsValidURL, then the port 1 to 65535 of the request) both accept. Empty when the
    // address and port pass; else why not, in words a user can act on. An empty port is the default.
    static std::string ServerProblem(const std::string& address, const std::string& port);
    // "确定": the checks in order (a warning and the field to focus on the first that fails), then
    // AuthenServer and StandbyServer stored as "address:port" (an empty standby address stores empty
    // text) and handed to the platform client.
    static bool SaveNetworkSettings(const TNetworkSettings& settings, TNetworkField& focus);
    // The stored forms of the servers.
    static std::string MainServerValue(const TNetworkSettings& settings);
    static std::string StandbyServerValue(const TNetworkSettings& settings);
};
