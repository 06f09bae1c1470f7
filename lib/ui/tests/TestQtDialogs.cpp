// The message and question boxes, the folder browser and the file dialogs of the Qt front end, answered the
// way a person answers them: keys and clicks on the boxes the program opens.
#include "UModalDriver.h"
#include "UTestSupport.h"
#include "UdsDialogs.h"
#include "UdsQtFrontEnd.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Every test installs the Qt front end first and uninstalls it afterwards, so the TdsDialogs calls
// reach the Qt backend and no test leaves it installed for the next one.
class QtDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { TdsQtFrontEnd::Install(); }
    void TearDown() override { TdsQtFrontEnd::Uninstall(); }
};

// Converts a std::string, such as a temporary path, to a QString so it can be compared with what
// the dialogs report.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The offscreen platform has no window manager to give a new dialog the focus, as a desktop does.
void Activate(TModalWindow& w) {
    // Asking for activation is not enough on its own; the wait returns only once the dialog really
    // is active, and the ASSERT ends the handler if it never becomes active, because the focus
    // checks that follow depend on it.
    w.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.Widget()));
}

} // namespace

// Each case calls one TdsDialogs entry point, checks the box it opens for caption, icon, buttons,
// default button and text, and then answers it; the call's result must equal expected. For
// example, "confirm 0, Enter at once" has No as default, so Return gives false, while "confirm 0,
// Alt+Y" reaches Yes through its mnemonic and gives true.
TEST_F(QtDialogsTest, BoxesShowCaptionIconButtonsAndAnswerAsPressed) {
    using Call = std::function<bool()>;
    // The text has a CR LF line end and tags, so every box shows whether CR LF becomes one newline
    // and whether markup stays literal.
    const std::string text = "第一行\r\n第二行 <b>不是标记</b>";
    struct {
        const char* name;
        Call call;
        const char* caption;
        const char* icon;
        QStringList buttons;
        const char* defaultButton;
        std::function<void(TModalWindow&)> answer;
        // The value the call must return; boxes that only inform return nothing, so their lambdas
        // give false and expect false.
        bool expected;
    } cases[] = {
        {"prompt 0",
         [&] {
             // Level 0 gives the information icon and level 2 the critical one; Confirm maps the
             // same levels to question, warning and critical.
             TdsDialogs::ShowPrompt(text, 0);
             return false;
         },
         "提示",
         "information",
         {"确定"},
         "确定",
         [](TModalWindow& w) { w.Key(Qt::Key_Return); },
         false},
        {"warning",
         [&] {
             TdsDialogs::ShowWarning(text);
             return false;
         },
         "提示",
         "warning",
         {"确定"},
         "确定",
         [](TModalWindow& w) { w.Key(Qt::Key_Escape); },
         false},
        {"prompt 2",
         [&] {
             TdsDialogs::ShowPrompt(text, 2);
             return false;
         },
         "提示",
         "critical",
         {"确定"},
         "确定",
         [](TModalWindow& w) { w.Press("确定"); },
         false},
        {"own caption",
         [&] {
             // With its own caption and level 1, ShowMessageBox shows that caption instead of
             // "提示", with the warning icon.
             TdsDialogs::ShowMessageBox(text, "数据备份", 1);
             return false;
         },
         "数据备份",
         "warning",
         {"确定"},
         "确定",
         [](TModalWindow& w) { w.Press("确定"); },
         false},
        {"confirm 0, Enter at once",
         [&] { return TdsDialogs::Confirm(text, 0); },
         "提示",
         "question",
         {"是(Y)", "否(N)"},
         "否(N)",
         [](TModalWindow& w) { w.Key(Qt::Key_Return); },
         false},
        {"confirm 1, Esc",
         [&] { return TdsDialogs::Confirm(text, 1); },
         "提示",
         "warning",
         {"是(Y)", "否(N)"},
         "否(N)",
         [](TModalWindow& w) { w.Key(Qt::Key_Escape); },
         false},
        {"confirm 2, Yes",
         [&] { return TdsDialogs::Confirm(text, 2); },
         "提示",
         "critical",
         {"是(Y)", "否(N)"},
         "否(N)",
         [](TModalWindow& w) { w.Press("是(Y)"); },
         true},
        {"confirm 0, Alt+Y",
         [&] { return TdsDialogs::Confirm(text, 0); },
         "提示",
         "question",
         {"是(Y)", "否(N)"},
         "否(N)",
         [](TModalWindow& w) { w.Key(Qt::Key_Y, Qt::AltModifier); },
         true},
        {"yes default, Enter",
         [&] { return TdsDialogs::AskQuestion(text, 0, false); },
         "提示",
         "question",
         {"是(Y)", "否(N)"},
         "是(Y)",
         [](TModalWindow& w) { w.Key(Qt::Key_Return); },
         true},
        {"own caption, No",
         [&] { return TdsDialogs::AskQuestionBox(text, "数据恢复", true, 0); },
         "数据恢复",
         "question",
         {"是(Y)", "否(N)"},
         "否(N)",
         [](TModalWindow& w) { w.Press("否(N)"); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh driver for each case, so a handler left over from one case cannot answer the
        // next case's box.
        TModalDriver driver;
        // The handler runs while the call below is blocked in its modal box; the box closes only
        // after the handler answers it.
        driver.Then([&](TModalWindow& w) {
            EXPECT_EQ(w.Caption(), c.caption);
            EXPECT_EQ(w.Icon(), c.icon);
            EXPECT_EQ(w.Buttons(), c.buttons);
            EXPECT_EQ(w.DefaultButton(), c.defaultButton);
            // Line ends from Windows texts become line breaks; markup in a text is shown as written.
            EXPECT_EQ(w.Text(), "第一行\n第二行 <b>不是标记</b>");
            // The plain-text format can be read only from the QMessageBox itself; the ASSERT ends
            // the handler before it answers if the window is some other widget.
            auto* box = qobject_cast<QMessageBox*>(w.Widget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            c.answer(w);
        });
        // The handler is queued before the call, because the call does not return until its box
        // has been answered.
        EXPECT_EQ(c.call(), c.expected);
        // Exactly one box must have been handled: none means no box appeared, and two would mean a
        // second box followed the first.
        EXPECT_EQ(driver.Handled(), 1);
    }
}

TEST_F(QtDialogsTest, BoxBelongsToTheActiveWindowAndAnswersWhileItIsDisabled) {
    QMainWindow main;
    main.setWindowTitle("主窗口");
    main.resize(400, 300);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // A busy phase disables the window; a box of that phase must still take its answer.
    main.setEnabled(false);

    // The two handlers are used in order: the first answers the Confirm box, the second the prompt
    // that follows it.
    TModalDriver driver;
    // Even though the main window is disabled, each box must have it as parent and must itself be
    // enabled so that the click reaches it.
    auto ownedAndEnabled = [&](TModalWindow& w) {
        EXPECT_EQ(w.Widget()->parentWidget(), &main);
        EXPECT_TRUE(w.Widget()->isEnabled());
    };
    driver
        .Then([&](TModalWindow& w) {
            ownedAndEnabled(w);
            w.Press("是(Y)");
        })
        .Then([&](TModalWindow& w) {
            ownedAndEnabled(w);
            w.Press("确定");
        });
    // Confirm without a level; pressing Yes makes it return true.
    EXPECT_TRUE(TdsDialogs::Confirm("继续吗？"));
    TdsDialogs::ShowPrompt("完成", 0);
    EXPECT_EQ(driver.Handled(), 2);
    // Neither box may re-enable its owner; the busy phase's disabled state survives both.
    EXPECT_FALSE(main.isEnabled());
}

// The folder browser: the chosen folder comes back with a trailing "/", a cancel leaves the path as it
// was, a folder that does not exist is treated as empty, and the user cannot leave the root.
TEST_F(QtDialogsTest, FolderBrowser) {
    TTempFolder tmp;
    // Two subfolders and a file inside the root, and a folder outside it for the case that tries
    // to leave the root.
    std::filesystem::create_directories(tmp / "root/a");
    std::filesystem::create_directories(tmp / "root/b");
    std::filesystem::create_directories(tmp / "outside");
    WriteFileBytes(tmp / "root/file.txt", "x");
    const QString root = Q(tmp / "root");
    struct {
        const char* name;
        std::string rootArg, folder;
        QString startsIn; // the folder the dialog shows first
        std::function<void(TModalWindow&, QFileDialog*)> act;
        bool expected;
        // The folder string after the call: a confirmed choice ends in "/", as tmp/root/a/, while
        // a cancel leaves tmp/root/a as it was passed, without the slash.
        std::string result; // the folder afterwards
    } cases[] = {
        {"preselected folder confirmed", "", tmp / "root/a", root + "/a",
         [](TModalWindow& w, QFileDialog*) { w.Key(Qt::Key_Return); }, true, tmp / "root/a/"},
        {"subfolder typed", "", tmp / "root", root,
         [](TModalWindow& w, QFileDialog*) {
             // "b" is typed relative to the shown root folder, and Return chooses root/b, which
             // comes back as tmp/root/b/.
             w.Type("b");
             w.Key(Qt::Key_Return);
         },
         true, tmp / "root/b/"},
        {"cancelled", "", tmp / "root/a", root + "/a",
         [](TModalWindow& w, QFileDialog*) { w.Key(Qt::Key_Escape); }, false, tmp / "root/a"},
        {"missing folder starts at the root", tmp / "root", tmp / "root/none", root,
         [](TModalWindow& w, QFileDialog*) { w.Key(Qt::Key_Return); }, true, tmp / "root/"},
        {"no leaving the root", tmp / "root", tmp / "root/a", root + "/a",
         [&](TModalWindow& w, QFileDialog* d) {
             // Typing the outside folder and pressing Return must neither close the dialog nor
             // move it off the root; Escape then cancels, so the call returns false and the folder
             // is unchanged.
             w.Type(Q(tmp / "outside"));
             w.Key(Qt::Key_Return);
             EXPECT_TRUE(d->isVisible());
             EXPECT_EQ(d->directory().absolutePath(), root);
             w.Key(Qt::Key_Escape);
         },
         false, tmp / "root/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            auto* dialog = qobject_cast<QFileDialog*>(w.Widget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(w.Caption(), "选择备份目录");
            EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
            // For "missing folder starts at the root", tmp/root/none does not exist, so the dialog
            // opens on the root and Return yields tmp/root/.
            EXPECT_EQ(dialog->directory().absolutePath(), c.startsIn);
            // Activation must come before the focus check, because the offscreen platform gives a
            // new dialog no focus.
            Activate(w);
            // What a person types goes into the name edit, which has the focus.
            EXPECT_EQ(QApplication::focusWidget(), w.Find<QLineEdit>("fileNameEdit"));
            c.act(w, dialog);
        });
        // The folder is passed by reference; the case's result shows what the call left in it.
        std::string folder = c.folder;
        EXPECT_EQ(TdsDialogs::BrowseForFolder("选择备份目录", c.rootArg, folder), c.expected);
        EXPECT_EQ(folder, c.result);
        EXPECT_EQ(driver.Handled(), 1);
    }
}

// Open and save: title, filter, start folder and proposed name from the file name passed in; a saved name
// without an extension gets the filter's; an existing file is the caller's question, not the dialog's.
TEST_F(QtDialogsTest, FileDialogs) {
    TTempFolder tmp;
    std::filesystem::create_directories(tmp / "backup");
    WriteFileBytes(tmp / "backup/old.bak", "x");
    WriteFileBytes(tmp / "backup/user.pfx", "x");
    // Filters are "description|patterns" pairs; the dialog is checked only for the description
    // part.
    const std::string backupFilter = "数据备份文件(*.bak)|*.bak";
    const std::string certFilter = "数字证书(*.cer;*.pfx)|*.cer;*.pfx";
    const QString folder = Q(tmp / "backup");
    struct {
        const char* name;
        bool save;
        const char* title;
        std::string filter, proposal;
        // The name part of the proposal; it is empty for the open cases, whose proposal is only a
        // folder ending in "/".
        QString shownName; // in the file-name edit when the dialog comes up
        // A null QString means the shown name is kept; isNull tells this apart from typing an
        // empty name.
        QString typed;     // replaces it, unless null
        bool accept;
        bool expected;
        // The path afterwards: "extension forced" types "mine" and gets tmp/backup/mine.bak from
        // the filter, "mine.dat" keeps its own extension, and "old" becomes the existing old.bak
        // without any overwrite question.
        std::string result;
    } cases[] = {
        {"proposed name kept", true, "数据备份", backupFilter, tmp / "backup/Brindle_1_20240101.bak",
         "Brindle_1_20240101.bak", QString(), true, true, tmp / "backup/Brindle_1_20240101.bak"},
        {"extension forced", true, "数据备份", backupFilter, tmp / "backup/Brindle.bak", "Brindle.bak",
         "mine", true, true, tmp / "backup/mine.bak"},
        {"own extension kept", true, "数据备份", backupFilter, tmp / "backup/Brindle.bak", "Brindle.bak",
         "mine.dat", true, true, tmp / "backup/mine.dat"},
        {"existing file: no question", true, "数据备份", backupFilter, tmp / "backup/x.bak", "x.bak", "old",
         true, true, tmp / "backup/old.bak"},
        {"save cancelled", true, "数据备份", backupFilter, tmp / "backup/x.bak", "x.bak", QString(), false,
         false, tmp / "backup/x.bak"},
        {"open", false, "导入证书", certFilter, tmp / "backup/", "", "user.pfx", true, true,
         tmp / "backup/user.pfx"},
        {"open cancelled", false, "数据恢复", backupFilter, tmp / "backup/", "", "old.bak", false, false,
         tmp / "backup/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TModalDriver driver;
        driver.Then([&](TModalWindow& w) {
            auto* dialog = qobject_cast<QFileDialog*>(w.Widget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(w.Caption(), c.title);
            EXPECT_EQ(dialog->acceptMode(), c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            // Every proposal lies in tmp/backup, including those that are only the folder, so the
            // start folder is the same in every case.
            EXPECT_EQ(dialog->directory().absolutePath(), folder);
            const QString filterText = Q(c.filter).section('|', 0, 0);
            // The first name filter Qt shows is cut at " (" so that only its description is
            // compared with the part before "|".
            EXPECT_EQ(dialog->nameFilters().value(0).section(" (", 0, 0), filterText);
            auto* nameEdit = w.Find<QLineEdit>("fileNameEdit");
            ASSERT_NE(nameEdit, nullptr);
            EXPECT_EQ(nameEdit->text(), c.shownName);
            Activate(w);
            EXPECT_EQ(QApplication::focusWidget(), nameEdit);
            if (!c.typed.isNull()) {
                // Selecting everything first makes the typed text replace the proposed name
                // instead of being inserted into it.
                nameEdit->selectAll();
                w.Type(c.typed);
            }
            // Return accepts the dialog and Escape cancels it; a cancel leaves fileName as it was
            // proposed.
            w.Key(c.accept ? Qt::Key_Return : Qt::Key_Escape);
        });
        std::string fileName = c.proposal;
        const bool chosen = c.save ? TdsDialogs::SaveFileDialog(c.title, c.filter, fileName)
                                   : TdsDialogs::OpenFileDialog(c.title, c.filter, fileName);
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(fileName, c.result);
        // One handled window also shows that saving over old.bak brought up no second box.
        EXPECT_EQ(driver.Handled(), 1);
    }
}
