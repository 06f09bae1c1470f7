// Data backup and restore of the taxpayer database: the proposed name and the overwrite question, the
// backup's bytes, the refusals of files that must not be restored (each leaving the database connected and
// unchanged), a copy that breaks off half-way, and a successful restore followed by the re-login.
#include "UPermissionsHold.h"
#include "UStartupTestBase.h"

#include "USystemBiz.h"
#include "UdsAdoDBKit.h"

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <linux/capability.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A full disk for this process: files cannot grow past the given size (writes fail with EFBIG).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() {
        if (active_)
            setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool Active() const { return active_; }

private:
    struct rlimit old_ {};
    void (*oldHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.insert(entry.path().filename().string());
    return out;
}

class SystemBizTest : public TStartupTest {
protected:
    TFixtureInstallation installation;
    std::string backups;

    void SetUp() override {
        TStartupTest::SetUp();
        backups = temp / "backups/";
        ASSERT_TRUE(TdsIOUtils::ForceFolders(backups));
        installation.TaxpayerSQL = {"UPDATE S_Config SET FValue = " + TdsStrUtils::QuotedStr(backups) +
                                    " WHERE FCategory = 'System' AND FKey = 'Path_Backup'"};
        Build(installation);
        ASSERT_TRUE(Start(installation)) << dialogs.Transcript();
        SetMark("before");
        dialogs.Clear();
    }

    // A value of the taxpayer database that tells one state of it from another.
    static void SetMark(const std::string& mark) {
        ASSERT_EQ(Global->TaxpayerDB->ExecSQL("UPDATE S_Config SET FValue = " + TdsStrUtils::QuotedStr(mark) +
                                              " WHERE FCategory = 'System' AND FKey = 'EnterpriseName'"),
                  1);
    }
    // Read through the program's own connection, so it also proves that the database is connected.
    static std::string Mark() {
        TVirtualTable table;
        if (!Global->TaxpayerDB->Connected() ||
            Global->TaxpayerDB->OpenQuery(table, "SELECT FValue FROM S_Config WHERE FCategory = 'System' "
                                                 "AND FKey = 'EnterpriseName'") != 1)
            return "<not connected>";
        return table.Field(0).AsString();
    }
    std::string Database() const { return installation.TaxpayerDatabase(); }

    // A backup of the current database under backups/, made with the program's own road.
    std::string TakeBackup(const std::string& name) {
        std::string file = backups + name;
        EXPECT_TRUE(TSystemBiz().BackupTo(file)) << dialogs.Transcript();
        dialogs.Clear();
        return file;
    }
    // Runs SQL on a database file with a kit of its own.
    static void Alter(const std::string& file, const std::string& sql) {
        TdsAdoDBKit kit;
        std::string error;
        ASSERT_TRUE(kit.Connect(file, "pavrid", false, error)) << error;
        ASSERT_GE(kit.ExecSQL(sql, error), 0) << error;
    }
};

} // namespace

TEST_F(SystemBizTest, BackupsInOneSecondShareTheProposedNameAndAskBeforeOverwriting) {
    const std::string name = "Brindle_110101000000001_20261211093015.bak";
    EXPECT_EQ(TSystemBiz::ProposedBackupName(), name);

    dialogs.ChooseNext(backups + name);
    EXPECT_TRUE(TSystemBiz().BackupData());
    ASSERT_GE(dialogs.Count(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].kind, "save");
    EXPECT_EQ(dialogs.Boxes()[0].text, "数据备份");
    EXPECT_EQ(dialogs.Boxes()[0].path, backups + name);
    EXPECT_EQ(dialogs.Texts("info"), std::vector<std::string>{"数据备份成功！"});
    EXPECT_EQ(ReadFileBytes(backups + name), ReadFileBytes(Database()));
    const std::string first = ReadFileBytes(backups + name);

    // Later in the same second, with the database changed meanwhile.
    clock.Advance(600);
    SetMark("after");
    dialogs.Clear();
    dialogs.ChooseNext(backups + name);
    dialogs.AnswerNext(false);
    EXPECT_FALSE(TSystemBiz().BackupData());
    EXPECT_EQ(dialogs.Boxes()[0].path, backups + name);
    ASSERT_EQ(dialogs.Texts("question"), std::vector<std::string>{"备份文件已经存在，是否要将其覆盖？"});
    EXPECT_EQ(dialogs.Boxes()[1].rawKind, mkWarning);
    EXPECT_TRUE(dialogs.Boxes()[1].secondButtonDefault);
    EXPECT_TRUE(dialogs.Texts("info").empty());
    EXPECT_EQ(ReadFileBytes(backups + name), first);

    dialogs.Clear();
    dialogs.ChooseNext(backups + name);
    dialogs.AnswerNext(true);
    EXPECT_TRUE(TSystemBiz().BackupData());
    EXPECT_NE(ReadFileBytes(backups + name), first);
    EXPECT_EQ(ReadFileBytes(backups + name), ReadFileBytes(Database()));
    EXPECT_EQ(Mark(), "after");

    // The save dialog cancelled: nothing else is asked or written.
    dialogs.Clear();
    EXPECT_FALSE(TSystemBiz().BackupData());
    EXPECT_EQ(dialogs.Count(), 1u);
    EXPECT_EQ(Names(backups), std::set<std::string>{name});
}

