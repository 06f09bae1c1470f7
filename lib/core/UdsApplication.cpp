/*
 * Starts external programs detached from this process and holds process-wide application state:
 * the installed front-end backend and the wait-cursor nesting count. ShellOpen and StartProgram
 * both end in SpawnDetached. TdsApplication forwards each request to the installed backend, or to
 * a default instance when none is installed. Only the count's 0-to-1 and 1-to-0 changes reach the
 * backend's SetWaitCursor.
 */
#include "UdsApplication.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

TdsApplicationBackend* g_app = nullptr;
// Nesting depth of wait-cursor pushes; PopWaitCursor ignores a pop at zero, so it never goes
// negative.
int g_waitDepth = 0;

// Splits a parameter text at blanks; double quotes group a parameter (as a command line does).
std::vector<std::string> SplitParameters(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    // any marks that a parameter has begun, so a quoted empty pair still yields one. Example: a "b
    // c" "" gives a, b c and an empty parameter; ab"c d" gives abc d.
    bool inQuotes = false, any = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        args.push_back(current);
    return args;
}

// Starts the program detached (double fork), so it outlives us and leaves no zombie.
// True only once the program runs: a failed exec (a missing interpreter, a folder that is gone) comes
// back through a pipe that a successful exec closes.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder) {
    // A successful exec closes the write end through O_CLOEXEC, so the parent reads end of file; a
    // failure writes errno instead.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        // The middle child exits right after the second fork, so the grandchild is reparented and
        // never reaped here. Its exit status tells whether that fork worked.
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        auto failed = [&] {
            int error = errno;
            ssize_t written = write(report[1], &error, sizeof error);
            (void)written;
            _exit(127);
        };
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            failed();
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        failed();
    }
    close(report[1]);
    int status = 0;
    // The read below blocks until the grandchild has exec'd or reported, because it holds the last
    // write end; n == 0 means no errno arrived.
    bool ok = waitpid(child, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int error = 0;
    ssize_t n;
    do
        n = read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    return ok && n == 0;
}

} // namespace

bool TdsApplicationBackend::ShellOpen(const std::string& file, const std::string& parameters,
                                      const std::string& workingFolder, bool) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) {
        std::string folder = workingFolder;
        if (folder.empty()) {
            auto slash = file.find_last_of('/');
            folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
        }
        // With no working folder, the program's own folder is used: /opt/tool/run gives
        // /opt/tool/, and a bare name gives ".".
        return SpawnDetached(file, SplitParameters(parameters), folder);
    }
    // Not an executable regular file: only the file goes to xdg-open, and the parameters are not
    // passed on.
    return SpawnDetached("xdg-open", {file}, workingFolder);
}

bool TdsApplicationBackend::StartProgram(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         const std::string& workingFolder) {
    return SpawnDetached(program, arguments, workingFolder);
}

void TdsApplication::SetBackend(TdsApplicationBackend* backend) {
    g_app = backend;
}

TdsApplicationBackend& TdsApplication::Backend() {
    static TdsApplicationBackend plain;
    return g_app ? *g_app : plain;
}

void TdsApplication::PushWaitCursor() {
    if (g_waitDepth++ == 0)
        Backend().SetWaitCursor(true);
}

void TdsApplication::PopWaitCursor() {
    if (g_waitDepth == 0)
        return;
    if (--g_waitDepth == 0)
        Backend().SetWaitCursor(false);
}

int TdsApplication::WaitCursorDepth() {
    return g_waitDepth;
}

TdsWaitCursor::TdsWaitCursor() {
    TdsApplication::PushWaitCursor();
}

TdsWaitCursor::~TdsWaitCursor() {
    TdsApplication::PopWaitCursor();
}
