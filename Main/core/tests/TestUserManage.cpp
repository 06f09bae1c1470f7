// Users and rights in the system database: the statements and their transactions, the user page's
// checks in their order, the refusals before any question, and the rights tree of the rights page.
#include "UMainMenu.h"
#include "URightsTree.h"
#include "UStartupTestBase.h"
#include "UUserManageBiz.h"

#include <map>

namespace {

// The rows of a query on the system database, one text per row ("a|b|c").
std::vector<std::string> Rows(const std::string& sql) {
    TVirtualTable table;
    EXPECT_GE(Global->SystemDB->OpenQuery(table, sql), 0) << sql;
    std::vector<std::string> rows;
    for (int r = 0; r < table.RecordCount(); ++r) {
        std::string row;
        for (int f = 0; f < table.FieldCount(); ++f)
            row += (f ? "|" : "") + table.Value(r, f).AsString();
        rows.push_back(row);
    }
    return rows;
}

const char* kAuthorities = "SELECT FUserCode, FBizKind, FMenuCode FROM S_Authority ORDER BY FUserCode, "
                           "FBizKind, FMenuCode";

} // namespace

class UserManage : public TStartupTest {
protected:
    TFixtureInstallation installation;
    TUserManageBiz biz;

    void SetUp() override {
        TStartupTest::SetUp();
        installation.SystemSQL = {
            "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('clerk', '出纳', 'pw1', False)",
            "INSERT INTO S_User (FCode, FName, FPassword, FReserve) VALUES ('boss', '经理', 'pw2', False)",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'TG')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'KDR', 'SU')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('clerk', 'OTH', 'X1')",
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES ('boss', 'KDR', 'TG')"};
        Build(installation);
        // Signed in as the ordinary user "boss".
        ASSERT_TRUE(Start(installation, "boss")) << dialogs.Transcript();
        dialogs.Clear();
    }
};

TEST_F(UserManage, ListsSavesAndFindsUsers) {
    TVirtualTable users;
    ASSERT_TRUE(biz.LoadUsers(users));
    // True is stored as -1, as Jet stores it: the preset users come first, then the others, each by code.
    std::vector<std::string> codes;
    for (int r = 0; r < users.RecordCount(); ++r)
        codes.push_back(users.Value(r, users.FieldIndex("FCode")).AsString());
    EXPECT_EQ(codes, (std::vector<std::string>{"admin", "user", "boss", "clerk"}));

    EXPECT_TRUE(biz.UserExists("clerk"));
    EXPECT_TRUE(biz.UserExists("CLERK"));
    EXPECT_FALSE(biz.UserExists("nobody"));

    // A quote and an ampersand in the texts are stored as they are.
    ASSERT_TRUE(biz.SaveUser(true, "o'neil", false, "p&w'", "A&B'"));
    std::string name, password;
    bool reserved = true;
    ASSERT_TRUE(biz.FindUser("o'neil", name, reserved, password));
    EXPECT_EQ(name, "A&B'");
    EXPECT_EQ(password, "p&w'");
    EXPECT_FALSE(reserved);
    ASSERT_TRUE(biz.SaveUser(false, "o'neil", false, "new", "新名"));
    ASSERT_TRUE(biz.FindUser("o'neil", name, reserved, password));
    EXPECT_EQ(name + "/" + password, "新名/new");
    // An update of a row that is gone changes nothing and says nothing more.
    EXPECT_FALSE(biz.SaveUser(false, "gone", false, "x", "y"));
    EXPECT_EQ(dialogs.Transcript(), "[info] 数据保存成功！\n[info] 数据保存成功！\n");
}

