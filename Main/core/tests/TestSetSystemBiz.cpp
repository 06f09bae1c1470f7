/*
 * Tests of the system-settings business layer: single S_Config values, the backup folder, the
 * notice server option, the request timeout, saving the system and network settings, and parsing
 * server addresses. The SetSystemBiz fixture builds an installation whose taxpayer database gets a
 * seeded initial AuthenPassword, starts it, and clears the dialog record so that each test counts
 * only its own boxes. The tests call TSetSystemBiz's static methods directly and then check the
 * stored rows, the Global fields and the dialog transcript. The ServerAddress tests use plain TEST
 * and need no started installation.
 */
#include "UQelPlatform.h"
#include "USetSystemBiz.h"
#include "UStartupTestBase.h"
#include "UdsRegExp.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

// Fixture for the tests that need a running installation; ConfigRows and SetOptions work through
// Global, so they are only valid after SetUp has started it.
class SetSystemBiz : public TStartupTest {
protected:
    // The order matters: TaxpayerSQL has to be set before Build for the seeded row to be in the
    // database. Start comes after Build. A failed ASSERT here stops the test before its body runs.
    void SetUp() override {
        TStartupTest::SetUp();
        // Seeds the FDefault column, which ReadInitialAuthenPassword later returns as "init-123"
        // even after the current password has been written.
        installation.TaxpayerSQL = {"UPDATE S_Config SET FDefault = 'init-123' WHERE FCategory = 'Network' "
                                    "AND FKey = 'AuthenPassword'"};
        Build(installation);
        // Clears the boxes shown during start-up, so that later checks such as dialogs.Count() ==
        // 0 count only what the test itself caused.
        ASSERT_TRUE(Start(installation)) << dialogs.Transcript();
        dialogs.Clear();
    }
    // Counts every S_Config row through the program's own connection, which proves that a refused
    // write inserted nothing. Value(0, 0) is the single COUNT(*) cell.
    static int ConfigRows() {
        TVirtualTable t;
        Global->TaxpayerDB->OpenQuery(t, "SELECT COUNT(*) FROM S_Config");
        return static_cast<int>(t.Value(0, 0).AsInteger());
    }
    // Replaces Global->Options with the parsed root. A failing ASSERT inside this void helper only
    // returns from the helper, so the calling test goes on.
    static void SetOptions(const std::string& xml) {
        TdsXMLParser parser;
        std::string error;
        ASSERT_TRUE(parser.LoadFromXML(xml, error)) << error;
        Global->Options = parser.Root;
    }

    // Kept as a member so that the tests can reuse its TaxpayerID when they build settings.
    TFixtureInstallation installation;
};

TEST_F(SetSystemBiz, ReadsAndWritesExistingRowsOnly) {
    // A quote in a value is stored and read back unchanged.
    const std::string value = "O'Brien''s \"公司\"";
    EXPECT_TRUE(TSetSystemBiz::WriteConfigValue("System", "EnterpriseName", value));
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("System", "EnterpriseName"), value);
    // A quote in the category only matches no row and gives "". The later dialog count of zero
    // shows that it raised no kit error box.
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Sys'tem", "EnterpriseName"), "");

    // A key without a row reads empty; writing it changes nothing, says so, and shows no box.
    int rows = ConfigRows();
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("System", "NoSuchKey"), "");
    EXPECT_FALSE(TSetSystemBiz::WriteConfigValue("System", "NoSuchKey", "x"));
    // The row count is unchanged, so the false return means nothing was written and no row was
    // inserted.
    EXPECT_EQ(ConfigRows(), rows);
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("System", "NoSuchKey"), "");
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();

    TSetSystemBiz biz;
    // Reads the FDefault value seeded in SetUp, not the current value.
    EXPECT_EQ(biz.ReadInitialAuthenPassword(), "init-123");
    // Writing the current password leaves the initial one alone.
    EXPECT_TRUE(TSetSystemBiz::WriteConfigValue("Network", "AuthenPassword", "new-pw"));
    EXPECT_EQ(biz.ReadInitialAuthenPassword(), "init-123");

    // A failing statement is reported by the kit and gives no value.
    ASSERT_GE(Global->TaxpayerDB->ExecSQL("DROP TABLE S_Config"), -1);
    // Once the table is dropped, the read returns "" and the write returns false. Each of them
    // shows one kit error box, which is why two boxes are expected.
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("System", "EnterpriseName"), "");
    EXPECT_FALSE(TSetSystemBiz::WriteConfigValue("System", "EnterpriseName", "x"));
    EXPECT_EQ(dialogs.Count(), 2u) << dialogs.Transcript();
}

