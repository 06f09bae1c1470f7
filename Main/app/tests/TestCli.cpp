// brindle-cli run as the launcher would run the main program, on fixture installations.
#include "../../core/tests/UStartupFixture.h"
#include "UTestSupport.h"
#include "UVirtualTable.h"
#include "UdsStrUtils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

class Cli : public ::testing::Test {
protected:
    TTempFolder temp;
    TFixtureInstallation installation;

    void SetUp() override {
        TdsIOUtils::ForceFolders(temp / "run");
        ASSERT_EQ(installation.Build(temp / "base/"), "");
    }

    // Runs brindle-cli with its own lock folder; standard error goes to err.
    int Run(const std::string& args, std::string& out, std::string& err, const std::string& prefix = "") {
        std::string errFile = temp / "stderr.txt";
        int rc = RunCommand("XDG_RUNTIME_DIR='" + temp / "run" + "' " + prefix + "'" + BRINDLE_CLI + "' " +
                                args + " 2>'" + errFile + "'",
                            &out);
        err = ReadFileBytes(errFile);
        return rc;
    }
    std::string StartArgs(const std::string& user = "admin") const {
        return installation.TaxpayerID + " " + user + " '" + installation.Launcher + "'";
    }
    std::vector<std::string> OpLog() const {
        TdsAdoDBKit kit;
        std::string error;
        EXPECT_TRUE(kit.Connect(installation.TaxpayerDatabase(), "pavrid", false, error)) << error;
        TVirtualTable table;
        kit.OpenQuery(table, "SELECT FUserCode, FOpContent FROM S_OpLog ORDER BY FOpTime");
        std::vector<std::string> rows;
        for (int r = 0; r < table.RecordCount(); ++r)
            rows.push_back(table.Value(r, 0).AsString() + " " + table.Value(r, 1).AsString());
        return rows;
    }
};

} // namespace

TEST_F(Cli, InfoPrintsTheGlobalState) {
    std::string out, err;
    ASSERT_EQ(Run(StartArgs() + " info", out, err), 0) << err;
    EXPECT_EQ(out, "AppTitle=增值税发票数据申报系统\n"
                   "Version=3.2.1\n"
                   "Copyright=Lumbrane 版权所有\n"
                   "RegionCode=11\n"
                   "TaxpayerID=110101000000001\n"
                   "UserCode=admin\n"
                   "UserName=系统管理员\n"
                   "UserReserved=1\n"
                   "BaseFolder=" +
                       installation.Base +
                       "\n"
                       "DebugMode=0\n"
                       "DeclareTimeOut=30\n"
                       "RunMode=DEBUG\n");
    EXPECT_EQ(err, "");
    // The session is signed in and out like the main window's.
    EXPECT_EQ(OpLog(), (std::vector<std::string>{"admin 登录系统", "admin 退出系统"}));

    // An unknown user, debug mode (with its warning), and --yes standing before the command.
    WriteFileBytes(installation.Base + "Request_Response.xml", "<Root/>");
    ASSERT_EQ(Run(StartArgs("nobody") + " --yes info", out, err), 0) << err;
    EXPECT_NE(out.find("\nUserName=\nUserReserved=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nDebugMode=1\n"), std::string::npos) << out;
    EXPECT_EQ(err, "[warning] 请注意当前为调试模式！\n");
}

