// brindle-cli settings, users and rights: the settings and user-management dialogs without a window, run
// as an administrator would run them, on fixture installations.
#include "../../core/tests/UStartupFixture.h"
#include "UTestSupport.h"
#include "UVirtualTable.h"

#include <gtest/gtest.h>

namespace {

// Two extra users are added to the system database. clerk holds KDR SU and TG. netop holds KDR SN
// and an OTH row, which deleting and rights changes must leave in place.
class CliSettings : public ::testing::Test {
protected:
    TTempFolder temp;
    TFixtureInstallation installation;

    void SetUp() override {
        TdsIOUtils::ForceFolders(temp / "run");
        installation.SystemSQL = {
            "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('clerk', '出纳', 'pw1', False)",
            "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('netop', '网管', 'pw2', False)",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'SU')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'TG')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('netop', 'KDR', 'SN')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('netop', 'OTH', 'X1')"};
        ASSERT_EQ(installation.Build(temp / "base/"), "");
    }

    // brindle-cli as the user, standard input from the given text (none: an empty file).
    int Run(const std::string& user, const std::string& args, std::string& out, std::string& err,
            const std::string& input = "") {
        WriteFileBytes(temp / "stdin.txt", input);
        std::string errFile = temp / "stderr.txt";
        int rc = RunCommand("XDG_RUNTIME_DIR='" + temp / "run" + "' '" + BRINDLE_CLI + "' " +
                                installation.TaxpayerID + " " + user + " '" + installation.Launcher + "' " +
                                args + " <'" + temp / "stdin.txt" + "' 2>'" + errFile + "'",
                            &out);
        err = ReadFileBytes(errFile);
        return rc;
    }
    // Returns "" when the key has no row.
    std::string Config(const std::string& category, const std::string& key) const {
        return Query(installation.TaxpayerDatabase(), "SELECT FValue FROM S_Config WHERE FCategory = '" +
                                                          category + "' AND FKey = '" + key + "'");
    }
    std::string Users() const {
        // Ordering by code, and for Rights by user, kind and menu, fixes the strings the tests
        // compare.
        return Query(installation.SystemDatabase(),
                     "SELECT FCode, FName, FPassword FROM S_User ORDER BY FCode");
    }
    std::string Rights() const {
        return Query(
            installation.SystemDatabase(),
            "SELECT FUserCode, FBizKind, FMenuCode FROM S_Authority ORDER BY FUserCode, FBizKind, FMenuCode");
    }
    // The rows as "a|b;c|d".
    static std::string Query(const std::string& file, const std::string& sql) {
        TdsAdoDBKit kit;
        std::string error;
        EXPECT_TRUE(kit.Connect(file, "pavrid", false, error)) << error;
        TVirtualTable t;
        EXPECT_GE(kit.OpenQuery(t, sql), 0) << sql;
        std::string out;
        for (int r = 0; r < t.RecordCount(); ++r) {
            // The ";" goes before every row but the first, and the "|" before every field but the
            // first.
            out += r ? ";" : "";
            for (int f = 0; f < t.FieldCount(); ++f)
                out += (f ? "|" : "") + t.Value(r, f).AsString();
        }
        return out;
    }
};

} // namespace