// Folder settings fall back to the default root under the home folder, always end in "/" and exist.
TEST_F(SetSystemBiz, BackupPathResolution) {
    // HOME is saved and then pointed into temp, so that the default root is built under a folder
    // the test owns; the original value is put back at the end.
    const char* savedHome = std::getenv("HOME");
    std::string saved = savedHome ? savedHome : "";
    setenv("HOME", (temp / "home").c_str(), 1);
    // The default root expected when no usable folder is stored: HOME followed by Lumbrane/.
    std::string root = temp / "home/Lumbrane/";

    struct TCase {
        std::string stored;
        std::string expected;
    };
    std::string existing = temp / "backups";
    ASSERT_TRUE(TdsIOUtils::ForceFolders(existing));
    // Empty text, blanks and a folder that does not exist all fall back to the root. An existing
    // folder comes back with a trailing "/", and surrounding blanks are trimmed first.
    for (const TCase& c : {TCase{"", root}, TCase{"   ", root}, TCase{temp / "gone", root},
                           TCase{existing, existing + "/"}, TCase{"  " + existing + "/  ", existing + "/"}}) {
        SCOPED_TRACE("stored \"" + c.stored + "\"");
        // Removing the home folder before each case makes the FolderExists check prove that
        // GetBackupPath created the root itself.
        std::filesystem::remove_all(temp / "home");
        ASSERT_TRUE(TSetSystemBiz::WriteConfigValue("System", "Path_Backup", c.stored));
        EXPECT_EQ(TSetSystemBiz::GetBackupPath(), c.expected);
        EXPECT_TRUE(TdsIOUtils::FolderExists(c.expected));
        // The stored value is never rewritten by the resolution.
        EXPECT_EQ(TSetSystemBiz::ReadConfigValue("System", "Path_Backup"), c.stored);
    }

    EXPECT_EQ(TSetSystemBiz::GetDefaultRootPath(), root);
    Global->Copyright = "版权所有 WRQ40387号";
    EXPECT_EQ(TSetSystemBiz::GetDefaultRootPath(), temp / "home/WRQ40387/");
    Global->Copyright = "4038 7";
    EXPECT_EQ(TSetSystemBiz::GetDefaultRootPath(), root);
    setenv("HOME", saved.c_str(), 1);
}

// The notice server is used only when the taxpayer option is exactly "1".
TEST_F(SetSystemBiz, InformServerNeedsTheOption) {
    // The server is stored once; each case below changes only the option that decides whether it
    // is returned.
    EXPECT_TRUE(TSetSystemBiz::WriteInformServer("10.1.2.3:7001"));
    struct TCase {
        std::string options; // "" keeps no Options node at all
        std::string expected;
    };
    for (const TCase& c :
         {TCase{"<Options><InformServerEnabled>1</InformServerEnabled></Options>", "10.1.2.3:7001"},
          TCase{"<Options><InformServerEnabled>0</InformServerEnabled></Options>", ""},
          TCase{"<Options><InformServerEnabled> 1</InformServerEnabled></Options>", ""},
          TCase{"<Options><DeclarePrompt>1</DeclarePrompt></Options>", ""}, TCase{"", ""}}) {
        SCOPED_TRACE(c.options);
        // An empty case resets Options to an empty node rather than parsing "", because parsing ""
        // would fail the ASSERT in SetOptions.
        if (c.options.empty())
            Global->Options = TdsXMLNode();
        else
            SetOptions(c.options);
        EXPECT_EQ(TSetSystemBiz::ReadInformServer(), c.expected);
    }
    SetOptions("<Options><InformServerEnabled>1</InformServerEnabled></Options>");
    // Even with the option on, a stored empty server reads back as "".
    EXPECT_TRUE(TSetSystemBiz::WriteInformServer(""));
    EXPECT_EQ(TSetSystemBiz::ReadInformServer(), "");
}

