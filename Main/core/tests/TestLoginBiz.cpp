// brindle-login's core: the taxpayers of a base folder, the first installation, the sign-in against
// S_User and the start of Brindle with the launcher that brings the sign-in back; and the refusals that
// must leave everything stored as it was.
#include "ULoginBiz.h"
#include "UPermissionsHold.h"

#include "UInstallation.h"
#include "UStartup.h"
#include "UTestSupport.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"
#include "UdsSysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr const char* kTaxpayer = "370101000000001";

class LoginBiz : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir((temp / "run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (temp / "run").c_str(), 1);
        // No tax authority codes kept for the user.
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        TdsIOUtils::ForceFolders(temp / "bin");
        WriteFileBytes(program, "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        ::setenv("BRINDLE_PROGRAM", program.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("BRINDLE_PROGRAM");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // An installation of kTaxpayer with the users "zhang" (password "pw1") and "user" ("secret").
    void Install() {
        TLoginInstallFields fields;
        fields.TaxpayerID = kTaxpayer;
        fields.EnterpriseName = "测试企业";
        ASSERT_TRUE(TLoginBiz(base).CreateInstallation(fields)) << dialogs.Transcript();
        TdsAdoDBKit db;
        std::string error;
        ASSERT_TRUE(db.Connect(base + "dat/Master.mdb", TInstallation::kDatabasePassword, false, error))
            << error;
        ASSERT_TRUE(
            db.ExecScriptOK({"INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('zhang', "
                             "'张三', 'pw1', False)",
                             "UPDATE S_User SET FPassword = 'secret' WHERE FCode = 'user'"},
                            error))
            << error;
        dialogs.Clear();
    }

    TTempFolder temp;
    std::string base = temp / "base/";
    std::string program = temp / "bin/Brindle";
    TRecordingDialogs dialogs;
    TRecordingApplication application;
};

TEST_F(LoginBiz, FirstStartCreatesTheInstallationAndListsItsTaxpayers) {
    TLoginBiz biz(base);
    EXPECT_FALSE(biz.HasInstallation());
    EXPECT_TRUE(biz.Taxpayers().empty());
    // Bad values are refused with the settings dialogs' texts, or init's reason, before anything is made.
    struct Bad {
        TLoginInstallFields fields;
        TLoginInstallField focus;
        std::string box;
    } bad[] = {
        {{" ", "", "", ""}, lfTaxpayerID, std::string("[warning] ") + TLoginBiz::kNoTaxpayerID},
        {{kTaxpayer, "A&B", "", ""},
         lfEnterpriseName,
         "[warning] 企业名称中包含非法字符“< > &”，您可以换用相应的全角符号！"},
        {{kTaxpayer, "", "1370", ""}, lfTaxDeptCode, "[warning] 税务机关代码必须在5～15位之间！"},
        {{"91330100MA2B3C4D5E", "", "", ""}, lfTaxDeptCode, "[warning] 税务机关代码不能为空！"},
        {{kTaxpayer, "", "", "tax server:80"}, lfServer, "[warning] 主报税服务器地址不正确！"},
        {{kTaxpayer, "", "", "10.0.0.1:70000"}, lfServer, "[warning] 主报税服务器地址不正确！"},
        {{kTaxpayer, "", "1370-0100", ""},
         lfNone,
         "[error] 建立安装失败：the tax authority code must be 5 to 15 letters or digits"},
        {{"a/b", "", "", ""},
         lfNone,
         "[error] 建立安装失败：the taxpayer identifier must not contain \"/\" or \"\\\""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.box);
        dialogs.Clear();
        TLoginInstallField focus = lfNone;
        EXPECT_FALSE(biz.CreateInstallation(b.fields, focus));
        EXPECT_EQ(focus, b.focus);
        EXPECT_EQ(dialogs.Transcript(), b.box + "\n");
    }
    EXPECT_FALSE(TdsIOUtils::FolderExists(base + "dat"));

    Install();
    EXPECT_TRUE(biz.HasInstallation());
    // A folder of dat/ without a taxpayer database is no taxpayer.
    TdsIOUtils::ForceFolders(base + "dat/empty/");
    ASSERT_TRUE(biz.CreateInstallation({"110101000000002", "", "", ""})) << dialogs.Transcript();
    EXPECT_EQ(biz.Taxpayers(), (std::vector<std::string>{"110101000000002", kTaxpayer}));
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
}

// One message for a wrong user and a wrong password; the right pair starts Brindle with the taxpayer,
// the code and the sign-in launcher, and the password goes nowhere.
TEST_F(LoginBiz, SignInChecksTheUserAndPassword) {
    Install();
    struct Case {
        const char* taxpayer;
        const char* code;
        const char* password;
        const char* refusal; // nullptr: signed in
    } cases[] = {
        {kTaxpayer, "zhang", "pw1", nullptr},
        {kTaxpayer, "ZHANG", "pw1", nullptr}, // codes ignore case, as the table does
        {kTaxpayer, " zhang ", "pw1", nullptr},
        {kTaxpayer, "admin", "", nullptr}, // the preset administrator starts without a password
        {kTaxpayer, "zhang", "pw2", TLoginBiz::kWrongCredentials},
        {kTaxpayer, "zhang", "pw1 ", TLoginBiz::kWrongCredentials},
        {kTaxpayer, "zhang", "", TLoginBiz::kWrongCredentials},
        {kTaxpayer, "user", "", TLoginBiz::kWrongCredentials},
        {kTaxpayer, "nobody", "pw1", TLoginBiz::kWrongCredentials},
        {kTaxpayer, "", "pw1", TLoginBiz::kNoUserCode},
        {"", "zhang", "pw1", TLoginBiz::kNoTaxpayer},
        {"../base/dat/370101000000001", "zhang", "pw1", TLoginBiz::kNoTaxpayer},
        {"110101000000002", "zhang", "pw1", TLoginBiz::kNoTaxpayer},
    };
    TLoginBiz biz(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + c.password);
        dialogs.Clear();
        application.Started.clear();
        bool started = biz.SignIn(c.taxpayer, c.code, c.password);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(started) << dialogs.Transcript();
            EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
            ASSERT_EQ(application.Started.size(), 1u);
            EXPECT_EQ(application.Started[0], program + "|" + kTaxpayer + "|" + TdsStrUtils::Trim(c.code) +
                                                  "|" + base + "brindle-login.sh|" + base);
        } else {
            EXPECT_FALSE(started);
            EXPECT_EQ(dialogs.Count(), 1u) << dialogs.Transcript();
            EXPECT_TRUE(dialogs.Has("warning", c.refusal) || dialogs.Has("error", c.refusal))
                << dialogs.Transcript();
            EXPECT_TRUE(application.Started.empty());
        }
    }
    const std::string launcher = ReadFileBytes(base + "brindle-login.sh");
    EXPECT_EQ(launcher.find("pw1"), std::string::npos);
}