TEST_F(SystemBizTest, RefusedRestoresLeaveTheDatabaseConnectedAndUnchanged) {
    const std::string good = TakeBackup("good.bak");

    TTempFolder otherBase;
    TFixtureInstallation other;
    other.TaxpayerID = "110101000000002";
    ASSERT_EQ(other.Build(otherBase.Path()), "");
    const std::string foreign = backups + "foreign.bak";
    std::filesystem::copy_file(other.TaxpayerDatabase(), foreign);

    const std::string text = backups + "notes.bak";
    WriteFileBytes(text, "这不是数据库，只是一个名为 .bak 的文本文件。\n");

    const std::string truncated = backups + "truncated.bak";
    std::string bytes = ReadFileBytes(good);
    WriteFileBytes(truncated, bytes.substr(0, bytes.size() / 2));

    // A page in the middle damaged: the file opens, only reading it whole tells.
    const std::string damaged = backups + "damaged.bak";
    std::string spoilt = bytes;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        spoilt[i] = static_cast<char>(~spoilt[i]);
    WriteFileBytes(damaged, spoilt);

    const std::string newer = TakeBackup("newer.bak");
    Alter(newer, "UPDATE DBVerInfo SET FVersion = '1.10.0'");

    const std::string empty = backups + "empty.bak";
    {
        std::string error;
        ASSERT_TRUE(TdsAdoDBKit::CreateDatabase(empty, "pavrid", error)) << error;
    }
    const std::string noTaxpayer = TakeBackup("no-taxpayer.bak");
    Alter(noTaxpayer, "DELETE FROM S_Config WHERE FKey = 'TaxpayerID'");

    const std::string invalid = "您选择了无效的数据备份文件！";
    struct {
        const char* name;
        std::string file;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        const char* kitError; // the kit's own error box, shown before the message when it did not open
    } cases[] = {
        {"another taxpayer", foreign, {}, {"纳税人识别号不一致！"}, nullptr},
        {"a text file named .bak", text, {invalid}, {}, "file is encrypted or is not a database"},
        {"a truncated backup", truncated, {invalid}, {}, "database disk image is malformed"},
        {"a damaged page", damaged, {invalid}, {}, nullptr},
        {"a newer schema",
         newer,
         {},
         {"数据备份文件的数据库版本（1.10.0）高于本系统的数据库版本（1.0.0），无法恢复！"},
         nullptr},
        {"a database without DBVerInfo", empty, {invalid}, {}, nullptr},
        {"no taxpayer setting", noTaxpayer, {invalid}, {}, nullptr},
    };
    SetMark("current");
    const std::string before = ReadFileBytes(Database());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Clear();
        dialogs.AnswerNext(true);
        dialogs.ChooseNext(c.file);
        EXPECT_FALSE(TSystemBiz().RestoreData());
        std::vector<std::string> errors = dialogs.Texts("error");
        if (c.kitError) {
            ASSERT_EQ(errors.size(), 2u) << dialogs.Transcript();
            EXPECT_EQ(errors[0], c.kitError);
            errors.erase(errors.begin());
        }
        EXPECT_EQ(errors, c.errors) << dialogs.Transcript();
        EXPECT_EQ(dialogs.Texts("warning"), c.warnings) << dialogs.Transcript();
        EXPECT_TRUE(dialogs.Texts("info").empty());
        EXPECT_EQ(Mark(), "current");
        EXPECT_EQ(ReadFileBytes(Database()), before);
    }
    // The same backup of this taxpayer is taken.
    dialogs.Clear();
    EXPECT_TRUE(TSystemBiz().RestoreFrom(good)) << dialogs.Transcript();
    EXPECT_EQ(Mark(), "before");
}

