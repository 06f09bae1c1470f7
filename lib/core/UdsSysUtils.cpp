/*
 * Finds the running program and the folders it reads from and writes to, opens files through the
 * shell, and writes optional debug lines. ModuleFile reads the /proc/self/exe link and
 * ModuleFolder cuts it at the last slash. ShareFolder looks for an installed layout next to that
 * folder. ProgramFilesFolder and ProgramStateFolder use that check to choose between the program's
 * own folder and the user folders that XdgHome builds. No folder is created here.
 */
#include "UdsSysUtils.h"

#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "UdsStrUtils.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

bool TdsSysUtils::OpenFile(const std::string& file, bool maximised) {
    std::error_code ec;
    // The error_code overload keeps exists from throwing, so a path that cannot be checked is
    // treated as missing.
    if (file.empty() || !std::filesystem::exists(file, ec)) {
        TdsDialogs::ShowPrompt(TdsStrUtils::Format("帮助文件“%s”不存在！", {file}), mkError);
        return false;
    }
    return TdsApplication::ShellOpen(file, "", "", maximised);
}

std::string TdsSysUtils::LongPathName(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code ec;
    // canonical fails for a path that does not exist, and the input then comes back unchanged. A
    // success drops any trailing slash ("/opt/app/" becomes "/opt/app"), so the slash is added
    // back for folders.
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return path;
    std::string result = canonical.string();
    if (path.back() == '/' && result.back() != '/' && std::filesystem::is_directory(canonical, ec))
        result += '/';
    return result;
}

std::string TdsSysUtils::ModuleFile() {
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink neither adds a terminator nor reports truncation. A result that fills the whole
        // buffer (4096 of 4096) may be cut short, so the buffer doubles to 8192 and the read is
        // tried again.
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "";
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string TdsSysUtils::ModuleFolder() {
    std::string file = ModuleFile();
    auto slash = file.find_last_of('/');
    // slash + 1 keeps the trailing slash: "/usr/bin/brindle" gives "/usr/bin/".
    return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

std::string TdsSysUtils::ShareFolder(const std::string& programFolder) {
    if (programFolder.empty())
        return "";
    std::error_code ec;
    // lexically_normal folds the "..": "/usr/bin/" becomes "/usr/share/brindle".
    std::filesystem::path share =
        (std::filesystem::path(programFolder) / ".." / "share" / "brindle").lexically_normal();
    if (!std::filesystem::is_directory(share, ec))
        return "";
    return share.string() + "/";
}

std::string TdsSysUtils::XdgHome(const char* variable, const char* homeFallback) {
    std::string base;
    const char* value = std::getenv(variable);
    // Relative values are ignored, as the XDG base directory rules require.
    if (value && value[0] == '/') {
        base = value;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeDir = home && home[0] ? home : "";
        // An unset or empty HOME falls back to the password entry of the real user.
        if (homeDir.empty())
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
                homeDir = pw->pw_dir;
        base = homeDir + homeFallback;
    }
    // Trailing slashes go, but a lone "/" stays. With no home found at all the result is just
    // homeFallback, e.g. "/.config".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

std::string TdsSysUtils::UserConfigFolder() {
    return XdgHome("XDG_CONFIG_HOME", "/.config") + "/Brindle/";
}

std::string TdsSysUtils::UserStateFolder() {
    return XdgHome("XDG_STATE_HOME", "/.local/state") + "/Brindle/";
}

std::string TdsSysUtils::ProgramFilesFolder(const std::string& programFolder) {
    // The share folder exists only in an installed layout, which is what selects the user folder.
    return ShareFolder(programFolder).empty() ? programFolder : UserConfigFolder();
}

std::string TdsSysUtils::ProgramStateFolder(const std::string& programFolder) {
    return ShareFolder(programFolder).empty() ? programFolder : UserStateFolder();
}

void TdsSysUtils::OutputDebugString(const std::string& text) {
    // Only the presence of the variable counts; an empty value also enables output.
    if (!std::getenv("BRINDLE_DEBUG_OUTPUT"))
        return;
    std::string line = TdsConsoleDialogs::OneLine(text) + "\n";
    // The flush sends the line out at once, so it keeps its place among other output.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
