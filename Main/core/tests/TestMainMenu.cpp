// The main menu as coded entries and the user's rights on it, without widgets.
#include "UMainMenu.h"
#include "UVirtualTable.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The enabled action entries, as codes joined by ",".
std::string EnabledActions(const TdsActionMenu& menu) {
    // Walks the items in menu order and keeps the code of each one whose source has an action and
    // that is enabled, so an empty string means no action is enabled.
    std::string out;
    for (int i = 0; i < menu.Count(); ++i) {
        const TdsActionMenuItem* item = menu.ItemAt(i);
        if (item->Source->HasAction() && item->Enabled)
            out += (out.empty() ? "" : ",") + item->Code;
    }
    return out;
}

// Adds the three columns, opens the table, then appends one row per (user, menu code) pair, each
// with FBizKind "KDR"; an empty list leaves an open table with no rows.
void Rights(TVirtualTable& table, const std::vector<std::pair<std::string, std::string>>& rows) {
    table.AddField("FUserCode");
    table.AddField("FBizKind");
    table.AddField("FMenuCode");
    table.Open();
    for (const auto& [user, code] : rows)
        table.AppendRecord({TdsValue::Text(user), TdsValue::Text("KDR"), TdsValue::Text(code)});
}

} // namespace

TEST(MainMenu, CodesOrderAndCaptionsOfTheMenuTable) {
    TdsActionMenu menu(MainMenu());
    TVirtualTable table;
    menu.LoadMenuTable(table);
    std::map<std::string, std::vector<std::string>> rows;
    std::string codes;
    // Codes are joined in table order, so the next check covers both which rows exist and their
    // order.
    for (table.First(); !table.Eof(); table.Next()) {
        const std::string code = table.FieldByName("FCode").AsString();
        codes += (codes.empty() ? "" : ",") + code;
        rows[code] = {table.FieldByName("FOrder").AsString(), table.FieldByName("FParentCode").AsString(),
                      table.FieldByName("FCaption").AsString(), table.FieldByName("FFullCaption").AsString(),
                      table.FieldByName("FOwner").AsString()};
    }
    EXPECT_EQ(codes, "F,FS,FL,FX,T,TG,TU,TR,TH,S,SU,SS,SN,SP,SA,SL,SB,SR,SC,H,HC,HV,HD,HU,HA");
    EXPECT_EQ(rows["F"], (std::vector<std::string>{"000001", "", "文件", "文件", "0"}));
    EXPECT_EQ(rows["FL"], (std::vector<std::string>{"000004", "F", "重新登录", "文件 / 重新登录", "0"}));
    EXPECT_EQ(rows["SU"], (std::vector<std::string>{"000013", "S", "用户管理", "系统管理 / 用户管理", "1"}));
    EXPECT_EQ(rows["SC"],
              (std::vector<std::string>{"000025", "S", "税控卡、盘维护", "系统管理 / 税控卡、盘维护", "1"}));
    EXPECT_EQ(rows["HV"], (std::vector<std::string>{"000029", "H", "查看通知", "帮助 / 查看通知", "2"}));
    EXPECT_EQ(rows["HA"], (std::vector<std::string>{"000034", "H", "关于", "帮助 / 关于", "0"}));
    // Separators take codes and order numbers, but no rows.
    std::string separators;
    // Order numbers count separators: F, FS and then separator F1 at position 3 give FL the FOrder
    // 000004 checked above.
    for (int i = 0; i < menu.Count(); ++i)
        if (menu.ItemAt(i)->Separator)
            separators += menu.ItemAt(i)->Code + "@" + std::to_string(i + 1) + " ";
    EXPECT_EQ(separators, "F1@3 T1@9 S1@14 S2@18 S3@21 S4@24 H1@28 H2@31 H3@33 ");
    EXPECT_EQ(menu.FindAction("actSC")->Code, "SC");
    EXPECT_EQ(TdsActionMenu::PlainCaption("用户管理(&U)"), "用户管理");
}

TEST(MainMenu, UserRightsTable) {
    // The codes every user keeps even without any rights rows, as the "nobody" case shows.
    const std::string classZero = "FL,FX,HC,HA";
    TVirtualTable rows;
    // A right on a parent code such as "S" stands for its children: "group" gets SU through SC,
    // while "clerk" gets only SU.
    Rights(rows, {{"clerk", "SU"}, {"group", "S"}, {"teller", "TG"}, {"teller", "TR"}});
    struct {
        const char* user;
        bool reserved;
        std::string enabled;
    } cases[] = {
        {"nobody", false, classZero}, // no rights rows (also a code without a user row)
        {"ADMIN", true, "FS,FL,FX,TG,TU,TR,TH,SU,SS,SN,SP,SA,SL,SB,SR,SC,HC,HV,HD,HU,HA"},
        {"user", true, "FL,FX,TG,TU,TR,TH,HC,HV,HD,HU,HA"},
        {"USER", true, classZero}, // only exactly "user" has the business rights
        {"boss", true, classZero}, // another preset user
        {"clerk", false, "FL,FX,SU,HC,HA"},
        {"group", false, "FL,FX,SU,SS,SN,SP,SA,SL,SB,SR,SC,HC,HA"},
        {"teller", false, "FL,FX,TG,TR,HC,HA"},
    };
    for (const auto& c : cases) {
        TdsActionMenu menu(MainMenu());
        std::map<std::string, bool> actions;
        // Each report overwrites the last state seen for that action name, so the map ends with
        // one final state per action.
        menu.OnActionEnabled = [&](const TdsActionMenuItem& item, bool enabled) {
            actions[item.Source->ActionName] = enabled;
        };
        TVirtualTable table;
        table.AssignDataSet(rows);
        ApplyUserRights(menu, table, c.user, c.reserved);
        EXPECT_EQ(EnabledActions(menu), c.enabled) << c.user;
        // The front end heard of every action and holds the same states.
        EXPECT_EQ(actions.size(), 21u) << c.user;
        // The state the front end heard for actTG must match whether TG is in the enabled list.
        EXPECT_EQ(actions["actTG"], c.enabled.find("TG") != std::string::npos) << c.user;
    }
}

// The declaration's refresh enables the action again only for a user who holds it.
TEST(MainMenu, ApplyingTrueNeedsTheRight) {
    // With no rights rows, the reserved "admin" and the plain "clerk" differ only in what a later
    // Apply(true) is allowed to do.
    for (bool reserved : {true, false}) {
        TdsActionMenu menu(MainMenu());
        TVirtualTable none;
        Rights(none, {});
        ApplyUserRights(menu, none, reserved ? "admin" : "clerk", reserved);
        TdsActionMenuItem& tg = *menu.FindItem("TG");
        // Apply(false) disables TG for either user; Apply(true) then turns it back on only when
        // the user holds the right, so it follows the reserved flag.
        menu.Apply(tg, false);
        EXPECT_FALSE(tg.Enabled);
        menu.Apply(tg, true);
        EXPECT_EQ(tg.Enabled, reserved);
    }
}