TEST_F(SetSystemBiz, RequestTimeOut) {
    struct TCase {
        std::string stored;
        int expected;
    };
    // Any value that is not a positive integer fitting in an int falls back to 60000: empty text,
    // letters, a decimal, zero, a negative number and an overflowing number. Blanks around a valid
    // number are trimmed, so " 45000 " gives 45000.
    for (const TCase& c :
         {TCase{"", 60000}, TCase{"abc", 60000}, TCase{"12.5", 60000}, TCase{"30000", 30000},
          TCase{" 45000 ", 45000}, TCase{"0", 60000}, TCase{"-5", 60000}, TCase{"99999999999", 60000}}) {
        SCOPED_TRACE("\"" + c.stored + "\"");
        // Writing "" succeeds, so the Network/TimeOut row exists in the fixture database.
        ASSERT_TRUE(TSetSystemBiz::WriteConfigValue("Network", "TimeOut", c.stored));
        EXPECT_EQ(TSetSystemBiz::ReadTimeOut(), c.expected);
    }
}

// The system settings' checks stop at the first failing one, with its warning and its field, before
// anything is written; a passing save stores the trimmed values and updates the global state.
TEST_F(SetSystemBiz, SystemSettingsChecksInOrderThenStoresTrimmed) {
    const std::string folder = temp / "backups";
    ASSERT_TRUE(TdsIOUtils::ForceFolders(folder));
    // These settings pass every check. Each case changes one field, or all of them, to hit exactly
    // one warning.
    const TSystemSettings good{installation.TaxpayerID, "济南示例商贸有限公司", "11010100", "历下区税务局",
                               folder};
    struct TCase {
        const char* what;
        std::function<void(TSystemSettings&)> change;
        const char* warning;
        TSystemField focus;
    } cases[] = {
        {"blank name", [](TSystemSettings& s) { s.EnterpriseName = "  "; }, "企业名称不能为空！",
         sfTaxpayerName},
        // The name check comes first even when everything else is wrong too.
        {"blank name, all wrong",
         [](TSystemSettings& s) {
             // Assigning the whole struct keeps TaxpayerID and makes every other field wrong. This
             // shows that the checks run in order and that only the first one reports.
             s = {s.TaxpayerID, "", "1", "", "/no/such/folder"};
         },
         "企业名称不能为空！", sfTaxpayerName},
        {"ampersand", [](TSystemSettings& s) { s.EnterpriseName = "A&B 公司"; },
         "企业名称中包含非法字符“< > &”，您可以换用相应的全角符号！", sfTaxpayerName},
        {"angle bracket", [](TSystemSettings& s) { s.EnterpriseName = "<公司>"; },
         "企业名称中包含非法字符“< > &”，您可以换用相应的全角符号！", sfTaxpayerName},
        {"code of 4", [](TSystemSettings& s) { s.TaxDeptCode = "1101"; }, "税务机关代码必须在5～15位之间！",
         sfTaxDeptCode},
        {"code of 16", [](TSystemSettings& s) { s.TaxDeptCode = "1234567890123456"; },
         "税务机关代码必须在5～15位之间！", sfTaxDeptCode},
        {"code of 4 between blanks", [](TSystemSettings& s) { s.TaxDeptCode = "  1101  "; },
         "税务机关代码必须在5～15位之间！", sfTaxDeptCode},
        {"blank authority name", [](TSystemSettings& s) { s.TaxDeptName = " "; }, "税务机关名称不能为空！",
         sfTaxDeptName},
        {"missing folder", [&](TSystemSettings& s) { s.BackupPath = folder + "/gone"; },
         "系统备份路径不存在！", sfBackupPath},
        {"empty folder", [](TSystemSettings& s) { s.BackupPath = ""; }, "系统备份路径不存在！", sfBackupPath},
    };
    // A sentinel value. It must still be there after every refused save, which proves the global
    // state was not touched.
    Global->EnterpriseName = "旧名称";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.Clear();
        TSystemSettings s = good;
        c.change(s);
        TSystemField focus = sfNone;
        EXPECT_FALSE(TSetSystemBiz::SaveSystemSettings(s, focus));
        EXPECT_EQ(dialogs.Transcript(), std::string("[warning] ") + c.warning + "\n");
        EXPECT_EQ(focus, c.focus);
        // These rows read "" in the fixture database, so an empty read proves the refused save
        // wrote nothing.
        EXPECT_EQ(TSetSystemBiz::ReadConfigValue("System", "EnterpriseName"), "");
        EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "TaxDeptCode"), "");
        EXPECT_EQ(Global->EnterpriseName, "旧名称");
    }

    dialogs.Clear();
    // Blanks pad every field. The stored rows and the Global fields must hold the trimmed text.
    TSystemSettings s{installation.TaxpayerID, "  济南示例商贸有限公司 ", " 11010100 ", " 历下区税务局",
                      " " + folder + " "};
    // Focus starts at a field, so the check that it becomes sfNone proves a successful save resets
    // it.
    TSystemField focus = sfBackupPath;
    ASSERT_TRUE(TSetSystemBiz::SaveSystemSettings(s, focus));
    EXPECT_EQ(focus, sfNone);
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("System", "EnterpriseName"), "济南示例商贸有限公司");
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "TaxDeptCode"), "11010100");
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "TaxDeptName"), "历下区税务局");
    // The path is stored trimmed and without the trailing "/" that ReadSystemSettings adds when it
    // shows the path again.
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("System", "Path_Backup"), folder);
    EXPECT_EQ(Global->EnterpriseName, "济南示例商贸有限公司");
    EXPECT_EQ(Global->TaxDeptCode, "11010100");
    EXPECT_EQ(Global->TaxDeptName, "历下区税务局");

    // What the dialog shows when it opens again.
    TSystemSettings shown = TSetSystemBiz::ReadSystemSettings();
    EXPECT_EQ(shown.TaxpayerID, installation.TaxpayerID);
    EXPECT_EQ(shown.EnterpriseName, "济南示例商贸有限公司");
    EXPECT_EQ(shown.TaxDeptCode, "11010100");
    EXPECT_EQ(shown.TaxDeptName, "历下区税务局");
    EXPECT_EQ(shown.BackupPath, folder + "/");
}

