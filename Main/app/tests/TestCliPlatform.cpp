// brindle-cli's platform commands against a canned-answer server.
#include "../../core/tests/UStartupFixture.h"
#include "UTestSupport.h"
#include "UVirtualTable.h"
#include "UdsEncoding.h"

#include "../../../tools/testservers/TestServerProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The default result value is "0" with an empty message. ChangePwd's first answer passes "1" and a
// message, which the CLI then prints as its error.
std::string Answer(const std::string& data, const std::string& value = "0", const std::string& message = "") {
    return "<ROOT><RESPONSE><RESULT><RESULTVALUE>" + value + "</RESULTVALUE><RESULTMESSAGE>" + message +
           "</RESULTMESSAGE></RESULT><DATA>" + data + "</DATA></RESPONSE></ROOT>";
}

// Each test starts its own canned-answer server with a 60-second lifetime and a request log. The
// taxpayer's settings point both server keys at it, with the sub-domain /qel/ and the stored
// password secret-1.
class CliPlatform : public ::testing::Test {
protected:
    TTempFolder temp;
    TFixtureInstallation installation;
    std::unique_ptr<TTestServerProcess> server;

    void SetUp() override {
        TdsIOUtils::ForceFolders(temp / "run");
        // The notice text is converted to ANSI and then Base64-encoded. ITITLE is empty, and the
        // notices listing below shows the content followed by " ..." in its place.
        std::string notice = "<N ID=\"N1\" ITITLE=\"\" PUBDATE=\"20261201\" EXPIREDATE=\"20991231\">" +
                             TdsIOUtils::Base64Encode(TdsEncoding::Utf8ToAnsi("没有标题的通知内容")) + "</N>";
        // Each endpoint maps to a list of answers. The tests show that the two-answer lists are
        // served in order: the second download gets empty data, and the second password change
        // succeeds.
        std::string json =
            "{\"status.do\":[{\"body\":" + Quote(Answer("<Status>1</Status><WaitTime>45</WaitTime>")) +
            "}],\"DownloadNotice0.do\":[{\"body\":" + Quote(Answer(notice)) +
            "},{\"body\":" + Quote(Answer("")) + "}],\"inform0.do\":[{\"body\":" +
            Quote(Answer("<SLSERVER><STATUS>2</STATUS><ERROR>受理服务维护中</ERROR></SLSERVER>")) +
            "}],\"ChangePwd.do\":[{\"body\":" + Quote(Answer("", "1", "原密码错误")) +
            "},{\"body\":" + Quote(Answer("")) + "}]}";
        WriteFileBytes(temp / "canned.json", json);
        // The server is started before Build so that its address can go into the taxpayer SQL.
        server = std::make_unique<TTestServerProcess>(std::vector<std::string>{
            "--canned", temp / "canned.json", "--log", temp / "requests.log", "--lifetime", "60"});
        installation.TaxpayerSQL = {
            "UPDATE S_Config SET FValue = 'secret-1' WHERE FCategory = 'Network' AND FKey = 'AuthenPassword'",
            "UPDATE S_Config SET FValue = '" + server->Address() +
                "' WHERE FCategory = 'Network' AND FKey IN ('AuthenServer', 'InformServer')",
            "UPDATE S_Config SET FValue = '/qel/' WHERE FCategory = 'Network' AND FKey = 'SubDomain'"};
        ASSERT_EQ(installation.Build(temp / "base/"), "");
    }
    // Runs the CLI as admin through a shell, returning standard output and reading standard error
    // back from a file.
    int Run(const std::string& command, std::string& out, std::string& err) {
        std::string errFile = temp / "stderr.txt";
        int rc = RunCommand("XDG_RUNTIME_DIR='" + temp / "run" + "' '" + BRINDLE_CLI + "' " +
                                installation.TaxpayerID + " admin '" + installation.Launcher + "' " +
                                command + " 2>'" + errFile + "'",
                            &out);
        err = ReadFileBytes(errFile);
        return rc;
    }
    // Returns the first column of each row from the taxpayer database, as text.
    std::vector<std::string> Query(const std::string& sql) {
        TdsAdoDBKit kit;
        std::string error;
        EXPECT_TRUE(kit.Connect(installation.TaxpayerDatabase(), "pavrid", false, error)) << error;
        TVirtualTable t;
        kit.OpenQuery(t, sql);
        std::vector<std::string> rows;
        for (int r = 0; r < t.RecordCount(); ++r)
            rows.push_back(t.Value(r, 0).AsString());
        return rows;
    }
};

} // namespace

