#pragma once
// Shared by the fuzz targets: boxes are counted, not shown, and a scratch folder per process.
#include "UdsDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class TFuzzDialogs : public TdsDialogsBackend {
public:
    int Boxes = 0;
    void ShowMessageBox(const std::string&, const std::string&, int) override { ++Boxes; }
    bool AskQuestionBox(const std::string&, const std::string&, bool, int) override {
        ++Boxes;
        return false;
    }
    bool BrowseForFolder(const std::string&, const std::string&, std::string&) override { return false; }
    bool OpenFileDialog(const std::string&, const std::string&, std::string&) override { return false; }
    bool SaveFileDialog(const std::string&, const std::string&, std::string&) override { return false; }
};

inline TFuzzDialogs& FuzzDialogs() {
    static TFuzzDialogs* dialogs = [] {
        auto* d = new TFuzzDialogs();
        TdsDialogs::SetBackend(d);
        return d;
    }();
    return *dialogs;
}

// A fresh folder under the system's temporary folder, removed when the process ends normally. Ends in "/".
inline const std::string& FuzzScratch() {
    // Never destroyed: the exit handler still needs it.
    static const std::string* folder = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "brindle-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        auto* made = new std::string(tmpl + "/");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FuzzScratch(), ec);
        });
        return made;
    }();
    return *folder;
}

// A failed property of a fuzz target: print it and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);              \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
