// brindle-cli's platform commands on an installation made by brindle-admin init, against the tax
// platform emulator.
#include "UEmulatorTestSupport.h"
#include "UTestSupport.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using TEmu = TPlatformEmulator;

const std::string kTaxpayer = "370101000000001";

// Each test gets its own temporary folder, an emulator started from the scenario below and an
// installation that brindle-admin init points at that emulator. Run and SetConfig both work on
// that one installation, so SetUp must finish before either is called.
class CliEmulator : public ::testing::Test {
protected:
    TTempFolder temp;
    std::unique_ptr<TPlatformEmulator> emulator;
    std::string base, launcher;

    void SetUp() override {
        // The run folder becomes XDG_RUNTIME_DIR for every brindle-cli run, so each test uses its
        // own folder instead of the user's.
        TdsIOUtils::ForceFolders(temp / "run");
        // The installation starts with the initial password "123456"; the server knows it as current.
        emulator = std::make_unique<TPlatformEmulator>(
            temp / "emu/",
            "{\"taxpayer\": \"" + kTaxpayer +
                "\", \"platform\": {\"password\": \"123456\", \"taxDeptCode\": \"13701000000\", "
                "\"notice\": {\"secret\": \"lumbranenotices\"}, \"status\": {\"busy\": [1, 0], \"waitTime\": "
                "20}, "
                "\"inform\": {\"status\": 0, \"error\": \"\"}, \"notices\": [{\"id\": \"N001\", \"title\": "
                "\"关于常规报税的通知\", \"content\": \"请于每月十五日前完成常规报税。\", \"pubdate\": "
                "\"2024-01-05\", "
                "\"expiredate\": \"2099-12-31\"}, {\"id\": \"N002\", \"title\": \"\", \"content\": "
                "\"没有标题的通知内容\", \"pubdate\": \"20240301\", \"expiredate\": \"20991231\"}]}}");
        base = temp / "base";
        launcher = base + "/Brindle.sh";
        std::string out;
        // Init must succeed here because every test reads the taxpayer's Brindle.mdb under base
        // and starts brindle-cli through its launcher.
        ASSERT_EQ(RunCommand(std::string("'") + BRINDLE_ADMIN + "' init '" + base + "' --taxpayer " +
                                 kTaxpayer + " --enterprise '测试企业' --tax-dept 13701000000 --server " +
                                 emulator->Address(),
                             &out),
                  0)
            << out;
    }
    // Standard output comes back through RunCommand. Standard error goes to a file and is read
    // back, so tests can compare the two streams exactly and on their own, while the exit code is
    // returned.
    int Run(const std::string& command, std::string& out, std::string& err) {
        std::string errFile = temp / "stderr.txt";
        int rc = RunCommand("XDG_RUNTIME_DIR='" + temp / "run" + "' '" + BRINDLE_CLI + "' " + kTaxpayer +
                                " admin '" + launcher + "' " + command + " 2>'" + errFile + "'",
                            &out);
        err = ReadFileBytes(errFile);
        return rc;
    }
    // Changes one key of the Network category in S_Config, with both strings quoted by QuotedStr,
    // so an empty value is stored as an empty string. A failed ASSERT here ends only this helper,
    // not the test that called it.
    void SetConfig(const std::string& key, const std::string& value) {
        TdsAdoDBKit kit;
        std::string error;
        ASSERT_TRUE(kit.Connect(base + "/dat/" + kTaxpayer + "/Brindle.mdb", "pavrid", false, error))
            << error;
        ASSERT_GE(kit.ExecSQL("UPDATE S_Config SET FValue = " + TdsStrUtils::QuotedStr(value) +
                              " WHERE FCategory = 'Network' AND FKey = " + TdsStrUtils::QuotedStr(key)),
                  0);
    }
};

} // namespace

