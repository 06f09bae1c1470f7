// Lists exported to workbooks: the layout read back with openpyxl, the overwrite question, a target
// another program holds, a folder that takes no files, and never a half-written file.
#include "UTestSupport.h"
#include "UdsIOUtils.h"
#include "UdsXlsxExport.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Records what the indicator showed.
class TRecordingBusy : public TdsBusyForm {
public:
    // Each entry is the animation number, then "cancel " when cancelling is allowed, then the
    // indicator's text, so "4 正在…" below means animation 4 with no cancel button.
    std::vector<std::string> Shown;

protected:
    // Records the showing instead of drawing anything, so a test can check what was shown and how
    // often.
    void DoShow(TdsWindow*, int animation, bool cancelAllowed) override {
        Shown.push_back(std::to_string(animation) + (cancelAllowed ? " cancel " : " ") + Text());
    }
    // Progress and hiding leave no record; only what was shown is compared.
    void DoProgress(int) override {}
    void DoHide(TdsWindow*) override {}
};

// Six columns of different kinds; the export adds a sequence column before them, which is why the
// title merges A1:G1 and the headings start with "序号".
TdsXlsxSheet Invoices() {
    TdsXlsxSheet s;
    s.Title = "发票清单";
    s.Landscape = true;
    // The rows read back show the columns given 2 centred and those given 1 right-aligned; the
    // fifth column's own display format starts with "￥".
    s.Columns = {{"发票代码", xkText, "", 0},         {"开票日期", xkDate, "", 2},
                 {"份数", xkInteger, "", 1},          {"金额", xkCurrency, "", 1},
                 {"税额", xkNumber, "￥#,##0.00", 1}, {"税率", xkNumber, "0.00", 1}};
    // Values are strings: "0012" must keep its zeros as text, and the date-time "2026-12-01
    // 08:30:00" reads back as the date 2026-12-01; the third row holds only a long remark, which
    // widens the first data column.
    s.Rows = {{"3700000001", "2026-11-30", "3", "1234.5", "160.49", "0.13"},
              {"0012", "2026-12-01 08:30:00", "1", "-20", "-2.6", "0.13"},
              {"备注很长的一行文字", "", "", "", "", ""}};
    s.HasTotals = true;
    // The sums of the rows: 3+1=4, 1234.5-20=1214.5, 160.49-2.6=157.89; text columns get no total.
    s.Totals = {"", "", "4", "1214.5", "157.89", ""};
    return s;
}