TEST_F(SystemBizTest, RestoreIntoAReadOnlyFolderIsRefused) {
    const std::string good = TakeBackup("good.bak");
    SetMark("current");
    const std::string folder = TdsIOUtils::ExtractFolder(Database());
    const std::string before = ReadFileBytes(Database());
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    bool restored = true;
    {
        TPermissionsHold hold;
        restored = TSystemBiz().RestoreFrom(good);
    }
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(restored);
    ASSERT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Texts("error")[0].rfind("数据恢复失败，无法写入数据库文件“" + Database() + "”", 0), 0u)
        << dialogs.Transcript();
    EXPECT_EQ(Mark(), "current");
    EXPECT_EQ(ReadFileBytes(Database()), before);
    EXPECT_EQ(Names(folder), std::set<std::string>{"Brindle.mdb"});
}

// The copy breaks off half-way (the disk is full): the old database stays whole and connected, and no
// piece of the new one is left beside it.
TEST_F(SystemBizTest, RestoreInterruptedMidCopyLeavesTheOldDatabaseWhole) {
    // A backup of some size, so the limit cuts it well inside.
    std::string padding(40000, 'x');
    ASSERT_EQ(Global->TaxpayerDB->ExecSQL("INSERT INTO S_OpLog(FOpTime, FOpContent) VALUES('2026-12-11', '" +
                                          padding + "')"),
              1);
    const std::string good = TakeBackup("good.bak");
    SetMark("current");
    const std::string folder = TdsIOUtils::ExtractFolder(Database());
    const std::string before = ReadFileBytes(Database());
    ASSERT_GT(ReadFileBytes(good).size(), 40000u);

    bool restored = true;
    {
        TFileSizeLimit limit(static_cast<rlim_t>(ReadFileBytes(good).size() / 2));
        ASSERT_TRUE(limit.Active());
        restored = TSystemBiz().RestoreFrom(good);
    }
    EXPECT_FALSE(restored);
    ASSERT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
    EXPECT_NE(dialogs.Texts("error")[0].find("原有数据未被改动"), std::string::npos);
    EXPECT_TRUE(dialogs.Texts("info").empty());
    EXPECT_EQ(ReadFileBytes(Database()), before);
    EXPECT_EQ(Mark(), "current");
    EXPECT_EQ(Names(folder), std::set<std::string>{"Brindle.mdb"});

    // A backup cut short the same way reports it and leaves no file behind.
    dialogs.Clear();
    {
        TFileSizeLimit limit(4096);
        EXPECT_FALSE(TSystemBiz().BackupTo(backups + "cut.bak"));
    }
    ASSERT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Texts("error")[0].rfind("数据备份失败，无法写入备份文件“" + backups + "cut.bak”", 0),
              0u);
    EXPECT_FALSE(TdsIOUtils::FileExists(backups + "cut.bak"));
    EXPECT_EQ(Mark(), "current");
}

// The dialog road; the re-login that follows is the main window's (TestManageActions).
TEST_F(SystemBizTest, RestoreAsksFirstAndTellsTheSuccess) {
    const std::string good = TakeBackup("good.bak");
    SetMark("changed since");

    const std::string question =
        "您正准备恢复备份数据。\r\n\r\n本操作一旦执行，无法撤消。请确认已经进行了有效的备份！"
        "\r\n您确定要继续吗？";
    // No at the question: no dialog, nothing restored.
    EXPECT_FALSE(TSystemBiz().RestoreData());
    EXPECT_EQ(dialogs.Texts("question"), std::vector<std::string>{question});
    EXPECT_EQ(dialogs.Boxes()[0].rawKind, mkInformation);
    EXPECT_TRUE(dialogs.Boxes()[0].secondButtonDefault);
    EXPECT_EQ(dialogs.Count(), 1u);

    dialogs.Clear();
    dialogs.AnswerNext(true);
    dialogs.ChooseNext(good);
    EXPECT_TRUE(TSystemBiz().RestoreData()) << dialogs.Transcript();
    ASSERT_EQ(dialogs.Count(), 3u);
    EXPECT_EQ(dialogs.Boxes()[1].kind, "open");
    EXPECT_EQ(dialogs.Boxes()[1].text, "数据恢复");
    EXPECT_EQ(dialogs.Boxes()[1].path, backups);
    EXPECT_EQ(dialogs.Texts("info"), std::vector<std::string>{"数据恢复成功，单击“确定”系统将重新登录！"});
    EXPECT_EQ(Mark(), "before");
    EXPECT_EQ(ReadFileBytes(Database()), ReadFileBytes(good));
}
