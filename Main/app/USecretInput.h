#pragma once
// Passwords for the console programs. A password never stands on the command line, where every user of
// the machine can read it through the process list: it comes from the terminal without echo, from
// standard input when that is no terminal, or from a file given by name (one password per line).
#include <string>
#include <vector>

class TSecretInput {
public:
    // Reads from FILE when not empty, else from standard input.
    explicit TSecretInput(std::string file = "") : file_(std::move(file)) {}

    // The next password: on a terminal after showing prompt (nothing echoed), else the next line of the
    // file or of standard input, a trailing CR dropped. False when there is none (or the file cannot be
    // read), with the reason in Error().
    bool Next(const std::string& prompt, std::string& password);
    const std::string& Error() const { return error_; }
    const std::string& File() const { return file_; }

    // Takes "--password-file FILE" or "--password-file=FILE" out of args; false when the option lacks its
    // value or is given twice. file stays empty when the option is absent.
    static bool TakeFileOption(std::vector<std::string>& args, std::string& file);

private:
    std::string file_;
    std::string error_;
    bool loaded_ = false;
    std::vector<std::string> lines_;
    size_t next_ = 0;
};