TEST_F(Cli, UsageErrorsExitTwo) {
    struct TCase {
        std::string args;
        std::string message;
    };
    for (const TCase& c :
         {TCase{"", "TAXPAYER, USER and LAUNCHER are needed"},
          TCase{"110101000000001 admin", "TAXPAYER, USER and LAUNCHER are needed"},
          TCase{StartArgs(), "no command given"}, TCase{StartArgs() + " frobnicate", "unknown command"},
          TCase{StartArgs() + " --no info", "unknown option"},
          TCase{StartArgs() + " --wait x info", "--wait"}, TCase{"help frobnicate", "unknown command"}}) {
        SCOPED_TRACE(c.args);
        std::string out, err;
        EXPECT_EQ(Run(c.args, out, err), 2);
        // The error line carries the program's name; the usage follows.
        EXPECT_EQ(err.rfind("brindle-cli: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(
            err.find("Usage: brindle-cli TAXPAYER USER LAUNCHER [--yes] [--printed] [--card N] [--json] "
                     "[--wait SECONDS] COMMAND"),
            std::string::npos)
            << err;
        EXPECT_EQ(out, "");
    }
    // Nothing of the above started a session.
    EXPECT_TRUE(OpLog().empty());
}

// --help is the manual page's source: on standard output, a usage line first, then sections naming every
// command, option, exit code and the environment. "help" gives a line per command, "help NAME" one.
TEST_F(Cli, HelpVersionAndHelpCommand) {
    std::string out, err;
    ASSERT_EQ(Run("--help", out, err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.rfind("Usage: brindle-cli TAXPAYER USER LAUNCHER ", 0), 0u) << out;
    for (const char* text :
         {"\nOptions:\n", "\nCommands:\n", "\nExit status:\n", "\nEnvironment:\n", "\nJSON output:\n",
          "  --json ", "  --wait SECONDS ", "  --card N ", "  history ", "  8  another Brindle",
          "  7  refused by the user's rights", "XDG_RUNTIME_DIR"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    std::string list;
    ASSERT_EQ(Run("help", list, err), 0);
    std::vector<std::string> lines;
    TdsStrUtils::SplitText(list, "\n", false, lines);
    EXPECT_GE(lines.size(), 19u) << list;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        // "NAME<TAB>what it does", and the name is a command --help shows.
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_GT(line.size(), tab + 10) << line;
        EXPECT_NE(out.find("\n  " + line.substr(0, tab)), std::string::npos) << line;
    }
    ASSERT_EQ(Run("help status", out, err), 0);
    EXPECT_EQ(out.rfind("Usage: brindle-cli TAXPAYER USER LAUNCHER ", 0), 0u) << out;
    EXPECT_NE(out.find(" status\nAsk the declaration server"), std::string::npos) << out;
    ASSERT_EQ(Run(StartArgs() + " help info", out, err), 0);
    EXPECT_NE(out.find(" info\nPrint the global state"), std::string::npos) << out;
    ASSERT_EQ(Run("--version", out, err), 0);
    EXPECT_EQ(out.rfind("brindle-cli (Brindle) ", 0), 0u) << out;
    EXPECT_TRUE(OpLog().empty());
}

// A missing database is a fault of the local data: exit 6.
TEST_F(Cli, FailedStartupExitsWithItsCauseAndMessage) {
    std::string out, err;
    EXPECT_EQ(Run("110101999999999 admin '" + installation.Launcher + "' info", out, err), 6);
    EXPECT_EQ(err, "[error] 数据库“" + installation.Base + "dat/110101999999999/Brindle.mdb”不存在！\n");
    EXPECT_EQ(out, "");

    // A box text with line breaks stays one line.
    std::filesystem::remove(installation.SystemDatabase());
    EXPECT_EQ(Run(StartArgs() + " info", out, err), 6);
    EXPECT_EQ(err,
              "[error] 打开系统数据库失败！\\n\\n数据库“" + installation.SystemDatabase() + "”不存在！\n");
    EXPECT_TRUE(OpLog().empty());
}

// While another process holds the instance lock a start is refused, and writes nothing at all.
TEST_F(Cli, SecondInstanceIsRefused) {
    std::string lockFile = temp / "run/Mutex_QEL_Brindle.lock";
    std::string out, err;
    // flock(1) holds the lock on the named file while brindle-cli runs (which does not inherit it).
    EXPECT_EQ(Run(StartArgs() + " info", out, err, "flock -o '" + lockFile + "' "), 8);
    EXPECT_EQ(err, "[error] “增值税发票数据申报系统”已经运行！\n"
                   "brindle-cli: another Brindle or brindle-cli is running; --wait SECONDS waits for it\n");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(OpLog().empty());
    EXPECT_FALSE(TdsIOUtils::FolderExists(installation.Base + "Log"));

    // With the lock free again the same start works.
    EXPECT_EQ(Run(StartArgs() + " info", out, err), 0) << err;
    EXPECT_TRUE(TdsIOUtils::FolderExists(installation.Base + "Log"));
}

// --wait SECONDS waits for the other instance instead of failing; one that does not end in time is
// still refused with exit 8.
TEST_F(Cli, WaitForTheOtherInstance) {
    const std::string lockFile = temp / "run/Mutex_QEL_Brindle.lock";
    // flock holds the lock for a while in the background; the run starts once it is surely held.
    auto holdThenRun = [&](const std::string& seconds, const std::string& args, std::string& out) {
        return RunCommand("flock -o '" + lockFile + "' sleep " + seconds + " & " + "while flock -n '" +
                              lockFile + "' true; do sleep 0.05; done; XDG_RUNTIME_DIR='" + temp / "run" +
                              "' '" + BRINDLE_CLI + "' " + StartArgs() + " " + args +
                              " 2>&1; rc=$?; wait; exit $rc",
                          &out);
    };
    std::string out;
    EXPECT_EQ(holdThenRun("1", "--wait 30 info", out), 0) << out;
    EXPECT_NE(out.find("brindle-cli: another instance is running; waiting up to 30 seconds\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nTaxpayerID=110101000000001\n"), std::string::npos) << out;
    EXPECT_EQ(holdThenRun("3", "info --wait 1", out), 8) << out;
    EXPECT_NE(out.find("brindle-cli: the other instance did not end within 1 seconds"), std::string::npos)
        << out;
}

// --json: one object on standard output per run, success or failure, with the cause's name and the
// messages; what the command would print otherwise goes to standard error.
TEST_F(Cli, JsonOutputIsOneObjectPerRun) {
    std::string out, err;
    ASSERT_EQ(Run(StartArgs() + " --json info", out, err), 0) << err;
    nlohmann::json info = nlohmann::json::parse(out);
    EXPECT_EQ(info["program"], "brindle-cli");
    EXPECT_EQ(info["command"], "info");
    EXPECT_EQ(info["ok"], true);
    EXPECT_EQ(info["exit"], 0);
    EXPECT_EQ(info["cause"], "ok");
    EXPECT_EQ(info["data"]["TaxpayerID"], "110101000000001");
    EXPECT_EQ(info["data"]["UserName"], "系统管理员");
    EXPECT_EQ(info["data"]["UserReserved"], true);
    EXPECT_EQ(info["data"]["DeclareTimeOut"], 30);

    for (const char* command :
         {"history", "log", "cards", "notices", "users list", "rights user", "settings show"}) {
        ASSERT_EQ(Run(StartArgs() + " " + command + " --json", out, err), 0) << command << err;
        nlohmann::json list = nlohmann::json::parse(out);
        EXPECT_EQ(list["ok"], true) << command;
        EXPECT_TRUE(list["data"].is_object()) << command << out;
    }
    ASSERT_EQ(Run(StartArgs() + " log --json", out, err), 0) << err;
    nlohmann::json log = nlohmann::json::parse(out);
    ASSERT_FALSE(log["data"]["rows"].empty()) << out;
    EXPECT_EQ(log["data"]["rows"][0]["content"], "登录系统");
    EXPECT_EQ(log["data"]["rows"][0]["userCode"], "admin");
    ASSERT_EQ(Run(StartArgs() + " users list --json", out, err), 0) << err;
    nlohmann::json users = nlohmann::json::parse(out);
    EXPECT_NE(std::find(users["data"]["rows"].begin(), users["data"]["rows"].end(),
                        nlohmann::json{{"code", "admin"}, {"name", "系统管理员"}, {"reserved", true}}),
              users["data"]["rows"].end())
        << out;

    // A refusal: the box on standard error, the object names the cause and carries the message.
    EXPECT_EQ(Run(StartArgs("user") + " log --json", out, err), 7);
    nlohmann::json refused = nlohmann::json::parse(out);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["exit"], 7);
    EXPECT_EQ(refused["cause"], "rights");
    EXPECT_EQ(refused["messages"],
              nlohmann::json::parse(R"([{"kind": "warning", "text": "您没有“日志管理”的权限！"}])"));
    EXPECT_TRUE(refused["data"].is_null());
    EXPECT_EQ(err, "[warning] 您没有“日志管理”的权限！\n");
    // A usage error and a failed start-up are objects too.
    EXPECT_EQ(Run(StartArgs() + " --json frobnicate", out, err), 2);
    nlohmann::json usage = nlohmann::json::parse(out);
    EXPECT_EQ(usage["cause"], "usage");
    // The program's own error lines are messages too.
    EXPECT_EQ(usage["messages"][0]["kind"], "program") << out;
    EXPECT_EQ(usage["messages"][0]["text"], "unknown command \"frobnicate\"") << out;
    EXPECT_EQ(Run("110101999999999 admin '" + installation.Launcher + "' --json info", out, err), 6);
    EXPECT_EQ(nlohmann::json::parse(out)["cause"], "data");
}

// The window's menu rights hold without a window: a command whose menu entry the user lacks is refused
// before it does anything; the rights rows of an ordinary user open exactly their commands.
TEST_F(Cli, CommandsFollowTheUsersMenuRights) {
    installation.SystemSQL = {
        "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('clerk', '张三', '', False)",
        "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'SL')"};
    ASSERT_EQ(installation.Build(temp / "base2/"), "");
    struct {
        const char* user;
        const char* command;
        int exit;
        const char* message;
    } cases[] = {
        {"user", "log", 7, "[warning] 您没有“日志管理”的权限！\n"},
        {"user", "history", 0, ""},
        {"clerk", "log", 0, ""},
        {"clerk", "history", 7, "[warning] 您没有“抄报历史”的权限！\n"},
        {"nobody", "notices", 7, "[warning] 您没有“查看通知”的权限！\n"},
        {"nobody", "info", 0, ""}, // no menu right needed
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(Run(StartArgs(c.user) + " " + c.command, out, err), c.exit)
            << c.user << " " << c.command << err;
        EXPECT_EQ(err, c.message) << c.user << " " << c.command;
    }
}
