#pragma once
// The main window's actions of the settings, users and card register: 系统配置向导 (actFS), 系统参数配置
// (actSS), 网络设置 (actSN), 网络抄报密码设置 (actSP), 用户管理 (actSU) and 税控卡、盘维护 (actSC), each
// opening its dialog as the window's one running action.
class TMainForm;
class TMainWindowPort;

void RegisterSettingsActions(TMainForm& window);

// The card register as the window runs it: after OK, pending messages are let through (the dialog's
// closing is painted) before the declaration state is refreshed. The dialog's result.
int RunCardRegister(TMainWindowPort& window);
