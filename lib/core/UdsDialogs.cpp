/*
 * Routes the core's message boxes, questions and file or folder pickers to an installed backend,
 * or else to a console one that prints boxes and questions as single lines on stderr and declines
 * every picker. The shorthand calls add the shared caption and kind, and BrowseForFolder checks
 * the proposed folder before the backend runs and normalizes the chosen one after.
 */
#include "UdsDialogs.h"
#include "UdsStrUtils.h"

#include <cstdio>
#include <filesystem>

namespace {

TdsConsoleDialogs& DefaultBackend() {
    // Function-local static, built on first use and kept for the process.
    static TdsConsoleDialogs backend(false);
    return backend;
}

TdsDialogsBackend* g_backend = nullptr;

void PrintLine(const std::string& line) {
    // One write per box keeps lines whole when several processes share the terminal.
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

} // namespace

// Makes a box's text one line: "a\r\nb" and "a\nb" both become a literal backslash-n between a and
// b, a lone CR likewise, and control bytes other than tab, plus DEL, go through EscapeControls.
std::string TdsConsoleDialogs::OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
            // A server's text must not drive the terminal (escape sequences).
            out += TdsStrUtils::EscapeControls(std::string(1, c));
        } else {
            out += c;
        }
    }
    return out;
}

const char* TdsConsoleDialogs::KindTag(int kind) {
    switch (kind) {
    case mkWarning:
        return "warning";
    case mkError:
        return "error";
    default:
        return "info";
    }
}

void TdsConsoleDialogs::ShowMessageBox(const std::string& text, const std::string&, int kind) {
    PrintLine(std::string("[") + KindTag(kind) + "] " + OneLine(text));
}

bool TdsConsoleDialogs::AskQuestionBox(const std::string& text, const std::string&, bool, int) {
    // Logs the question with the fixed answer it returns; caption, default button and kind are
    // ignored.
    PrintLine("[question] " + OneLine(text) + " -> " + (answerYes_ ? "yes" : "no"));
    return answerYes_;
}

// The console has no picker, so every picker reports cancel and leaves the name untouched.
bool TdsConsoleDialogs::BrowseForFolder(const std::string&, const std::string&, std::string&) {
    return false;
}
bool TdsConsoleDialogs::OpenFileDialog(const std::string&, const std::string&, std::string&) {
    return false;
}
bool TdsConsoleDialogs::SaveFileDialog(const std::string&, const std::string&, std::string&) {
    return false;
}

void TdsDialogs::SetBackend(TdsDialogsBackend* backend) {
    g_backend = backend;
}

TdsDialogsBackend& TdsDialogs::Backend() {
    return g_backend ? *g_backend : DefaultBackend();
}

void TdsDialogs::ShowMessageBox(const std::string& text, const std::string& caption, int kind) {
    Backend().ShowMessageBox(text, caption, kind);
}

void TdsDialogs::ShowPrompt(const std::string& text, int kind) {
    // Each shorthand below passes the shared kCaption.
    ShowMessageBox(text, kCaption, kind);
}

void TdsDialogs::ShowWarning(const std::string& text) {
    ShowPrompt(text, mkWarning);
}

bool TdsDialogs::AskQuestionBox(const std::string& text, const std::string& caption, bool secondButtonDefault,
                                int kind) {
    return Backend().AskQuestionBox(text, caption, secondButtonDefault, kind);
}

bool TdsDialogs::AskQuestion(const std::string& text, int kind, bool secondButtonDefault) {
    return AskQuestionBox(text, kCaption, secondButtonDefault, kind);
}

bool TdsDialogs::Confirm(const std::string& text, int kind) {
    // Confirm makes the second button the default.
    return AskQuestion(text, kind, true);
}

bool TdsDialogs::BrowseForFolder(const std::string& title, const std::string& root, std::string& folder) {
    std::error_code ec;
    std::string proposal = folder;
    // A proposal that is not an existing directory is dropped so the backend starts without one.
    if (proposal.empty() || !std::filesystem::is_directory(proposal, ec))
        proposal.clear();
    std::string chosen = proposal;
    if (!Backend().BrowseForFolder(title, root, chosen))
        return false;
    // A cancelled or empty choice returns false and leaves folder as it was.
    if (chosen.empty())
        return false;
    // Ensures a trailing slash: "/home/u/docs" becomes "/home/u/docs/".
    if (chosen.back() != '/')
        chosen += '/';
    folder = chosen;
    return true;
}

bool TdsDialogs::OpenFileDialog(const std::string& title, const std::string& filter, std::string& fileName) {
    return Backend().OpenFileDialog(title, filter, fileName);
}

bool TdsDialogs::SaveFileDialog(const std::string& title, const std::string& filter, std::string& fileName) {
    return Backend().SaveFileDialog(title, filter, fileName);
}
