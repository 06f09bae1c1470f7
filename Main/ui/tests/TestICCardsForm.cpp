// The card register dialog: the grids by mode, numbers padded when a cell is left, the refusals before
// anything is written, the register replaced as a whole.
#include "USettingsFormsTestBase.h"

#include "cards/UICCardsForm.h"
#include "dsGrid.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

// Types into a cell as a person does: the cell made current, the editor opened, the text typed, Enter.
void TypeCell(TdsGrid* grid, int row, const std::string& field, const QString& text) {
    // Rows and ColumnByField are 1-based and the model is 0-based, hence both "- 1".
    QModelIndex index = grid->model()->index(row - 1, grid->ColumnByField(field) - 1);
    // The grid takes the focus before editing so that the opened editor becomes the focus widget
    // found next.
    grid->setFocus();
    grid->setCurrentIndex(index);
    grid->edit(index);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Selecting all first makes the typed text replace the old value; for empty text, Delete
    // clears that selection.
    editor->selectAll();
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the commit after Enter finish, including any padding, before the caller reads the cell.
    QApplication::processEvents();
}

// TaxpayerRows joins each row's fields with "|", so a row reads kind|order|card|disk|remark.
const char* kRegister =
    "SELECT FKind, FOrder, FNumber, FDiskNumber, FRemark FROM KDR_ICCards ORDER BY FKind, FOrder";

} // namespace

class ICCardsForm : public TSettingsFormsTest {};

TEST_F(ICCardsForm, SingleModeFromAnEmptyRegister) {
    TModalDriver driver;
    driver.Then(Active([&](TModalWindow& w) {
        EXPECT_EQ(w.Caption(), "税控IC卡维护");
        Activate(w);
        EXPECT_EQ(QApplication::focusWidget(), w.Find<QPushButton>("btnCancel"));
        auto* g0 = w.Find<TdsGrid>("dgdCards0");
        auto* g1 = w.Find<TdsGrid>("dgdCards1");
        auto* g2 = w.Find<TdsGrid>("dgdCards2");
        EXPECT_TRUE(w.Find<QRadioButton>("rbtnSingle")->isChecked());
        // Each grid's enabled flag as one digit: 100 means only dgdCards0 is enabled.
        EXPECT_EQ(g0->isEnabled() * 100 + g1->isEnabled() * 10 + g2->isEnabled(), 100);
        // Row counts packed as digits: 1 * 10000 + 1 * 1000 + 128 = 11128, so one row in g0, one
        // in g1 and 128 in g2.
        EXPECT_EQ(g0->RowCount() * 10000 + g1->RowCount() * 1000 + g2->RowCount(), 11128);
        EXPECT_EQ(g0->Column(g0->ColumnByField("FNumber")).Heading, "税控IC卡编号");
        EXPECT_EQ(g1->Column(g1->ColumnByField("FNumber")).Heading, "税控IC卡编号（主机）");
        EXPECT_EQ(g2->Column(g2->ColumnByField("FNumber")).Heading, "税控IC卡编号（分机）");
        EXPECT_EQ(g0->Column(g0->ColumnByField("FDiskNumber")).Heading, "报税盘编号");
        EXPECT_EQ(g0->Column(g0->ColumnByField("FRemark")).MaxLength, 8);
        EXPECT_EQ(g1->Column(g1->ColumnByField("FRemark")).MaxLength, 0);
        EXPECT_EQ(g2->Column(g2->ColumnByField("FDiskNumber")).MaxLength, 20);
        // The disabled grids show the button face.
        EXPECT_NE(g0->palette().color(QPalette::Base), g1->palette().color(QPalette::Base));
        TypeCell(g0, 1, "FNumber", "123");
        // "123" left as the cell is padded with zeros to 14 digits: 11 zeros, then 123.
        EXPECT_EQ(g0->GetCell(1, "FNumber"), "00000000000123");
        TypeCell(g0, 1, "FDiskNumber", "661234567890");
        TypeCell(g0, 1, "FRemark", "front");
        w.Press("确定");
    }));
    EXPECT_EQ(TICCardsForm::Execute(), mrOk);
    // Single mode stores kind "0" with order "000".
    EXPECT_EQ(TaxpayerRows(kRegister), (std::vector<std::string>{"0|000|00000000000123|661234567890|front"}));
}

class ICCardsFormWithRegister : public TSettingsFormsTest {
protected:
    void Prepare(TFixtureInstallation& i) override {
        // The two branches are inserted out of order ("002" before "001") so that the grid must
        // sort them by FOrder.
        i.TaxpayerSQL = {
            "INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, FOrder, FDiskNumber) VALUES "
            "('00000000000009', '1', True, '主', '000', 'M9')",
            "INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, FOrder, FDiskNumber) VALUES "
            "('00000000000002', '2', True, 'b', '002', 'D2')",
            "INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, FOrder, FDiskNumber) VALUES "
            "('00000000000001', '2', True, 'a', '001', 'D1')"};
    }
};