TEST_F(CliEmulator, StatusPasswordNoticesAndAnnouncement) {
    std::string out, err;
    ASSERT_EQ(Run("status", out, err), 0) << err;
    // The scenario's busy list [1, 0] is answered one entry per status call: the first call
    // reports 1 and the second reports 0.
    EXPECT_EQ(out, "busy=1\nwaittime=20\n");
    ASSERT_EQ(Run("status", out, err), 0) << err;
    EXPECT_EQ(out, "busy=0\nwaittime=20\n");
    auto status = emulator->Requests("status.do");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(TEmu::Value(status[0], "NSRSBH"), kTaxpayer);
    // SWJGDM appears twice in the request, and both times it carries the tax-dept code given to
    // init.
    EXPECT_EQ(TEmu::Values(status[0], "SWJGDM"), (std::vector<std::string>{"13701000000", "13701000000"}));

    // The initial password refuses the notices before anything is sent.
    EXPECT_EQ(Run("download-notices", out, err), 1);
    // Exit 1 with a warning and no DownloadNotice.do request: the initial password is refused on
    // the client side.
    EXPECT_EQ(err, "[warning] 请修改初始网络抄报密码！\n");
    EXPECT_TRUE(emulator->Requests("DownloadNotice.do").empty());

    // The server's password changes; the old one no longer works for a second change.
    WriteFileBytes(temp / "first.txt", "123456\nnewpass1\n");
    // Each file holds the old password and then the new one. The second file still names 123456,
    // which the first change has already replaced.
    WriteFileBytes(temp / "second.txt", "123456\nanother2\n");
    ASSERT_EQ(Run("change-password <'" + temp / "first.txt" + "'", out, err), 0) << err;
    EXPECT_EQ(err, "[info] 密码修改成功！\n");
    // Control with an empty object is used here only to read the server's current password.
    EXPECT_EQ(TEmu::Text(emulator->Control("{}"), "password"), "newpass1");
    // With the outdated old password, the program exits 3 and reports the server's error, and the
    // server's password stays newpass1.
    EXPECT_EQ(Run("change-password --password-file '" + temp / "second.txt" + "'", out, err), 3);
    EXPECT_EQ(err, "[error] 原网络抄报密码错误！\n");
    EXPECT_EQ(TEmu::Text(emulator->Control("{}"), "password"), "newpass1");
    auto changes = emulator->Requests("ChangePwd.do");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(TEmu::Value(changes[0], "PASSWORD"), "123456");
    EXPECT_EQ(TEmu::Value(changes[0], "NEWPASSWORD"), "newpass1");
    // The stored password is what the program signs in with now.
    ASSERT_EQ(Run("status", out, err), 0) << err;
    // The program signs in with the password stored by the successful change.
    EXPECT_EQ(TEmu::Value(emulator->Requests("status.do").back(), "PASSWORD"), "newpass1");

    // Notices from the declaration server, then nothing new.
    ASSERT_EQ(Run("download-notices", out, err), 0) << err;
    EXPECT_NE(out.find("count=2\nsoftupdflag=0\n"), std::string::npos) << out;
    ASSERT_EQ(Run("download-notices", out, err), 0) << err;
    EXPECT_EQ(out, "count=0\nsoftupdflag=0\n");
    EXPECT_EQ(err, "[info] 现在没有新的通知！\n");
    auto notices = emulator->Requests("DownloadNotice.do");
    ASSERT_EQ(notices.size(), 2u);
    // The first request sends NOTICEIDS "NULL" because no notice is known yet. The second sends
    // the ids it now holds, "N001,N002", so the server has nothing new and the program prints
    // count=0.
    EXPECT_EQ(TEmu::Value(notices[0], "NOTICEIDS"), "NULL");
    EXPECT_EQ(TEmu::Value(notices[1], "NOTICEIDS"), "N001,N002");

    ASSERT_EQ(Run("notices", out, err), 0) << err;
    std::vector<std::string> lines, first, second;
    TdsStrUtils::SplitText(out, "\n", false, lines);
    ASSERT_GE(lines.size(), 2u) << out;
    TdsStrUtils::SplitText(lines[0], "\t", false, first);
    TdsStrUtils::SplitText(lines[1], "\t", false, second);
    ASSERT_EQ(first.size(), 4u) << out;
    ASSERT_EQ(second.size(), 4u) << out;
    // Notices are listed newest first. N002 has an empty title, so its fourth column shows the
    // start of its content followed by " ...". Its compact date 20240301 is shown as 2024-03-01.
    EXPECT_EQ(first[0] + "|" + first[1] + "|" + first[3], "N002|2024-03-01|没有标题的通知内容 ...");
    EXPECT_EQ(second[0] + "|" + second[1] + "|" + second[3], "N001|2024-01-05|关于常规报税的通知");

    // The service announcement and the notices through a notice server (the same emulator).
    EXPECT_EQ(Run("query-inform", out, err), 6);
    SetConfig("InformServer", emulator->Address());
    ASSERT_EQ(Run("query-inform", out, err), 0) << err;
    EXPECT_EQ(out, "status=0\nerror=\n");
    emulator->Control("{\"set\": {\"inform\": {\"status\": 2, \"error\": \"受理服务维护中\"}}}");
    ASSERT_EQ(Run("query-inform", out, err), 0) << err;
    // When the inform status is 2, the program prints its error both in the key=value output and
    // as an [error] line on stderr.
    EXPECT_EQ(out, "status=2\nerror=受理服务维护中\n");
    EXPECT_EQ(err, "[error] 受理服务维护中\n");
    ASSERT_EQ(Run("download-notices", out, err), 0) << err;
    EXPECT_EQ(out, "count=0\nsoftupdflag=0\n");
    auto viaNotice = emulator->Requests("DownloadNotice0.do");
    ASSERT_EQ(viaNotice.size(), 1u);
    // Once a notice server is set, notices go through DownloadNotice0.do. That request carries
    // "lumbrane" as NSRSBH instead of the taxpayer number, together with the ids already known.
    EXPECT_EQ(TEmu::Value(viaNotice[0], "NSRSBH"), "lumbrane");
    EXPECT_EQ(TEmu::Value(viaNotice[0], "NOTICEIDS"), "N001,N002");
    for (const auto& r : emulator->Requests("inform0.do"))
        EXPECT_EQ(TEmu::Text(r, "answer/fault"), "");
}