// The workbook as openpyxl reads it, as JSON.
nlohmann::json ReadBack(const std::string& file) {
    // Prints one JSON object; dates become "yyyy-mm-dd" strings, borders are listed left, right,
    // top, bottom, and widths are looked up by letter from A.
    static const char* script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def cell(c):
    v = c.value
    return {"value": v.strftime("%Y-%m-%d") if hasattr(v, "strftime") else v,
            "format": c.number_format, "border": [c.border.left.style, c.border.right.style,
            c.border.top.style, c.border.bottom.style], "align": c.alignment.horizontal}
print(json.dumps({
    "merged": [str(r) for r in ws.merged_cells.ranges],
    "title": ws["A1"].value, "titleSize": ws["A1"].font.sz, "titleAlign": ws["A1"].alignment.horizontal,
    "titleHeight": ws.row_dimensions[1].height,
    "orientation": ws.page_setup.orientation, "paper": ws.page_setup.paperSize,
    "rows": [[cell(c) for c in row] for row in ws.iter_rows(min_row=2)],
    "widths": [ws.column_dimensions[chr(65 + i)].width for i in range(ws.max_column)],
}, ensure_ascii=False))
)";
    TTempFolder t;
    WriteFileBytes(t / "read.py", script);
    std::string out;
    // On a failed run the script's output is shown; unparsable output gives a discarded value,
    // which the caller checks.
    EXPECT_EQ(RunCommand("/usr/bin/python3 '" + t / "read.py" + "' '" + file + "'", &out), 0) << out;
    return nlohmann::json::parse(out, nullptr, false);
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Sorted so the comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(XlsxExport, WorkbookLayoutReadBackWithOpenpyxl) {
    TTempFolder t;
    std::string file = t / "list.xlsx", error;
    ASSERT_TRUE(TdsXlsxExport::WriteWorkbook(Invoices(), file, error)) << error;
    // Only the workbook remains, so no temporary file is left beside it.
    EXPECT_EQ(Entries(t.Path()), std::vector<std::string>{"list.xlsx"});

    nlohmann::json wb = ReadBack(file);
    ASSERT_FALSE(wb.is_discarded());
    EXPECT_EQ(wb["merged"], nlohmann::json::array({"A1:G1"}));
    EXPECT_EQ(wb["title"], "发票清单");
    EXPECT_EQ(wb["titleSize"], 16);
    EXPECT_EQ(wb["titleAlign"], "center");
    EXPECT_EQ(wb["titleHeight"], 30);
    EXPECT_EQ(wb["orientation"], "landscape");

    auto& rows = wb["rows"];
    // Rows start at sheet row 2, below the title.
    ASSERT_EQ(rows.size(), 5u); // headings, three rows, totals
    std::vector<std::string> headings;
    for (auto& c : rows[0])
        headings.push_back(c["value"]);
    EXPECT_EQ(headings,
              (std::vector<std::string>{"序号", "发票代码", "开票日期", "份数", "金额", "税额", "税率"}));

    // Row 3: the sequence number as text, codes as text (leading zeros kept), a real date, numbers.
    auto& second = rows[2];
    // rows[2] is the second data row; its sequence number is text with the "@" format.
    EXPECT_EQ(second[0]["value"], "2");
    EXPECT_EQ(second[0]["format"], "@");
    EXPECT_EQ(second[1]["value"], "0012");
    EXPECT_EQ(second[1]["format"], "@");
    EXPECT_EQ(second[2]["value"], "2026-12-01");
    EXPECT_EQ(second[2]["format"], "yyyy-mm-dd");
    // The count "1" becomes the integer 1.
    EXPECT_EQ(second[3]["value"], 1);
    EXPECT_EQ(second[4]["value"], -20);
    // A currency column gets an explicit negative section.
    EXPECT_EQ(second[4]["format"], "￥#,##0.00;￥-#,##0.00");
    EXPECT_EQ(second[5]["format"], "￥#,##0.00;￥-#,##0.00"); // display format starting with "￥"
    EXPECT_EQ(second[6]["format"], "0.00");
    EXPECT_EQ(second[4]["align"], "right");
    EXPECT_EQ(second[2]["align"], "center");

    auto& totals = rows[4];
    EXPECT_EQ(totals[0]["value"], "合计");
    EXPECT_EQ(totals[3]["value"], 4);
    EXPECT_DOUBLE_EQ(totals[4]["value"].get<double>(), 1214.5);
    EXPECT_DOUBLE_EQ(totals[5]["value"].get<double>(), 157.89);

    // Thin borders on every cell of the block, headings to totals.
    for (auto& row : rows)
        for (auto& c : row)
            EXPECT_EQ(c["border"], nlohmann::json::array({"thin", "thin", "thin", "thin"}));
    // Fitted: the long remark column is wider than the date column, which is wider than "序号".
    auto& w = wb["widths"];
    // Column B holds the long remark, C the date, A the sequence number.
    EXPECT_GT(w[1].get<double>(), w[2].get<double>());
    EXPECT_GT(w[2].get<double>(), w[0].get<double>());
}

TEST(XlsxExport, TheWholeExportAsksBeforeOverwritingAndReportsSuccess) {
    TTempFolder t;
    TRecordingDialogs dialogs;
    TRecordingBusy busy;
    TRecordingApplication app;
    // The chosen name ends in ".xls"; the export turns it into "清单.xlsx", the file that already
    // exists.
    std::string target = t / "清单.xls";
    WriteFileBytes(t / "清单.xlsx", "old");

    // The save dialog's name gets ".xlsx"; the existing file is kept on No.
    dialogs.ChooseNext(target);
    // Answering No makes the export return false without touching the file or showing the
    // indicator.
    dialogs.AnswerNext(false);
    EXPECT_FALSE(TdsXlsxExport::Export(Invoices(), &busy, nullptr));
    EXPECT_EQ(ReadFileBytes(t / "清单.xlsx"), "old");
    // The save dialog, then the overwrite question.
    ASSERT_EQ(dialogs.Count(), 2u) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Boxes()[0].kind, "save");
    EXPECT_EQ(dialogs.Boxes()[0].text, "数据导出");
    EXPECT_EQ(dialogs.Boxes()[1].text, "目标文件“" + t / "清单.xlsx" + "”已经存在，是否将其覆盖？");
    // The second button, No, is the default.
    EXPECT_TRUE(dialogs.Boxes()[1].secondButtonDefault);
    EXPECT_TRUE(busy.Shown.empty());

    dialogs.Clear();
    dialogs.ChooseNext(target);
    dialogs.AnswerNext(true);
    // Answering Yes overwrites and reports success with an information box.
    EXPECT_TRUE(TdsXlsxExport::Export(Invoices(), &busy, nullptr));
    EXPECT_EQ(dialogs.Texts("info"), std::vector<std::string>{"数据成功导出到“" + t / "清单.xlsx" + "”！"});
    EXPECT_EQ(busy.Shown, std::vector<std::string>{"4 正在将数据导出到“Excel”, 请稍候..."});
    EXPECT_FALSE(busy.Showing());
    EXPECT_EQ(ReadBack(t / "清单.xlsx")["title"], "发票清单");
    EXPECT_EQ(Entries(t.Path()), std::vector<std::string>{"清单.xlsx"});
}

