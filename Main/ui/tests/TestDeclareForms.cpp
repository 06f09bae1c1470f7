// The dialogs of a declaration, opened through the forms port as the flows open them and answered the
// way a person answers them: the result dialog, the prompt before a regular declaration and the chooser
// of card and disk.
#include "UInstalledFormTest.h"
#include "UQtModalForms.h"
#include "declare/UAAText.h"
#include "declare/UDeclarePromptForm.h"
#include "dsEdit.h"
#include "dsGrid.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

namespace {

// Eleven figure fields in one fixed order; ResultRow writes them and Figures reads the matching
// "edt" fields back in the same order, so index i in both refers to one field.
const char* const kFigureFields[] = {"QCKC",   "BQLG",   "BQTH",   "BQKJ",   "QMJY",  "ZCFPFS",
                                     "ZCFPJE", "ZCFPSE", "ZFFPFS", "ZFFPJE", "ZFFPSE"};

// A result row whose figures are base + 1 … base + 11 in the order of kFigureFields.
std::string ResultRow(const std::string& acceptID, const std::string& kind, int base) {
    std::string fields, values;
    // The count of 11 must match kFigureFields. With base 100 the values appended are ", 101" up
    // to ", 111", which is exactly what Counting(100) lists.
    for (int i = 0; i < 11; ++i) {
        fields += std::string(", ") + kFigureFields[i];
        values += ", " + std::to_string(base + i + 1);
    }
    // FTaxMedia is always 'K'. For example, ResultRow("SLXH-1", "1", 0) ends in VALUES ('SLXH-1',
    // '1', 'K', 1, 2, … , 11).
    return "INSERT INTO KDR_DeclareResult (FAcceptID, FTaxKind, FTaxMedia" + fields + ") VALUES ('" +
           acceptID + "', '" + kind + "', 'K'" + values + ")";
}

// A missing edit shows up as "<no edtQCKC>" and similar in the compared list, so the mismatch is
// readable instead of a null dereference.
QStringList Figures(TModalWindow& w) {
    QStringList texts;
    for (const char* field : kFigureFields) {
        auto* edit = w.Find<TdsEdit>(QString("edt") + field);
        texts << (edit ? edit->text() : QString("<no edt%1>").arg(field));
    }
    return texts;
}

// Counting(base) gives the eleven texts base + 1 … base + 11 that ResultRow(…, base) stored.
QStringList Counting(int base) {
    QStringList texts;
    for (int i = 1; i <= 11; ++i)
        texts << QString::number(base + i);
    return texts;
}

void Click(QWidget* widget) {
    // ASSERT_NE returns from this void helper only, so a null widget ends the click without
    // crashing.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

class DeclareResultForm : public InstalledFormTest {
protected:
    TQtModalForms forms;
};

// Each case opens the result dialog once; it sets whether it comes from the unlock, the buttons it
// must show, how it is answered and the result code expected.
TEST_F(DeclareResultForm, FromTheQueryOnlyReturnsAndFromTheUnlockOffersClearingTheCard) {
    struct {
        bool fromUnlock;
        QStringList buttons;
        std::function<void(TModalWindow&)> answer;
        int expected;
    } cases[] = {
        {false, {"返回"}, [](TModalWindow& w) { w.Press("返回"); }, mrCancel},
        {true, {"开始清卡", "取消"}, [](TModalWindow& w) { w.Press("开始清卡"); }, mrOk},
        {true, {"开始清卡", "取消"}, [](TModalWindow& w) { w.Press("取消"); }, mrCancel},
        // "取消" holds the focus: Enter at once does not start clearing the card.
        {true, {"开始清卡", "取消"}, [](TModalWindow& w) { w.Key(Qt::Key_Return); }, mrCancel},
    };
    // One kind-"1" row for SLXH-1 with figures 1 … 11 is enough for every case; the figures
    // themselves are checked in the next test.
    Exec({ResultRow("SLXH-1", "1", 0)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons.join(",").toStdString());
        // A new driver per case, so the handler queued for one case cannot answer the next case's
        // dialog.
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            Activate(w);
            EXPECT_EQ(w.Caption(), "报税结果查询");
            EXPECT_EQ(w.Widget()->size(), QSize(635, 316));
            EXPECT_EQ(w.Buttons(), c.buttons);
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            // Even in the query case with only "返回", the focused button has the object name
            // btnCancel.
            EXPECT_EQ(QApplication::focusWidget()->objectName(), "btnCancel");
            c.answer(w);
        });
        // The lambda above runs inside this call, while the dialog is modal; the call returns the
        // code of the button pressed.
        EXPECT_EQ(forms.ShowDeclareResult(c.fromUnlock, "SLXH-1"), c.expected);
    }
}

