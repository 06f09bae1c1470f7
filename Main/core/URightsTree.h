#pragma once
// The menu tree of the rights page as a model, without widgets: the menu table's entries nested under
// the root "系统菜单", each unchecked, checked or partly checked. Selecting a user shows the user's
// rights, a toggle follows the owner-"0" rule (the everyone-entries stay checked), and the codes to save
// are the checked leaves that are no everyone-entries. The dialog draws it; brindle-cli sets rights
// through it.
#include <memory>
#include <string>
#include <vector>

class TVirtualTable;

// The state pictures of the menu tree: 1 unchecked, 2 checked, 3 partly checked, 4 the root's.
enum TMenuState : int { msUnchecked = 1, msChecked = 2, msPartly = 3, msRoot = 4 };

// What a node of the menu tree carries (code, caption, owner), with its state and place.
struct RMenuNodeData {
    std::string Code;
    std::string Caption;
    std::string Owner;
    int State = msUnchecked;
    RMenuNodeData* Parent = nullptr;
    std::vector<RMenuNodeData*> Children;

    bool IsRoot() const { return Parent == nullptr; }
    bool HasChildren() const { return !Children.empty(); }
};

class TRightsTree {
public:
    static constexpr const char* kRootCaption = "系统菜单";

    TRightsTree();
    TRightsTree(const TRightsTree&) = delete;
    TRightsTree& operator=(const TRightsTree&) = delete;

    // The entries of a menu table (FCode, FParentCode, FCaption, FOwner, FOrder) nested by their parent
    // code in the order of FOrder; an entry whose parent is not in the table hangs under the root.
    void Build(TVirtualTable& menuTable);

    RMenuNodeData& Root() { return *nodes_.front(); }
    // Every entry below the root, parents before their children.
    std::vector<RMenuNodeData*> Entries() const;
    // The entry with the code (letter case ignored, as stored codes compare); null when none.
    RMenuNodeData* Find(const std::string& code) const;

    // Every entry unchecked (no user chosen).
    void Clear();
    // The rights of a user: the everyone-entries checked, the rest unchecked; then the preset "admin"
    // (letter case ignored) gets everything, the preset "user" the business and everyone-entries, an
    // ordinary user the entries of its rows in the rights table (FUserCode, FMenuCode). Each first-level
    // entry then takes its state from its children.
    void SelectUser(const std::string& code, bool reserved, TVirtualTable& authorities);
    // The same for an ordinary user holding exactly these codes. A sub-menu code checks the whole
    // sub-menu, as the main window grants it.
    void SelectCodes(const std::vector<std::string>& codes);

    // A click on the state picture of an entry in edit mode. The root and an everyone-leaf do not
    // change (false); a sub-menu becomes checked from unchecked or partly checked, else unchecked, with
    // all below it, its everyone-children checked again; any other leaf flips. The ancestors below the
    // root follow their children.
    bool Toggle(RMenuNodeData& node);

    // What "保存(&S)" stores: the codes of the checked leaves that are no everyone-entries, in menu order.
    std::vector<std::string> CheckedCodes() const;

private:
    void CheckCode(const std::string& code);
    void FirstLevelFromChildren();
    static void SetAll(RMenuNodeData& node, int state);

    std::vector<std::unique_ptr<RMenuNodeData>> nodes_; // [0] the root, then the entries in menu order
};
