// The own edit driven by keys, pastes (Ctrl+V and the context menu) and drops: no road leaves a text its
// kind refuses; numbers get their decimals when the edit is left; read-only shows cream.
#include "dsEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The array is indexed directly by TdsEditKind values, so its order must follow the enum from
// dekGeneral to dekUrl.
const char* const kKindNames[] = {"general", "letter", "code", "numeric", "float", "currency", "url"};

// Key by key, as a keyboard sends them; a character without a key of its own comes as the text of a key
// press, as from a keyboard layout that has it.
void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        // ASCII characters go through keyClick with a character, which QTest maps to a key.
        // Everything else is sent as the text of a key press with Key_unknown.
        if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// A window with the edit under test and a second edit to move to.
class EditTest : public ::testing::Test {
protected:
    // Focus moves and key handling need an active window, so SetUp shows and activates it and
    // waits before any test types.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        edit_ = new TdsEdit;
        edit_->setObjectName("edtValue");
        next_ = new QLineEdit;
        next_->setObjectName("edtNext");
        layout->addWidget(edit_);
        layout->addWidget(next_);
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        edit_->setFocus();
    }

    // Float kinds get a maximum length of 15, all others 32767. end(false) puts the cursor after
    // the text without selecting it, so typing and pasting append.
    void Reset(TdsEditKind kind, const QString& text = "") {
        edit_->SetKind(kind);
        edit_->setMaxLength(TdsEditRules::IsFloatKind(kind) ? 15 : 32767);
        edit_->setText(text);
        edit_->setFocus();
        edit_->end(false);
    }

    // The paste goes through the edit's own key handling for Ctrl+V, not a direct call.
    QString PasteWithKeys(const QString& clip) {
        QApplication::clipboard()->setText(clip);
        QTest::keyClick(edit_, Qt::Key_V, Qt::ControlModifier);
        return edit_->text();
    }

    // Right click, then a click on the menu's paste item.
    QString PasteWithMenu(const QString& clip) {
        QApplication::clipboard()->setText(clip);
        QPoint at(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit_->mapToGlobal(at));
        QApplication::sendEvent(edit_, &event);
        // The context menu opens as a popup, and the active popup widget is how it is reached.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no context menu";
            return edit_->text();
        }
        QAction* paste = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().contains("粘贴"))
                paste = action;
        if (!paste) {
            ADD_FAILURE() << "no paste item";
            menu->close();
            return edit_->text();
        }
        // The click lands at the centre of the paste item, and events are processed before the
        // resulting text is read.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(paste).center());
        QApplication::processEvents();
        return edit_->text();
    }

    QString Drop(const QString& text) {
        // Dragged in from elsewhere, moved over the edit's end and let go there.
        QMimeData mime;
        mime.setText(text);
        QPoint at(edit_->width() - 4, 4);
        // The events go in the order enter, move, drop, because a Qt widget takes a drop only
        // after it has accepted the enter and the move.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit_, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit_, &move);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit_, &drop);
        return edit_->text();
    }

    // The options copy the edit's kind and current maximum length, so the rule checks judge with
    // the same limits as the edit.
    TdsEditOptions Options(TdsEditKind kind) const {
        TdsEditOptions o;
        o.Kind = kind;
        o.MaxLength = edit_->maxLength();
        return o;
    }

    QWidget window_;
    TdsEdit* edit_ = nullptr;
    QLineEdit* next_ = nullptr;
};

} // namespace

// Every kind is crossed with every text and every road. Typing and both pastes are checked with
// CanEnter, and the drop result with CanHold.
TEST_F(EditTest, NoKeyPasteOrDropLeavesATextTheKindRefuses) {
    const QStringList texts = {"a1b2c3", "-3.5",   "3.5.1", "-",   ".5",   "1e5",
                               "中文12", "A_b:/.", " 42 ",  "--7", "１２", "123456789012345678",
                               "x@y.z",  "0."};
    // What each road leaves, starting from empty and from a text the kind holds.
    for (int k = dekGeneral; k <= dekUrl; ++k) {
        auto kind = static_cast<TdsEditKind>(k);
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(kKindNames[k]) + " \"" + text.toStdString() + "\"");
            Reset(kind);
            TdsEditOptions o = Options(kind);
            Type(edit_, text);
            QString typed = edit_->text();
            EXPECT_TRUE(TdsEditRules::CanEnter(o, typed.toStdString())) << "typed: " << typed.toStdString();
            // The Ctrl+V paste happens after the typed text, so this checks what the two together
            // leave.
            EXPECT_TRUE(TdsEditRules::CanEnter(o, PasteWithKeys(text).toStdString()))
                << "Ctrl+V after \"" << typed.toStdString() << "\": " << edit_->text().toStdString();
            // Menu paste and drop start from "1", so each insertion is also judged next to an
            // existing character.
            Reset(kind, "1");
            EXPECT_TRUE(TdsEditRules::CanEnter(o, PasteWithMenu(text).toStdString()))
                << "menu: " << edit_->text().toStdString();
            Reset(kind, "1");
            EXPECT_TRUE(TdsEditRules::CanHold(o, Drop(text).toStdString()))
                << "drop: " << edit_->text().toStdString();
        }
    }
}

