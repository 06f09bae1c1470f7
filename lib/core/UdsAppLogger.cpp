/*
 * Appends timestamped log lines to a text file in a chosen folder and mirrors them to an optional
 * output. Every Log call first runs CheckLogFile, which checks whether the wanted file name has
 * changed; with nameMode 1 the name is dated, so a new day starts a new file. Log then fills the
 * shared lines_ buffer with just this entry, writes it in append mode as ANSI text with CRLF
 * endings, and passes the same lines to the output. Encoded entries hold the text compressed and
 * Base64-encoded between "<LOG>" tags on one line, and DecodeEntry reverses that for a line read
 * back.
 */
#include "UdsAppLogger.h"

#include "UdsApplication.h"
#include "UdsClock.h"
#include "UdsDateUtils.h"
#include "UdsEncoding.h"
#include "UdsExceptions.h"
#include "UdsIOUtils.h"
#include "UdsSysUtils.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string kDashes(100, '-');
const std::string kOpenTag = "<LOG>";
const std::string kCloseTag = "</LOG>";

} // namespace

TdsAppLogger::TdsAppLogger(uint8_t nameMode, bool keepFile, TdsLogOutput* output, const std::string& folder)
    : nameMode_(nameMode), folder_(folder), output_(output), keepFile_(keepFile) {
    // An empty folder means the current one, and a trailing "/" is added so file names can be
    // appended directly.
    if (folder_.empty())
        folder_ = "./";
    else if (folder_.back() != '/')
        folder_ += '/';
    // A folder that cannot be made shows up as the write error of the first check.
    TdsIOUtils::ForceFolders(folder_);
    CheckLogFile();
}

TdsAppLogger::~TdsAppLogger() {
    // A logger whose first check failed has no file name and writes nothing on the way out.
    if (fileName_.empty())
        return;
    lines_.Clear();
    lines_.Add(kDashes);
    // Errors are swallowed because a destructor must not throw.
    try {
        WriteLines();
        OutputLines(output_ ? output_->DefaultColor() : clDefault);
    } catch (...) {
    }
}

std::string TdsAppLogger::WantedFileName() const {
    // Mode 0 names the file after the running module, mode 1 after today's date, and any other
    // mode uses a fixed name.
    switch (nameMode_) {
    case 0:
        return folder_ + TdsIOUtils::ExtractBaseName(TdsSysUtils::ModuleFile(), false) + ".log";
    case 1:
        return folder_ + TdsDateUtils::FormatCompactDate(TdsClock::Now()) + ".log";
    default:
        return folder_ + "todo.log";
    }
}

void TdsAppLogger::CheckLogFile() {
    std::string wanted = WantedFileName();
    // When the name is unchanged nothing is written, so the header lines go out only when the file
    // changes.
    if (wanted == fileName_)
        return;
    // lines_ is cleared here, so Log must call this before it fills the buffer.
    lines_.Clear();
    // A blank line parts this run's lines from what an earlier run (or day) left in the file.
    if (TdsIOUtils::FileExists(wanted))
        lines_.Add("");
    // The start header goes only into the first file of a run; a later switch, such as a new day,
    // gets just the blank line when the file already exists.
    if (fileName_.empty()) {
        lines_.Add(TdsDateUtils::FormatDateTime(TdsClock::Now()) + "  Start Logger ...");
        lines_.Add(kDashes);
    }
    // The name is set before writing because WriteLines writes to fileName_; if the write throws,
    // the name stays set and the header is not written again.
    fileName_ = wanted;
    WriteLines();
    OutputLines(output_ ? output_->DefaultColor() : clDefault);
}

void TdsAppLogger::WriteLines() {
    std::string bytes;
    for (const std::string& line : lines_.Items)
        bytes += TdsEncoding::Utf8ToAnsi(line) + "\r\n";
    // Append mode: every write lands at the current end, even if another run writes the same file. A
    // link planted in place of the file is not followed.
    const int fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // fdopen takes over the descriptor, so the descriptor must be closed by hand only when fdopen
    // fails.
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
    if (!f) {
        if (fd >= 0)
            ::close(fd);
        throw EdsError(TdsStrUtils::Format("无法打开日志文件“%s”！", {fileName_}));
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes the buffered bytes, so its result also counts towards success.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        throw EdsError(TdsStrUtils::Format("无法写入日志文件“%s”！", {fileName_}));
}

void TdsAppLogger::OutputLines(uint32_t color) {
    if (output_ && !lines_.Items.empty())
        output_->AddLines(lines_.Items, color);
}

void TdsAppLogger::Log(const std::string& text) {
    Log(output_ ? output_->DefaultColor() : clDefault, text, false);
}

void TdsAppLogger::Log(const std::string& text, bool encoded) {
    Log(output_ ? output_->DefaultColor() : clDefault, text, encoded);
}

void TdsAppLogger::Log(uint32_t color, const std::string& text, bool encoded) {
    CheckLogFile();
    TDateTime now = TdsClock::Now();
    // With dated file names the stamp holds only the time, because the file name already carries
    // the date.
    std::string stamp = nameMode_ == 1 ? TdsDateUtils::FormatTime(now) : TdsDateUtils::FormatDateTime(now);

    if (encoded) {
        lines_.Clear();
        lines_.Add(stamp + "  " + kOpenTag + TdsIOUtils::ZipBase64(TdsEncoding::Utf8ToAnsi(text)) +
                   kCloseTag);
    } else {
        // SetText splits the text into lines, and an empty text still gives one line so that
        // something is written.
        lines_.SetText(text);
        if (lines_.Items.empty())
            lines_.Add("");
        // Only a non-empty first line gets the stamp. Continuation lines are indented by the
        // stamp's length plus two, which lines them up under the text.
        if (!lines_[0].empty())
            lines_[0] = stamp + "  " + lines_[0];
        const std::string indent(stamp.size() + 2, ' ');
        for (size_t i = 1; i < lines_.Items.size(); ++i)
            if (!lines_.Items[i].empty())
                lines_.Items[i] = indent + lines_.Items[i];
    }
    WriteLines();
    OutputLines(color);
    // Lets the front end draw the new lines before the caller goes on.
    TdsApplication::ProcessMessages();
}

bool TdsAppLogger::DecodeEntry(const std::string& line, std::string& text) {
    std::string body = line;
    // Trailing CR, LF and spaces are dropped so that a line read with its ending still matches.
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n' || body.back() == ' '))
        body.pop_back();
    size_t open = body.find("  " + kOpenTag);
    if (open == std::string::npos || body.size() < kCloseTag.size() ||
        body.compare(body.size() - kCloseTag.size(), kCloseTag.size(), kCloseTag) != 0)
        return false;
    size_t start = open + 2 + kOpenTag.size();
    // Guards the length below: the data must start no later than where "</LOG>" begins, so "
    // <LOG></LOG>" gives empty data.
    if (start > body.size() - kCloseTag.size())
        return false;
    std::string data = body.substr(start, body.size() - kCloseTag.size() - start);
    try {
        text = TdsEncoding::AnsiToUtf8(TdsIOUtils::UnzipText(TdsIOUtils::Base64Decode(data)));
    } catch (const EdsError&) {
        return false;
    }
    return true;
}
