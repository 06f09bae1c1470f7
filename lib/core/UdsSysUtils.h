#pragma once
// The running program, its files and the shell. (The widget helpers of this family live with the Qt
// library.)
#include <string>

class TdsSysUtils {
public:
    // Opens an existing file with the shell (TdsApplication::ShellOpen), in a maximised window when asked;
    // a missing file shows the error box "帮助文件“%s”不存在！". True when the shell took the file.
    static bool OpenFile(const std::string& file, bool maximised = false);
    // The canonical absolute path of an existing file or folder (links and "." / ".." resolved; a folder
    // given with a trailing "/" keeps it); anything else comes back as given.
    static std::string LongPathName(const std::string& path);
    // The running program's file, and its folder with a trailing "/".
    static std::string ModuleFile();
    static std::string ModuleFolder();

    // Installed layout: read-only resources live in "<program folder>/../share/brindle/". The folder with
    // a trailing "/" when it exists; "" for a program that runs from its build tree.
    static std::string ShareFolder(const std::string& programFolder = ModuleFolder());
    // An XDG base folder without trailing "/": the variable when it holds an absolute path, else the home
    // folder ($HOME, else the password entry's) + homeFallback ("/.config", "/.local/share", …).
    static std::string XdgHome(const char* variable, const char* homeFallback);
    // The user's folders of the program: "$XDG_CONFIG_HOME/Brindle/" (default ~/.config) and
    // "$XDG_STATE_HOME/Brindle/" (default ~/.local/state); neither is created here.
    static std::string UserConfigFolder();
    static std::string UserStateFolder();
    // Where the files that sit beside the program on other platforms go (its ini file, the simulator's
    // tables): the program's folder in a build tree; UserConfigFolder once installed, since nothing may be
    // written beside an installed program. ProgramStateFolder likewise for what it writes (system log).
    static std::string ProgramFilesFolder(const std::string& programFolder = ModuleFolder());
    static std::string ProgramStateFolder(const std::string& programFolder = ModuleFolder());
    // The debugger channel: one line on standard error (line breaks inside shown as \n), only when the
    // environment variable BRINDLE_DEBUG_OUTPUT is set, so users of the console programs see only messages.
    static void OutputDebugString(const std::string& text);
};
