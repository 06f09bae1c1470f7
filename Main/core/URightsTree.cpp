/*
 * Keeps the rights menu as a tree of node records owned by one vector, with the root at index 0.
 * Build fills the tree from a menu table. SelectUser and SelectCodes set the states from a user's
 * rights, and Toggle applies edits. CheckedCodes reads back what is to be stored. Entries with
 * owner "0" are the everyone-entries: they start checked, and a leaf among them cannot be toggled
 * or saved.
 */
#include "URightsTree.h"

#include "UVirtualTable.h"
#include "UdsStrUtils.h"

#include <algorithm>

namespace {

constexpr const char* kEveryone = "0";

bool Everyone(const RMenuNodeData& node) {
    return node.Owner == kEveryone;
}

// On selecting a user: no child unchecked is checked.
int StateOnSelect(const RMenuNodeData& node) {
    bool anyChecked = false, anyUnchecked = false;
    for (const RMenuNodeData* c : node.Children)
        (c->State == msUnchecked ? anyUnchecked : anyChecked) = true;
    return !anyChecked ? msUnchecked : !anyUnchecked ? msChecked : msPartly;
}

// After a toggle: only all children checked is checked.
int StateOnToggle(const RMenuNodeData& node) {
    bool allChecked = true, allUnchecked = true;
    for (const RMenuNodeData* c : node.Children) {
        allChecked = allChecked && c->State == msChecked;
        allUnchecked = allUnchecked && c->State == msUnchecked;
    }
    return allUnchecked ? msUnchecked : allChecked ? msChecked : msPartly;
}

} // namespace

// The root must stay at nodes_[0]: Root, Find and Build all rely on that.
TRightsTree::TRightsTree() {
    auto root = std::make_unique<RMenuNodeData>();
    root->Caption = kRootCaption;
    root->State = msRoot;
    nodes_.push_back(std::move(root));
}

void TRightsTree::Build(TVirtualTable& menuTable) {
    // Drops every earlier entry but keeps the root. The root's child pointers would dangle, so
    // they are cleared as well.
    nodes_.resize(1);
    Root().Children.clear();
    struct TRow {
        std::string Order, Code, Parent, Caption, Owner;
    };
    std::vector<TRow> rows;
    const int code = menuTable.FieldIndex("FCode"), parent = menuTable.FieldIndex("FParentCode"),
              caption = menuTable.FieldIndex("FCaption"), owner = menuTable.FieldIndex("FOwner"),
              order = menuTable.FieldIndex("FOrder");
    // If any of the five columns is missing, the tree is left with only the root.
    if (code < 0 || parent < 0 || caption < 0 || owner < 0 || order < 0)
        return;
    for (int r = 0; r < menuTable.RecordCount(); ++r)
        rows.push_back({menuTable.Value(r, order).AsString(), menuTable.Value(r, code).AsString(),
                        menuTable.Value(r, parent).AsString(), menuTable.Value(r, caption).AsString(),
                        menuTable.Value(r, owner).AsString()});
    // The FOrder values are compared as strings, so "10" sorts before "9". A stable sort keeps
    // entries with equal FOrder in table order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TRow& a, const TRow& b) { return a.Order < b.Order; });
    // Parents come before their children in menu order.
    for (const TRow& row : rows) {
        auto node = std::make_unique<RMenuNodeData>();
        node->Code = row.Code;
        node->Caption = row.Caption;
        node->Owner = row.Owner;
        // Find only sees entries already added, so a child whose parent sorts after it also hangs
        // under the root.
        RMenuNodeData* up = row.Parent.empty() ? nullptr : Find(row.Parent);
        node->Parent = up ? up : &Root();
        node->Parent->Children.push_back(node.get());
        nodes_.push_back(std::move(node));
    }
}

std::vector<RMenuNodeData*> TRightsTree::Entries() const {
    std::vector<RMenuNodeData*> out;
    // Pre-order from the root, so that a parent always comes before its children.
    std::vector<RMenuNodeData*> stack(nodes_.front()->Children.rbegin(), nodes_.front()->Children.rend());
    while (!stack.empty()) {
        RMenuNodeData* n = stack.back();
        stack.pop_back();
        out.push_back(n);
        stack.insert(stack.end(), n->Children.rbegin(), n->Children.rend());
    }
    return out;
}