// An 18-character taxpayer identifier brings its code from outside: the code cannot be edited, yet a
// stored code of 5 to 15 characters is still required.
TEST_F(SetSystemBiz, LongTaxpayerIdentifierLocksTheCodeButItIsStillChecked) {
    // A 15-character identifier leaves the code editable; an 18-character one locks it.
    EXPECT_TRUE(TSetSystemBiz::TaxDeptCodeEditable("110101000000001"));
    EXPECT_FALSE(TSetSystemBiz::TaxDeptCodeEditable("91110101MA01234567"));
    // The code is empty, but the length check still applies to it, so the save fails on
    // sfTaxDeptCode. temp.Path() exists, so the folder check is not what fails.
    TSystemSettings s{"91110101MA01234567", "公司", "", "税务局", temp.Path()};
    TSystemField focus = sfNone;
    EXPECT_FALSE(TSetSystemBiz::SaveSystemSettings(s, focus));
    EXPECT_EQ(focus, sfTaxDeptCode);
    EXPECT_EQ(dialogs.Transcript(), "[warning] 税务机关代码必须在5～15位之间！\n");
}

TEST(ServerAddress, ValidForms) {
    struct TCase {
        const char* address;
        bool valid;
    } cases[] = {
        {"10.1.2.3", true},
        {"http://10.1.2.3", true},
        {"HTTPS://tax.example.gov", true},
        {"https://a.tax.example.gov", true},    // four names after https
        {"https://a.b.tax.example.gov", false}, // five names
        {"http://example.com", false},          // one dot
        {"example.com", false},
        {"http://tax..example.com", false},
        {"http://tax.example.com.", true},  // three dots, none repeated
        {"http://tax .example.com", false}, // a blank
        {" tax.example.com", false},
        {"http://tax.example.com:8080", false}, // a port
        {"http://tax.example.com/", false},
        {"ftp://tax.example.com", false},
        {"http://税务.example.com", false},
        {"", false},
        {"http://", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TSetSystemBiz::IsValidServerAddress(c.address), c.valid) << c.address;
}

// A server in one piece, as installation tools take it: one rule with the client's address check, so
// nothing is stored that every request would refuse ("无效的服务器地址！"), and each refusal says why.
TEST(ServerAddress, OnePieceFormsAndTheirStoredValue) {
    struct TCase {
        const char* text;
        const char* stored; // empty: refused
        const char* reason;
    } cases[] = {
        {"127.0.0.1:8080", "127.0.0.1:8080", ""},
        {"https://tax.example.gov:8443", "https://tax.example.gov:8443", ""},
        {"https://tax.example.gov", "https://tax.example.gov:443", ""},
        {"http://10.1.2.3", "http://10.1.2.3:80", ""},
        {"10.1.2.3", "10.1.2.3:80", ""},
        {"127.0.0.1:9999", "127.0.0.1:9999", ""},
        {"http://127.0.0.1:1", "http://127.0.0.1:1", ""},
        {"tax.example.com.cn:0080", "tax.example.com.cn:0080", ""},
        {"localhost:8080", "", "a single name such as \"localhost\" is not taken"},
        {"localhost", "", "a single name such as \"localhost\" is not taken"},
        {"https://tax.example.gov/qel:443", "", "only letters, digits and dots"},
        {"ftp://10.1.2.3:21", "", "only \"http://\" or \"https://\""},
        {"HTTP://10.1.2.3", "", "(in lower case)"},
        {"Tax.Example.gov", "", "must be written in lower case"},
        {"[::1]:8080", "", "IPv6 addresses are not taken"},
        {"http://[fe80::1]", "", "IPv6 addresses are not taken"},
        {" 10.1.2.3", "", "no blanks"},
        {"10.1.2.3 :80", "", "no blanks"},
        {"tax-server.example.com", "", "no blanks, hyphens"},
        {"example.com", "", "two or three dots"},
        {"1.2.3.4.5", "", "two or three dots"},
        {"10..2.3", "", "never two in a row"},
        {"1.2.3:80", "", "an IPv4 address of four numbers"},
        {"tax.example.c0m", "", "whose last part has 2 to 6 letters"},
        {"10.1.2.3:0", "", "the port \"0\" is refused"},
        {"10.1.2.3:10000", "", "the port \"10000\" is refused: the client takes ports of one to four digits"},
        {"127.0.0.1:65535", "", "the port \"65535\" is refused"},
        {"10.1.2.3:65536", "", "the port \"65536\" is refused"},
        {"10.1.2.3:", "", "the port after \"10.1.2.3:\" is missing"},
        {"10.1.2.3:+80", "", "the port \"+80\" is refused: it must be a number"},
        {"https://", "", "names no host"},
        {"", "", "names no host"},
    };
    for (const TCase& c : cases) {
        std::string stored, problem;
        // The call returns true exactly when the case expects a non-empty stored value.
        EXPECT_EQ(TSetSystemBiz::ParseServerValue(c.text, stored, problem), *c.stored != 0) << c.text;
        EXPECT_EQ(stored, c.stored) << c.text;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.text << ": " << problem;
        // What is taken is what the client sends to.
        std::string host, path;
        int port = 0;
        bool https = false;
        // Each accepted value is checked again with the client's own URL check and address parser,
        // so that nothing is stored that requests would refuse.
        if (*c.stored) {
            EXPECT_TRUE(IsValidURL(stored) && TdsHTTP::ParseServerAddress(stored, host, port, https, path))
                << stored;
        }
    }
}

TEST(ServerAddress, SplitAndPortDefaults) {
    struct TCase {
        const char* stored;
        const char* address;
        const char* port;
    } cases[] = {
        {"10.1.2.3:8080", "http://10.1.2.3", "8080"}, // no scheme
        {"http://tax.example.com:80", "http://tax.example.com", "80"},
        {"HTTPS://tax.example.com:443", "HTTPS://tax.example.com", "443"},
        {"https://tax.example.com", "https://tax.example.com", ""}, // the scheme's colon is no port
        {"tax.example.com", "http://tax.example.com", ""},
        {" 10.1.2.3:7001 ", "http://10.1.2.3", "7001"},
        {"", "http://", ""},
    };
    for (const TCase& c : cases) {
        std::string address, port;
        TSetSystemBiz::SplitServer(c.stored, address, port);
        EXPECT_EQ(address, c.address) << c.stored;
        EXPECT_EQ(port, c.port) << c.stored;
    }
    // The scheme is compared without regard to case: https gives "443", and anything else,
    // including no scheme at all, gives "80".
    EXPECT_EQ(TSetSystemBiz::DefaultPort("https://tax.example.com"), "443");
    EXPECT_EQ(TSetSystemBiz::DefaultPort("HTTPS://tax.example.com"), "443");
    EXPECT_EQ(TSetSystemBiz::DefaultPort("http://tax.example.com"), "80");
    EXPECT_EQ(TSetSystemBiz::DefaultPort("10.1.2.3"), "80");
}

// Shown as split, saved unchanged in the stored form with the scheme, handed to the platform client;
// the checks stop at the first failing one before anything is written; a cleared standby stores empty.
TEST_F(SetSystemBiz, NetworkSettingsRoundTripChecksAndStandby) {
    // Stored in two forms, one without a scheme and one with https, so the read below shows both
    // ways of splitting.
    ASSERT_TRUE(TSetSystemBiz::WriteConfigValue("Network", "AuthenServer", "10.1.2.3:8080"));
    ASSERT_TRUE(TSetSystemBiz::WriteConfigValue("Network", "StandbyServer", "https://b.tax.example:8443"));
    TNetworkSettings shown = TSetSystemBiz::ReadNetworkSettings();
    EXPECT_EQ(shown.MainAddress, "http://10.1.2.3");
    EXPECT_EQ(shown.MainPort, "8080");
    EXPECT_EQ(shown.StandbyAddress, "https://b.tax.example");
    EXPECT_EQ(shown.StandbyPort, "8443");

    struct TCase {
        const char* what;
        TNetworkSettings settings;
        const char* warning;
        TNetworkField focus;
    } refused[] = {
        {"main one dot", {"http://example.com", "80", "", ""}, "主报税服务器地址不正确！", nfMainAddress},
        {"main empty, standby bad too", {"", "", "x", ""}, "主报税服务器地址不正确！", nfMainAddress},
        {"main port empty", {"http://10.1.2.3", " ", "", ""}, "主报税服务器端口号不能为空！", nfMainPort},
        {"standby with port",
         {"http://10.1.2.3", "80", "http://10.1.2.4:81", "81"},
         "备用报税服务器地址不正确！",
         nfStandbyAddress},
        {"standby port empty",
         {"http://10.1.2.3", "80", "10.1.2.4", ""},
         "备用报税服务器端口号不能为空！",
         nfStandbyPort},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.what);
        dialogs.Clear();
        TNetworkField focus = nfNone;
        EXPECT_FALSE(TSetSystemBiz::SaveNetworkSettings(c.settings, focus));
        EXPECT_EQ(dialogs.Transcript(), std::string("[warning] ") + c.warning + "\n");
        EXPECT_EQ(focus, c.focus);
        // After each refusal both stored rows still hold their original text.
        EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "AuthenServer"), "10.1.2.3:8080");
        EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "StandbyServer"), "https://b.tax.example:8443");
    }

    dialogs.Clear();
    TNetworkField focus = nfNone;
    ASSERT_TRUE(TSetSystemBiz::SaveNetworkSettings(shown, focus));
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "AuthenServer"), "http://10.1.2.3:8080");
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "StandbyServer"), "https://b.tax.example:8443");
    EXPECT_EQ(Global->Platform->MainServer, "10.1.2.3:8080");
    EXPECT_EQ(Global->Platform->StandbyServer, "https://b.tax.example:8443");
    EXPECT_TRUE(Global->Platform->HasStandbyServer());

    // The standby cleared (its port left standing) stores empty text and leaves no standby server.
    shown.StandbyAddress = "";
    ASSERT_TRUE(TSetSystemBiz::SaveNetworkSettings(shown, focus));
    EXPECT_EQ(TSetSystemBiz::ReadConfigValue("Network", "StandbyServer"), "");
    EXPECT_FALSE(Global->Platform->HasStandbyServer());
    TNetworkSettings again = TSetSystemBiz::ReadNetworkSettings();
    EXPECT_EQ(again.StandbyAddress, "");
    EXPECT_EQ(again.StandbyPort, "");
    // None of the successful saves or reads in this test showed a box.
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Transcript();
}