// The checks of "保存(&S)" in their order, each with its box and field; nothing is written by a refusal.
TEST_F(UserManage, UserPageChecksInOrder) {
    struct TCase {
        TUserEditMode mode;
        const char* code;
        const char* name;
        const char* password;
        const char* box;
        TUserField focus;
    } cases[] = {
        {umAdding, "  ", "", "", "[warning] 用户代码不能为空！", ufCode},
        {umAdding, "new", " ", "", "[warning] 用户名称不能为空！", ufName},
        {umAdding, "new", "新用户", "  ", "[warning] 密码不能为空！", ufPassword},
        {umAdding, " clerk ", "新用户", "pw", "[warning] 用户代码已经存在！", ufCode},
        {umAdding, "ADMIN", "新用户", "pw", "[warning] 用户代码已经存在！", ufCode},
        {umModifying, "gone", "某人", "pw", "[error] 用户代码不存在，可能已经被别的用户删除！", ufNone},
        {umModifying, "clerk", "出纳", "", "[warning] 密码不能为空！", ufPassword},
    };
    const auto before = Rows("SELECT * FROM S_User ORDER BY FCode");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.box);
        dialogs.Clear();
        TUserField focus = ufNone;
        std::string saved;
        EXPECT_FALSE(biz.SaveUserPage(c.mode, c.code, c.name, c.password, false, focus, saved));
        EXPECT_EQ(dialogs.Transcript(), std::string(c.box) + "\n");
        EXPECT_EQ(focus, c.focus);
    }
    EXPECT_EQ(Rows("SELECT * FROM S_User ORDER BY FCode"), before);

    // Adding stores the trimmed fields, never preset; modifying keeps the given preset flag.
    dialogs.Clear();
    TUserField focus = ufCode;
    std::string saved;
    ASSERT_TRUE(biz.SaveUserPage(umAdding, " teller ", " 柜员 ", " s3 ", true, focus, saved));
    EXPECT_EQ(saved, "teller");
    EXPECT_EQ(focus, ufNone);
    ASSERT_TRUE(biz.SaveUserPage(umModifying, "user", "操作员", "pw9", true, focus, saved));
    EXPECT_EQ(Rows("SELECT FCode, FName, FPassword, FReserve FROM S_User WHERE FCode IN ('teller', 'user') "
                   "ORDER BY FCode"),
              (std::vector<std::string>{"teller|柜员|s3|False", "user|操作员|pw9|True"}));
    EXPECT_EQ(dialogs.Transcript(), "[info] 数据保存成功！\n[info] 数据保存成功！\n");
}

// A preset user and the signed-in user are refused before the question; No keeps the user; Yes deletes
// the user with its KDR rights in one go and leaves the rows of other kinds.
TEST_F(UserManage, DeleteRefusalsComeBeforeTheQuestion) {
    struct TCase {
        const char* code;
        bool reserved;
        const char* box;
    } refused[] = {{"admin", true, "[warning] 不能删除系统预置用户！"},
                   {"boss", false, "[warning] 不能删除当前登录的用户！"},
                   {"BOSS", false, "[warning] 不能删除当前登录的用户！"}};
    for (const TCase& c : refused) {
        dialogs.Clear();
        dialogs.SetDefaultAnswer(true);
        EXPECT_FALSE(biz.DeleteUserPage(c.code, c.reserved));
        EXPECT_EQ(dialogs.Transcript(), std::string(c.box) + "\n");
    }
    dialogs.SetDefaultAnswer(false);
    const auto users = Rows("SELECT FCode FROM S_User ORDER BY FCode");
    const auto rights = Rows(kAuthorities);

    dialogs.Clear();
    EXPECT_FALSE(biz.DeleteUserPage("clerk", false));
    EXPECT_EQ(dialogs.Transcript(), "[question] 您确定要删除当前用户吗？ -> no\n");
    EXPECT_EQ(dialogs.Boxes()[0].rawKind, mkWarning);
    EXPECT_TRUE(dialogs.Boxes()[0].secondButtonDefault);
    EXPECT_EQ(Rows("SELECT FCode FROM S_User ORDER BY FCode"), users);

    dialogs.Clear();
    dialogs.AnswerNext(true);
    EXPECT_TRUE(biz.DeleteUserPage("clerk", false));
    EXPECT_EQ(dialogs.Transcript(), "[question] 您确定要删除当前用户吗？ -> yes\n[info] 用户删除成功！\n");
    EXPECT_FALSE(biz.UserExists("clerk"));
    EXPECT_EQ(Rows(kAuthorities), (std::vector<std::string>{"boss|KDR|TG", "clerk|OTH|X1"}));
}