TEST_F(CliPlatform, StatusNoticesAndAnnouncement) {
    std::string out, err;
    ASSERT_EQ(Run("status", out, err), 0) << err;
    // The busy flag and wait time from the Status answer are printed as key=value lines.
    EXPECT_EQ(out, "busy=1\nwaittime=45\n");
    // The request path is the configured sub-domain followed by the endpoint.
    EXPECT_NE(ReadFileBytes(temp / "requests.log").find("REQUEST POST /qel/status.do\n"), std::string::npos);

    ASSERT_EQ(Run("download-notices", out, err), 0) << err;
    EXPECT_NE(out.find("count=1\nsoftupdflag=0\n"), std::string::npos) << out;
    // The new notice is shown at once.
    EXPECT_NE(out.find("[dialog] 通知 (1)"), std::string::npos) << out;
    // The second download gets the empty answer: an info message and exit 0.
    ASSERT_EQ(Run("download-notices", out, err), 0) << err;
    EXPECT_EQ(err, "[info] 现在没有新的通知！\n");

    ASSERT_EQ(Run("notices", out, err), 0) << err;
    // "N1\t2026-12-01\t" is 2+1+10+1 = 14 characters, so substr(14, 10) takes the third column
    // from the output itself, and that column is not fixed by the test.
    EXPECT_EQ(out, "N1\t2026-12-01\t" + out.substr(14, 10) + "\t没有标题的通知内容 ...\n");

    // The server's status 2 still exits 0; its error text appears both on standard output and as
    // an error line on standard error.
    EXPECT_EQ(Run("query-inform", out, err), 0) << err;
    EXPECT_EQ(out, "status=2\nerror=受理服务维护中\n");
    EXPECT_EQ(err, "[error] 受理服务维护中\n");
}

TEST_F(CliPlatform, ChangePasswordStoresOnlyWhatTheServerAccepted) {
    std::string out, err;
    // CRLF lines hold the current password and then the new one; the stored "new-secret" shows the
    // CR is dropped.
    WriteFileBytes(temp / "passwords.txt", "secret-1\r\nnew-secret\r\n");
    // The first canned answer refuses with value 1: exit 3, the server's message is printed, and
    // the stored password is unchanged.
    EXPECT_EQ(Run("change-password <'" + temp / "passwords.txt" + "'", out, err), 3);
    EXPECT_EQ(err, "[error] 原密码错误\n");
    EXPECT_EQ(Query("SELECT FValue FROM S_Config WHERE FKey = 'AuthenPassword'"),
              (std::vector<std::string>{"secret-1"}));

    // The same file given with --password-file meets the accepting second answer, so the new
    // password is stored and the change is logged.
    ASSERT_EQ(Run("change-password --password-file '" + temp / "passwords.txt" + "'", out, err), 0) << err;
    EXPECT_EQ(err, "[info] 密码修改成功！\n");
    EXPECT_EQ(Query("SELECT FValue FROM S_Config WHERE FKey = 'AuthenPassword'"),
              (std::vector<std::string>{"new-secret"}));
    auto log = Query("SELECT FOpContent FROM S_OpLog ORDER BY FOpTime");
    EXPECT_NE(std::find(log.begin(), log.end(), "修改网络抄报密码"), log.end());
    std::string requests = ReadFileBytes(temp / "requests.log");
    EXPECT_NE(requests.find("NEWPASSWORD: new-secret\n"), std::string::npos);

    // Passwords as arguments are a usage error; too few lines send nothing.
    EXPECT_EQ(Run("change-password secret-1 new-secret", out, err), 2);
    EXPECT_EQ(Run("change-password --password-file", out, err), 2);
    WriteFileBytes(temp / "one.txt", "new-secret\n");
    EXPECT_EQ(Run("change-password <'" + temp / "one.txt" + "'", out, err), 1);
    EXPECT_NE(err.find("no password was given"), std::string::npos) << err;
    EXPECT_EQ(Run("change-password --password-file '" + temp / "missing.txt" + "'", out, err), 1);
    EXPECT_NE(err.find("cannot read the password file"), std::string::npos) << err;
    EXPECT_EQ(ReadFileBytes(temp / "requests.log"), requests);
}

// While the program runs, its command line (readable by every user) holds no password.
TEST_F(CliPlatform, ChangePasswordNeverOnTheCommandLine) {
    // in becomes the child's standard input, so the passwords are written into the pipe and never
    // appear as arguments.
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    std::vector<std::string> argv = {BRINDLE_CLI, installation.TaxpayerID, "admin", installation.Launcher,
                                     "change-password"};
    const std::string errFile = temp / "stderr.txt";
    // The child points standard input at the pipe and standard error at a file, sets
    // XDG_RUNTIME_DIR and execs the CLI directly, with no shell. _exit(127) runs only if execv
    // fails, and it skips this process's exit handlers.
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        close(in[1]);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        setenv("XDG_RUNTIME_DIR", (temp / "run").c_str(), 1);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes its read end so that the child sees end of input once in[1] is closed.
    close(in[0]);
    // "secret-1\n" is 9 bytes.
    ASSERT_EQ(write(in[1], "secret-1\n", 9), 9);
    // The current password is in the pipe; the program (once it has replaced the forked copy of this
    // one) waits for the new one.
    std::string cmdline;
    // Polls up to 1000 times at 10 ms (about 10 s) until /proc shows the CLI's own argv, which is
    // only there after the exec. Until then the forked copy of the test binary is running.
    for (int i = 0; i < 1000 && cmdline.find("change-password") == std::string::npos; ++i) {
        usleep(10000);
        cmdline = ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
    }
    // The new password is written only after the command line was read, so the CLI is read while
    // it waits for it.
    ASSERT_EQ(write(in[1], "new-secret\n", 11), 11);
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_NE(cmdline.find("change-password"), std::string::npos);
    EXPECT_EQ(cmdline.find("secret"), std::string::npos) << cmdline;
    // Exit 3 is the refusal from the first canned ChangePwd answer.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << ReadFileBytes(errFile);
    // The server's first answer refuses: both passwords reached it.
    std::string requests = ReadFileBytes(temp / "requests.log");
    EXPECT_NE(requests.find("NEWPASSWORD: new-secret\n"), std::string::npos) << requests;
}
