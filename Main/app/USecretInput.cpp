/*
 * Hands out passwords one at a time for the console programs. TakeFileOption first removes the
 * password-file option from the arguments, and the file name it yields goes to the constructor.
 * With a file, Next reads the whole file on its first call and then returns one line per call, in
 * order. Without one, each call reads a line from standard input, with echo off while a terminal
 * is the source. The reason for a false result is kept in error_, which is cleared at the start of
 * every call.
 */
#include "USecretInput.h"

#include <fstream>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

// getline removes only the LF of a CR LF line ending, so without this the CR would become the
// password's last character.
void DropCR(std::string& line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

} // namespace

bool TSecretInput::Next(const std::string& prompt, std::string& password) {
    password.clear();
    error_.clear();
    if (!file_.empty()) {
        // The file is read only once. A failed open leaves loaded_ false, so the next call tries
        // the file again.
        if (!loaded_) {
            std::ifstream in(file_, std::ios::binary);
            if (!in) {
                error_ = "cannot read the password file \"" + file_ + "\"";
                return false;
            }
            loaded_ = true;
            for (std::string line; std::getline(in, line);) {
                DropCR(line);
                lines_.push_back(line);
            }
        }
        // Each line serves one call, and an empty line is a valid empty password. A file of two
        // lines gives two passwords; the third call fails with the too-few-lines error.
        if (next_ >= lines_.size()) {
            error_ = "the password file \"" + file_ + "\" has too few lines";
            return false;
        }
        password = lines_[next_++];
        return true;
    }
    // The prompt goes to standard error, so standard output stays free for the command's data.
    // With piped input, no prompt is shown and echo is left untouched.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSAFLUSH also discards input that was typed ahead and not yet read when echo goes off.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool read = static_cast<bool>(std::getline(std::cin, password));
    if (terminal) {
        // The saved settings are restored whether or not the read succeeded, so a failed read does
        // not leave the terminal silent. The newline stands in for the Enter key, which was not
        // echoed.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    DropCR(password);
    if (!read)
        error_ = "no password was given";
    return read;
}

bool TSecretInput::TakeFileOption(std::vector<std::string>& args, std::string& file) {
    file.clear();
    bool found = false;
    // i advances only past arguments that are not the option. After an erase, the next argument
    // has moved into slot i and is examined without incrementing. Example:
    // {"a","--password-file","p","b"} leaves {"a","b"} with file "p".
    for (size_t i = 0; i < args.size();) {
        const std::string& a = args[i];
        std::string value;
        size_t take = 0;
        if (a == "--password-file") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return false;
            value = args[i + 1];
            take = 2;
        } else if (a.rfind("--password-file=", 0) == 0) {
            // 16 is the length of "--password-file=", so the value is everything after it.
            value = a.substr(16);
            if (value.empty())
                return false;
            take = 1;
        } else {
            ++i;
            continue;
        }
        // A second occurrence fails even when it names the same file.
        if (found)
            return false;
        found = true;
        file = value;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + take));
    }
    return true;
}