TEST_F(EditTest, WhatEachKindTakes) {
    struct {
        TdsEditKind kind;
        const char* before;
        const char* input;
        const char* typed;  // typed after before
        const char* pasted; // pasted after before
    } cases[] = {
        {dekNumeric, "45", "a1b2c3", "45123", "45"}, // a letter in the clipboard: the paste inserts nothing
        {dekNumeric, "", "2026", "2026", "2026"},
        {dekLetter, "", "Ab-1", "Ab1", ""},
        {dekCode, "x", "_1", "x_1", "x_1"},
        {dekUrl, "", "http://h.cn/a?b", "http://h.cn/ab", ""},
        {dekFloat, "", "-3.5", "-3.5", "-3.5"},
        {dekFloat, "1.5", "2.5", "1.525", "1.5"}, // a second "." refused either way
        {dekCurrency, "", "1,5", "15", ""},
        {dekGeneral, "", "纳税人 1", "纳税人 1", "纳税人 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kKindNames[c.kind]) + " \"" + c.input + "\"");
        // Worked float case: from "1.5", typing "2.5" keeps "2", refuses "." because a dot is
        // already there, and keeps "5", giving "1.525". Pasting "2.5" whole would make "1.52.5",
        // so nothing is inserted and "1.5" remains.
        Reset(c.kind, c.before);
        Type(edit_, QString::fromUtf8(c.input));
        EXPECT_EQ(edit_->text().toStdString(), c.typed);
        Reset(c.kind, c.before);
        EXPECT_EQ(PasteWithKeys(QString::fromUtf8(c.input)).toStdString(), c.pasted);
        Reset(c.kind, c.before);
        EXPECT_EQ(PasteWithMenu(QString::fromUtf8(c.input)).toStdString(), c.pasted);
    }
    // A drop is taken only when the text it makes is one the kind may hold.
    Reset(dekGeneral, "1");
    EXPECT_EQ(Drop("ab"), "1ab");
    Reset(dekNumeric, "1");
    EXPECT_EQ(Drop("ab"), "1");
    EXPECT_EQ(Drop("23"), "123");
    // Backspace and the clipboard keys work in every kind.
    Reset(dekNumeric, "123");
    // Backspace leaves "12". Ctrl+A then selects it, and Ctrl+X cuts it to the clipboard, leaving
    // the edit empty.
    QTest::keyClick(edit_, Qt::Key_Backspace);
    QTest::keyClick(edit_, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit_, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit_->text(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "12");
}

TEST_F(EditTest, NumberGetsItsDecimalsWhenLeft) {
    struct {
        TdsEditKind kind;
        int precision;
        const char* typed;
        const char* shown;
    } cases[] = {
        {dekFloat, 2, "3.5", "3.50"},          {dekCurrency, 2, "-", "0.00"}, {dekFloat, 0, "2.5", "3"},
        {dekCurrency, 4, "1.23456", "1.2346"}, {dekFloat, 2, "", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Reset(c.kind);
        edit_->SetPrecision(c.precision);
        Type(edit_, c.typed);
        // The context menu coming up is no leaving.
        QString before = edit_->text();
        QPoint at(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit_->mapToGlobal(at));
        QApplication::sendEvent(edit_, &event);
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        QApplication::activePopupWidget()->close();
        EXPECT_EQ(edit_->text(), before);
        // Tab really leaves the edit, and only then must the decimals appear.
        QTest::keyClick(edit_, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next_);
        EXPECT_EQ(edit_->text().toStdString(), c.shown);
    }
    // A read-only number is shown as the program wrote it.
    Reset(dekFloat, "7.1");
    edit_->SetReadOnlyEx(true);
    QTest::keyClick(edit_, Qt::Key_Tab);
    EXPECT_EQ(edit_->text(), "7.1");
    edit_->SetReadOnlyEx(false);
}

TEST_F(EditTest, WholeNumberPartLeavesRoomForTheDecimals) {
    // With a maximum length of 15 and 2 decimals, the whole part is capped at 15 − 2 − 1 = 12
    // digits, and the dot plus two decimals fill the rest.
    Reset(dekCurrency);
    edit_->SetPrecision(2);
    Type(edit_, QString(20, '9'));
    EXPECT_EQ(edit_->text(), QString(12, '9')); // 15 - 2 - 1
    Type(edit_, ".12345");
    EXPECT_EQ(edit_->text(), QString(12, '9') + ".12"); // MaxLength 15
    // Precision is set before Reset, which does not change it. Four decimals leave 15 − 4 − 1 = 10
    // digits for the whole part.
    edit_->SetPrecision(4);
    Reset(dekCurrency);
    Type(edit_, QString(20, '1'));
    EXPECT_EQ(edit_->text(), QString(10, '1'));
}

TEST_F(EditTest, ReadOnlyExIsCreamAndRefusesInput) {
    // The pixel is taken 6 pixels from the right edge at mid-height: inside the frame and clear of
    // the short text at the left.
    auto colourInside = [this] {
        QImage image = edit_->grab().toImage();
        return image.pixelColor(image.width() - 6, image.height() / 2);
    };
    Reset(dekGeneral, "ab");
    edit_->SetReadOnlyEx(true);
    EXPECT_TRUE(edit_->isReadOnly());
    // Read-only shows the cream colour (255, 251, 240), and both typing and Ctrl+V leave "ab"
    // unchanged.
    EXPECT_EQ(colourInside(), QColor(255, 251, 240));
    Type(edit_, "cd");
    EXPECT_EQ(PasteWithKeys("ef"), "ab");

    edit_->SetReadOnlyEx(false);
    EXPECT_FALSE(edit_->isReadOnly());
    // Turning read-only off brings back the palette's normal base colour and accepts typing again.
    EXPECT_EQ(colourInside(), QApplication::palette(edit_).color(QPalette::Base));
    Type(edit_, "cd");
    EXPECT_EQ(edit_->text(), "abcd");
}

TEST_F(EditTest, EnterMovesOnUnlessTurnedOff) {
    Reset(dekGeneral, "x");
    int returns = 0;
    QObject::connect(edit_, &QLineEdit::returnPressed, [&returns] { ++returns; });
    QTest::keyClick(edit_, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), next_);
    // Enter moves focus on, and returnPressed is not emitted while it does.
    EXPECT_EQ(returns, 0);

    edit_->SetEnterAsTab(false);
    edit_->setFocus();
    // With Enter-as-Tab off, keypad Enter stays in the edit and emits returnPressed exactly once.
    QTest::keyClick(edit_, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), edit_);
    EXPECT_EQ(returns, 1);
    edit_->SetEnterAsTab(true);
}

