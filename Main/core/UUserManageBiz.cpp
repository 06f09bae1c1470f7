/*
 * Reads and writes users in S_User and their KDR rights in S_Authority of the system database, and
 * wraps the user-page buttons with their refusals. Statements go to SystemDB(), which is the kit
 * passed at construction or else the global one. Values are quoted with QuotedStr, and rights
 * changes run as one script through RunScript. Queries reuse the inherited vdsTemp table and SQL
 * text, so each result is read right after its own query, before another call overwrites them.
 */
#include "UUserManageBiz.h"

#include "UGlobal.h"
#include "UdsAdoDBKit.h"
#include "UdsDialogs.h"
#include "UdsStrUtils.h"

#include <algorithm>

namespace {

std::string Quoted(const std::string& text) {
    return TdsStrUtils::QuotedStr(text);
}

std::string DeleteRights(const std::string& userCode) {
    // Removes only this user's rows of the KDR kind; rows of other kinds stay.
    return TdsStrUtils::Format("DELETE FROM S_Authority WHERE FUserCode = %s AND FBizKind = %s",
                               {Quoted(userCode), Quoted(TUserManageBiz::kBizKind)});
}

// One transaction; a failure is shown as the kit shows a failing script, and nothing of it stays.
bool RunScript(TdsAdoDBKit& db, const TdsStrings& script) {
    std::string errorText;
    // ExecScriptOK fills errorText, which is shown as an error prompt before false is returned.
    if (db.ExecScriptOK(script, errorText))
        return true;
    TdsDialogs::ShowPrompt(errorText, mkError);
    return false;
}

} // namespace

TdsAdoDBKit& TUserManageBiz::SystemDB() const {
    // A kit given at construction takes precedence over the global system database.
    return systemDB_ ? *systemDB_ : *Global->SystemDB;
}

bool TUserManageBiz::LoadUsers(TVirtualTable& table) {
    // The ordering puts rows by FReserve first, then by code.
    SQL = "SELECT FCode, FName, FPassword, FReserve FROM S_User ORDER BY FReserve, FCode";
    return SystemDB().OpenQuery(table, SQL) >= 0;
}

bool TUserManageBiz::UserExists(const std::string& code) {
    SQL = "SELECT COUNT(*) FROM S_User WHERE FCode = " + Quoted(code);
    // A failed query, no row or no column all read as absent.
    if (SystemDB().OpenQuery(*vdsTemp, SQL) <= 0 || vdsTemp->FieldCount() == 0)
        return false;
    return vdsTemp->Value(0, 0).AsInteger() > 0;
}

bool TUserManageBiz::FindUser(const std::string& code, std::string& name, bool& reserved,
                              std::string& password) {
    // Cleared first, so every false return leaves empty outputs.
    name.clear();
    reserved = false;
    password.clear();
    SQL = "SELECT * FROM S_User WHERE FCode = " + Quoted(code);
    if (SystemDB().OpenQuery(*vdsTemp, SQL) <= 0)
        return false;
    // A column missing from a damaged table reads as empty rather than ending the caller.
    auto value = [this](const char* field) {
        // FieldIndex below 0 means no such column, and a default TdsValue stands in.
        int index = vdsTemp->FieldIndex(field);
        return index < 0 ? TdsValue() : vdsTemp->Value(0, index);
    };
    name = value("FName").AsString();
    reserved = value("FReserve").AsBoolean();
    password = value("FPassword").AsString();
    return true;
}

bool TUserManageBiz::CheckPassword(const std::string& code, const std::string& password) {
    std::string name, stored;
    bool reserved = false;
    // FindUser runs even for an unknown code; stored is then empty and the loop still covers the
    // given password's length.
    bool found = FindUser(code, name, reserved, stored);
    // Every byte of the longer text is looked at, so the time says nothing of where they differ.
    size_t length = std::max(stored.size(), password.size());
    // Unequal lengths set a difference first. Otherwise "ab" against "ab" followed by a zero byte
    // would match, since shorter texts are padded with 0.
    unsigned char difference = stored.size() == password.size() ? 0 : 1;
    for (size_t i = 0; i < length; ++i)
        difference |= static_cast<unsigned char>((i < stored.size() ? stored[i] : 0) ^
                                                 (i < password.size() ? password[i] : 0));
    // The stored password is overwritten before the local string is released.
    std::fill(stored.begin(), stored.end(), '\0');
    // Both conditions are needed: an unknown code with an empty password gives difference 0 but
    // found false.
    return found && difference == 0;
}

bool TUserManageBiz::CheckFirstLogin() {
    SQL = "SELECT FValue FROM S_Config WHERE FCategory = 'Login' AND FKey = 'IsFirstLogin'";
    // A failed read (the kit has said why) is no first start: the wizard must not open on every start.
    if (Global->TaxpayerDB->OpenQuery(*vdsTemp, SQL) <= 0 || vdsTemp->FieldCount() == 0)
        return false;
    // "0" marks the first start as already done.
    if (vdsTemp->Value(0, 0).AsString() == "0")
        return false;
    // Any other value, an empty one included, counts as first start and is set to '0' before true
    // is returned.
    Global->TaxpayerDB->ExecSQL(
        "UPDATE S_Config SET FValue = '0' WHERE FCategory = 'Login' AND FKey = 'IsFirstLogin'");
    return true;
}

