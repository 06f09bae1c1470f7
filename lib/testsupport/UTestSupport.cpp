/*
 * Test fixtures that stand in for program backends and handle files and processes.
 * TRecordingDialogs and TManualClock register themselves as the dialog and clock backends while
 * they live; the dialogs append every box to boxes_ and answer from scripted queues. TTempFolder
 * makes a unique folder under the system temporary directory and deletes it with its contents. The
 * free functions read and write whole files, wrap text, run shell commands and measure a call's
 * peak memory in a forked child that reports through a pipe.
 */
#include "UTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

TRecordingDialogs::TRecordingDialogs() {
    TdsDialogs::SetBackend(this);
}

TRecordingDialogs::~TRecordingDialogs() {
    TdsDialogs::SetBackend(nullptr);
}

// Each box becomes one line. A question "Delete?" answered yes gives "[question] Delete? -> yes";
// other kinds show no answer.
std::string TRecordingDialogs::Transcript() const {
    std::string out;
    for (const auto& b : boxes_) {
        out += "[" + b.kind + "] " + b.text;
        if (b.kind == "question")
            out += b.answer ? " -> yes" : " -> no";
        out += "\n";
    }
    return out;
}

std::vector<std::string> TRecordingDialogs::Texts(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& b : boxes_)
        if (b.kind == kind)
            out.push_back(b.text);
    return out;
}

bool TRecordingDialogs::Has(const std::string& kind, const std::string& text) const {
    for (const auto& b : boxes_)
        if (b.kind == kind && b.text == text)
            return true;
    return false;
}

void TRecordingDialogs::ShowMessageBox(const std::string& text, const std::string& caption, int kind) {
    TRecordedBox box;
    // Texts and Has match on this tag, not on rawKind.
    box.kind = TdsConsoleDialogs::KindTag(kind);
    box.text = text;
    box.caption = caption;
    box.rawKind = kind;
    boxes_.push_back(box);
}

bool TRecordingDialogs::AskQuestionBox(const std::string& text, const std::string& caption,
                                       bool secondButtonDefault, int kind) {
    // Scripted answers are used first, in order. Once they run out, every question gets
    // defaultAnswer_, which is false unless set.
    bool answer = defaultAnswer_;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    TRecordedBox box;
    box.kind = "question";
    box.text = text;
    box.caption = caption;
    box.secondButtonDefault = secondButtonDefault;
    box.rawKind = kind;
    box.answer = answer;
    boxes_.push_back(box);
    return answer;
}

// Shared by the folder, open and save dialogs. A missing or empty scripted choice means cancel:
// path stays unchanged and the box records answer false. The proposed path is recorded before it
// is replaced.
bool TRecordingDialogs::NextChoice(const std::string& kind, const std::string& title, std::string& path) {
    std::string choice;
    if (!choices_.empty()) {
        choice = choices_.front();
        choices_.pop_front();
    }
    TRecordedBox box;
    box.kind = kind;
    box.text = title;
    box.path = path;
    box.answer = !choice.empty();
    boxes_.push_back(box);
    if (choice.empty())
        return false;
    path = choice;
    return true;
}

bool TRecordingDialogs::BrowseForFolder(const std::string& title, const std::string&, std::string& folder) {
    return NextChoice("folder", title, folder);
}

bool TRecordingDialogs::OpenFileDialog(const std::string& title, const std::string&, std::string& fileName) {
    return NextChoice("open", title, fileName);
}

bool TRecordingDialogs::SaveFileDialog(const std::string& title, const std::string&, std::string& fileName) {
    return NextChoice("save", title, fileName);
}

TManualClock::TManualClock(TDateTime start) : now_(start) {
    TdsClock::SetBackend(this);
}

TManualClock::~TManualClock() {
    TdsClock::SetBackend(nullptr);
}

TTempFolder::TTempFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, which needs a writable buffer ending in a
    // null character.
    std::string base = std::filesystem::temp_directory_path().string() + "/brindle-test-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = std::string(buf.data()) + "/";
}

TTempFolder::~TTempFolder() {
    std::error_code ec;
    // Tests may leave read-only files behind; give the owner write access before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(
            it->path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    }
    // The error_code overloads keep the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Throwing keeps a missing fixture file from being mistaken for an empty one.
    if (!in)
        throw std::runtime_error("cannot read " + file);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + file);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string WrapLines(const std::string& text, size_t width, const std::string& eol) {
    std::string out;
    // The last line may be shorter: 10 characters at width 4 give lines of 4, 4 and 2, each
    // followed by eol. Empty text gives empty output.
    for (size_t i = 0; i < text.size(); i += width)
        out += text.substr(i, width) + eol;
    return out;
}

int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        text.append(buf, n);
    int status = pclose(pipe);
    if (output)
        *output = text;
    // -1 covers both a popen failure and a command that did not exit normally, for example one
    // killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Returns the number after the key on the matching /proc/self/status line (in kB for VmHWM), or -1
// when no line starts with the key.
long ReadStatusKB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(key), key) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

} // namespace

TPeakMemory MeasurePeakInChild(const std::function<bool(std::string& text)>& call) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    // In the child, writing 5 to clear_refs resets the peak resident size, so the VmHWM read next
    // is the baseline for the call. The report is "ok base peak", a newline, then the text.
    if (pid == 0) {
        close(fds[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        long base = ReadStatusKB("VmHWM:");
        std::string text;
        bool ok = call(text);
        long peak = ReadStatusKB("VmHWM:");
        std::string out =
            std::to_string(ok) + " " + std::to_string(base) + " " + std::to_string(peak) + "\n" + text;
        ssize_t written = write(fds[1], out.data(), out.size());
        // _exit skips the atexit handlers and static destructors the child shares with the parent.
        // The exit code tells whether the whole report was written.
        _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // Reads until end of file. The parent closed its own write end first, so read returns 0 once
    // the child exits instead of blocking.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    TPeakMemory peak;
    // A failed pipe, an abnormal or nonzero exit, or an unparsable header leaves Reported false
    // and both sizes at -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return peak;
    int ok = 0;
    if (std::sscanf(text.c_str(), "%d %ld %ld", &ok, &peak.BaselineKB, &peak.PeakKB) != 3)
        return peak;
    peak.Reported = true;
    peak.Result = ok != 0;
    // The text is everything after the first newline, that is, what call filled in.
    peak.Text = text.substr(text.find('\n') + 1);
    return peak;
}