// The launcher Brindle re-opens at re-login runs brindle-login again for the folder it lies in.
TEST_F(LoginBiz, TheLauncherBringsTheSignInBackForItsBaseFolder) {
    const std::string login = temp / "bin/brindle-login";
    WriteFileBytes(login, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    ::chmod(login.c_str(), 0755);
    TdsIOUtils::ForceFolders(base);
    std::string error;
    ASSERT_TRUE(TInstallation::WriteLoginLauncher(base, login, error)) << error;
    // Run from elsewhere, as the shell of the program does.
    EXPECT_EQ(RunCommand("cd / && '" + base + "brindle-login.sh'"), 0);
    EXPECT_EQ(ReadFileBytes(login + ".args"), "--base\n" + TdsSysUtils::LongPathName(temp / "base") + "\n");
}

// A damaged system database is reported and left byte for byte as it was; nothing starts.
TEST_F(LoginBiz, DamagedSystemDatabaseIsReportedAndKept) {
    Install();
    const std::string master = base + "dat/Master.mdb";
    for (const std::string& bytes :
         {std::string("this is no database"), ReadFileBytes(master).substr(0, 1500)}) {
        WriteFileBytes(master, bytes);
        dialogs.Clear();
        EXPECT_FALSE(TLoginBiz(base).SignIn(kTaxpayer, "zhang", "pw1"));
        ASSERT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
        EXPECT_EQ(
            dialogs.Texts("error")[0].rfind("系统数据库“" + master + "”已损坏或无法读取，无法登录。", 0), 0u)
            << dialogs.Transcript();
        EXPECT_EQ(ReadFileBytes(master), bytes);
        EXPECT_TRUE(application.Started.empty());
    }
    // Creating a taxpayer keeps it too.
    const std::string damaged = ReadFileBytes(master);
    EXPECT_TRUE(TLoginBiz(base).CreateInstallation({"110101000000002", "", "", ""})) << dialogs.Transcript();
    EXPECT_EQ(ReadFileBytes(master), damaged);
}

// A folder that takes no new files: the sign-in and the creation say which folder, and make nothing.
TEST_F(LoginBiz, FolderThatCannotBeWrittenIsRefused) {
    Install();
    ASSERT_EQ(::chmod(base.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0555), 0);
    bool signedIn = true, created = true;
    {
        TPermissionsHold hold;
        if (::access(base.c_str(), W_OK) == 0 && TdsIOUtils::ForceFolders(base + "probe/")) {
            ::chmod(base.c_str(), 0700);
            ::chmod(temp.Path().c_str(), 0700);
            GTEST_SKIP() << "no way to make a folder refuse files here";
        }
        signedIn = TLoginBiz(base).SignIn(kTaxpayer, "zhang", "pw1");
        created = TLoginBiz(temp / "other/").CreateInstallation({kTaxpayer, "", "", ""});
    }
    ::chmod(base.c_str(), 0700);
    ::chmod(temp.Path().c_str(), 0700);
    EXPECT_FALSE(signedIn);
    EXPECT_FALSE(created);
    EXPECT_EQ(
        dialogs.Texts("error"),
        (std::vector<std::string>{"文件夹“" + TdsIOUtils::ExcludeSlash(base) +
                                      "”不可写，无法登录。\r\n\r\n请检查该文件夹的权限或磁盘空间。",
                                  "文件夹“" + TdsIOUtils::ExcludeSlash(temp.Path()) +
                                      "”不可写，无法建立安装。\r\n\r\n请检查该文件夹的权限或磁盘空间。"}))
        << dialogs.Transcript();
    EXPECT_TRUE(application.Started.empty());
    EXPECT_FALSE(TdsIOUtils::FileExists(base + "brindle-login.sh"));
    EXPECT_FALSE(TdsIOUtils::FolderExists(temp / "other"));
}

// While Brindle runs (it holds the instance lock) a second sign-in says so and starts nothing.
TEST_F(LoginBiz, SecondSignInWhileTheProgramRunsIsRefused) {
    Install();
    {
        TInstanceLock running(kInstanceMutexName);
        std::string error;
        ASSERT_TRUE(running.Acquire(error)) << error;
        EXPECT_FALSE(TLoginBiz(base).SignIn(kTaxpayer, "zhang", "pw1"));
        EXPECT_EQ(dialogs.Transcript(), "[error] “Brindle 增值税发票数据远程抄报系统”已经运行！\n");
        EXPECT_TRUE(application.Started.empty());
    }
    EXPECT_TRUE(TLoginBiz(base).SignIn(kTaxpayer, "zhang", "pw1")) << dialogs.Transcript();
    EXPECT_EQ(application.Started.size(), 1u);
}

// An installed program (share/brindle beside its folder) keeps its per-program files in the user's
// folders; a program of a build tree keeps them beside itself.
TEST_F(LoginBiz, InstalledProgramWritesNothingBesideItself) {
    const std::string prefix = temp / "usr/";
    TdsIOUtils::ForceFolders(prefix + "bin/");
    EXPECT_EQ(TdsSysUtils::ShareFolder(prefix + "bin/"), "");
    EXPECT_EQ(TdsSysUtils::ProgramFilesFolder(prefix + "bin/"), prefix + "bin/");
    TdsIOUtils::ForceFolders(prefix + "share/brindle/");
    ::setenv("XDG_STATE_HOME", (temp / "state/").c_str(), 1);
    EXPECT_EQ(TdsSysUtils::ShareFolder(prefix + "bin/"), prefix + "share/brindle/");
    EXPECT_EQ(TdsSysUtils::ProgramFilesFolder(prefix + "bin/"), temp / "config/Brindle/");
    EXPECT_EQ(TdsSysUtils::ProgramStateFolder(prefix + "bin/"), temp / "state/Brindle/");

    // A debug installation puts the simulator's copy into the user's folder, not beside the program.
    TInstallOptions options;
    options.BaseFolder = base;
    options.TaxpayerID = kTaxpayer;
    options.ProgramFile = prefix + "bin/Brindle";
    options.Debug = true;
    TInstallReport report;
    std::string error;
    ASSERT_TRUE(TInstallation::Install(options, report, error)) << error;
    EXPECT_TRUE(TdsIOUtils::FileExists(temp / "config/Brindle/Request_Response.xml"));
    EXPECT_FALSE(TdsIOUtils::FileExists(prefix + "bin/Request_Response.xml"));
    ::unsetenv("XDG_STATE_HOME");
}

// Each user's base folder: the XDG data folder, else the home folder's.
TEST_F(LoginBiz, DefaultBaseFolderIsTheUsersDataFolder) {
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    EXPECT_EQ(TLoginBiz::DefaultBaseFolder(), temp / "data/brindle/");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", (temp / "home").c_str(), 1);
    EXPECT_EQ(TLoginBiz::DefaultBaseFolder(), temp / "home/.local/share/brindle/");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(TLoginBiz::DefaultBaseFolder(), temp / "home/.local/share/brindle/");
    ::setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