TEST(XlsxExport, EmptyListAndCancelledDialogWriteNothing) {
    TTempFolder t;
    TRecordingDialogs dialogs;
    TdsXlsxSheet empty = Invoices();
    empty.Rows.clear();
    // With no rows only the warning appears; no save dialog is asked for.
    EXPECT_FALSE(TdsXlsxExport::Export(empty, nullptr, nullptr));
    EXPECT_EQ(dialogs.Texts("warning"), std::vector<std::string>{"没有数据可供导出！"});
    dialogs.Clear();
    // An empty choice stands for a cancelled save dialog: one dialog and no file.
    dialogs.ChooseNext("");
    EXPECT_FALSE(TdsXlsxExport::Export(Invoices(), nullptr, nullptr));
    EXPECT_EQ(dialogs.Count(), 1u) << dialogs.Transcript();
    EXPECT_TRUE(Entries(t.Path()).empty());
}

TEST(XlsxExport, TargetHeldByAnotherProgramIsRefusedAndKept) {
    TTempFolder t;
    TRecordingDialogs dialogs;
    // Every question is answered Yes, so only the lock can stop the overwrite.
    dialogs.SetDefaultAnswer(true);
    std::string file = t / "held.xlsx";
    WriteFileBytes(file, "old");
    {
        // A lock on the open file, as a program that has it open takes one.
        int fd = ::open(file.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // An exclusive flock on an open descriptor is what FileInUse detects here.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_TRUE(TdsXlsxExport::FileInUse(file));
        EXPECT_FALSE(TdsXlsxExport::ExportToFile(Invoices(), file, nullptr, nullptr));
        ::close(fd);
    }
    EXPECT_EQ(dialogs.Texts("error"),
              std::vector<std::string>{"无法覆盖文件“" + file + "”，该文件可能正在被使用！"});
    EXPECT_EQ(ReadFileBytes(file), "old");

    // An office suite's lock file beside it says the same.
    WriteFileBytes(t / ".~lock.held.xlsx#", "someone");
    EXPECT_TRUE(TdsXlsxExport::FileInUse(file));
    std::filesystem::remove(t / ".~lock.held.xlsx#");
    EXPECT_FALSE(TdsXlsxExport::FileInUse(file));
    EXPECT_EQ(Entries(t.Path()), std::vector<std::string>{"held.xlsx"});
}

// A folder that refuses new files even to root: mode 0555, and the immutable flag where only that works.
class TLockedFolder {
public:
    // Read and execute only; if a probe file can still be created, as root can, the immutable flag
    // is tried, with its errors hidden.
    explicit TLockedFolder(const std::string& folder) : folder_(folder) {
        std::filesystem::permissions(
            folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        if (!Refuses() && RunCommand("chattr +i '" + folder_ + "' 2>/dev/null") == 0)
            immutable_ = true;
    }
    // The flag is cleared before owner permissions come back, so the temporary folder can be
    // removed.
    ~TLockedFolder() {
        if (immutable_)
            RunCommand("chattr -i '" + folder_ + "'");
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    }
    // Tries to create a file and removes it again if that works.
    bool Refuses() const {
        std::string probe = folder_ + "/probe";
        int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    std::string folder_;
    bool immutable_ = false;
};

TEST(XlsxExport, FolderWithoutWritePermissionGivesOurMessage) {
    TTempFolder t;
    TRecordingDialogs dialogs;
    TdsIOUtils::ForceFolders(t / "ro");
    TLockedFolder locked(t / "ro");
    // When neither means works, the test cannot show the refusal and is skipped.
    if (!locked.Refuses())
        GTEST_SKIP() << "no way to make a folder refuse files here";
    EXPECT_FALSE(TdsXlsxExport::ExportToFile(Invoices(), t / "ro/list.xlsx", nullptr, nullptr));
    ASSERT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Texts("error")[0],
              "无法在文件夹“" + t / "ro/" + "”中写入文件，请检查该文件夹的写入权限！");
    EXPECT_TRUE(Entries(t / "ro").empty());
}

TEST(XlsxExport, ForcedExtensionAndTextWidths) {
    // ".xls" is replaced, any-case ".xlsx" is kept, a dot in a folder name or a leading dot is not
    // taken as an extension.
    EXPECT_EQ(TdsXlsxExport::ForceExtension("/a/b.xls"), "/a/b.xlsx");
    EXPECT_EQ(TdsXlsxExport::ForceExtension("/a/b.XLSX"), "/a/b.XLSX");
    EXPECT_EQ(TdsXlsxExport::ForceExtension("/a.d/b"), "/a.d/b.xlsx");
    EXPECT_EQ(TdsXlsxExport::ForceExtension("/a/.hidden"), "/a/.hidden.xlsx");
    // Each Chinese character counts 2 and each ASCII character 1: 2+2+1+1=6.
    EXPECT_EQ(TdsXlsxExport::TextWidth("序号12"), 6);
}

} // namespace
