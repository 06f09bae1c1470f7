/*
 * Tests text conversion between UTF-8 and the CP936 code page, and the dialog facade, whose calls
 * a TRecordingDialogs instance records while it lives. They also cover the console dialogs'
 * one-line stderr output, and ShellOpen reporting whether a program really started.
 */
#include "UTestSupport.h"
#include "UdsApplication.h"
#include "UdsDialogs.h"
#include "UdsEncoding.h"
#include "UdsIOUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Encoding, Cp936RoundTrip) {
    const std::string text = "纳税人识别号：ABC-123，€";
    std::string ansi = TdsEncoding::Utf8ToAnsi(text);
    // 纳 is D4 C9 in CP936.
    EXPECT_EQ(ansi.substr(0, 2), "\xC4\xC9");
    // The round trip must return the exact UTF-8, so every character here, the euro sign included,
    // has to survive conversion to CP936.
    EXPECT_EQ(TdsEncoding::AnsiToUtf8(ansi), text);
    EXPECT_EQ(TdsEncoding::Utf8ToAnsi("plain"), "plain");
}

TEST(Encoding, UnconvertibleAndInvalidInputIsReplacedNotDropped) {
    // A character outside CP936 and a stray byte become "?".
    EXPECT_EQ(TdsEncoding::Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z");
    // A byte that cannot begin any UTF-8 sequence also becomes a single question mark.
    EXPECT_EQ(TdsEncoding::Utf8ToAnsi("a\xFFz"), "a?z");
    // A lead byte without its trail byte becomes U+FFFD.
    EXPECT_EQ(TdsEncoding::AnsiToUtf8("a\xC4"), "a\xEF\xBF\xBD");
    EXPECT_TRUE(TdsEncoding::IsValidUtf8("纳税"));
    // CP936 bytes that form a character are not valid UTF-8.
    EXPECT_FALSE(TdsEncoding::IsValidUtf8("\xC4\xC9"));
}

TEST(Dialogs, FacadeFormsAndRecording) {
    TRecordingDialogs dialogs;
    TdsDialogs::ShowPrompt("保存失败", mkError);
    TdsDialogs::ShowWarning("请输入");
    // One queued answer: the second Confirm has none left and gets no.
    dialogs.AnswerNext(true);
    EXPECT_TRUE(TdsDialogs::Confirm("确定吗？"));
    EXPECT_FALSE(TdsDialogs::Confirm("再确定吗？"));
    // ShowPrompt, ShowWarning and the two Confirm calls add one box each, so four.
    ASSERT_EQ(dialogs.Count(), 4u);
    EXPECT_EQ(dialogs.Boxes()[0].kind, "error");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "提示");
    EXPECT_EQ(dialogs.Boxes()[1].kind, "warning");
    EXPECT_EQ(dialogs.Boxes()[2].kind, "question");
    // Confirm makes the second button the default.
    EXPECT_TRUE(dialogs.Boxes()[2].secondButtonDefault);
    EXPECT_EQ(
        dialogs.Transcript(),
        "[error] 保存失败\n[warning] 请输入\n[question] 确定吗？ -> yes\n[question] 再确定吗？ -> no\n");
}

TEST(Dialogs, BrowseForFolderKeepsPathWhenCancelled) {
    TRecordingDialogs dialogs;
    TTempFolder temp;
    std::string folder = temp.Path();
    // With nothing chosen, it returns false and leaves the folder argument as it was.
    EXPECT_FALSE(TdsDialogs::BrowseForFolder("选择", "", folder));
    EXPECT_EQ(folder, temp.Path());
    dialogs.ChooseNext(temp.Path() + "sub");
    EXPECT_TRUE(TdsDialogs::BrowseForFolder("选择", "", folder));
    // The chosen path comes back with a trailing slash.
    EXPECT_EQ(folder, temp.Path() + "sub/");
}

TEST(Dialogs, ConsoleLineForm) {
    // CRLF, LF and CR each become a backslash and n, keeping a message on one line.
    EXPECT_EQ(TdsConsoleDialogs::OneLine("a\r\nb\nc\rd"), "a\\nb\\nc\\nd");
    testing::internal::CaptureStderr();
    TdsConsoleDialogs console(true);
    console.ShowMessageBox("第一行\r\n第二行", "提示", mkWarning);
    EXPECT_TRUE(console.AskQuestionBox("继续？", "提示", true, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[warning] 第一行\\n第二行\n[question] 继续？ -> yes\n");
}

// A program that cannot be executed is reported, not counted as started: the updater's start depends on
// it.
TEST(Application, ShellOpenReportsAProgramThatDidNotStart) {
    TTempFolder dir;
    const std::string good = dir / "good.sh", broken = dir / "broken.sh";
    WriteFileBytes(good, "#!/bin/sh\necho ran > \"$1\"\n");
    // The interpreter does not exist, so the script cannot start even though it is executable.
    WriteFileBytes(broken, "#!/nonexistent/interpreter\n");
    ASSERT_EQ(::chmod(good.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(broken.c_str(), 0700), 0);
    EXPECT_FALSE(TdsApplication::ShellOpen(broken, "", dir.Path()));
    // A working folder that does not exist also means the program did not start.
    EXPECT_FALSE(TdsApplication::ShellOpen(good, "", dir / "no-such-folder"));
    ASSERT_TRUE(TdsApplication::ShellOpen(good, "\"" + dir / "out.txt" + "\"", dir.Path()));
    std::string out;
    // The program runs on its own, so the output is polled every 10 ms, for about two seconds at
    // most.
    for (int i = 0; i < 200 && out != "ran\n"; ++i) {
        ::usleep(10000);
        out = TdsIOUtils::FileExists(dir / "out.txt") ? ReadFileBytes(dir / "out.txt") : "";
    }
    EXPECT_EQ(out, "ran\n");
}