// Saving rights replaces the user's KDR rows only; with nothing checked none is left. A failing insert
// rolls the delete back.
TEST_F(UserManage, SaveAuthoritiesReplacesTheUsersKdrRowsInOneTransaction) {
    ASSERT_TRUE(biz.SaveAuthorities("clerk", {"TR", "TH", "SC"}));
    EXPECT_EQ(Rows(kAuthorities), (std::vector<std::string>{"boss|KDR|TG", "clerk|KDR|SC", "clerk|KDR|TH",
                                                            "clerk|KDR|TR", "clerk|OTH|X1"}));
    ASSERT_TRUE(biz.SaveAuthorities("clerk", {}));
    EXPECT_EQ(Rows(kAuthorities), (std::vector<std::string>{"boss|KDR|TG", "clerk|OTH|X1"}));
    EXPECT_EQ(dialogs.Transcript(), "[info] 权限修改成功！\n[info] 权限修改成功！\n");

    ASSERT_TRUE(biz.SaveAuthorities("clerk", {"TG"}));
    ASSERT_GE(
        Global->SystemDB->ExecSQL("CREATE TRIGGER NoHU BEFORE INSERT ON S_Authority WHEN NEW.FMenuCode = "
                                  "'HU' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        -1);
    dialogs.Clear();
    EXPECT_FALSE(biz.SaveAuthorities("clerk", {"TR", "HU"}));
    ASSERT_EQ(dialogs.Texts("error").size(), 1u) << dialogs.Transcript();
    EXPECT_EQ(dialogs.Texts("info").size(), 0u);
    EXPECT_EQ(Rows(kAuthorities), (std::vector<std::string>{"boss|KDR|TG", "clerk|KDR|TG", "clerk|OTH|X1"}));
}

TEST_F(UserManage, RightsEditRefusals) {
    struct TCase {
        bool chosen;
        const char* code;
        bool reserved;
        const char* box; // nullptr: allowed
    } cases[] = {{false, "", false, "[warning] 请选择一个用户！"},
                 {true, "user", true, "[warning] 不能修改系统预置用户的权限！"},
                 {true, "Boss", false, "[warning] 不能修改当前登录用户的权限！"},
                 {true, "clerk", false, nullptr}};
    for (const TCase& c : cases) {
        dialogs.Clear();
        EXPECT_EQ(TUserManageBiz::MayEditRights(c.chosen, c.code, c.reserved), c.box == nullptr) << c.code;
        EXPECT_EQ(dialogs.Transcript(), c.box ? std::string(c.box) + "\n" : "");
    }
}

// ---- The rights tree, over the main menu's table ----

class RightsTree : public ::testing::Test {
protected:
    TdsActionMenu menu{MainMenu()};
    TVirtualTable menuTable;
    TVirtualTable rights;
    TRightsTree tree;

    void SetUp() override {
        menu.LoadMenuTable(menuTable);
        tree.Build(menuTable);
        rights.AddField("FUserCode", ftString, 15);
        rights.AddField("FBizKind", ftString, 10);
        rights.AddField("FMenuCode", ftString, 9);
        rights.Open();
    }
    void Grant(const std::string& user, const std::string& code) {
        rights.AppendRecord({TdsValue::Text(user), TdsValue::Text("KDR"), TdsValue::Text(code)});
    }
    // "code:state" of every entry, in menu order.
    std::string States() const {
        std::string out;
        for (const RMenuNodeData* n : tree.Entries())
            out += n->Code + ":" + std::to_string(n->State) + " ";
        return out;
    }
    std::string State(const std::string& code) const {
        const RMenuNodeData* n = tree.Find(code);
        return n ? std::to_string(n->State) : "none";
    }
};

TEST_F(RightsTree, NestsTheMenuUnderTheRoot) {
    EXPECT_EQ(tree.Root().Caption, "系统菜单");
    EXPECT_EQ(tree.Root().State, msRoot);
    ASSERT_EQ(tree.Root().Children.size(), 4u);
    EXPECT_EQ(tree.Root().Children[2]->Caption, "系统管理");
    std::string sub;
    for (const RMenuNodeData* c : tree.Root().Children[2]->Children)
        sub += c->Code + "(" + c->Owner + ") ";
    EXPECT_EQ(sub, "SU(1) SS(1) SN(1) SP(1) SA(1) SL(1) SB(1) SR(1) SC(1) ");
    EXPECT_EQ(tree.Find("SC")->Caption, "税控卡、盘维护");
    EXPECT_EQ(tree.Entries().size(), 25u); // separators have no rows
}

// The pictures of admin, user, an ordinary user; first-level entries follow their children.
TEST_F(RightsTree, SelectingAUser) {
    Grant("clerk", "TG");
    Grant("clerk", "SU");
    Grant("other", "SS");
    struct TCase {
        const char* code;
        bool reserved;
        std::map<std::string, int> expected;
    } cases[] = {
        {"Admin", true, {{"F", 2}, {"FS", 2}, {"T", 2}, {"S", 2}, {"SC", 2}, {"H", 2}, {"HU", 2}}},
        {"user",
         true,
         {{"F", 3}, {"FS", 1}, {"FL", 2}, {"T", 2}, {"TG", 2}, {"S", 1}, {"SU", 1}, {"H", 2}, {"HV", 2}}},
        // Only exactly "user" is the business user; any other preset user keeps the everyone-entries.
        {"USER", true, {{"F", 3}, {"T", 1}, {"TG", 1}, {"S", 1}, {"H", 3}, {"HC", 2}, {"HV", 1}}},
        {"clerk",
         false,
         {{"F", 3}, {"FS", 1}, {"T", 3}, {"TG", 2}, {"TU", 1}, {"S", 3}, {"SU", 2}, {"SS", 1}, {"H", 3}}},
        {"nobody", false, {{"F", 3}, {"T", 1}, {"S", 1}, {"H", 3}, {"HA", 2}}},
    };
    for (const TCase& c : cases) {
        tree.SelectUser(c.code, c.reserved, rights);
        for (const auto& [code, state] : c.expected)
            EXPECT_EQ(State(code), std::to_string(state)) << c.code << " " << code << "\n" << States();
    }
    tree.SelectUser("clerk", false, rights);
    EXPECT_EQ(tree.CheckedCodes(), (std::vector<std::string>{"TG", "SU"}));
}

// A parent toggled: checked from unchecked or partly checked, with all below it; its everyone-children
// are checked again, so a parent with such children never ends unchecked.
TEST_F(RightsTree, TogglingParentsAndLeaves) {
    tree.SelectCodes({});
    ASSERT_EQ(State("F"), "3"); // FS unchecked, FL and FX (everyone) checked
    EXPECT_TRUE(tree.Toggle(*tree.Find("F")));
    EXPECT_EQ(State("F") + State("FS") + State("FL") + State("FX"), "2222");
    EXPECT_TRUE(tree.Toggle(*tree.Find("F")));
    EXPECT_EQ(State("F") + State("FS") + State("FL") + State("FX"), "3122");

    // A parent whose children all have rights: all on, all off.
    EXPECT_TRUE(tree.Toggle(*tree.Find("S")));
    EXPECT_EQ(State("S") + State("SU") + State("SC"), "222");
    EXPECT_TRUE(tree.Toggle(*tree.Find("S")));
    EXPECT_EQ(State("S") + State("SU") + State("SC"), "111");

    // Leaves flip and their parent follows; an everyone-leaf and the root do not change.
    EXPECT_TRUE(tree.Toggle(*tree.Find("TG")));
    EXPECT_EQ(State("T") + State("TG"), "32");
    for (const char* code : {"TU", "TR", "TH"})
        tree.Toggle(*tree.Find(code));
    EXPECT_EQ(State("T"), "2");
    EXPECT_TRUE(tree.Toggle(*tree.Find("TR")));
    EXPECT_EQ(State("T") + State("TR"), "31");
    EXPECT_FALSE(tree.Toggle(*tree.Find("HC")));
    EXPECT_EQ(State("HC"), "2");
    EXPECT_FALSE(tree.Toggle(tree.Root()));
    EXPECT_EQ(tree.Root().State, msRoot);

    // A partly checked parent becomes checked.
    EXPECT_TRUE(tree.Toggle(*tree.Find("T")));
    EXPECT_EQ(State("T") + State("TR"), "22");

    // Only checked leaves with a rights class are saved.
    EXPECT_EQ(tree.CheckedCodes(), (std::vector<std::string>{"TG", "TU", "TR", "TH"}));
    EXPECT_TRUE(tree.Toggle(*tree.Find("H")));
    EXPECT_EQ(tree.CheckedCodes(), (std::vector<std::string>{"TG", "TU", "TR", "TH", "HV", "HD", "HU"}));
}

// A stored sub-menu code shows its whole sub-menu, as the main window grants it; saving turns it into
// the leaf codes.
TEST_F(RightsTree, SubMenuCodeChecksTheSubMenu) {
    tree.SelectCodes({"t"});
    EXPECT_EQ(State("T") + State("TG") + State("TH"), "222");
    EXPECT_EQ(tree.CheckedCodes(), (std::vector<std::string>{"TG", "TU", "TR", "TH"}));
}