TEST_F(EditTest, OldTextIsTheTextWhenFocusCame) {
    Reset(dekGeneral, "old");
    // Focus leaves and comes back, so OldText is taken from the text at the moment focus returned.
    next_->setFocus();
    edit_->setFocus();
    Type(edit_, " new");
    EXPECT_EQ(edit_->OldText(), "old");
    EXPECT_EQ(edit_->text(), "old new");
    edit_->setText("  padded  ");
    // TrimText drops the spaces on both sides; whether the shown text changes is not checked.
    EXPECT_EQ(edit_->TrimText(), "padded");
}

TEST(Edit, TextThatIsItsNameIsClearedWhenTheWindowIsCreated) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* placeholder = new TdsEdit;
    placeholder->setObjectName("edtTaxpayerID");
    placeholder->setText("edtTaxpayerID");
    auto* value = new TdsEdit;
    value->setObjectName("edtTaxpayerName");
    value->setText("测试企业");
    layout->addWidget(placeholder);
    layout->addWidget(value);
    window.show();
    // An edit whose text equals its objectName is emptied when the window is shown. Another text
    // is kept.
    EXPECT_EQ(placeholder->text(), "");
    EXPECT_EQ(value->text(), "测试企业");
    // Only when created: later the program may write any text.
    placeholder->setText("edtTaxpayerID");
    QApplication::processEvents();
    EXPECT_EQ(placeholder->text(), "edtTaxpayerID");
}
