#include "UMainMenu.h"

#include "UVirtualTable.h"
#include "UdsStrUtils.h"

namespace {

TdsMenuSource Action(const std::string& name, const std::string& caption, int tag,
                     const std::string& itemCaption = "") {
    TdsMenuSource s;
    s.ActionName = name;
    s.ActionCaption = caption;
    s.Caption = itemCaption.empty() ? caption : itemCaption;
    s.Tag = tag;
    return s;
}

TdsMenuSource Separator() {
    TdsMenuSource s;
    s.Caption = "-";
    return s;
}

TdsMenuSource Menu(const std::string& caption, std::vector<TdsMenuSource> items) {
    TdsMenuSource s;
    s.Caption = caption;
    s.Children = std::move(items);
    return s;
}

} // namespace

const std::vector<TdsMenuSource>& MainMenu() {
    static const std::vector<TdsMenuSource> menu = {
        Menu("文件(&F)", {Action("actFS", "系统配置向导(&S)", 1), Separator(),
                          Action("actFL", "重新登录(&L)", 0), Action("actFX", "退出系统(&X)", 0)}),
        Menu("报税管理(&T)",
             {Action("actTG", "常规报税(&G)", 2), Action("actTU", "清卡解锁(&U)", 2), Separator(),
              Action("actTR", "报税结果查询(&R)", 2), Action("actTH", "抄报历史(&H)", 2)}),
        Menu("系统管理(&S)",
             {Action("actSU", "用户管理(&U)", 1), Separator(), Action("actSS", "系统参数配置(&S)", 1),
              Action("actSN", "网络设置(&N)", 1), Action("actSP", "网络抄报密码设置(&P)", 1), Separator(),
              Action("actSA", "证书管理(&A)", 1), Action("actSL", "日志管理(&L)", 1), Separator(),
              Action("actSB", "数据备份(&B)", 1), Action("actSR", "数据恢复(&R)", 1), Separator(),
              Action("actSC", "税控IC卡维护(&C)", 1, "税控卡、盘维护(&C)")}),
        Menu("帮助(&H)", {Action("actHC", "帮助主题(&C)", 0), Separator(),
                          Action("actHV", "查看通知(&H)", 2, "查看通知(&V)"),
                          Action("actHD", "下载通知(&X)", 2, "下载通知(&D)"), Separator(),
                          Action("actHU", "在线升级(&U)", 2), Separator(), Action("actHA", "关于(&A)", 0)}),
    };
    return menu;
}

void ApplyUserRights(TdsActionMenu& menu, TVirtualTable& authorities, const std::string& userCode,
                     bool reserved) {
    menu.SetAuthority("", false);
    menu.SetAuthority("0", true);
    if (reserved) {
        if (TdsStrUtils::SameText(userCode, "admin")) {
            menu.SetAuthority("1", true);
            menu.SetAuthority("2", true);
        } else if (userCode == "user") {
            menu.SetAuthority("2", true);
        }
        return;
    }
    const int userField = authorities.FieldIndex("FUserCode");
    const int codeField = authorities.FieldIndex("FMenuCode");
    if (userField < 0 || codeField < 0)
        return;
    for (int r = 0; r < authorities.RecordCount(); ++r) {
        // The rights rows of this user; codes compare as the table holds them (case ignored, as stored).
        if (!TdsStrUtils::SameText(authorities.Value(r, userField).AsString(), userCode))
            continue;
        if (TdsActionMenuItem* item = menu.FindItem(authorities.Value(r, codeField).AsString())) {
            item->Granted = true;
            menu.Apply(*item, true);
        }
    }
}
