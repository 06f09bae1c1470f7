// The user-management dialog: the user page's three modes, its checks and refusals, the page that cannot
// be left while editing, and the rights page's trees with the tri-state menu entries.
#include "USettingsFormsTestBase.h"

#include "dsEdit.h"
#include "dsGrid.h"
#include "users/UUserManageForm.h"

#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Returns whichever widget holds the keyboard focus in the whole application, so a test can check
// where a refusal or a mode change left the caret.
QWidget* Focused() {
    return QApplication::focusWidget();
}

// Searches every level of the tree for an exact text match and returns the first one, or nullptr
// when nothing matches; callers either assert on it or map the null to -1.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text) {
    auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

} // namespace

// Adds two ordinary users, clerk and boss, to the preset ones. Clerk gets two KDR rights and one
// OTH right; boss gets one KDR right. The final check shows that saving KDR rights leaves the OTH
// row alone.
class UserManageForm : public TSettingsFormsTest {
protected:
    void Prepare(TFixtureInstallation& i) override {
        i.SystemSQL = {
            "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('clerk', '出纳', 'pw1', False)",
            "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('boss', '经理', 'pw2', False)",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'TG')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'SU')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'OTH', 'X1')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('boss', 'KDR', 'SU')"};
    }
    // Signed in as an ordinary user who holds user management.
    std::string User() const override { return "boss"; }

    // The ASSERT returns only from this helper, not from the test, so a missing code fails the
    // test but the caller keeps running. Grid rows count from 1, so a result of 0 or less means
    // the code was not found.
    static void SelectRow(TModalWindow& w, const std::string& code) {
        auto* grid = w.Find<TdsGrid>("dgdUser");
        ASSERT_GT(grid->LocateRow("FCode", code), 0) << code;
    }
    static QString Text(TModalWindow& w, const char* edit) { return w.Find<TdsEdit>(edit)->text(); }
};

