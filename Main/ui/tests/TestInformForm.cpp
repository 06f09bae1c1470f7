// The notices window "通知管理": the list, the reading pane of the selected notice and deleting notices,
// opened through the forms port and driven the way a person drives it.
#include "UInstalledFormTest.h"
#include "UQtModalForms.h"
#include "declare/UAAText.h"
#include "dsGrid.h"

#include <QPushButton>

namespace {

std::string Notice(const std::string& id, const std::string& title, const std::string& content,
                   const std::string& pubDate, const std::string& receiveTime) {
    // Every notice gets the same expiry date, so only the other fields differ between notices.
    return "INSERT INTO KDR_Inform (FID, FTitle, FContent, FPubDate, FReceiveTime, FExpireDate) VALUES ('" +
           id + "', '" + title + "', '" + content + "', '" + pubDate + "', '" + receiveTime +
           "', '2027-12-31')";
}

// Reads a column by field name over 1-based rows 1 … RowCount.
std::vector<std::string> Column(TdsGrid* grid, const char* field) {
    std::vector<std::string> texts;
    for (int r = 1; r <= grid->RowCount(); ++r)
        texts.push_back(grid->GetCell(r, field));
    return texts;
}

// The reading pane, one line per paragraph.
QString Pane(TModalWindow& w) {
    auto* pane = w.Find<TAAText>("txtInform");
    return pane ? pane->PlainText() : "<no txtInform>";
}

void ClickRow(TdsGrid* grid, int row) {
    QRect cell = grid->visualRect(grid->model()->index(row - 1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// -1 on a failed query, so a failure cannot be taken for an empty table.
int StoredNotices() {
    TVirtualTable t;
    return Global->TaxpayerDB->OpenQuery(t, "SELECT FID FROM KDR_Inform") < 0 ? -1 : t.RecordCount();
}

} // namespace

class InformForm : public InstalledFormTest {
protected:
    void SetUp() override {
        InstalledFormTest::SetUp();
        // N1 has a title and a content with CRLF, N2 has no title and 24 characters of content,
        // and N3 has no publication date and a receive time with milliseconds.
        Exec({Notice("N1", "春节放假通知", "春节期间办税服务厅暂停对外办公。\r\n节后第一个工作日恢复办公。",
                     "2026-12-01", "2026-12-02 08:00:00.000"),
              Notice("N2", "", "一二三四五六七八九十一二三四五六七八九十多余的字", "2026-11-20",
                     "2026-11-21 09:15:00.000"),
              Notice("N3", "系统升级", "本周六凌晨系统升级。", "", "2026-10-05 09:30:00.123")});
    }
    TQtModalForms forms;
};

TEST_F(InformForm, ListsNewestFirstAndReadsTheSelectedNotice) {
    TModalDriver driver;
    driver.Then([](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "通知管理");
        auto* grid = w.Find<TdsGrid>("dgdInform");
        ASSERT_NE(grid, nullptr);
        // An untitled notice is listed by the start of its content; the receive time by its date.
        EXPECT_EQ(Column(grid, "FTitle"),
                  (std::vector<std::string>{"春节放假通知", "一二三四五六七八九十一二三四五六七八九十 ...",
                                            "系统升级"}));
        EXPECT_EQ(Column(grid, "FPubDate"), (std::vector<std::string>{"2026-12-01", "2026-11-20", ""}));
        EXPECT_EQ(Column(grid, "FReceiveTime"),
                  (std::vector<std::string>{"2026-12-02", "2026-11-21", "2026-10-05"}));
        EXPECT_TRUE(w.Find<QPushButton>("btnDelete")->isEnabled());
        // The first notice is read at once.
        EXPECT_EQ(Pane(w), "春节放假通知\n发布日期 2026-12-01\n"
                           "春节期间办税服务厅暂停对外办公。\r\n节后第一个工作日恢复办公。\n");
        // Without a publication date the pane gives the day it was received.
        ClickRow(grid, 3);
        EXPECT_EQ(Pane(w), "系统升级\n接收日期 2026-10-05\n本周六凌晨系统升级。\n");
        // Selecting row 2 shows N2 in the pane, with the cut title as its first line.
        ClickRow(grid, 2);
        EXPECT_EQ(Pane(w), "一二三四五六七八九十一二三四五六七八九十 ...\n发布日期 2026-11-20\n"
                           "一二三四五六七八九十一二三四五六七八九十多余的字\n");
        const auto& paragraphs = w.Find<TAAText>("txtInform")->Paragraphs();
        // For N2 the pane has four paragraphs: the title at index 0 is centred and the content at
        // index 2 is left-aligned.
        ASSERT_EQ(paragraphs.size(), 4u);
        EXPECT_EQ(paragraphs[0].Alignment, Qt::AlignHCenter);
        EXPECT_EQ(paragraphs[2].Alignment, Qt::AlignLeft);
        w.Press("返回");
    });
    forms.ShowNotices();
}

TEST_F(InformForm, DeleteAsksFirstAndOnYesRemovesTheRowAndReadsTheNextOne) {
    // Builds a handler for the confirmation box; No is its default button, and the answer given is
    // the button pressed.
    auto question = [](const char* answer) {
        return [answer](TModalWindow& box) {
            EXPECT_EQ(box.Text(), "您确定要删除当前通知吗？");
            EXPECT_EQ(box.Icon(), "warning");
            EXPECT_EQ(box.DefaultButton(), "否(N)");
            box.Press(answer);
        };
    };
    TModalDriver driver;
    // The first request is answered "否(N)" to show that No keeps both the grid row and the stored
    // notice.
    driver.Then([](TModalWindow& w) { w.Press("删除通知"); })
        .Then(question("否(N)"))
        .Then([](TModalWindow& w) {
            EXPECT_EQ(w.Find<TdsGrid>("dgdInform")->RowCount(), 3);
            EXPECT_EQ(StoredNotices(), 3);
            w.Press("删除通知");
        })
        .Then(question("是(Y)"))
        .Then([](TModalWindow& box) {
            EXPECT_EQ(box.Text(), "通知删除成功！");
            EXPECT_EQ(box.Icon(), "information");
            box.Press("确定");
        })
        .Then([](TModalWindow& w) {
            auto* grid = w.Find<TdsGrid>("dgdInform");
            EXPECT_EQ(Column(grid, "FID"), (std::vector<std::string>{"N2", "N3"}));
            EXPECT_EQ(StoredNotices(), 2);
            // The pane reads the notice that is now current.
            EXPECT_EQ(grid->CurrentRow(), 1);
            EXPECT_TRUE(
                Pane(w).startsWith("一二三四五六七八九十一二三四五六七八九十 ...\n发布日期 2026-11-20\n"));
            EXPECT_TRUE(w.Find<QPushButton>("btnDelete")->isEnabled());
            w.Press("返回");
        });
    forms.ShowNotices();
    // Six windows were handled: the list, No, the list, Yes, the success box and the list.
    EXPECT_EQ(driver.Handled(), 6);
}

TEST_F(InformForm, DeletingTheLastNoticeDisablesDelete) {
    // Only N3 is left, so the next delete empties the list.
    Exec({"DELETE FROM KDR_Inform WHERE FID <> 'N3'"});
    TModalDriver driver;
    driver.Then([](TModalWindow& w) { w.Press("删除通知"); })
        .ThenPress("是(Y)")
        .ThenPress("确定")
        .Then([](TModalWindow& w) {
            EXPECT_EQ(w.Find<TdsGrid>("dgdInform")->RowCount(), 0);
            EXPECT_EQ(Pane(w), "");
            EXPECT_FALSE(w.Find<QPushButton>("btnDelete")->isEnabled());
            w.Press("返回");
        });
    forms.ShowNotices();
    // Checked after the window has closed: the row is gone from the table too.
    EXPECT_EQ(StoredNotices(), 0);
}
