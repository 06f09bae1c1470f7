#pragma once
// The main menu as a tree of coded entries, without widgets: the codes the rights are stored under
// ("F", "FS", "F1" for a separator), the rights classes, which entries the user holds and which are
// enabled. The front end builds its menu bar from the same description and hears when an action's
// enabled state changes; brindle-cli asks the same entries whether a command may run.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TVirtualTable;

// One item of a menu as the front end's menu bar holds it.
struct TdsMenuSource {
    std::string Caption;       // "用户管理(&U)"; "-" for a separator
    std::string ActionName;    // "actSU"; empty for a sub-menu or separator
    std::string ActionCaption; // the action's own caption (may differ from the item's)
    int Tag = 0;               // the action's rights class; unused without an action
    bool Visible = true;
    bool Enabled = true;
    std::vector<TdsMenuSource> Children;

    bool IsSeparator() const { return Caption == "-"; }
    bool HasAction() const { return !ActionName.empty(); }
};

struct TdsActionMenuItem {
    std::vector<TdsActionMenuItem*> Children; // not owned
    const TdsMenuSource* Source = nullptr;    // the client item
    std::string Code;
    std::string ParentCode;
    std::string Caption;
    std::string FullCaption;
    std::string Owner; // the rights class as text; "0" without an action
    bool Granted = false;
    bool Visible = true;
    bool Enabled = true;
    bool Separator = false;
    int ImageIndex = -1;
    int Index = 0; // position in the flat list, from 0
};

class TdsActionMenu {
public:
    // Builds the entries of every top-level item recursively (pre-order). The source must outlive the
    // menu.
    explicit TdsActionMenu(const std::vector<TdsMenuSource>& menu);
    TdsActionMenu(const TdsActionMenu&) = delete;
    TdsActionMenu& operator=(const TdsActionMenu&) = delete;

    // Told whenever an entry's action is enabled or disabled (the front end sets its action).
    std::function<void(const TdsActionMenuItem& item, bool enabled)> OnActionEnabled;

    int Count() const { return static_cast<int>(items_.size()); }
    TdsActionMenuItem* FindItem(const std::string& code) const;
    TdsActionMenuItem* ItemAt(int index) const;
    // The entry of an action name ("actTG"); null when none.
    TdsActionMenuItem* FindAction(const std::string& actionName) const;

    // For every entry that has no children and is not a separator, whose owner equals the given one (any
    // owner when it is blank): Granted := granted, and the value applied.
    void SetAuthority(const std::string& owner, bool granted);
    // A right applied to an entry: when it is granted or the value is false, its Enabled (and its
    // action's) becomes the value; an entry without an action passes the value to all its children,
    // whatever they hold themselves.
    void Apply(TdsActionMenuItem& item, bool value);

    // One row per non-separator entry: FCode, FParentCode, FCaption, FFullCaption, FOwner,
    // FOrder ("000001"…), FVisible, FEnabled. LoadMenuTable defines the columns and empties the table
    // first.
    void FillMenuTable(TVirtualTable& table) const;
    void LoadMenuTable(TVirtualTable& table) const;

    // "用户管理(&U)" -> "用户管理"; the accelerator letter of a caption ("U"), "" when it has none.
    static std::string PlainCaption(const std::string& caption);
    static std::string Accelerator(const std::string& caption);

private:
    void Build(const TdsMenuSource& source, TdsActionMenuItem* parent);
    void ApplyDown(TdsActionMenuItem& item, bool value);
    void SetEnabled(TdsActionMenuItem& item, bool value);

    std::vector<std::unique_ptr<TdsActionMenuItem>> items_;
};
