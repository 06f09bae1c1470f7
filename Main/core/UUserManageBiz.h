#pragma once
// Users of the system database (S_User) and their menu rights (S_Authority, kind "KDR"), with the checks
// and refusals of the user-management dialog, so that the dialog and brindle-cli share them.
#include "UBusiness.h"

#include <string>
#include <vector>

class TdsAdoDBKit;

// The modes of the user page.
enum TUserEditMode : int { umAdding = 0, umModifying = 2, umBrowsing = 3 };
// The edits of the user page, for the focus after a refusal.
enum TUserField : int { ufNone = 0, ufCode, ufName, ufPassword };

class TUserManageBiz : public TBusiness {
public:
    static constexpr const char* kBizKind = "KDR";
    static constexpr int kFieldLength = 15;

    // The user statements go to the global state's system database, or to the one given (the sign-in
    // launcher has no global state).
    TUserManageBiz() = default;
    explicit TUserManageBiz(TdsAdoDBKit& systemDB) : systemDB_(&systemDB) {}

    // Every user by "ORDER BY FReserve, FCode": True is stored as -1, so the preset users come first.
    // False when the query failed (the kit has said why).
    bool LoadUsers(TVirtualTable& table);
    // Whether a row with the code exists; false also when the query failed.
    bool UserExists(const std::string& code);
    // The S_User row of the code: true with its name, preset flag and password; false with empty
    // outputs when there is no row (or the query failed; the kit has said why).
    bool FindUser(const std::string& code, std::string& name, bool& reserved, std::string& password);
    // Sign-in: true when the code has a row whose password equals the one given. The comparison takes
    // the same time wherever the texts differ, and nothing of the password is kept or written.
    bool CheckPassword(const std::string& code, const std::string& password);
    // The first start of the taxpayer database: true when Login/IsFirstLogin was anything but "0", which
    // it is from now on (the wizard runs once, even when the user leaves it at once).
    bool CheckFirstLogin();
    // Inserts (isNew) or updates the row; true when a row changed, confirmed with "数据保存成功！".
    bool SaveUser(bool isNew, const std::string& code, bool reserved, const std::string& password,
                  const std::string& name);
    // The rights rows of this system ("SELECT * FROM S_Authority WHERE FBizKind = 'KDR'"); false when the
    // query failed (the kit has said why) and the table is then empty.
    bool LoadAuthorities(TVirtualTable& table);
    // The user's KDR rows replaced by one row per code, in one transaction; "权限修改成功！" on success.
    // Rows of other kinds stay.
    bool SaveAuthorities(const std::string& userCode, const std::vector<std::string>& menuCodes);
    // The user and the user's KDR rights deleted in one transaction; "用户删除成功！" on success.
    bool DeleteUser(const std::string& code);

    // ---- The dialog's checks ----

    // Whether the code is the signed-in user's (codes compare ignoring case, as the table does).
    static bool IsSignedInUser(const std::string& code);
    // The user page's "保存(&S)": the three fields trimmed; in this order an empty code, name or
    // password, an existing code when adding, a vanished code when modifying are refused (the field to
    // focus in focus; none for the vanished code); then SaveUser, a new user never preset, a modified
    // one keeping its flag. The trimmed code in savedCode.
    bool SaveUserPage(TUserEditMode mode, const std::string& code, const std::string& name,
                      const std::string& password, bool reserved, TUserField& focus, std::string& savedCode);
    // "删除(&D)": a preset user and the signed-in user are refused before the question "您确定要删除当前
    // 用户吗？"; on Yes DeleteUser.
    bool DeleteUserPage(const std::string& code, bool reserved);
    // "修改权限": no user chosen, a preset user, the signed-in user are refused; true when the rights may
    // be edited.
    static bool MayEditRights(bool userChosen, const std::string& code, bool reserved);

private:
    TdsAdoDBKit& SystemDB() const;
    TdsAdoDBKit* systemDB_ = nullptr;
};