TEST_F(DeclareResultForm, FiguresFollowTheRadioButtonsAndAKindWithoutARowShowsEmptyFields) {
    // SLXH-2 has both kinds, SLXH-4 only kind "1", and the SLXH-3 rows are never asked for. Their
    // different bases show up if the dialog picks rows by anything but the accept ID.
    Exec({ResultRow("SLXH-2", "1", 100), ResultRow("SLXH-2", "2", 200), ResultRow("SLXH-3", "1", 300),
          ResultRow("SLXH-3", "2", 400), ResultRow("SLXH-4", "1", 500)});
    // Eleven empty strings: what the ordinary-invoice fields show for SLXH-4, which has no
    // kind-"2" row.
    const QStringList empty(11, QString());
    struct {
        const char* acceptID;
        QStringList special, ordinary;
    } cases[] = {{"SLXH-2", Counting(100), Counting(200)}, {"SLXH-4", Counting(500), empty}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acceptID);
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Find<TdsEdit>("edtTaxpayerID")->text(), kTaxpayer);
            EXPECT_EQ(w.Find<TdsEdit>("edtTaxpayerName")->text(), kEnterprise);
            // Every TdsEdit on the dialog must be read-only both through Qt and through
            // ReadOnlyEx.
            for (TdsEdit* edit : w.Widget()->findChildren<TdsEdit*>())
                EXPECT_TRUE(edit->isReadOnly() && edit->ReadOnlyEx()) << edit->objectName().toStdString();
            auto* special = w.Find<QRadioButton>("rbtnZYFP");
            auto* ordinary = w.Find<QRadioButton>("rbtnPTFP");
            ASSERT_TRUE(special && ordinary);
            EXPECT_EQ(special->text(), "增值税专用发票");
            EXPECT_EQ(ordinary->text(), "增值税普通发票");
            EXPECT_TRUE(special->isChecked());
            EXPECT_EQ(Figures(w), c.special);
            Click(ordinary);
            EXPECT_TRUE(ordinary->isChecked());
            EXPECT_EQ(Figures(w), c.ordinary);
            // Going back to the first radio button restores the first figures, so switching is not
            // one-way.
            Click(special);
            EXPECT_EQ(Figures(w), c.special);
            w.Press("返回");
        });
        forms.ShowDeclareResult(false, c.acceptID);
    }
}

// A plain TEST installs and removes the front end itself. The ASSERTs sit inside the lambda, so
// one that fails returns from the lambda only and Uninstall still runs.
TEST(DeclarePromptForm, AnswersAsPressedWithNotPrintedHoldingTheFocus) {
    TdsQtFrontEnd::Install();
    struct {
        const char* name;
        std::function<void(TModalWindow&)> answer;
        int expected;
    } cases[] = {
        {"printed", [](TModalWindow& w) { w.Press("已打印"); }, mrYes},
        {"not printed", [](TModalWindow& w) { w.Press("未打印"); }, mrNo},
        {"enter", [](TModalWindow& w) { w.Key(Qt::Key_Return); }, mrNo},
    };
    TQtModalForms forms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            w.Widget()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(w.Widget()));
            EXPECT_EQ(w.Caption(), "提示");
            EXPECT_EQ(w.Widget()->size(), QSize(575, 211));
            EXPECT_EQ(w.Buttons(), QStringList({"已打印", "未打印"}));
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), "未打印");
            auto* text = w.Find<TAAText>("txtPrompt");
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->PlainText(), "为了保证您申报数据的准确性，保证您的利益。\n"
                                         "　　请您先通过“抵扣联信息采集系统”从服务器上打印上月认证结果通知书"
                                         "，然后再进行常规报税业务。\n"
                                         "　　点击“已打印”按钮可继续进行常规报税操作\n"
                                         "　　点击“未打印”按钮可取消常规报税操作");
            // The whole text is on the dialog, nothing cut off at its foot.
            EXPECT_LE(text->heightForWidth(text->width()), text->height());
            EXPECT_EQ(w.Find<QLabel>("imgPrompt")->pixmap().size(), QSize(32, 32));
            c.answer(w);
        });
        EXPECT_EQ(forms.ShowDeclarePrompt(), c.expected);
    }
    TdsQtFrontEnd::Uninstall();
}