// A main/extension register: shown by order; a branch equal to the main card, then no branch at all, are
// refused before anything is written; orders count the taken rows; switching to single mode and saving
// keeps only the ordinary row.
TEST_F(ICCardsFormWithRegister, MainAndBranchCards) {
    // A snapshot of the register, to prove each refusal wrote nothing.
    const auto before = TaxpayerRows(kRegister);
    // Kept outside the handlers because the same dialog stays open across the refusals and later
    // handlers reach g2 through it.
    TdsGrid* g2 = nullptr;
    {
        TModalDriver driver;
        driver
            .Then(Active([&](TModalWindow& w) {
                Activate(w);
                EXPECT_TRUE(w.Find<QRadioButton>("rbtnExtension")->isChecked());
                auto* g0 = w.Find<TdsGrid>("dgdCards0");
                auto* g1 = w.Find<TdsGrid>("dgdCards1");
                g2 = w.Find<TdsGrid>("dgdCards2");
                EXPECT_FALSE(g0->isEnabled());
                EXPECT_TRUE(g2->isEnabled());
                EXPECT_EQ(g1->GetCell(1, "FNumber") + "/" + g1->GetCell(1, "FRemark"), "00000000000009/主");
                EXPECT_EQ(g2->GetCell(1, "FNumber") + g2->GetCell(2, "FNumber"),
                          "0000000000000100000000000002");
                EXPECT_EQ(g2->RowCount(), 128);
                // "9" pads to 00000000000009, the main card's number, which causes the uniqueness
                // refusal.
                TypeCell(g2, 5, "FNumber", "9");
                // ClickLater, not Press, is used wherever a refusal box is expected next.
                ClickLater(w.Find<QPushButton>("btnOk"));
            }))
            .Then(Box("税控IC卡编号不唯一！"))
            .Then(Active([&](TModalWindow& w) {
                // After the refusal the focus is back on the branch grid, at row 5 where the
                // duplicate was typed.
                EXPECT_EQ(QApplication::focusWidget(), g2);
                EXPECT_EQ(g2->CurrentRow(), 5);
                EXPECT_EQ(TaxpayerRows(kRegister), before);
                // Clearing rows 1, 2 and 5 leaves no branch number at all, which is the second
                // refusal.
                for (int row : {1, 2, 5})
                    TypeCell(g2, row, "FNumber", "");
                ClickLater(w.Find<QPushButton>("btnOk"));
            }))
            .Then(Box("税控IC卡编号（分机）不能为空！"))
            .Then(Active([&](TModalWindow& w) {
                EXPECT_EQ(TaxpayerRows(kRegister), before);
                // Numbers typed in rows 1, 5 and 9 are saved with orders 001 to 003. The orders
                // count the filled rows, not grid positions, and "11" pads to 00000000000011.
                TypeCell(g2, 1, "FNumber", "11");
                TypeCell(g2, 5, "FNumber", "12");
                TypeCell(g2, 9, "FNumber", "13");
                w.Press("确定");
            }));
        EXPECT_EQ(TICCardsForm::Execute(), mrOk);
        EXPECT_EQ(TaxpayerRows("SELECT FKind, FOrder, FNumber FROM KDR_ICCards ORDER BY FKind, FOrder"),
                  (std::vector<std::string>{"1|000|00000000000009", "2|001|00000000000011",
                                            "2|002|00000000000012", "2|003|00000000000013"}));
    }

    // Opens again on the register saved just above.
    TModalDriver single;
    single.Then(Active([&](TModalWindow& w) {
        Activate(w);
        // On its circle: the button is as wide as its group.
        auto* single = w.Find<QRadioButton>("rbtnSingle");
        // x = 6 hits the radio circle; the middle of a button as wide as its group would miss it.
        QTest::mouseClick(single, Qt::LeftButton, {}, QPoint(6, single->height() / 2));
        EXPECT_TRUE(w.Find<TdsGrid>("dgdCards0")->isEnabled());
        EXPECT_FALSE(w.Find<TdsGrid>("dgdCards2")->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), w.Find<TdsGrid>("dgdCards0"));
        w.Press("确定");
    }));
    EXPECT_EQ(TICCardsForm::Execute(), mrOk);
    // One ordinary row, even without a number.
    EXPECT_EQ(TaxpayerRows(kRegister), (std::vector<std::string>{"0|000|||"}));
}
