// brindle-cli history (with the query condition's criteria), log --clear, backup, restore and certs, and the
// menu rights each of them needs.
#include "../../core/tests/UStartupFixture.h"
#include "UCertTestSupport.h"
#include "UTestSupport.h"
#include "UVirtualTable.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// SetUp points the taxpayer's backup path at a fresh folder, stores a known enterprise name for
// the restore test, and seeds three declare records before Build applies the SQL.
class CliManage : public ::testing::Test {
protected:
    TTempFolder temp;
    TFixtureInstallation installation;
    std::string backups;

    void SetUp() override {
        TdsIOUtils::ForceFolders(temp / "run");
        // The trailing "/" is kept in the stored path, and the backup file-name checks concatenate
        // "Brindle_" straight onto it.
        backups = temp / "backups/";
        TdsIOUtils::ForceFolders(backups);
        installation.TaxpayerSQL = {
            "UPDATE S_Config SET FValue = '" + backups +
                "' WHERE FCategory = 'System' AND FKey = 'Path_Backup'",
            "UPDATE S_Config SET FValue = 'original' WHERE FCategory = 'System' AND FKey = 'EnterpriseName'"};
        // Each row gives FIndex, media ID, declare time, acceptance number and unlock time, and
        // FTaxMedia is appended as ''. Record 2 has no unlock time, and record 3 has another media
        // ID and a November declare date.
        for (const char* row :
             {"'1', '12345678901234', '2026-12-03 10:00:00', 'SL2026120301', '2026-12-04 09:00:00'",
              "'2', '12345678901234', '2026-12-04 10:00:00', 'SL2026120402', ''",
              "'3', '99990000000001', '2026-11-28 10:00:00', 'SL2026112801', '2026-12-01 09:00:00'"})
            installation.TaxpayerSQL.push_back(
                std::string(
                    "INSERT INTO KDR_DeclareInfo(FIndex, FMediaID, FDeclareTime, FAcceptID, FUnlockTime, "
                    "FTaxMedia) VALUES(") +
                row + ", '')");
        ASSERT_EQ(installation.Build(temp / "base/"), "");
    }
    // Like the other fixtures' runners, but it also returns standard output and takes the user
    // name, admin by default.
    int Cli(const std::string& args, std::string& out, std::string& err, const std::string& user = "admin") {
        std::string errFile = temp / "stderr.txt";
        int rc = RunCommand("XDG_RUNTIME_DIR='" + temp / "run" + "' '" + BRINDLE_CLI + "' " +
                                installation.TaxpayerID + " " + user + " '" + installation.Launcher + "' " +
                                args + " 2>'" + errFile + "'",
                            &out);
        err = ReadFileBytes(errFile);
        return rc;
    }
    // Reads the taxpayer database directly and returns the first column of each row as text, in
    // the SQL's order. A failed connection is reported, but the query is still attempted.
    std::vector<std::string> Query(const std::string& sql) const {
        TdsAdoDBKit kit;
        std::string error;
        EXPECT_TRUE(kit.Connect(installation.TaxpayerDatabase(), "pavrid", false, error)) << error;
        TVirtualTable table;
        kit.OpenQuery(table, sql);
        std::vector<std::string> rows;
        for (int r = 0; r < table.RecordCount(); ++r)
            rows.push_back(table.Value(r, 0).AsString());
        return rows;
    }
    std::string Enterprise() const {
        auto rows =
            Query("SELECT FValue FROM S_Config WHERE FCategory = 'System' AND FKey = 'EnterpriseName'");
        // An absent row gives "".
        return rows.empty() ? "" : rows[0];
    }
    // The acceptance numbers history prints.
    std::vector<std::string> Accepted(const std::string& options) {
        std::string out, err;
        EXPECT_EQ(Cli("history " + options, out, err), 0) << err;
        std::vector<std::string> lines, ids;
        TdsStrUtils::SplitText(out, "\n", false, lines);
        for (size_t i = 2; i < lines.size(); ++i) {
            std::vector<std::string> cells;
            TdsStrUtils::SplitText(lines[i], "\t", false, cells);
            if (cells.size() == 4)
                ids.push_back(cells[2]);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

} // namespace

TEST_F(CliManage, HistoryTakesTheQueryConditionsCriteria) {
    EXPECT_EQ(Accepted(""), (std::vector<std::string>{"SL2026112801", "SL2026120301", "SL2026120402"}));
    // A partial number selects both acceptances beginning SL202612 and drops SL2026112801.
    EXPECT_EQ(Accepted("--accept SL202612"), (std::vector<std::string>{"SL2026120301", "SL2026120402"}));
    // Record 1 (declared 12-03 10:00) is kept, so the date-only end bound takes in that whole day.
    // Record 2 (12-04) and record 3 (November) fall outside.
    EXPECT_EQ(Accepted("--declared 2026-12-01 2026-12-03 --accept SL"),
              std::vector<std::string>{"SL2026120301"});
    // Only 99990000000001 matches 9999, and a one-day unlock range keeps its 2026-12-01 09:00
    // unlock.
    EXPECT_EQ(Accepted("--media 9999 --unlocked 2026-12-01 2026-12-01"),
              std::vector<std::string>{"SL2026112801"});

    std::string out, err;
    // Reversed dates are the dialog's warning (exit 1), not a usage error.
    EXPECT_EQ(Cli("history --declared 2026-12-05 2026-12-03", out, err), 1);
    EXPECT_EQ(err, "[warning] 起始日期不能大于终止日期！\n");
    // A number that is only a space counts as empty.
    EXPECT_EQ(Cli("history --accept ' '", out, err), 1);
    EXPECT_EQ(err, "[warning] 受理序号不能为空！\n");
    // A missing end date, an impossible date and an unknown option each exit 2 with the usage text
    // on standard error.
    for (const char* bad : {"--declared 2026-12-05", "--declared 2026-13-40 2026-12-31", "--colour red"}) {
        EXPECT_EQ(Cli(std::string("history ") + bad, out, err), 2) << bad;
        EXPECT_NE(err.find("usage: brindle-cli"), std::string::npos) << bad;
    }
}

TEST_F(CliManage, LogClearAsksAndLeavesItsOwnEntry) {
    std::string out, err;
    // Declining exits 1 and leaves the log's two entries as they were.
    EXPECT_EQ(Cli("log --clear", out, err), 1);
    EXPECT_EQ(err, "[question] 您确定要清空操作日志吗？ -> no\n");
    EXPECT_EQ(Query("SELECT FOpContent FROM S_OpLog ORDER BY FOpTime"),
              (std::vector<std::string>{"登录系统", "退出系统"}));
    ASSERT_EQ(Cli("--yes log --clear", out, err), 0) << err;
    EXPECT_EQ(err, "[question] 您确定要清空操作日志吗？ -> yes\n[info] 操作日志已成功清空！\n");
    // The session's own end of the run comes after the cleared log's first entry.
    EXPECT_EQ(Query("SELECT FOpContent FROM S_OpLog ORDER BY FOpTime"),
              (std::vector<std::string>{"清空操作日志", "退出系统"}));
    // The clear entry is recorded under the running user's code.
    EXPECT_EQ(Query("SELECT FUserCode FROM S_OpLog WHERE FOpContent = '清空操作日志'"),
              std::vector<std::string>{"admin"});
}

TEST_F(CliManage, BackupAndRestore) {
    std::string out, err;
    // With no path given, the backup goes to the configured folder and its full path is printed on
    // standard output.
    ASSERT_EQ(Cli("backup", out, err), 0) << err;
    EXPECT_EQ(err, "[info] 数据备份成功！\n");
    const std::string file = TdsStrUtils::Trim(out);
    // rfind(prefix, 0) == 0 is a starts-with test. The length check then requires exactly 14
    // characters after the last underscore, as many as the pattern "yyyymmddhhnnss" has, followed
    // by ".bak".
    EXPECT_EQ(file.rfind(backups + "Brindle_" + installation.TaxpayerID + "_", 0), 0u) << file;
    EXPECT_EQ(file.size(), (backups + "Brindle_" + installation.TaxpayerID + "_yyyymmddhhnnss.bak").size());
    // A database of this system that opens with the database password.
    TdsAdoDBKit kit;
    std::string error;
    ASSERT_TRUE(kit.Connect(file, "pavrid", false, error)) << error;
    kit.Disconnect();

    // An existing file is overwritten only on Yes.
    WriteFileBytes(backups + "mine.bak", "old");
    // An explicit path that already exists is refused with exit 1 when --yes is absent.
    EXPECT_EQ(Cli("backup '" + backups + "mine.bak'", out, err), 1);
    EXPECT_EQ(err, "[question] 备份文件已经存在，是否要将其覆盖？ -> no\n");
    EXPECT_EQ(ReadFileBytes(backups + "mine.bak"), "old");

    // Changed since; the restore asks first and then brings back the backup's value.
    {
        TdsAdoDBKit db;
        ASSERT_TRUE(db.Connect(installation.TaxpayerDatabase(), "pavrid", false, error)) << error;
        // ExecSQL returns 1 here, the one row it changed.
        ASSERT_EQ(db.ExecSQL("UPDATE S_Config SET FValue = 'changed' WHERE FCategory = 'System' AND FKey = "
                             "'EnterpriseName'",
                             error),
                  1);
    }
    // Declining exits 1; only the start of the question is checked, and the value stays changed.
    EXPECT_EQ(Cli("restore '" + file + "'", out, err), 1);
    EXPECT_EQ(err.rfind("[question] 您正准备恢复备份数据。", 0), 0u) << err;
    EXPECT_EQ(Enterprise(), "changed");
    ASSERT_EQ(Cli("--yes restore '" + file + "'", out, err), 0) << err;
    EXPECT_NE(err.find("[info] 数据恢复成功！\n"), std::string::npos) << err;
    EXPECT_EQ(Enterprise(), "original");

    // Another taxpayer's backup is refused (a fault of the local data: exit 6) and changes nothing.
    TTempFolder otherBase;
    TFixtureInstallation other;
    other.TaxpayerID = "110101000000009";
    ASSERT_EQ(other.Build(otherBase.Path()), "");
    // The other installation's live database file itself is offered as the backup.
    EXPECT_EQ(Cli("--yes restore '" + other.TaxpayerDatabase() + "'", out, err), 6);
    EXPECT_NE(err.find("[warning] 纳税人识别号不一致！\n"), std::string::npos) << err;
    EXPECT_EQ(Enterprise(), "original");
}

TEST_F(CliManage, CertificatesListImportMarkAndRemove) {
    TTempCertStore store;
    TdsIOUtils::ForceFolders(temp / "certs/");
    TTestCertificates ca(temp / "certs/");
    // a has no password and is imported from its DER .cer; b is protected with "pw" and is
    // imported from its .pfx.
    TTestCert a = ca.Make("a", "/CN=甲公司", "");
    TTestCert b = ca.Make("b", "/CN=乙公司", "pw");
    std::string out, err;
    ASSERT_EQ(Cli("certs import '" + a.CerDer + "'", out, err), 0) << err;
    EXPECT_EQ(err, "[info] 证书导入成功！\n");
    // A wrong password adds nothing and says so.
    WriteFileBytes(temp / "wrong.txt", "wrong\n");
    WriteFileBytes(temp / "pw.txt", "pw\n");
    // The password comes from standard input, redirected from a file whose line is wrong.
    EXPECT_EQ(Cli("certs import '" + b.Pfx + "' --password <'" + temp / "wrong.txt" + "'", out, err), 1);
    EXPECT_EQ(err, "[error] 无法导入证书“" + b.Pfx + "”：私钥密码不正确。\n");
    // A damaged file is refused.
    WriteFileBytes(temp / "damaged.cer", ReadFileBytes(a.CerDer).substr(0, 100));
    EXPECT_EQ(Cli("certs import '" + temp / "damaged.cer" + "'", out, err), 1);
    EXPECT_EQ(err.rfind("[error] 无法导入证书“" + temp / "damaged.cer" + "”：文件已损坏", 0), 0u) << err;
    // The password as an argument is refused before anything is read.
    EXPECT_EQ(Cli("certs import '" + b.Pfx + "' --password pw", out, err), 2);
    // --password-file reads the same "pw" line and the import succeeds.
    ASSERT_EQ(Cli("certs import '" + b.Pfx + "' --password-file '" + temp / "pw.txt" + "'", out, err), 0)
        << err;

    ASSERT_EQ(Cli("certs default " + b.Thumbprint, out, err), 0) << err;
    // Setting the default reports a warning even though it exits 0.
    EXPECT_EQ(err, "[warning] 当前数字证书已设为默认使用！\n");
    ASSERT_EQ(Cli("certs list", out, err), 0) << err;
    // A title line and a heading line come first. "Select" marks the default certificate and
    // "Cert" the other. The dates are the first 10 characters of NotBefore and NotAfter.
    EXPECT_EQ(out, "数字证书管理器\n证书\t颁发给\t颁发者\t起始日期\t截止日期\tThumbprint\n"
                   "Cert\t甲公司\tBrindle Test CA\t" +
                       a.NotBefore.substr(0, 10) + "\t" + a.NotAfter.substr(0, 10) + "\t" + a.Thumbprint +
                       "\nSelect\t乙公司\tBrindle Test CA\t" + b.NotBefore.substr(0, 10) + "\t" +
                       b.NotAfter.substr(0, 10) + "\t" + b.Thumbprint + "\n");

    EXPECT_EQ(Cli("certs remove " + b.Thumbprint, out, err), 1);
    EXPECT_EQ(err, "[question] 您确定要删除当前证书吗？ -> no\n");
    ASSERT_EQ(Cli("--yes certs remove " + b.Thumbprint, out, err), 0) << err;
    // Removing the default certificate leaves DefaultCert.dat in the installation base empty.
    EXPECT_EQ(ReadFileBytes(installation.Base + "DefaultCert.dat"), "");
    // After removal the thumbprint is unknown to the store: exit 1.
    EXPECT_EQ(Cli("certs default " + b.Thumbprint, out, err), 1);
    EXPECT_EQ(err, "[warning] 证书存储中没有指纹为“" + b.Thumbprint + "”的证书！\n");
}

TEST_F(CliManage, EachCommandNeedsItsMenuRight) {
    // The preset "user" holds the business menus only.
    struct {
        const char* command;
        const char* caption;
    } cases[] = {
        {"log --clear", "日志管理"},
        {"backup", "数据备份"},
        {"restore x.bak", "数据恢复"},
        {"certs list", "证书管理"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(Cli(std::string("--yes ") + c.command, out, err, "user"), 7) << c.command;
        EXPECT_EQ(err, std::string("[warning] 您没有“") + c.caption + "”的权限！\n") << c.command;
    }
    // The refused backup wrote nothing into the backup folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(backups), {}), 0);
    // The history is a business menu: the same user may query it.
    std::string out, err;
    EXPECT_EQ(Cli("history --accept SL", out, err, "user"), 0) << err;
}
