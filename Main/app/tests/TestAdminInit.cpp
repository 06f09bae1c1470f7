/*
 * Runs the brindle-admin program as a shell command on temporary folders and checks its init and
 * taxpayers commands from the outside: exit codes, messages, the files made and their modes. Quote
 * and Admin build the command lines. FakeProgram puts a script in place of the main program, so
 * the launcher that init writes can be started and the arguments it passes read back from a file.
 * One test also starts brindle-cli on the new installation, with XDG_RUNTIME_DIR and XDG_DATA_HOME
 * pointing inside the temporary folder.
 */
#include "UTestSupport.h"
#include "UdsIOUtils.h"
#include "UdsXMLParser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wraps text in single quotes for /bin/sh and turns each quote inside it into '\'' (close, escaped
// quote, reopen), so a path with blanks or quotes arrives as one argument; for example it's
// becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// BRINDLE_ADMIN goes in unquoted, so its path must hold no blanks; args is appended as it stands,
// and quoting is left to the caller.
std::string Admin(const std::string& args) {
    return std::string(BRINDLE_ADMIN) + " " + args;
}

// A stand-in for the program that records the arguments it was started with, one per line.
std::string FakeProgram(const TTempFolder& temp) {
    // The script writes args next to itself, found through dirname of $0, so after each launch the
    // tests read temp/bin/args.
    TdsIOUtils::ForceFolders(temp / "bin");
    std::string program = temp / "bin/Brindle";
    WriteFileBytes(
        program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

} // namespace

// init runs once with every option, then the launcher it wrote is started twice, then init runs
// again on the same folder and must report each file it finds as kept.
TEST(AdminInit, InstallsALauncherThatStartsTheProgramAndRunsAgainWithoutLoss) {
    TTempFolder temp;
    std::string program = FakeProgram(temp);
    std::string base = temp / "my base";
    // BRINDLE_PROGRAM is given only to init; the later launcher runs leave it out, so when they
    // work, the program's path must have been written into the launcher itself.
    std::string env = "BRINDLE_PROGRAM=" + Quote(program) + " ";
    std::string out;
    ASSERT_EQ(RunCommand(env + Admin("init " + Quote(base) +
                                     " --taxpayer 110105000000001 --enterprise '测试企业' "
                                     "--tax-dept=11101050000 --server 127.0.0.1:8080 --debug"),
                         &out),
              0)
        << out;
    EXPECT_NE(out.find("created dat/110105000000001/Brindle.mdb"), std::string::npos) << out;
    EXPECT_NE(out.find("created Config.qel"), std::string::npos) << out;

    // The launcher, started from elsewhere and without the program's variable, still starts the program it
    // was written for, with the taxpayer, a user code and its own absolute path.
    ASSERT_EQ(RunCommand("cd / && BRINDLE_USER=user " + Quote(base + "/Brindle.sh")), 0);
    // The launcher takes the user code from BRINDLE_USER; the next run, without that variable,
    // shows that admin is the default.
    EXPECT_EQ(ReadFileBytes(temp / "bin/args"), "110105000000001\nuser\n" + base + "/Brindle.sh\n");
    // This run starts from inside the base folder with a relative path, yet the third argument is
    // still base + /Brindle.sh, so the launcher passes its absolute path.
    ASSERT_EQ(RunCommand("cd " + Quote(base) + " && ./Brindle.sh"), 0);
    EXPECT_EQ(ReadFileBytes(temp / "bin/args"), "110105000000001\nadmin\n" + base + "/Brindle.sh\n");

    // Debug mode: the switch in the base folder, the tables beside the program.
    for (std::string file : {base + "/Request_Response.xml", temp / "bin/Request_Response.xml"}) {
        TdsXMLParser parser;
        std::string error;
        EXPECT_TRUE(parser.LoadFromFile(file, error)) << file << ": " << error;
        // Each copy must parse and also have at least one child in each of these three sections.
        for (const char* section : {"Card", "Disk", "DownloadFileName"})
            EXPECT_GT(parser.FindNode(section).ChildCount(), 0) << file << " " << section;
    }

    // The second init leaves out --enterprise, --server and --debug; the kept lines include
    // Master.mdb and Config.dll, which the first run's checks never named.
    ASSERT_EQ(RunCommand(env + Admin("init " + Quote(base) + " --taxpayer 110105000000001"), &out), 0) << out;
    for (const char* line : {"kept dat/Master.mdb", "kept dat/110105000000001/Brindle.mdb", "kept Config.dll",
                             "kept Config.qel"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

// Malformed arguments exit 2 and print the usage line; arguments that parse but are refused exit 1
// with a line starting brindle-admin: . Standard error goes to a file so each case's text can be
// checked on its own.
TEST(AdminInit, UsageErrorsAndRefusals) {
    TTempFolder temp;
    std::string base = Quote(temp / "base");
    struct Case {
        std::string args;
        int exit;
    } cases[] = {
        {"", 2},
        {base, 2},
        {"--taxpayer 110105000000001", 2},
        {base + " --taxpayer", 2},
        {base + " --taxpayer --debug", 2},
        {base + " --taxpayer 110105000000001 --colour red", 2},
        {base + " --taxpayer 110105000000001 --debug=yes", 2},
        {base + " other --taxpayer 110105000000001", 2},
        {base + " --taxpayer ..", 1},
        {base + " --taxpayer 110105000000001 --server nohost", 1},
    };
    for (const Case& c : cases) {
        std::string err = temp / "stderr";
        EXPECT_EQ(RunCommand(Admin("init " + c.args) + " 2>" + Quote(err)), c.exit) << c.args;
        std::string text = ReadFileBytes(err);
        EXPECT_NE(text.find(c.exit == 2 ? "usage: brindle-admin init" : "brindle-admin: "), std::string::npos)
            << c.args << ": " << text;
    }
    // No case, refused or malformed, may leave the base folder behind.
    EXPECT_FALSE(TdsIOUtils::FolderExists(temp / "base"));
}

namespace {

// Gives the permission bits of the path itself (lstat does not follow a link), or 01000000, which
// lies outside 07777, when lstat fails, so a missing file never matches an expected mode.
unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
}

} // namespace

// Under umask 000 the installation is still the user's alone, an HTTPS server is taken as the network
// dialog takes it, and a start tightens what was loosened since.
TEST(AdminInit, OwnerOnlyWhateverTheUmaskAndHttpsServers) {
    TTempFolder temp;
    const std::string base = temp / "base", id = "110105000000001";
    TdsIOUtils::ForceFolders(temp / "run");
    // Under umask 000 any mode the program does not set itself would be open to everyone, so the
    // 0700 and 0600 checks show that it sets them.
    const std::string env =
        "umask 000; XDG_DATA_HOME=" + Quote(temp / "data") + " XDG_RUNTIME_DIR=" + Quote(temp / "run") + " ";
    std::string out;
    ASSERT_EQ(RunCommand(env + Admin("init " + Quote(base) + " --taxpayer " + id +
                                     " --server https://127.0.0.1:8443 --standby 10.0.0.2 2>&1"),
                         &out),
              0)
        << out;
    const std::vector<std::pair<std::string, unsigned>> expected = {
        {base, 0700},
        {base + "/dat", 0700},
        {base + "/dat/" + id, 0700},
        {base + "/Log", 0700},
        {base + "/Temp", 0700},
        {base + "/Upgrade", 0700},
        {base + "/dat/" + id + "/Temp", 0700},
        {base + "/dat/Master.mdb", 0600},
        {base + "/dat/" + id + "/Brindle.mdb", 0600},
        {base + "/DefaultCert.dat", 0600}};
    // init does not make DefaultCert.dat; it is written here so the loop can loosen it and the
    // start can be seen tightening it, and that is why its mode is skipped before the start.
    WriteFileBytes(base + "/DefaultCert.dat", "");
    for (const auto& [path, mode] : expected) {
        if (path != base + "/DefaultCert.dat") {
            EXPECT_EQ(Mode(path), mode) << path;
        }
        // Every path is loosened to 0777 or 0666 so the start that follows has something to
        // tighten.
        ASSERT_EQ(::chmod(path.c_str(), mode == 0700 ? 0777 : 0666), 0) << path;
    }

    // A start tightens them again; what it writes is private too.
    const std::string cli =
        env + Quote(BRINDLE_CLI) + " " + id + " admin " + Quote(base + "/Brindle.sh") + " ";
    // settings show only reads, so the restored modes come from the start itself.
    ASSERT_EQ(RunCommand(cli + "settings show 2>&1", &out), 0) << out;
    for (const auto& [path, mode] : expected)
        EXPECT_EQ(Mode(path), mode) << path;
    for (const auto& entry : std::filesystem::directory_iterator(base + "/Log"))
        EXPECT_EQ(Mode(entry.path().string()) & 077, 0u) << entry.path();
    EXPECT_NE(out.find("ServerAddr=https://127.0.0.1\nServerPort=8443\nStandbyAddr=http://10.0.0.2\n"
                       "StandbyPort=80\n"),
              std::string::npos)
        << out;

    // A link planted in place of the day's log file is not followed: its target stays as it was.
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(base + "/Log"))
        logs.push_back(entry.path().string());
    ASSERT_FALSE(logs.empty());
    WriteFileBytes(temp / "victim", "untouched");
    // Each log file is replaced by a link to the victim file, so the next start finds links where
    // it would write its log.
    for (const std::string& log : logs) {
        ASSERT_EQ(::unlink(log.c_str()), 0);
        ASSERT_EQ(::symlink((temp / "victim").c_str(), log.c_str()), 0);
    }
    // The exit code of this run is ignored; only the victim's content matters.
    RunCommand(cli + "settings show 2>&1", &out);
    EXPECT_EQ(ReadFileBytes(temp / "victim"), "untouched") << out;

    // What the dialog refuses is refused with the reason.
    EXPECT_EQ(RunCommand(env + Admin("init " + Quote(base) + " --taxpayer " + id +
                                     " --server https://tax.example.com/qel:443 2>&1"),
                         &out),
              1);
    // The path part after the host is what gets the address refused; the quoted address in the
    // message leaves out the :443 port.
    EXPECT_NE(out.find("the server address \"https://tax.example.com/qel\" is refused"), std::string::npos)
        << out;
}

// init takes what the client sends to, and no more: each refusal names the rule it broke, and nothing is
// made. The full table of forms is the core's; these are the ones a user types.
TEST(AdminInit, ServerAddressesTheClientWouldRefuseAreRefusedWithTheirReason) {
    TTempFolder temp;
    struct {
        const char* server;
        int exit;
        const char* says;
    } cases[] = {
        {"127.0.0.1:8080", 0, ""},
        {"https://tax.example.com", 0, ""},
        {"localhost:8080", 1, "a single name such as \"localhost\" is not taken"},
        {"127.0.0.1:18080", 1, "the client takes ports of one to four digits"},
        {"127.0.0.1:0", 1, "the port \"0\" is refused"},
        {"[::1]:8080", 1, "IPv6 addresses are not taken"},
        {"ftp://127.0.0.1", 1, "only \"http://\" or \"https://\""},
        {"' 127.0.0.1'", 1, "no blanks"},
    };
    // n gives each case its own base folder, so each case starts from a folder that does not exist
    // yet.
    int n = 0;
    for (const auto& c : cases) {
        const std::string base = temp / ("base" + std::to_string(n++));
        std::string out;
        EXPECT_EQ(RunCommand(Admin("init " + Quote(base) + " --taxpayer 110105000000001 --server " +
                                   c.server + " 2>&1"),
                             &out),
                  c.exit)
            << c.server << out;
        // For accepted cases says is empty, and find of an empty string returns 0, so this check
        // always passes for them.
        EXPECT_NE(out.find(c.says), std::string::npos) << c.server << out;
        if (c.exit) {
            // rfind from position 0 can only match at the start, so the output must begin with the
            // prefix.
            EXPECT_EQ(out.rfind("brindle-admin: ", 0), 0u) << out;
            EXPECT_FALSE(TdsIOUtils::FolderExists(base)) << c.server;
        }
    }
}

// The taxpayers of an installation for a script's loop: as text and as one JSON object; an unreadable
// database is reported without hiding the others (exit 6, local data).
TEST(AdminInit, TaxpayersListsAnInstallationsTaxpayers) {
    // Two inits add two taxpayers to one base, the higher ID first, yet both listings put
    // 110105000000001 first.
    TTempFolder temp;
    const std::string base = temp / "base";
    for (const char* taxpayer :
         {"110105000000002 --enterprise '第二企业'", "110105000000001 --enterprise '测试企业'"})
        ASSERT_EQ(RunCommand(Admin("init " + Quote(base) + " --taxpayer " + taxpayer + " >/dev/null")), 0);
    std::string out;
    ASSERT_EQ(RunCommand(Admin("taxpayers " + Quote(base)), &out), 0) << out;
    EXPECT_EQ(out, "110105000000001\t测试企业\n110105000000002\t第二企业\n");
    ASSERT_EQ(RunCommand(Admin("taxpayers --json " + Quote(base)), &out), 0) << out;
    nlohmann::json list = nlohmann::json::parse(out);
    EXPECT_EQ(list["ok"], true);
    EXPECT_EQ(list["command"], "taxpayers");
    ASSERT_EQ(list["data"]["rows"].size(), 2u) << out;
    // rows[1] is the second taxpayer in the same order as the text listing.
    EXPECT_EQ(list["data"]["rows"][1]["taxpayerID"], "110105000000002");
    EXPECT_EQ(list["data"]["rows"][1]["enterpriseName"], "第二企业");
    EXPECT_EQ(list["data"]["rows"][1]["launcher"], base + "/Brindle.sh");

    // Overwriting one database with text makes it unreadable; the listing still prints the other
    // taxpayer and then exits 6.
    WriteFileBytes(base + "/dat/110105000000002/Brindle.mdb", "no database");
    EXPECT_EQ(RunCommand(Admin("taxpayers " + Quote(base) + " 2>&1"), &out), 6);
    EXPECT_NE(out.find("110105000000001\t测试企业\n"), std::string::npos) << out;
    EXPECT_NE(out.find("brindle-admin: taxpayer 110105000000002: "), std::string::npos) << out;
    // A folder that does not exist is also a data fault; in JSON it shows up in cause and
    // messages.
    EXPECT_EQ(RunCommand(Admin("taxpayers " + Quote(temp / "nothing") + " --json"), &out), 6);
    list = nlohmann::json::parse(out);
    EXPECT_EQ(list["cause"], "data");
    EXPECT_NE(list["messages"][0].get<std::string>().find("is no installation"), std::string::npos) << out;
}
