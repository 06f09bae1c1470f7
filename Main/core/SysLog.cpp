/*
 * Appends timestamped lines to a per-program, per-day file under "SysLog/" in the program's state
 * folder or a given folder. The constructor fixes the file name and makes the folder, and
 * WriteLine opens, writes and closes the file for each line. Both swallow every exception; failure
 * shows only as WriteLine returning false.
 */
#include "SysLog.h"

#include "UdsClock.h"
#include "UdsDateUtils.h"
#include "UdsEncoding.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"
#include "UdsSysUtils.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

TSysLog::TSysLog(const std::string& folder) {
    try {
        std::string base = folder.empty() ? TdsSysUtils::ProgramStateFolder() : folder;
        if (!base.empty() && base.back() != '/')
            base += '/';
        std::string logFolder = base + "SysLog/";
        // The date is taken when the object is built, so a long-lived object keeps writing to the
        // file of its creation day.
        fileName_ = logFolder + TdsIOUtils::ExtractName(TdsSysUtils::ModuleFile()) + "_" +
                    TdsDateUtils::FormatCompactDate(TdsClock::Now()) + "_log.log";
        // A folder that cannot be made makes WriteLine fail; the system log never raises.
        TdsIOUtils::ForceFolders(logFolder);
    } catch (...) {
    }
}

bool TSysLog::WriteLine(const std::string& text) {
    try {
        if (fileName_.empty())
            return false;
        // The text's control characters are escaped before the ANSI conversion, so one call always
        // produces exactly one CRLF-terminated line.
        std::string bytes = TdsEncoding::Utf8ToAnsi(TdsDateUtils::FormatDateTime(TdsClock::Now()) + "--" +
                                                    TdsStrUtils::EscapeControls(text)) +
                            "\r\n";
        // A link planted in place of the day's file is not followed.
        int fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // If fdopen fails the descriptor is closed here; once fdopen succeeds, fclose closes it.
        std::FILE* f = ::fdopen(fd, "ab");
        if (!f) {
            ::close(fd);
            return false;
        }
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose flushes the buffer, so a write error that shows only at flush also yields false.
        return std::fclose(f) == 0 && ok;
    } catch (...) {
        return false;
    }
}

bool WriteSysLog(const std::string& text) {
    // A fresh object per call recomputes the date, so lines written after midnight go into the new
    // day's file.
    TSysLog log;
    return log.WriteLine(text);
}
