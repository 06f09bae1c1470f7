/*
 * Checks brindle-admin's top-level usage from the outside: a bad command line exits 2 with an
 * error line and then the usage text, while --help, help, help md5 and --version exit 0 with fixed
 * text on standard output.
 */
#include "UTestSupport.h"

#include <gtest/gtest.h>

TEST(Admin, UsageErrorsExitTwo) {
    std::string out;
    // md5 --json x shows that an option a command does not take is a usage error, like an unknown
    // command.
    for (const char* args : {"", " no-such-command", " help no-such-command", " md5 --json x"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(RunCommand(std::string(BRINDLE_ADMIN) + args + " 2>&1", &out), 2);
        EXPECT_EQ(out.rfind("brindle-admin: ", 0), 0u) << out;
        EXPECT_NE(out.find("Usage: brindle-admin COMMAND"), std::string::npos) << out;
    }
}

TEST(Admin, HelpVersionAndHelpCommand) {
    std::string out;
    // Standard error is thrown away so out holds only standard output.
    ASSERT_EQ(RunCommand(std::string(BRINDLE_ADMIN) + " --help 2>/dev/null", &out), 0);
    EXPECT_EQ(out.rfind("Usage: brindle-admin COMMAND", 0), 0u) << out;
    for (const char* text : {"\nCommands:\n", "\nExit status:\n", "\nEnvironment:\n", "  taxpayers BASE\n",
                             "  init BASE ", "localhost", "  --json "})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    ASSERT_EQ(RunCommand(std::string(BRINDLE_ADMIN) + " help 2>/dev/null", &out), 0);
    EXPECT_NE(out.find("taxpayers\tList the taxpayers"), std::string::npos) << out;
    EXPECT_NE(out.find("init\tCreate an installation"), std::string::npos) << out;
    ASSERT_EQ(RunCommand(std::string(BRINDLE_ADMIN) + " help md5 2>/dev/null", &out), 0);
    EXPECT_EQ(out, "Usage: brindle-admin md5 FILE\nPrint the MD5 digest of FILE in hex.\n");
    ASSERT_EQ(RunCommand(std::string(BRINDLE_ADMIN) + " --version 2>/dev/null", &out), 0);
    EXPECT_EQ(out.rfind("brindle-admin (Brindle) ", 0), 0u) << out;
}