TEST_F(CliSettings, SystemSettingsWithTheDialogsChecks) {
    const std::string folder = temp / "backups";
    ASSERT_TRUE(TdsIOUtils::ForceFolders(folder));
    std::string out, err;
    // Each case exits 1. The first three are the dialog's warnings: the "&" in the name, a 4-digit
    // code, a missing backup folder. The last two are the CLI's own field checks prefixed
    // "brindle-cli:": a hyphen, and 51 characters against a limit of 50.
    struct {
        std::string args;
        std::string err;
    } refused[] = {
        {"--name 'A&B 公司' --dept-code 1101",
         "[warning] 企业名称中包含非法字符“< > &”，您可以换用相应的全角符号！\n"},
        {"--name 公司 --dept-code 1101", "[warning] 税务机关代码必须在5～15位之间！\n"},
        {"--name 公司 --dept-code 11010100 --dept-name 税务局 --backup '" + folder + "/gone'",
         "[warning] 系统备份路径不存在！\n"},
        {"--name 公司 --dept-code 1101-0100",
         "brindle-cli: the tax authority code \"1101-0100\" holds a character "
         "its field does not take\n"},
        {"--name " + std::string(51, 'x'),
         "brindle-cli: the enterprise name \"" + std::string(51, 'x') + "\" is longer than 50 characters\n"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(Run("admin", "settings system " + c.args, out, err), 1) << c.args;
        EXPECT_EQ(err, c.err);
    }
    // No refused run stored anything.
    EXPECT_EQ(Config("System", "EnterpriseName"), "");
    EXPECT_EQ(Config("Network", "TaxDeptCode"), "");

    // The padded name is stored trimmed; settings show below gives the backup folder back with a
    // trailing "/".
    ASSERT_EQ(
        Run("admin",
            "settings system --name ' 济南示例商贸有限公司 ' --dept-code 11010100 --dept-name 历下区税务局 "
            "--backup '" +
                folder + "'",
            out, err),
        0)
        << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(Config("System", "EnterpriseName"), "济南示例商贸有限公司");
    // An option left out keeps what the dialog would show.
    ASSERT_EQ(Run("admin", "settings system --dept-name 槐荫区税务局", out, err), 0) << err;
    ASSERT_EQ(Run("admin", "settings show", out, err), 0) << err;
    EXPECT_EQ(out, "TaxpayerID=110101000000001\nTaxpayerName=济南示例商贸有限公司\nTaxDeptCode=11010100\n"
                   "TaxDeptName=槐荫区税务局\nPath_Backup=" +
                       folder +
                       "/\n"
                       "ServerAddr=http://\nServerPort=\nStandbyAddr=\nStandbyPort=\n");
    // An unknown settings subcommand exits 2.
    EXPECT_EQ(Run("admin", "settings bogus", out, err), 2);
}

TEST_F(CliSettings, NetworkSettingsStoredFormsAndPortDefaults) {
    std::string out, err;
    // The steps run in order on one installation. After each, the stored main and standby values
    // are checked, so a refused step must leave the previous values.
    struct {
        std::string args;
        int exit;
        std::string err, main, standby;
    } steps[] = {
        {"--main example.com", 1, "[warning] 主报税服务器地址不正确！\n", "", ""},
        {"--main http://10.1.2.3:8080", 1, "[warning] 主报税服务器地址不正确！\n", "", ""},
        {"--main https://a.tax.example.gov", 0, "", "https://a.tax.example.gov:443", ""},
        {"--main-port 8a", 1, "brindle-cli: the port \"8a\" holds a character its field does not take\n",
         "https://a.tax.example.gov:443", ""},
        {"--standby 10.1.2.4", 0, "", "https://a.tax.example.gov:443", "10.1.2.4:80"},
        {"--standby 'http://10.1..4'", 1, "[warning] 备用报税服务器地址不正确！\n",
         "https://a.tax.example.gov:443", "10.1.2.4:80"},
        {"--main http://10.1.2.3 --main-port 7001 --standby ''", 0, "", "http://10.1.2.3:7001", ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.args);
        EXPECT_EQ(Run("admin", "settings network " + s.args, out, err), s.exit);
        // Only the prefix of standard error is compared; when no message is expected, it must be
        // empty.
        EXPECT_EQ(err.substr(0, s.err.size()), s.err);
        if (s.err.empty()) {
            EXPECT_EQ(err, "");
        }
        EXPECT_EQ(Config("Network", "AuthenServer"), s.main);
        EXPECT_EQ(Config("Network", "StandbyServer"), s.standby);
    }
}

// Each part of the settings belongs to its menu entry's right.
TEST_F(CliSettings, SettingsFollowTheirMenuRights) {
    std::string out, err;
    // netop holds only SN, which the rights listing below shows as the network entry: the system
    // settings and show are refused with 7, and network is allowed.
    EXPECT_EQ(Run("netop", "settings system --name 公司", out, err), 7);
    EXPECT_EQ(err, "[warning] 您没有“系统参数配置”的权限！\n");
    EXPECT_EQ(Run("netop", "settings show", out, err), 7);
    EXPECT_EQ(Run("netop", "settings network --main 10.1.2.3 --main-port 81", out, err), 0) << err;
    // A main address without a scheme is stored as host:port.
    EXPECT_EQ(Config("Network", "AuthenServer"), "10.1.2.3:81");
    EXPECT_EQ(Run("user", "settings network --main 10.1.2.3", out, err), 7);
    EXPECT_EQ(err, "[warning] 您没有“网络设置”的权限！\n");
    EXPECT_EQ(Run("netop", "users list", out, err), 7);
    EXPECT_EQ(err, "[warning] 您没有“用户管理”的权限！\n");
    EXPECT_EQ(Run("netop", "rights clerk", out, err), 7);
    // The refusals after the network change left the address as it was.
    EXPECT_EQ(Config("Network", "AuthenServer"), "10.1.2.3:81");
}

TEST_F(CliSettings, UsersWithPasswordsFromStandardInput) {
    std::string out, err;
    ASSERT_EQ(Run("admin", "users list", out, err), 0) << err;
    // The columns are code, name and a flag that is 1 for the two presets and 0 for the added
    // users.
    EXPECT_EQ(out, "admin\t系统管理员\t1\nuser\t操作员\t1\nclerk\t出纳\t0\nnetop\t网管\t0\n");

    // The password is the first line of standard input.
    EXPECT_EQ(Run("admin", "users add teller 柜员", out, err, "s3cret\n"), 0) << err;
    EXPECT_EQ(err, "[info] 数据保存成功！\n");
    // "Teller" clashes with "teller", so the code check ignores case.
    EXPECT_EQ(Run("admin", "users add Teller 柜员2", out, err, "x\n"), 1);
    EXPECT_EQ(err, "[warning] 用户代码已经存在！\n");
    // An empty line is the dialog's warning; no input at all is the CLI's own error.
    EXPECT_EQ(Run("admin", "users add nopw 无密码", out, err, "\n"), 1);
    EXPECT_EQ(err, "[warning] 密码不能为空！\n");
    EXPECT_EQ(Run("admin", "users add nopw 无密码", out, err), 1);
    EXPECT_EQ(err, "brindle-cli: no password was given\n");
    // --password takes the new one from standard input, and "n3w\r\n" is stored as "n3w". Without
    // it, as for clerk next, the password is kept.
    EXPECT_EQ(Run("admin", "users edit teller --name 柜员甲 --password", out, err, "n3w\r\n"), 0) << err;
    EXPECT_EQ(Run("admin", "users edit clerk --name 出纳乙", out, err), 0) << err;
    EXPECT_EQ(Run("admin", "users edit user --name 改名", out, err), 1);
    EXPECT_EQ(err, "brindle-cli: the name of a preset user cannot be changed\n");
    EXPECT_EQ(Run("admin", "users edit gone --password", out, err, "x\n"), 1);
    EXPECT_EQ(err, "[error] 用户代码不存在，可能已经被别的用户删除！\n");
    // The presets' passwords are stored empty.
    EXPECT_EQ(Users(), "admin|系统管理员|;clerk|出纳乙|pw1;netop|网管|pw2;teller|柜员甲|n3w;user|操作员|");
}

// The refusals come before the question; the question is answered from --yes; the user's KDR rights go
// with it, rows of other kinds stay.
TEST_F(CliSettings, DeletingUsers) {
    // clerk holds SU, so it may manage users, but not itself.
    std::string out, err;
    struct {
        const char* user;
        const char* code;
        const char* err;
    } refused[] = {
        {"admin", "user", "[warning] 不能删除系统预置用户！\n"},
        {"clerk", "clerk", "[warning] 不能删除当前登录的用户！\n"},
        {"clerk", "nobody", "[error] 用户代码不存在，可能已经被别的用户删除！\n"},
    };
    for (const auto& c : refused) {
        // --yes is given, so these refusals show they come before the question.
        EXPECT_EQ(Run(c.user, std::string("--yes users delete ") + c.code, out, err), 1);
        EXPECT_EQ(err, c.err);
    }
    EXPECT_EQ(Run("clerk", "users delete netop", out, err), 1);
    EXPECT_EQ(err, "[question] 您确定要删除当前用户吗？ -> no\n");
    EXPECT_EQ(Run("clerk", "--yes users delete netop", out, err), 0);
    EXPECT_EQ(err, "[question] 您确定要删除当前用户吗？ -> yes\n[info] 用户删除成功！\n");
    EXPECT_EQ(Users(), "admin|系统管理员|;clerk|出纳|pw1;user|操作员|");
    // netop's KDR right went with it, and its OTH row stayed.
    EXPECT_EQ(Rights(), "clerk|KDR|SU;clerk|KDR|TG;netop|OTH|X1");
}

TEST_F(CliSettings, RightsShownAndSet) {
    std::string out, err;
    // Each line is code, state and caption, with children indented two spaces. A parent reads
    // "partly" when only some of its children are checked.
    ASSERT_EQ(Run("admin", "rights netop", out, err), 0) << err;
    EXPECT_NE(out.find("F\tpartly\t文件\nFS\tunchecked\t  系统配置向导\n"), std::string::npos) << out;
    EXPECT_NE(
        out.find(
            "S\tpartly\t系统管理\nSU\tunchecked\t  用户管理\nSS\tunchecked\t  系统参数配置\nSN\tchecked\t"),
        std::string::npos)
        << out;

    // A sub-menu code stands for its entries; everyone-entries are not stored.
    ASSERT_EQ(Run("admin", "rights netop T HC sc", out, err), 0) << err;
    // The output lists the codes stored, with "sc" in upper case and HC absent.
    EXPECT_EQ(out, "TG\nTU\nTR\nTH\nSC\n");
    EXPECT_EQ(err, "[info] 权限修改成功！\n");
    // Setting replaces netop's KDR rows; the OTH row and clerk's rows are untouched.
    EXPECT_EQ(Rights(), "clerk|KDR|SU;clerk|KDR|TG;netop|KDR|SC;netop|KDR|TG;netop|KDR|TH;netop|KDR|TR;"
                        "netop|KDR|TU;netop|OTH|X1");
    // --none removes every KDR row of netop and prints nothing.
    ASSERT_EQ(Run("admin", "rights netop --none", out, err), 0) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Rights(), "clerk|KDR|SU;clerk|KDR|TG;netop|OTH|X1");

    struct {
        const char* user;
        const char* args;
        int exit; // the rights' own refusals exit 7
        const char* err;
    } refused[] = {
        {"admin", "rights user TG", 7, "[warning] 不能修改系统预置用户的权限！\n"},
        {"clerk", "rights clerk TG", 7, "[warning] 不能修改当前登录用户的权限！\n"},
        {"admin", "rights netop TG XX", 1,
         "brindle-cli: there is no menu entry \"XX\" (codes as in \"rights USER\")\n"},
        {"admin", "rights nobody TG", 1, "brindle-cli: there is no user \"nobody\"\n"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(Run(c.user, c.args, out, err), c.exit) << c.args;
        EXPECT_EQ(err, c.err);
    }
    // None of the refused changes touched the table.
    EXPECT_EQ(Rights(), "clerk|KDR|SU;clerk|KDR|TG;netop|OTH|X1");
}