RMenuNodeData* TRightsTree::Find(const std::string& code) const {
    // The search starts at 1 to skip the root. With duplicate codes, the earliest in menu order
    // wins.
    for (size_t i = 1; i < nodes_.size(); ++i)
        if (TdsStrUtils::SameText(nodes_[i]->Code, code))
            return nodes_[i].get();
    return nullptr;
}

void TRightsTree::SetAll(RMenuNodeData& node, int state) {
    node.State = state;
    for (RMenuNodeData* c : node.Children)
        SetAll(*c, state);
}

// An unknown code is ignored.
void TRightsTree::CheckCode(const std::string& code) {
    if (RMenuNodeData* node = Find(code))
        SetAll(*node, msChecked);
}

// Only the first level is recomputed; deeper sub-menus keep the state SetAll gave them.
void TRightsTree::FirstLevelFromChildren() {
    for (RMenuNodeData* n : Root().Children)
        if (n->HasChildren())
            n->State = StateOnSelect(*n);
}

void TRightsTree::Clear() {
    for (RMenuNodeData* n : Entries())
        n->State = msUnchecked;
}

void TRightsTree::SelectUser(const std::string& code, bool reserved, TVirtualTable& authorities) {
    if (!reserved) {
        std::vector<std::string> codes;
        const int user = authorities.FieldIndex("FUserCode"), menu = authorities.FieldIndex("FMenuCode");
        if (user >= 0 && menu >= 0)
            for (int r = 0; r < authorities.RecordCount(); ++r)
                if (TdsStrUtils::SameText(authorities.Value(r, user).AsString(), code))
                    codes.push_back(authorities.Value(r, menu).AsString());
        SelectCodes(codes);
        return;
    }
    // "admin" ignores letter case, while "user" must match exactly. Owner "2" marks the entries
    // the preset "user" gets.
    const bool admin = TdsStrUtils::SameText(code, "admin");
    const bool businessUser = code == "user";
    for (RMenuNodeData* n : Entries()) {
        bool checked = Everyone(*n) || admin || (businessUser && n->Owner == "2");
        n->State = checked ? msChecked : msUnchecked;
    }
    FirstLevelFromChildren();
}

void TRightsTree::SelectCodes(const std::vector<std::string>& codes) {
    for (RMenuNodeData* n : Entries())
        n->State = Everyone(*n) ? msChecked : msUnchecked;
    for (const std::string& c : codes)
        CheckCode(c);
    FirstLevelFromChildren();
}

bool TRightsTree::Toggle(RMenuNodeData& node) {
    if (node.IsRoot())
        return false;
    if (node.HasChildren()) {
        // A checked sub-menu becomes unchecked; an unchecked or partly checked one becomes
        // checked.
        SetAll(node, node.State == msChecked ? msUnchecked : msChecked);
        // Only direct children are re-checked, so an everyone-entry deeper down keeps the state
        // SetAll gave it.
        for (RMenuNodeData* c : node.Children)
            if (Everyone(*c))
                c->State = msChecked;
        node.State = StateOnToggle(node);
    } else if (Everyone(node)) {
        return false;
    } else {
        node.State = node.State == msChecked ? msUnchecked : msChecked;
    }
    // Each ancestor up to the root, but not the root itself, is recomputed from its own children,
    // nearest first.
    for (RMenuNodeData* up = node.Parent; up && !up->IsRoot(); up = up->Parent)
        up->State = StateOnToggle(*up);
    return true;
}

std::vector<std::string> TRightsTree::CheckedCodes() const {
    std::vector<std::string> codes;
    // Sub-menus are left out even when checked, because their state follows from their leaves.
    for (const RMenuNodeData* n : Entries())
        if (n->State == msChecked && !n->HasChildren() && !Everyone(*n))
            codes.push_back(n->Code);
    return codes;
}
