// The base form: shown modally and freed on every way out, placed in bounds or centred on the main
// form, Enter as Tab, the input method left to the user, the handle for core calls.
#include "UBusinessForm.h"
#include "UModalDriver.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

int g_alive = 0;

// A small form as derived forms are built: two edits and the two buttons.
class TSampleForm : public TBusinessForm {
public:
    TSampleForm() {
        ++g_alive;
        setWindowTitle("示例");
        auto* layout = new QVBoxLayout(this);
        first = new QLineEdit;
        first->setObjectName("edtFirst");
        second = new QLineEdit;
        second->setObjectName("edtSecond");
        auto* ok = new QPushButton("确定");
        ok->setObjectName("btnOk");
        ok->setDefault(true);
        auto* no = new QPushButton("否");
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(ok);
        layout->addWidget(no);
        connect(ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
        connect(no, &QPushButton::clicked, this, [this] { SetModalResult(mrNo); });
    }
    ~TSampleForm() override { --g_alive; }
    QLineEdit* first;
    QLineEdit* second;
};

// A form whose showing fails, as one whose data cannot be read.
class TFailingForm : public TSampleForm {
protected:
    void showEvent(QShowEvent* event) override {
        TBusinessForm::showEvent(event);
        throw std::runtime_error("数据读取失败");
    }
};

} // namespace

TEST(BusinessForm, ShowModalFormReturnsTheResultAndFreesTheForm) {
    struct {
        const char* press;
        int result;
    } cases[] = {{"确定", mrOk}, {"否", mrNo}, {"", mrCancel}};
    for (const auto& c : cases) {
        TModalDriver driver;
        QRect seen;
        driver.Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), "示例");
            seen = w.Widget()->geometry();
            if (*c.press)
                w.Press(c.press);
            else
                w.Key(Qt::Key_Escape); // closed without a result
        });
        EXPECT_EQ(TBusinessForm::ShowModalForm<TSampleForm>(TRect{100, 120, 500, 420}), c.result) << c.press;
        EXPECT_EQ(seen, QRect(100, 120, 400, 300));
        EXPECT_EQ(g_alive, 0);
    }
}

TEST(BusinessForm, WithoutBoundsTheFormIsCentredOnTheMainFormWithAFixedSize) {
    QWidget main;
    main.setGeometry(200, 150, 700, 500);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TBusinessForm::SetMainForm(&main);
    TModalDriver driver;
    driver.Then([&](TModalWindow& w) {
        QWidget* form = w.Widget();
        EXPECT_LE((form->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
        EXPECT_EQ(form->minimumSize(), form->maximumSize()); // a dialog border
        EXPECT_GE(form->width(), form->sizeHint().width());
        w.Press("确定");
    });
    // A zero right edge means no bounds.
    EXPECT_EQ(TBusinessForm::ShowModalForm<TSampleForm>(TRect{10, 10, 0, 300}), mrOk);
    TBusinessForm::SetMainForm(nullptr);
}

TEST(BusinessForm, ShowModalInstanceFreesTheFormAlsoWhenShowingThrows) {
    {
        auto* form = new TSampleForm;
        form->first->setText("交给窗体的数据");
        TModalDriver driver;
        driver.Then([](TModalWindow& w) {
            EXPECT_EQ(w.Find<QLineEdit>("edtFirst")->text(), "交给窗体的数据");
            w.Press("确定");
        });
        EXPECT_EQ(TBusinessForm::ShowModalInstance(form), mrOk);
        EXPECT_EQ(g_alive, 0);
    }
    EXPECT_THROW(TBusinessForm::ShowModalInstance(new TFailingForm, TRect{0, 0, 300, 200}),
                 std::runtime_error);
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(BusinessForm, EnterMovesToTheNextControlWithKeyPreview) {
    for (bool preview : {true, false}) {
        auto* form = new TSampleForm;
        form->SetKeyPreview(preview);
        TModalDriver driver;
        QString focusAfterEnter;
        driver.Then([&](TModalWindow& w) {
            w.Find<QLineEdit>("edtFirst")->setFocus();
            w.Key(Qt::Key_Return);
            if (QApplication::focusWidget())
                focusAfterEnter = QApplication::focusWidget()->objectName();
            if (w.Widget() && w.Widget()->isVisible())
                w.Press("否");
        });
        int result = TBusinessForm::ShowModalInstance(form);
        if (preview) {
            // The second edit had the focus, then "否" closed the form.
            EXPECT_EQ(focusAfterEnter, "edtSecond");
            EXPECT_EQ(result, mrNo);
        } else {
            // Enter reached the default button.
            EXPECT_EQ(result, mrOk);
        }
    }
}

TEST(BusinessForm, NoFormForcesAnInputMethod) {
    TSampleForm form;
    form.setInputMethodHints(Qt::ImhPreferLatin);
    form.first->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* nested = new QLineEdit(form.second);
    nested->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhLatinOnly);
    auto* password = new QLineEdit(&form);
    password->setEchoMode(QLineEdit::Password);
    Qt::InputMethodHints passwordHints = password->inputMethodHints();
    form.show();
    EXPECT_EQ(form.inputMethodHints(), Qt::ImhNone);
    EXPECT_EQ(form.first->inputMethodHints(), Qt::ImhNone);
    EXPECT_EQ(nested->inputMethodHints(), Qt::ImhNone);
    // A password field keeps what keeps an input method from learning it.
    EXPECT_NE(passwordHints, Qt::ImhNone);
    EXPECT_EQ(password->inputMethodHints(), passwordHints);
}

TEST(BusinessForm, HandleIsTheFormForCoreCalls) {
    TSampleForm form;
    EXPECT_EQ(TdsQtWindow::WidgetOf(form.Handle()), &form);
}
