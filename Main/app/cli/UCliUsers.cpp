// brindle-cli … users list | users add CODE NAME | users edit CODE [--name NAME] [--password] |
// users delete CODE, and rights USER [CODE… | --none]: the user-management dialog without a window,
// with its checks, refusals and messages. A password never stands on the command line (where every user
// of the machine can read it): it is read from the terminal without echo, from standard input when that
// is no terminal, or from the file of --password-file (which stands for --password on edit).
#include "cli/UCliCommand.h"

#include "UMainMenu.h"
#include "UMainSession.h"
#include "URightsTree.h"
#include "USecretInput.h"
#include "UUserManageBiz.h"
#include "UdsDialogs.h"

#include <iostream>

namespace {

// Used by List so that every printed code and name goes through the console dialogs' one-line form
// before it joins a tab-separated row.
std::string Line(const std::string& value) {
    return TdsConsoleDialogs::OneLine(value);
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). For example, "张三" is 6 bytes,
// and each character is one lead byte plus two continuation bytes, so the count is 2.
size_t CharCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// The user page's edits hold 15 characters.
std::string FieldProblem(const std::string& what, const std::string& value) {
    // The limit is measured in characters, not bytes, so a 15-character Chinese name of 45 bytes
    // counts as 15. The empty result means no problem, which lets callers chain checks by testing
    // empty().
    if (CharCount(value) > TUserManageBiz::kFieldLength)
        return what + " is longer than 15 characters";
    return "";
}

// From the terminal, standard input or --password-file.
bool ReadPassword(TSecretInput& input, std::string& password) {
    // Reads from the source chosen when the TSecretInput was built. On failure the input's own
    // error text is reported through CliFail, and the caller only returns ceFailed.
    if (input.Next("密码: ", password))
        return true;
    CliFail(input.Error());
    return false;
}

// Text output writes one line per user: code, name and the reserved flag as 1 or 0, separated by
// tabs. JSON output gives the flag as a boolean under "reserved".
int List() {
    TUserManageBiz biz;
    TVirtualTable users;
    if (!biz.LoadUsers(users))
        return ceFailed;
    // The field indexes are looked up once, before the loops, and reused for every record.
    const int code = users.FieldIndex("FCode"), name = users.FieldIndex("FName"),
              reserve = users.FieldIndex("FReserve");
    if (CliJson()) {
        nlohmann::json rows = nlohmann::json::array();
        for (int r = 0; r < users.RecordCount(); ++r)
            rows.push_back({{"code", users.Value(r, code).AsString()},
                            {"name", users.Value(r, name).AsString()},
                            {"reserved", users.Value(r, reserve).AsBoolean()}});
        return CliData({{"rows", rows}});
    }
    for (int r = 0; r < users.RecordCount(); ++r)
        std::cout << Line(users.Value(r, code).AsString()) << "\t" << Line(users.Value(r, name).AsString())
                  << "\t" << (users.Value(r, reserve).AsBoolean() ? 1 : 0) << "\n";
    std::cout.flush();
    // The stream state after the flush decides the exit code, so a failed write gives ceFailed
    // even though every row was produced.
    return std::cout ? ceOK : ceFailed;
}

// Expects exactly "add CODE NAME". Code and name are checked before the password is read, so a bad
// argument fails without prompting. The password is checked for length after it is read.
int Add(const std::vector<std::string>& args, TSecretInput& input) {
    if (args.size() != 3)
        return CliUsage("users");
    std::string problem = FieldProblem("the user code", args[1]);
    if (problem.empty())
        problem = FieldProblem("the user name", args[2]);
    if (!problem.empty())
        return CliFail(problem);
    std::string password;
    if (!ReadPassword(input, password))
        return ceFailed;
    if (!(problem = FieldProblem("the password", password)).empty())
        return CliFail(problem);
    TUserManageBiz biz;
    TUserField focus = ufNone;
    std::string saved;
    // A new user is always saved as not reserved. The focus and saved values filled by
    // SaveUserPage are not used by this command.
    return biz.SaveUserPage(umAdding, args[1], args[2], password, false, focus, saved) ? ceOK : ceFailed;
}

// askPassword starts true when --password-file was given, so the file stands for --password.
// Without either, the stored password is passed back unchanged.
int Edit(const std::vector<std::string>& args, TSecretInput& input) {
    if (args.size() < 2)
        return CliUsage("users");
    std::string newName;
    bool haveName = false, passwordFlag = false, askPassword = !input.File().empty();
    for (size_t i = 2; i < args.size(); ++i) {
        // Each option is accepted once: "edit 01 --name A --name B" reaches the else branch and
        // prints the usage. A --name at the end, with no value after it, does the same.
        if (args[i] == "--name" && i + 1 < args.size() && !haveName) {
            newName = args[++i];
            haveName = true;
        } else if (args[i] == "--password" && !passwordFlag) {
            passwordFlag = askPassword = true;
        } else {
            return CliUsage("users");
        }
    }
    TUserManageBiz biz;
    std::string name, password;
    bool reserved = false;
    // Fills the current name, the reserved flag and the stored password. Those values are what
    // gets saved for any part the options leave alone.
    if (!biz.FindUser(args[1], name, reserved, password)) {
        TdsDialogs::ShowError("用户代码不存在，可能已经被别的用户删除！");
        return ceFailed;
    }
    if (haveName) {
        // The dialog shows a preset user's name read-only.
        if (reserved)
            return CliFail("the name of a preset user cannot be changed");
        std::string problem = FieldProblem("the user name", newName);
        if (!problem.empty())
            return CliFail(problem);
        name = newName;
    }
    if (askPassword) {
        if (!ReadPassword(input, password))
            return ceFailed;
        std::string problem = FieldProblem("the password", password);
        if (!problem.empty())
            return CliFail(problem);
    }
    TUserField focus = ufNone;
    std::string saved;
    // Saves with the reserved flag as found, so editing never changes whether a user is preset.
    return biz.SaveUserPage(umModifying, args[1], name, password, reserved, focus, saved) ? ceOK : ceFailed;
}

// The user is looked up first only to learn the reserved flag that DeleteUserPage needs. An
// unknown code shows the same error box as edit.
int Delete(const std::vector<std::string>& args) {
    if (args.size() != 2)
        return CliUsage("users");
    TUserManageBiz biz;
    std::string name, password;
    bool reserved = false;
    if (!biz.FindUser(args[1], name, reserved, password)) {
        TdsDialogs::ShowError("用户代码不存在，可能已经被别的用户删除！");
        return ceFailed;
    }
    return biz.DeleteUserPage(args[1], reserved) ? ceOK : ceFailed;
}

int Users(const std::vector<std::string>& given) {
    // Works on a copy because the parameter is const, while TakeFileOption is handed a modifiable
    // list. A false result from it is a usage error.
    std::vector<std::string> args = given;
    std::string passwordFile;
    if (!TSecretInput::TakeFileOption(args, passwordFile))
        return CliUsage("users");
    TSecretInput input(passwordFile);
    // "list" takes no password file; "list --password-file F" falls through to the usage.
    if (args.size() == 1 && args[0] == "list" && passwordFile.empty())
        return List();
    if (!args.empty() && args[0] == "add")
        return Add(args, input);
    if (!args.empty() && args[0] == "edit")
        return Edit(args, input);
    if (!args.empty() && args[0] == "delete")
        return Delete(args);
    return CliUsage("users");
}

// Any state other than msChecked or msPartly is printed as "unchecked".
const char* StateName(int state) {
    switch (state) {
    case msChecked:
        return "checked";
    case msPartly:
        return "partly";
    default:
        return "unchecked";
    }
}

// As the rights page shows them (without codes), or set to exactly the codes (a sub-menu code stands
// for its entries) after the page's refusals.
int Rights(const std::vector<std::string>& args) {
    if (args.empty())
        return CliUsage("rights");
    const std::string& user = args[0];
    TUserManageBiz biz;
    std::string name, password;
    bool reserved = false;
    // Unlike users edit and delete, an unknown user here is reported through CliFail, not an error
    // box.
    if (!biz.FindUser(user, name, reserved, password))
        return CliFail("there is no user \"" + user + "\"");
    // Showing and setting both work on the tree built from the session's menu table, so the codes
    // printed by "rights USER" are the ones Find accepts.
    TVirtualTable menuTable;
    CliSession().Menu().LoadMenuTable(menuTable);
    TRightsTree tree;
    tree.Build(menuTable);

    if (args.size() == 1) {
        TVirtualTable authorities;
        if (!biz.LoadAuthorities(authorities))
            return ceFailed;
        tree.SelectUser(user, reserved, authorities);
        if (CliJson()) {
            nlohmann::json rows = nlohmann::json::array();
            for (const RMenuNodeData* n : tree.Entries())
                rows.push_back({{"code", n->Code},
                                {"state", StateName(n->State)},
                                {"caption", n->Caption},
                                {"level", n->Parent->IsRoot() ? 1 : 2}});
            return CliData({{"user", user}, {"rows", rows}});
        }
        for (const RMenuNodeData* n : tree.Entries())
            std::cout << n->Code << "\t" << StateName(n->State) << "\t"
                      << std::string(n->Parent->IsRoot() ? 0 : 2, ' ') << n->Caption << "\n";
        std::cout.flush();
        return std::cout ? ceOK : ceFailed;
    }

    std::vector<std::string> codes(args.begin() + 1, args.end());
    // Only a lone "--none" clears the list, which leaves the user with no rights. Mixed with
    // codes, "--none" is looked up as a code and fails.
    if (codes.size() == 1 && codes[0] == "--none")
        codes.clear();
    // Every code is checked before the permission test and before anything is saved, so one
    // unknown code leaves the rights as they were.
    for (const std::string& c : codes)
        if (!tree.Find(c))
            return CliFail("there is no menu entry \"" + c + "\" (codes as in \"rights USER\")");
    if (!TUserManageBiz::MayEditRights(true, user, reserved))
        return ceRights;
    tree.SelectCodes(codes);
    // What is saved and printed is the tree's checked set after SelectCodes, not the argument
    // list, so a sub-menu code is replaced by the codes of its entries.
    const std::vector<std::string> saved = tree.CheckedCodes();
    if (!biz.SaveAuthorities(user, saved))
        return ceFailed;
    for (const std::string& c : saved)
        std::cout << c << "\n";
    std::cout.flush();
    return std::cout ? ceOK : ceFailed;
}

TCliRegistrar
    users("users",
          "list | add CODE NAME [--password-file FILE] | edit CODE [--name NAME] [--password] "
          "[--password-file FILE] | delete CODE",
          "List, add, edit or delete users (\"用户管理\"); passwords are read, never given as arguments.",
          Users, "SU");
TCliRegistrar rights("rights", "USER [CODE... | --none]",
                     "Show a user's menu rights, or set them to exactly the menu codes given.", Rights, "SU");

} // namespace