// Buttons whose click opens a box go through ClickLater, so the handler returns and the driver can
// answer the box. Buttons that change only the mode are clicked at once with mouseClick.
TEST_F(UserManageForm, UserPageModesChecksAndRefusals) {
    TModalDriver driver;
    driver
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "用户管理");
            Activate(w);
            auto* grid = w.Find<TdsGrid>("dgdUser");
            ASSERT_EQ(grid->RowCount(), 4);
            // Joining the four codes checks every code and their row order in one comparison.
            EXPECT_EQ(grid->GetCell(1, "FCode") + grid->GetCell(2, "FCode") + grid->GetCell(3, "FCode") +
                          grid->GetCell(4, "FCode"),
                      "adminuserbossclerk");
            // Row 1 is admin, not checked and marked FReserve True, which sets the preset users
            // apart from the added ones.
            EXPECT_TRUE(grid->RowChecked(1) == false && grid->GetCell(1, "FReserve") == "True");
            EXPECT_EQ(grid->GetCell(4, "FReserve"), "False");
            // ColumnByField counts columns from 1, as rows do, while the view's isColumnHidden
            // counts from 0, hence the minus one.
            EXPECT_TRUE(grid->isColumnHidden(grid->ColumnByField("FPassword") - 1));
            // Browsing: the edits follow the row and are read-only; no save panel.
            SelectRow(w, "clerk");
            EXPECT_EQ(Text(w, "edtCode") + Text(w, "edtName") + Text(w, "edtPassword"), "clerk出纳pw1");
            EXPECT_TRUE(w.Find<TdsEdit>("edtName")->ReadOnlyEx());
            EXPECT_FALSE(w.Find<QWidget>("pnlSave")->isVisible());
            EXPECT_EQ(w.Find<TdsEdit>("edtPassword")->echoMode(), QLineEdit::Password);

            // Adding: cleared, the code first; the page cannot be left.
            QTest::mouseClick(w.Find<QPushButton>("btnAdd"), Qt::LeftButton);
            EXPECT_FALSE(grid->isEnabled());
            EXPECT_FALSE(w.Find<QPushButton>("btnDelete")->isEnabled());
            EXPECT_TRUE(w.Find<QWidget>("pnlSave")->isVisible());
            EXPECT_EQ(Text(w, "edtCode") + Text(w, "edtName"), "");
            EXPECT_EQ(Focused(), w.Find<TdsEdit>("edtCode"));
            // The tab switch raises a modal box. Deferring it lets this handler return first, so
            // the next step can handle that box.
            Later([tabs = w.Find<QTabWidget>("pgcMain")] { tabs->setCurrentIndex(1); });
        }))
        .Then(Box("数据正处于编辑状态，请选择保存或取消！"))
        .Then(Active([&](TModalWindow& w) {
            // The refusal keeps the user page current.
            EXPECT_EQ(w.Find<QTabWidget>("pgcMain")->currentIndex(), 0);
            // "Clerk" differs from the stored "clerk" only in case, yet it is refused as existing,
            // so the duplicate check ignores case.
            QTest::keyClicks(w.Find<TdsEdit>("edtCode"), "Clerk");
            QTest::keyClicks(w.Find<TdsEdit>("edtName"), "teller");
            QTest::keyClicks(w.Find<TdsEdit>("edtPassword"), "pw");
            ClickLater(w.Find<QPushButton>("btnSave"));
        }))
        .Then(Box("用户代码已经存在！"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(Focused(), w.Find<TdsEdit>("edtCode"));
            // Selecting everything first makes the typed text replace the code instead of adding
            // to it.
            w.Find<TdsEdit>("edtCode")->selectAll();
            QTest::keyClicks(w.Find<TdsEdit>("edtCode"), "teller");
            // The name keeps "teller" and only the password is emptied, so the next refusal comes
            // from the password check alone.
            w.Find<TdsEdit>("edtPassword")->clear();
            ClickLater(w.Find<QPushButton>("btnSave"));
        }))
        .Then(Box("密码不能为空！"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(Focused(), w.Find<TdsEdit>("edtPassword"));
            QTest::keyClicks(w.Find<TdsEdit>("edtPassword"), "s3");
            ClickLater(w.Find<QPushButton>("btnSave"));
        }))
        .Then(Box("数据保存成功！", "information"))
        .Then(Active([&](TModalWindow& w) {
            // Back to browsing on the new user.
            auto* grid = w.Find<TdsGrid>("dgdUser");
            EXPECT_TRUE(grid->isEnabled());
            // The new user is one more row than the four shown at the start, and the grid lands on
            // it.
            EXPECT_EQ(grid->RowCount(), 5);
            EXPECT_EQ(grid->GetCell(grid->CurrentRow(), "FCode"), "teller");
            EXPECT_EQ(Text(w, "edtCode"), "teller");
            EXPECT_FALSE(w.Find<QWidget>("pnlSave")->isVisible());
            // Modifying a preset user: the name stays, the password takes the focus.
            SelectRow(w, "user");
            QTest::mouseClick(w.Find<QPushButton>("btnModify"), Qt::LeftButton);
            EXPECT_TRUE(w.Find<TdsEdit>("edtCode")->ReadOnlyEx());
            EXPECT_TRUE(w.Find<TdsEdit>("edtName")->ReadOnlyEx());
            EXPECT_EQ(Focused(), w.Find<TdsEdit>("edtPassword"));
            QTest::mouseClick(w.Find<QPushButton>("btnCancel"), Qt::LeftButton);
            // Modifying another user: the name takes the focus.
            SelectRow(w, "clerk");
            QTest::mouseClick(w.Find<QPushButton>("btnModify"), Qt::LeftButton);
            EXPECT_FALSE(w.Find<TdsEdit>("edtName")->ReadOnlyEx());
            EXPECT_EQ(Focused(), w.Find<TdsEdit>("edtName"));
            QTest::mouseClick(w.Find<QPushButton>("btnCancel"), Qt::LeftButton);
            // Cancelling throws away any edit and shows the stored name again.
            EXPECT_EQ(Text(w, "edtName"), "出纳");
            // Deleting: the preset and the signed-in user are refused before any question.
            SelectRow(w, "admin");
            ClickLater(w.Find<QPushButton>("btnDelete"));
        }))
        .Then(Box("不能删除系统预置用户！"))
        .Then(Active([&](TModalWindow& w) {
            // Boss is the signed-in user, as User() returns.
            SelectRow(w, "boss");
            ClickLater(w.Find<QPushButton>("btnDelete"));
        }))
        .Then(Box("不能删除当前登录的用户！"))
        .Then(Active([&](TModalWindow& w) {
            SelectRow(w, "teller");
            ClickLater(w.Find<QPushButton>("btnDelete"));
        }))
        .Then([](TModalWindow& w) {
            // The question defaults to No, so a plain Enter would keep the user.
            EXPECT_EQ(w.Text(), "您确定要删除当前用户吗？");
            EXPECT_EQ(w.Icon(), "warning");
            EXPECT_EQ(w.DefaultButton(), "否(N)");
            w.Press("否(N)");
        })
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Find<TdsGrid>("dgdUser")->RowCount(), 5);
            ClickLater(w.Find<QPushButton>("btnDelete"));
        }))
        .ThenPress("是(Y)")
        .Then(Box("用户删除成功！", "information"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Find<TdsGrid>("dgdUser")->RowCount(), 4);
            w.Press("返回");
        }));
    TUserManageForm::Execute();
    EXPECT_EQ(driver.Pending(), 0);
    // The added user is gone again; the preset and fixture users remain, listed alphabetically.
    EXPECT_EQ(SystemRows("SELECT FCode FROM S_User ORDER BY FCode"),
              (std::vector<std::string>{"admin", "boss", "clerk", "user"}));
}