// Where the window opens a dialog, a terminal is asked (the password without echo) and a script is told
// the command or option that does the same; a choice only --card can make exits 2.
TEST_F(CliEmulator, DialogsAskOnATerminalOrNameWhatDoesTheSame) {
    const std::string env = "XDG_RUNTIME_DIR='" + temp / "run" + "' ";
    const std::string cli = std::string("'") + BRINDLE_CLI + "' " + kTaxpayer + " admin '" + launcher + "' ";
    // pty_answer.py takes prompt and answer pairs, then "--" and the command to run. That lets
    // brindle-cli see a terminal and have its prompts answered.
    const std::string pty =
        "/usr/bin/python3 '" + std::string(BRINDLE_SOURCE_DIR) + "/Main/app/tests/pty_answer.py' ";
    std::string out, err;
    // A fresh installation's declaration meets the password dialog.
    EXPECT_EQ(Run("--yes declare </dev/null", out, err), 1);
    EXPECT_NE(out.find("[dialog] 网络抄报密码设置: not available without a window\n"), std::string::npos)
        << out;
    EXPECT_NE(
        err.find("[warning] 请修改初始网络抄报密码！\n"
                 "brindle-cli: the network password is still the initial one; change it with: brindle-cli " +
                 kTaxpayer + " admin " + launcher + " change-password\n"),
        std::string::npos)
        << err;
    // Without its tax authority the declaration opens the system settings first.
    SetConfig("TaxDeptCode", "");
    // With the tax authority cleared, the settings check comes before the password check, and the
    // message names the settings command.
    EXPECT_EQ(Run("--yes declare </dev/null", out, err), 1);
    EXPECT_NE(
        err.find("[warning] 税务机关代码不能为空！\nbrindle-cli: the tax authority is not set; set it with: "
                 "brindle-cli " +
                 kTaxpayer + " admin " + launcher + " settings system --dept-code CODE --dept-name NAME\n"),
        std::string::npos)
        << err;
    // A terminal is asked for both, and the declaration goes on to the password.
    ASSERT_EQ(RunCommand(env + pty +
                             "'税务机关代码: ' 13701000000 '税务机关名称: ' 历下区税务局 '新密码: ' newpass1 "
                             "'确认新密码: ' newpass1 -- sh -c \"" +
                             cli + "--yes declare\"",
                         &out),
              1)
        << out;
    // The run exits 1 even after both dialogs are answered, because a changed password asks for
    // the command to be run again.
    EXPECT_NE(out.find("[dialog] 系统参数配置"), std::string::npos) << out;
    EXPECT_NE(out.find("[info] 密码修改成功！"), std::string::npos) << out;
    EXPECT_NE(out.find("brindle-cli: the network password is changed; run the command again"),
              std::string::npos)
        << out;
    // The password answers never appear in the terminal output.
    EXPECT_EQ(out.find("newpass1"), std::string::npos) << out; // not echoed
    EXPECT_EQ(TEmu::Text(emulator->Control("{}"), "password"), "newpass1");
    ASSERT_EQ(Run("--json settings show", out, err), 0) << err;
    EXPECT_EQ(nlohmann::json::parse(out)["data"]["TaxDeptName"], "历下区税务局") << out;

    // Two registered cards: the chooser.
    ASSERT_EQ(Run("download-notices", out, err), 0) << err;
    // Registering one main card and one branch card gives two rows, so the declaration has to ask
    // which card to use.
    ASSERT_EQ(
        RunCommand(std::string("'") + BRINDLE_ADMIN + "' cards '" + base + "' --taxpayer " + kTaxpayer +
                   " --main 12345678901234 661234567890 --branch 12345678901235 661234567891 >/dev/null"),
        0);
    // Without a terminal the chooser exits 2 and gives the valid range. An index outside 1 to 2
    // also exits 2.
    EXPECT_EQ(Run("--yes declare </dev/null", out, err), 2);
    EXPECT_NE(err.find("[warning] 请选择设备！\nbrindle-cli: choose the card with --card N (1 to 2)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(Run("--yes --card 3 declare </dev/null", out, err), 2);
    EXPECT_NE(err.find("brindle-cli: --card 3 is not in the list: give 1 to 2\n"), std::string::npos) << err;
    // On a terminal the row is asked; the declaration goes on to the devices (none here: exit 5).
    ASSERT_EQ(Run("status", out, err), 0) << err; // the emulator's busy turn is over
    // Answering 2 picks the second card, shown as "2. 报税卡 12345678901235". The declaration then
    // reaches the devices, which are missing here, so it exits 5 without the choose-a-device
    // warning.
    EXPECT_EQ(RunCommand(env + pty + "'选择 (1-2): ' 2 -- sh -c \"" + cli + "--yes declare\"", &out), 5)
        << out;
    EXPECT_NE(out.find("2. 报税卡 12345678901235"), std::string::npos) << out;
    EXPECT_EQ(out.find("请选择设备"), std::string::npos) << out;
}
