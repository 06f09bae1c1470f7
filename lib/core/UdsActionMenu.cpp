/*
 * Turns a front-end menu description into a flat, pre-order list of owned entries, with codes
 * built from accelerator letters and flags for rights and enabled state. Build walks the source
 * once, at construction. Lookups scan the flat list. SetAuthority marks leaf entries as granted
 * and pushes the value down through Apply and ApplyDown, which report each action's change through
 * OnActionEnabled. The table methods export the list one row per entry.
 */
#include "UdsActionMenu.h"

#include "UVirtualTable.h"
#include "UdsStrUtils.h"

#include <cstdio>
#include <map>

std::string TdsActionMenu::PlainCaption(const std::string& caption) {
    size_t amp = caption.rfind('&');
    // The caption up to two characters before the last "&": "(&U)" goes with it.
    if (amp == std::string::npos || amp == 0)
        return caption;
    return caption.substr(0, amp - 1);
}

std::string TdsActionMenu::Accelerator(const std::string& caption) {
    // Only the single byte after the last "&" is taken, so "用户管理(&U)" gives "U"; a caption with no
    // "&", or one ending in "&", gives "".
    size_t amp = caption.rfind('&');
    if (amp == std::string::npos || amp + 1 >= caption.size())
        return "";
    return caption.substr(amp + 1, 1);
}

TdsActionMenu::TdsActionMenu(const std::vector<TdsMenuSource>& menu) {
    for (const TdsMenuSource& top : menu)
        Build(top, nullptr);
}

void TdsActionMenu::Build(const TdsMenuSource& source, TdsActionMenuItem* parent) {
    // The entry lives on the heap behind a unique_ptr, so the raw pointers kept in Children stay
    // valid when items_ grows.
    auto owned = std::make_unique<TdsActionMenuItem>();
    TdsActionMenuItem* item = owned.get();
    item->Source = &source;
    // This is read before the push below, so Index equals the entry's position in items_.
    item->Index = Count();
    item->ParentCode = parent ? parent->Code : "";
    item->Separator = source.IsSeparator();
    if (item->Separator) {
        // Only separators already built under the same parent are counted, so the second separator
        // under "F" gets "F2"; a top-level separator has no siblings to count and gets "1".
        int number = 1;
        for (const TdsActionMenuItem* sibling : parent ? parent->Children : std::vector<TdsActionMenuItem*>())
            number += sibling->Separator ? 1 : 0;
        item->Code = item->ParentCode + std::to_string(number);
        item->Caption = "-";
    } else {
        // An entry without an accelerator adds "" and so repeats its parent's code.
        item->Code = item->ParentCode + Accelerator(source.Caption);
        item->Caption = PlainCaption(source.Caption);
    }
    item->FullCaption = parent ? parent->FullCaption + " / " + item->Caption : item->Caption;
    item->Owner = source.HasAction() ? std::to_string(source.Tag) : "0";
    item->Visible = source.Visible;
    item->Enabled = source.HasAction() ? source.Enabled : true;
    items_.push_back(std::move(owned));
    if (parent)
        parent->Children.push_back(item);
    // Children are built after their parent is pushed, which gives pre-order; each child takes its
    // ParentCode and FullCaption from the finished parent.
    for (const TdsMenuSource& child : source.Children)
        Build(child, item);
}

TdsActionMenuItem* TdsActionMenu::FindItem(const std::string& code) const {
    // Codes need not be unique, so the first match in pre-order wins, and a parent comes before a
    // child that repeats its code.
    for (const auto& item : items_)
        if (item->Code == code)
            return item.get();
    return nullptr;
}

TdsActionMenuItem* TdsActionMenu::ItemAt(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

TdsActionMenuItem* TdsActionMenu::FindAction(const std::string& actionName) const {
    for (const auto& item : items_)
        if (item->Source->ActionName == actionName && !actionName.empty())
            return item.get();
    return nullptr;
}

void TdsActionMenu::SetAuthority(const std::string& owner, bool granted) {
    const std::string wanted = TdsStrUtils::Trim(owner);
    for (const auto& item : items_) {
        if (!item->Children.empty() || item->Separator)
            continue;
        if (!wanted.empty() && item->Owner != wanted)
            continue;
        // Granted is set before Apply runs, so a grant passes Apply's check and a revoke always
        // goes through.
        item->Granted = granted;
        Apply(*item, granted);
    }
}

void TdsActionMenu::SetEnabled(TdsActionMenuItem& item, bool value) {
    item.Enabled = value;
    // Only entries with an action are reported; sub-menus change their flag silently.
    if (item.Source->HasAction() && OnActionEnabled)
        OnActionEnabled(item, value);
}

void TdsActionMenu::Apply(TdsActionMenuItem& item, bool value) {
    // A true value on an entry that is not granted leaves it untouched; false is always applied.
    if (!item.Granted && value)
        return;
    ApplyDown(item, value);
}

void TdsActionMenu::ApplyDown(TdsActionMenuItem& item, bool value) {
    SetEnabled(item, value);
    // An entry with an action ends the walk; only sub-menus without an action pass the value on to
    // every child, granted or not.
    if (item.Source->HasAction())
        return;
    for (TdsActionMenuItem* child : item.Children)
        ApplyDown(*child, value);
}

void TdsActionMenu::FillMenuTable(TVirtualTable& table) const {
    for (const auto& item : items_) {
        if (item->Separator)
            continue;
        char order[16];
        // Separators are skipped, so FOrder has gaps: the entry at index 4 is "000005" whatever
        // was skipped before it.
        std::snprintf(order, sizeof(order), "%06d", item->Index + 1);
        table.AppendRecord(
            {TdsValue::Text(item->Code), TdsValue::Text(item->ParentCode), TdsValue::Text(item->Caption),
             TdsValue::Text(item->FullCaption), TdsValue::Text(item->Owner), TdsValue::Text(order),
             TdsValue::Integer(item->Visible ? 1 : 0), TdsValue::Integer(item->Enabled ? 1 : 0)});
    }
}

void TdsActionMenu::LoadMenuTable(TVirtualTable& table) const {
    // FillMenuTable only appends, so the columns are rebuilt and the table is opened before any
    // rows go in.
    table.ClearFields();
    table.AddField("FCode", ftString, 9);
    table.AddField("FParentCode", ftString, 2);
    table.AddField("FCaption", ftString, 50);
    table.AddField("FFullCaption", ftString, 255);
    table.AddField("FOwner", ftString, 1);
    table.AddField("FOrder", ftString, 6);
    table.AddField("FVisible", ftInteger);
    table.AddField("FEnabled", ftInteger);
    table.Open();
    FillMenuTable(table);
}
