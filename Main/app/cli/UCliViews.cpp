// brindle-cli … history | log | cards: the lists of the declaration history "抄报历史", the operation log
// "日志管理" and the card register "税控IC卡维护", with the headings of their windows, one row per line and
// the columns separated by tabs. "history --xlsx FILE" and "log --xlsx FILE" write the list to a workbook
// instead, laid out as the window's export lays it out. history takes the criteria of its "查询条件"
// dialog as options; "log --clear" is the window's "清空日志" (its question answered from --yes).
#include "cli/UCliCommand.h"

#include "UDeclareBiz.h"
#include "UGlobal.h"
#include "ULogManager.h"
#include "UQueryCondition.h"
#include "UTaxMediaBiz.h"
#include "UVirtualTable.h"
#include "UdsDateUtils.h"
#include "UdsDialogs.h"
#include "UdsXlsxExport.h"

#include <iostream>

namespace {

struct TColumn {
    const char* Field;
    const char* Heading;
    const char* Key; // the field name in --json output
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

// {"rows": [...]} with an object per row, for --json.
nlohmann::json JsonRows(TVirtualTable& table, const std::vector<TColumn>& columns) {
    nlohmann::json rows = nlohmann::json::array();
    for (table.First(); !table.Eof(); table.Next()) {
        nlohmann::json row = nlohmann::json::object();
        for (const TColumn& c : columns)
            row[c.Key] = table.FieldByName(c.Field).AsString();
        rows.push_back(std::move(row));
    }
    return rows;
}

int Done() {
    std::cout.flush();
    return std::cout ? ceOK : ceFailed;
}

// A day as "yyyy-mm-dd" (or any form the date reader takes).
bool Day(const std::string& text, TDateTime& day) {
    return TdsDateUtils::ParseDate(text, day);
}

// The criteria of "查询条件" from the options; "--xlsx FILE" too. False for anything else.
bool HistoryArgs(const std::vector<std::string>& args, TQueryCondition& c, std::string& xlsx) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const size_t left = args.size() - i - 1;
        if ((a == "--declared" || a == "--unlocked") && left >= 2) {
            TDateTime begin, end;
            if (!Day(args[i + 1], begin) || !Day(args[i + 2], end))
                return false;
            bool declared = a == "--declared";
            (declared ? c.DeclareDateOn : c.UnlockDateOn) = true;
            (declared ? c.DeclareBegin : c.UnlockBegin) = begin;
            (declared ? c.DeclareEnd : c.UnlockEnd) = end.AddSeconds(23 * 3600 + 59 * 60);
            i += 2;
        } else if (a == "--media" && left >= 1) {
            c.MediaIDOn = true;
            c.MediaID = args[++i];
        } else if (a == "--accept" && left >= 1) {
            c.AcceptIDOn = true;
            c.AcceptID = args[++i];
        } else if (a == "--xlsx" && left >= 1 && !args[i + 1].empty()) {
            xlsx = args[++i];
        } else {
            return false;
        }
    }
    return true;
}

int History(const std::vector<std::string>& args) {
    std::string xlsx;
    TQueryCondition criteria;
    if (!HistoryArgs(args, criteria, xlsx))
        return CliUsage("history");
    // As the dialog: the medium number is a criterion only for IC cards.
    if (criteria.MediaIDOn && Global->TaxMediaKind != "K" && !Global->TaxMediaKind.empty()) {
        TdsDialogs::ShowWarning("报税盘编号不能作为查询条件！");
        return ceFailed;
    }
    std::string condition;
    TQueryField failed = qfNone;
    if (!criteria.Build(condition, failed))
        return ceFailed;
    TDeclareBiz biz;
    TVirtualTable rows;
    if (!biz.QueryDeclarations(rows, condition))
        return ceFailed;
    const std::vector<TColumn> columns = {{"FDeclareTime", "申报时间", "declareTime"},
                                          {"FMediaID", "税控IC卡编号", "mediaID"},
                                          {"FAcceptID", "受理序号", "acceptID"},
                                          {"FUnlockTime", "清卡解锁时间", "unlockTime"}};
    if (!xlsx.empty())
        return ExportTable(rows, "抄报历史", columns, xlsx);
    if (CliJson())
        return CliData({{"rows", JsonRows(rows, columns)}});
    std::cout << "抄报历史\n";
    PrintTable(rows, columns);
    return Done();
}

int ShowLog(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "--clear")
        return Global->LogManager->ClearLogConfirmed(nullptr) ? ceOK : ceFailed;
    std::string xlsx;
    if (!XlsxTarget(args, xlsx))
        return CliUsage("log");
    TVirtualTable rows;
    if (!Global->LogManager->LoadLog(rows))
        return ceFailed;
    const std::vector<TColumn> columns = {{"FOpTime", "操作时间", "time"},
                                          {"FUserCode", "用户代码", "userCode"},
                                          {"FUserName", "用户名称", "userName"},
                                          {"FOpContent", "操作内容", "content"}};
    if (!xlsx.empty())
        return ExportTable(rows, "日志管理", columns, xlsx);
    if (CliJson())
        return CliData({{"rows", JsonRows(rows, columns)}});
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
    if (CliJson()) {
        nlohmann::json rows = nlohmann::json::array();
        for (cards.First(); !cards.Eof(); cards.Next()) {
            const std::string kind = single                                         ? "single"
                                     : cards.FieldByName("FKind").AsString() == "1" ? "main"
                                                                                    : "branch";
            rows.push_back({{"kind", kind},
                            {"number", cards.FieldByName("FNumber").AsString()},
                            {"diskNumber", cards.FieldByName("FDiskNumber").AsString()},
                            {"remark", cards.FieldByName("FRemark").AsString()}});
        }
        return CliData({{"mode", single ? "single" : "main-branch"}, {"rows", rows}});
    }
    std::cout << "税控IC卡维护\n";
    if (single) {
        std::cout << "(*) 普通税控IC卡、报税盘\n";
        PrintTable(
            cards,
            {{"FNumber", "税控IC卡编号", ""}, {"FDiskNumber", "报税盘编号", ""}, {"FRemark", "备注", ""}});
        return Done();
    }
    std::cout << "(*) 主分机卡、报税盘\n";
    for (const char* kind : {"1", "2"}) {
        cards.SetFilterText(std::string("FKind = '") + kind + "'");
        PrintTable(cards, {{"FNumber", *kind == '1' ? "税控IC卡编号（主机）" : "税控IC卡编号（分机）", ""},
                           {"FDiskNumber", "报税盘编号", ""},
                           {"FRemark", "备注", ""}});
    }
    return Done();
}

TCliRegistrar
    historyList("history",
                "[--declared FROM TO] [--media PREFIX] [--accept PREFIX] [--unlocked FROM TO] [--xlsx FILE]",
                "List the declaration history (\"抄报历史\") by the query condition's criteria (days as "
                "yyyy-mm-dd), or write it to a workbook.",
                History, "TH");
TCliRegistrar
    logList("log", "[--xlsx FILE | --clear]",
            "List the operation log (\"日志管理\"), write it to a workbook, or empty it (asks; --yes).",
            ShowLog, "SL");
TCliRegistrar cardsList("cards", "", "List the tax IC card register (\"税控IC卡维护\") in its mode.", Cards,
                        "SC");

} // namespace
