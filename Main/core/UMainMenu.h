#pragma once
// The main window's menu as data: the four menus with their items, separators and actions (names,
// captions, rights classes 0 everyone, 1 administration, 2 business). The window builds its menu bar
// from it, the rights are coded from it, and brindle-cli asks it whether the user may run a command.
#include "UdsActionMenu.h"

#include <string>
#include <vector>

class TVirtualTable;

const std::vector<TdsMenuSource>& MainMenu();

// The user's rights on the menu: every action disabled, class 0 granted; then a preset user by code
// ("admin", letter case ignored: classes 1 and 2; exactly "user": class 2; any other preset user keeps
// class 0), an ordinary user by the rights rows (FUserCode, FMenuCode) of the table; a sub-menu code
// grants its whole sub-menu.
void ApplyUserRights(TdsActionMenu& menu, TVirtualTable& authorities, const std::string& userCode,
                     bool reserved);
