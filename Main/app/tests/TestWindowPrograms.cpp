// Brindle and brindle-login answer --help and --version on standard output before anything else: no
// display is needed, no lock is taken and nothing is written.
#include "UTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef BRINDLE_GUI_PROGRAM

namespace {

TEST(WindowPrograms, HelpAndVersionComeFirst) {
    TTempFolder temp;
    std::filesystem::create_directory(temp / "run");
    struct Case {
        const char* program;
        const char* option;
        std::string begins;
    } cases[] = {
        {BRINDLE_GUI_PROGRAM, "--help", "usage: Brindle TAXPAYER USER LAUNCHER\n"},
        {BRINDLE_GUI_PROGRAM, "--version", std::string("Brindle ") + BRINDLE_VERSION + "\n"},
        {BRINDLE_LOGIN, "--help", "usage: brindle-login [--base FOLDER]\n"},
        {BRINDLE_LOGIN, "--version", std::string("brindle-login ") + BRINDLE_VERSION + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.option);
        std::string out;
        // No display, an empty runtime folder, the temporary folder as the current one.
        int rc =
            RunCommand("cd '" + temp.Path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                           "XDG_RUNTIME_DIR='" + temp / "run" + "' XDG_DATA_HOME='" + temp / "data" + "' '" +
                           c.program + "' " + c.option + " 2>'" + temp / "err" + "'",
                       &out);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out.rfind(c.begins, 0), 0u) << out;
        EXPECT_EQ(ReadFileBytes(temp / "err"), "");
        EXPECT_TRUE(std::filesystem::is_empty(temp / "run"));
        EXPECT_FALSE(std::filesystem::exists(temp / "data"));
        EXPECT_FALSE(std::filesystem::exists(temp / "Log"));
    }
    // A wrong option of brindle-login is a usage error on standard error.
    std::string out;
    EXPECT_EQ(RunCommand("env -u DISPLAY '" + std::string(BRINDLE_LOGIN) + "' --bogus 2>/dev/null", &out), 2);
    EXPECT_EQ(out, "");
}

} // namespace

#endif