// Two cards, kind "1" with remark "主机" and kind "2" with remark "分机一", each with its own disk
// number.
class SelectCardAndDiskForm : public InstalledFormTest {
protected:
    void SetUp() override {
        InstalledFormTest::SetUp();
        Exec({"INSERT INTO KDR_ICCards (FNumber, FKind, FRemark, FOrder, FDiskNumber) VALUES "
              "('37010100000001', '1', '主机', '000', '66000000000000000001')",
              "INSERT INTO KDR_ICCards (FNumber, FKind, FRemark, FOrder, FDiskNumber) VALUES "
              "('37010100000002', '2', '分机一', '001', '66000000000000000002')"});
    }
    static void ClickRow(TdsGrid* grid, int row) {
        ASSERT_NE(grid, nullptr);
        // The row is 1-based like RowCount and GetCell, so it is turned into model row row - 1.
        // The click lands on the centre of model column 1 of that row.
        QRect cell = grid->visualRect(grid->model()->index(row - 1, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    TQtModalForms forms;
};

TEST_F(SelectCardAndDiskForm, RefusesWithoutASelectedRowAndGivesTheChosenRowWithItsRemark) {
    TModalDriver driver;
    driver
        .Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "选择报税卡、报税盘");
            EXPECT_EQ(w.Widget()->size(), QSize(554, 307));
            auto* grid = w.Find<TdsGrid>("GrdICCards");
            ASSERT_NE(grid, nullptr);
            ASSERT_EQ(grid->RowCount(), 2);
            // The grid names the card number column "FNum", not FNumber.
            EXPECT_EQ(grid->GetCell(2, "FNum"), "37010100000002");
            EXPECT_EQ(grid->GetCell(2, "FDiskNumber"), "66000000000000000002");
            EXPECT_EQ(grid->GetCell(2, "FRemark"), "分机一");
            // Nothing has been clicked yet, so OK is refused with the warning box handled next.
            w.Press("确定");
        })
        .Then([](TModalWindow& box) {
            EXPECT_EQ(box.Caption(), "提示");
            EXPECT_EQ(box.Text(), "请选择设备！");
            EXPECT_EQ(box.Icon(), "warning");
            box.Press("确定");
        })
        // Still open after the refusal: now a row is chosen.
        .Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "选择报税卡、报税盘");
            ClickRow(w.Find<TdsGrid>("GrdICCards"), 2);
            w.Press("确定");
        });
    TCardAndDisk choice;
    ASSERT_TRUE(forms.SelectCardAndDisk(choice));
    // Three handlers ran: the dialog, the refusal box and the dialog again. This shows the dialog
    // stayed open after the refusal.
    EXPECT_EQ(driver.Handled(), 3);
    EXPECT_EQ(choice.CardNumber, "37010100000002");
    // A caption is the number followed by the row's remark in 【】.
    EXPECT_EQ(choice.CardCaption, "37010100000002【分机一】");
    EXPECT_EQ(choice.DiskNumber, "66000000000000000002");
    EXPECT_EQ(choice.DiskCaption, "66000000000000000002【分机一】");
}

TEST_F(SelectCardAndDiskForm, CancelChoosesNothing) {
    TModalDriver driver;
    driver.Then([&](TModalWindow& w) {
        ClickRow(w.Find<TdsGrid>("GrdICCards"), 1);
        w.Press("取消");
    });
    // Every field starts as "before", so after Cancel an unchanged value shows nothing was written
    // into the choice.
    TCardAndDisk choice{"before", "before", "before", "before"};
    EXPECT_FALSE(forms.SelectCardAndDisk(choice));
    EXPECT_EQ(choice.CardNumber, "before");
    EXPECT_EQ(choice.DiskCaption, "before");
}