TEST_F(UserManageForm, RightsPageTreesRefusalsToggleAndSave) {
    // Returns -1 for a caption that is not found, a value no real state takes, so a missing item
    // fails the packed comparisons below.
    auto state = [](TModalWindow& w, const char* caption) {
        QTreeWidgetItem* item = FindItem(w.Find<QTreeWidget>("tvMenu"), caption);
        return item ? item->data(0, TMenuStateTree::kStateRole).toInt() : -1;
    };
    auto chooseUser = [](TModalWindow& w, const char* code) {
        auto* tree = w.Find<QTreeWidget>("tvUser");
        tree->setCurrentItem(FindItem(tree, code));
    };
    // A click on the state picture, as a person clicks.
    auto clickState = [](TModalWindow& w, const char* caption) {
        auto* tree = w.Find<TMenuStateTree>("tvMenu");
        QTreeWidgetItem* item = FindItem(tree, caption);
        ASSERT_NE(item, nullptr) << caption;
        QRect r = tree->StateRect(item);
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    };
    TModalDriver driver;
    driver
        .Then(Active([&](TModalWindow& w) {
            Activate(w);
            w.Find<QTabWidget>("pgcMain")->setCurrentIndex(1);
            auto* users = w.Find<QTreeWidget>("tvUser");
            // The one root is current, so no user is chosen yet and the first modify attempt is
            // refused.
            ASSERT_EQ(users->topLevelItemCount(), 1);
            QTreeWidgetItem* root = users->topLevelItem(0);
            EXPECT_EQ(root->text(0), "用户列表");
            EXPECT_EQ(users->currentItem(), root);
            ASSERT_EQ(root->childCount(), 4);
            EXPECT_EQ(root->child(0)->text(0) + root->child(3)->text(0), "adminclerk");
            auto* menu = w.Find<QTreeWidget>("tvMenu");
            EXPECT_EQ(menu->topLevelItem(0)->text(0), "系统菜单");
            EXPECT_EQ(menu->topLevelItem(0)->data(0, TMenuStateTree::kStateRole).toInt(), msRoot);
            EXPECT_EQ(menu->topLevelItem(0)->childCount(), 4);
            EXPECT_TRUE(FindItem(menu, "税控卡、盘维护") != nullptr);
            EXPECT_FALSE(w.Find<QWidget>("pnlSaveRight")->isVisible());
            ClickLater(w.Find<QPushButton>("btnModifyRight"));
        }))
        .Then(Box("请选择一个用户！"))
        .Then(Active([&](TModalWindow& w) {
            chooseUser(w, "admin");
            // The product packs several item states into one number, one decimal digit each: 22
            // means both items have state 2, and 312 below reads 3, 1, 2 in the order multiplied.
            EXPECT_EQ(state(w, "文件") * 10 + state(w, "系统配置向导"), 22);
            chooseUser(w, "user");
            EXPECT_EQ(state(w, "文件") * 100 + state(w, "系统配置向导") * 10 + state(w, "常规报税"), 312);
            ClickLater(w.Find<QPushButton>("btnModifyRight"));
        }))
        .Then(Box("不能修改系统预置用户的权限！"))
        .Then(Active([&](TModalWindow& w) {
            chooseUser(w, "boss");
            ClickLater(w.Find<QPushButton>("btnModifyRight"));
        }))
        .Then(Box("不能修改当前登录用户的权限！"))
        .Then(Active([&](TModalWindow& w) {
            chooseUser(w, "clerk");
            EXPECT_EQ(state(w, "报税管理") * 10 + state(w, "常规报税"), 32);
            EXPECT_EQ(state(w, "系统管理") * 10 + state(w, "用户管理"), 32);
            // Outside edit mode a click changes nothing.
            clickState(w, "清卡解锁");
            EXPECT_EQ(state(w, "清卡解锁"), msUnchecked);
            QTest::mouseClick(w.Find<QPushButton>("btnModifyRight"), Qt::LeftButton);
            EXPECT_FALSE(w.Find<QTreeWidget>("tvUser")->isEnabled());
            EXPECT_FALSE(w.Find<QPushButton>("btnModifyRight")->isEnabled());
            EXPECT_TRUE(w.Find<QWidget>("pnlSaveRight")->isVisible());
            // "文件" with everyone-children: all on, then back to partly checked.
            clickState(w, "文件");
            EXPECT_EQ(state(w, "文件") * 10 + state(w, "系统配置向导"), 22);
            clickState(w, "文件");
            EXPECT_EQ(state(w, "文件") * 100 + state(w, "系统配置向导") * 10 + state(w, "退出系统"), 312);
            clickState(w, "退出系统"); // an everyone-leaf stays
            EXPECT_EQ(state(w, "退出系统"), msChecked);
            // Turning on one child changes its parent's state along with it.
            clickState(w, "常规报税");
            EXPECT_EQ(state(w, "报税管理") * 10 + state(w, "常规报税"), 11);
            clickState(w, "系统管理");
            EXPECT_EQ(state(w, "系统管理") * 10 + state(w, "数据恢复"), 22);
            // Turning one child of an all-on parent off makes the parent partly checked.
            clickState(w, "数据恢复");
            EXPECT_EQ(state(w, "系统管理"), msPartly);
            // Leaving the page while editing the rights is refused as well.
            Later([tabs = w.Find<QTabWidget>("pgcMain")] { tabs->setCurrentIndex(0); });
        }))
        .Then(Box("数据正处于编辑状态，请选择保存或取消！"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_EQ(w.Find<QTabWidget>("pgcMain")->currentIndex(), 1);
            ClickLater(w.Find<QPushButton>("btnSaveRight"));
        }))
        .Then(Box("权限修改成功！", "information"))
        .Then(Active([&](TModalWindow& w) {
            EXPECT_TRUE(w.Find<QTreeWidget>("tvUser")->isEnabled());
            // The saved KDR rows come from what is checked in the tree, including the children
            // checked through their parents, not just the rows the clerk had before.
            EXPECT_EQ(SystemRows("SELECT FMenuCode FROM S_Authority WHERE FUserCode = 'clerk' AND FBizKind = "
                                 "'KDR' ORDER BY FMenuCode"),
                      (std::vector<std::string>{"SA", "SB", "SC", "SL", "SN", "SP", "SS", "SU"}));
            // Cancel shows the stored rights again.
            QTest::mouseClick(w.Find<QPushButton>("btnModifyRight"), Qt::LeftButton);
            // Checking the parent checks its child; Cancel then reloads the stored rights, where
            // that child is off.
            clickState(w, "帮助");
            EXPECT_EQ(state(w, "在线升级"), msChecked);
            QTest::mouseClick(w.Find<QPushButton>("btnCancelRight"), Qt::LeftButton);
            EXPECT_EQ(state(w, "在线升级"), msUnchecked);
            // Nothing checked: every KDR row of the user goes, the other kinds stay.
            QTest::mouseClick(w.Find<QPushButton>("btnModifyRight"), Qt::LeftButton);
            // Starting from partly checked, the first click turns the branch on and the second
            // turns it off, leaving nothing checked for the save.
            clickState(w, "系统管理");
            clickState(w, "系统管理");
            EXPECT_EQ(state(w, "系统管理"), msUnchecked);
            ClickLater(w.Find<QPushButton>("btnSaveRight"));
        }))
        .Then(Box("权限修改成功！", "information"))
        .Then([](TModalWindow& w) { w.Key(Qt::Key_Escape); });
    TUserManageForm::Execute();
    EXPECT_EQ(driver.Pending(), 0);
    // Clerk keeps only the OTH row, and boss's KDR row is untouched because rights are saved per
    // user.
    EXPECT_EQ(
        SystemRows("SELECT FUserCode, FBizKind, FMenuCode FROM S_Authority ORDER BY FUserCode, FBizKind"),
        (std::vector<std::string>{"boss|KDR|SU", "clerk|OTH|X1"}));
}
