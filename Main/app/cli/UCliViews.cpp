// brindle-cli … history | log | cards: the lists of the declaration history "抄报历史", the operation log
// "日志管理" and the card register "税控IC卡维护", with the headings of their windows, one row per line and
// the columns separated by tabs. "history --xlsx FILE" and "log --xlsx FILE" write the list to a workbook
// instead, laid out as the window's export lays it out.
#include "cli/UCliCommand.h"

#include "UDeclareBiz.h"
#include "UGlobal.h"
#include "ULogManager.h"
#include "UTaxMediaBiz.h"
#include "UVirtualTable.h"
#include "UdsDialogs.h"
#include "UdsXlsxExport.h"

#include <iostream>

namespace {

struct TColumn {
    const char* Field;
    const char* Heading;
};

// A value must not split its line.
std::string Cell(const std::string& value) {
    return TdsStrUtils::ReplaceAll(TdsConsoleDialogs::OneLine(value), "\t", " ");
}

void PrintTable(TVirtualTable& table, const std::vector<TColumn>& columns) {
    for (size_t c = 0; c < columns.size(); ++c)
        std::cout << (c ? "\t" : "") << columns[c].Heading;
    std::cout << "\n";
    for (table.First(); !table.Eof(); table.Next()) {
        for (size_t c = 0; c < columns.size(); ++c)
            std::cout << (c ? "\t" : "") << Cell(table.FieldByName(columns[c].Field).AsString());
        std::cout << "\n";
    }
}

// "--xlsx FILE" or nothing; false for anything else.
bool XlsxTarget(const std::vector<std::string>& args, std::string& file) {
    if (args.empty())
        return true;
    if (args.size() != 2 || args[0] != "--xlsx" || args[1].empty())
        return false;
    file = args[1];
    return true;
}

// The list as the window exports it: its title, "序号" and the headings, every row as text.
int ExportTable(TVirtualTable& table, const std::string& title, const std::vector<TColumn>& columns,
                const std::string& file) {
    TdsXlsxSheet sheet;
    sheet.Title = title;
    for (const TColumn& c : columns)
        sheet.Columns.push_back({c.Heading, xkText, "", 0});
    for (table.First(); !table.Eof(); table.Next()) {
        std::vector<std::string> cells;
        for (const TColumn& c : columns)
            cells.push_back(table.FieldByName(c.Field).AsString());
        sheet.Rows.push_back(std::move(cells));
    }
    return TdsXlsxExport::ExportToFile(sheet, file, Global->BusyForm.get(), nullptr) ? ceOK : ceFailed;
}

int Done() {
    std::cout.flush();
    return std::cout ? ceOK : ceFailed;
}

int History(const std::vector<std::string>& args) {
    std::string xlsx;
    if (!XlsxTarget(args, xlsx))
        return CliUsage("history");
    TDeclareBiz biz;
    TVirtualTable rows;
    if (!biz.QueryDeclarations(rows))
        return ceFailed;
    const std::vector<TColumn> columns = {{"FDeclareTime", "申报时间"},
                                          {"FMediaID", "税控IC卡编号"},
                                          {"FAcceptID", "受理序号"},
                                          {"FUnlockTime", "清卡解锁时间"}};
    if (!xlsx.empty())
        return ExportTable(rows, "抄报历史", columns, xlsx);
    std::cout << "抄报历史\n";
    PrintTable(rows, columns);
    return Done();
}

int ShowLog(const std::vector<std::string>& args) {
    std::string xlsx;
    if (!XlsxTarget(args, xlsx))
        return CliUsage("log");
    TVirtualTable rows;
    if (!Global->LogManager->LoadLog(rows))
        return ceFailed;
    const std::vector<TColumn> columns = {{"FOpTime", "操作时间"},
                                          {"FUserCode", "用户代码"},
                                          {"FUserName", "用户名称"},
                                          {"FOpContent", "操作内容"}};
    if (!xlsx.empty())
        return ExportTable(rows, "日志管理", columns, xlsx);
    std::cout << "日志管理\n";
    PrintTable(rows, columns);
    return Done();
}

// The register as its dialog shows it: the mode's radio button, then its grid (or grids).
int Cards(const std::vector<std::string>& args) {
    if (!args.empty())
        return CliUsage("cards");
    TTaxMediaBiz biz;
    TVirtualTable cards;
    bool single = false;
    if (!biz.LoadCards(false, cards, single))
        return ceFailed;
    std::cout << "税控IC卡维护\n";
    if (single) {
        std::cout << "(*) 普通税控IC卡、报税盘\n";
        PrintTable(cards, {{"FNumber", "税控IC卡编号"}, {"FDiskNumber", "报税盘编号"}, {"FRemark", "备注"}});
        return Done();
    }
    std::cout << "(*) 主分机卡、报税盘\n";
    for (const char* kind : {"1", "2"}) {
        cards.SetFilterText(std::string("FKind = '") + kind + "'");
        PrintTable(cards, {{"FNumber", *kind == '1' ? "税控IC卡编号（主机）" : "税控IC卡编号（分机）"},
                           {"FDiskNumber", "报税盘编号"},
                           {"FRemark", "备注"}});
    }
    return Done();
}

TCliRegistrar historyList("history", "[--xlsx FILE]", History, "TH");
TCliRegistrar logList("log", "[--xlsx FILE]", ShowLog, "SL");
TCliRegistrar cardsList("cards", "", Cards, "SC");

} // namespace
