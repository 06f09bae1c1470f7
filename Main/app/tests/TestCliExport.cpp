// brindle-cli history/log --xlsx FILE: the lists written to workbooks with the window's layout, the
// overwrite question answered from --yes, and the refusals.
#include "../../core/tests/UStartupFixture.h"
#include "UTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder and a fixture installation built in its "base"
// subfolder; the "run" folder is the one the CLI is given as XDG_RUNTIME_DIR.
class CliExport : public ::testing::Test {
protected:
    TTempFolder temp;
    TFixtureInstallation installation;

    void SetUp() override {
        TdsIOUtils::ForceFolders(temp / "run");
        // An empty string from Build means success; anything else stops the test before the CLI is
        // run.
        ASSERT_EQ(installation.Build(temp / "base/"), "");
    }
    // Runs the CLI through a shell as admin for the installation's taxpayer and launcher. Standard
    // output is discarded, and standard error is read back from stderr.txt so the tests can
    // compare the messages exactly. The arguments are pasted in unquoted, so callers single-quote
    // paths themselves. The return value is the command's exit status.
    int Cli(const std::string& args, std::string& err) {
        std::string out, errFile = temp / "stderr.txt";
        int rc = RunCommand("XDG_RUNTIME_DIR='" + temp / "run" + "' '" + BRINDLE_CLI + "' " +
                                installation.TaxpayerID + " admin '" + installation.Launcher + "' " + args +
                                " 2>'" + errFile + "'",
                            &out);
        err = ReadFileBytes(errFile);
        return rc;
    }
    // Row by row, the cells joined by "|"; the merged ranges first.
    std::string Sheet(const std::string& file) {
        std::string out;
        EXPECT_EQ(
            RunCommand(
                "/usr/bin/python3 -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                "print(' '.join(str(r) for r in ws.merged_cells.ranges)); [print('|'.join('' if c.value is "
                "None else str(c.value) "
                "for c in r)) for r in ws.iter_rows()]\" '" +
                    file + "'",
                &out),
            0)
            << out;
        return out;
    }
};

TEST_F(CliExport, LogToWorkbookAskingBeforeOverwriting) {
    // The non-ASCII file name is carried through the command line, the workbook and the success
    // message unchanged.
    std::string file = temp / "日志.xlsx", err;
    ASSERT_EQ(Cli("log --xlsx '" + file + "'", err), 0) << err;
    EXPECT_EQ(err, "[info] 数据成功导出到“" + file + "”！\n");
    std::string sheet = Sheet(file);
    // The inner find gives the end of line one and the outer find the end of line two; the +1
    // keeps that newline. Only the merged-range line and the title row are compared, e.g.
    // "A1:E1\n日志管理||||\n".
    EXPECT_EQ(sheet.substr(0, sheet.find('\n', sheet.find('\n') + 1) + 1), "A1:E1\n日志管理||||\n");
    EXPECT_NE(sheet.find("序号|操作时间|用户代码|用户名称|操作内容\n"), std::string::npos) << sheet;
    // The user code sits between delimiters, and the login entry ends a row in the last column.
    EXPECT_NE(sheet.find("|admin|"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("|登录系统\n"), std::string::npos) << sheet;

    // Without --yes the question is answered No: the file stays as it was.
    WriteFileBytes(file, "old");
    // With no --yes, the command exits 1 and echoes the question answered "-> no".
    EXPECT_EQ(Cli("log --xlsx '" + file + "'", err), 1);
    EXPECT_EQ(err, "[question] 目标文件“" + file + "”已经存在，是否将其覆盖？ -> no\n");
    EXPECT_EQ(ReadFileBytes(file), "old");
    ASSERT_EQ(Cli("--yes log --xlsx '" + file + "'", err), 0) << err;
    EXPECT_NE(Sheet(file).find("日志管理"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}),
              4) // base, run, log, stderr
        << "a temporary file was left behind";
}

TEST_F(CliExport, HistoryToWorkbookWithTheWindowsHeadings) {
    // TaxpayerSQL is only applied by Build, so a second installation is built in base2; the one
    // data row expected below can only come from it.
    installation.TaxpayerSQL = {
        "INSERT INTO KDR_DeclareInfo(FIndex, FTaxMedia, FMediaID, FDeclareTime, FAcceptID, FUnlockTime) "
        "VALUES('20261101090000000', '', '00012345678901', '2026-11-01 09:00:00', '0037012026', "
        "'2026-11-02 10:30:00')"};
    ASSERT_EQ(installation.Build(temp / "base2/"), "");
    std::string file = temp / "history.xlsx", err;
    ASSERT_EQ(Cli("history --xlsx '" + file + "'", err), 0) << err;
    // The inserted FIndex and FTaxMedia do not appear; the remaining values follow the headings,
    // with 序号 starting at 1.
    EXPECT_EQ(Sheet(file), "A1:E1\n抄报历史||||\n序号|申报时间|税控IC卡编号|受理序号|清卡解锁时间\n"
                           "1|2026-11-01 09:00:00|00012345678901|0037012026|2026-11-02 10:30:00\n");
}

TEST_F(CliExport, EmptyHistoryBadArgumentsAndAMissingFolderAreRefused) {
    std::string err;
    // The fixture's declare table is empty here: exit 1 with a warning, and no h.xlsx is made
    // (checked at the end).
    EXPECT_EQ(Cli("history --xlsx '" + temp / "h.xlsx" + "'", err), 1);
    EXPECT_EQ(err, "[warning] 没有数据可供导出！\n");
    // A missing file name and an unknown option both exit 2.
    EXPECT_EQ(Cli("history --xlsx", err), 2);
    EXPECT_EQ(Cli("log --csv x", err), 2);
    EXPECT_EQ(Cli("log --xlsx '" + temp / "none/l.xlsx" + "'", err), 1);
    // The folder is named with its trailing slash.
    EXPECT_EQ(err, "[error] 文件夹“" + temp / "none/" + "”不存在！\n");
    EXPECT_FALSE(TdsIOUtils::FileExists(temp / "h.xlsx"));
}

} // namespace