bool TUserManageBiz::SaveUser(bool isNew, const std::string& code, bool reserved, const std::string& password,
                              const std::string& name) {
    // The flag is written as an unquoted True/False literal.
    const std::string flag = reserved ? "True" : "False";
    if (isNew)
        SQL = TdsStrUtils::Format(
            "INSERT INTO S_User(FCode, FName, FPassword, FReserve) VALUES(%s, %s, %s, %s)",
            {Quoted(code), Quoted(name), Quoted(password), flag});
    else
        SQL = TdsStrUtils::Format(
            "UPDATE S_User SET FName = %s, FPassword = %s, FReserve = %s WHERE FCode = %s",
            {Quoted(name), Quoted(password), flag, Quoted(code)});
    // Zero changed rows, for example an update of a vanished code, return false without the
    // success message.
    if (SystemDB().ExecSQL(SQL) <= 0)
        return false;
    TdsDialogs::ShowInfo("数据保存成功！");
    return true;
}

bool TUserManageBiz::LoadAuthorities(TVirtualTable& table) {
    // The literal 'KDR' here matches kBizKind.
    SQL = "SELECT * FROM S_Authority WHERE FBizKind = 'KDR'";
    return SystemDB().OpenQuery(table, SQL) >= 0;
}

bool TUserManageBiz::SaveAuthorities(const std::string& userCode, const std::vector<std::string>& menuCodes) {
    SQLList.Clear();
    // The delete precedes the inserts; an empty menuCodes therefore leaves the user with no KDR
    // rights.
    SQLList.Add(DeleteRights(userCode));
    for (const std::string& code : menuCodes)
        SQLList.Add(TdsStrUtils::Format(
            "INSERT INTO S_Authority (FUserCode, FBizKind, FMenuCode) VALUES (%s, %s, %s)",
            {Quoted(userCode), Quoted(kBizKind), Quoted(code)}));
    if (!RunScript(SystemDB(), SQLList))
        return false;
    TdsDialogs::ShowInfo("权限修改成功！");
    return true;
}

bool TUserManageBiz::DeleteUser(const std::string& code) {
    SQLList.Clear();
    // The user row and its KDR rights go in one script, so either both are removed or neither.
    SQLList.Add("DELETE FROM S_User WHERE FCode = " + Quoted(code));
    SQLList.Add(DeleteRights(code));
    if (!RunScript(SystemDB(), SQLList))
        return false;
    TdsDialogs::ShowInfo("用户删除成功！");
    return true;
}

bool TUserManageBiz::IsSignedInUser(const std::string& code) {
    // Without a signed-in user nothing matches.
    return Global->UserInfo && TdsStrUtils::SameText(code, Global->UserInfo->Code);
}

bool TUserManageBiz::SaveUserPage(TUserEditMode mode, const std::string& code, const std::string& name,
                                  const std::string& password, bool reserved, TUserField& focus,
                                  std::string& savedCode) {
    focus = ufNone;
    // The trimmed code is handed back even when a check below refuses.
    savedCode = TdsStrUtils::Trim(code);
    const std::string userName = TdsStrUtils::Trim(name);
    const std::string userPassword = TdsStrUtils::Trim(password);
    // Shows the warning, records the field to focus and returns false for the caller.
    auto refuse = [&focus](const char* text, TUserField field) {
        TdsDialogs::ShowWarning(text);
        focus = field;
        return false;
    };
    if (savedCode.empty())
        return refuse("用户代码不能为空！", ufCode);
    if (userName.empty())
        return refuse("用户名称不能为空！", ufName);
    if (userPassword.empty())
        return refuse("密码不能为空！", ufPassword);
    const bool adding = mode == umAdding;
    // The existence check runs only after the three fields are non-empty.
    if (adding && UserExists(savedCode))
        return refuse("用户代码已经存在！", ufCode);
    // Any mode other than umAdding, umBrowsing included, requires the code to still exist; this
    // refusal leaves focus at ufNone.
    if (!adding && !UserExists(savedCode)) {
        TdsDialogs::ShowError("用户代码不存在，可能已经被别的用户删除！");
        return false;
    }
    // A new user is always stored with the preset flag false; a modified one keeps the flag given.
    return SaveUser(adding, savedCode, adding ? false : reserved, userPassword, userName);
}

bool TUserManageBiz::DeleteUserPage(const std::string& code, bool reserved) {
    // A preset user is refused before the signed-in check and before any question.
    if (reserved) {
        TdsDialogs::ShowWarning("不能删除系统预置用户！");
        return false;
    }
    if (IsSignedInUser(code)) {
        TdsDialogs::ShowWarning("不能删除当前登录的用户！");
        return false;
    }
    // No at the question returns false with nothing deleted.
    if (!TdsDialogs::Confirm("您确定要删除当前用户吗？", mkWarning))
        return false;
    return DeleteUser(code);
}

bool TUserManageBiz::MayEditRights(bool userChosen, const std::string& code, bool reserved) {
    // Checked in this order: a chosen user, then not preset, then not the signed-in user; the
    // first failure's warning is the only one shown.
    if (!userChosen) {
        TdsDialogs::ShowWarning("请选择一个用户！");
        return false;
    }
    if (reserved) {
        TdsDialogs::ShowWarning("不能修改系统预置用户的权限！");
        return false;
    }
    if (IsSignedInUser(code)) {
        TdsDialogs::ShowWarning("不能修改当前登录用户的权限！");
        return false;
    }
    return true;
}
