#pragma once
// The main window's actions of the management area: "抄报历史(&H)" (actTH), "日志管理(&L)" (actSL),
// "证书管理(&A)" (actSA), "数据备份(&B)" (actSB) and "数据恢复(&R)" (actSR), registered as the window's
// handlers. A restore that succeeded asks the window for the re-login, which ends the program.
class TMainForm;

void RegisterManageActions(TMainForm& form);
