/*
 * Implements the modal forms for the console. Each Show method writes a "[dialog]" line with the
 * form's title to Out() and returns the answer set by TConsoleFormsOptions instead of asking for
 * input. The settings forms return mrCancel at once. The notice list, card chooser and result form
 * first load their data through the business classes, then print it.
 */
#include "UConsoleForms.h"

#include "UDeclareResultView.h"
#include "UGlobal.h"
#include "UNoticeBiz.h"
#include "UTaxMediaBiz.h"
#include "UdsDialogs.h"

#include <iostream>

TConsoleModalForms::TConsoleModalForms(TConsoleFormsOptions options, std::ostream* out)
    : options_(options), out_(out) {}

std::ostream& TConsoleModalForms::Out() const {
    // With no stream given, output goes to standard output.
    return out_ ? *out_ : std::cout;
}

int TConsoleModalForms::ShowWizard() {
    Out() << "[dialog] 系统配置向导: not available without a window\n";
    return mrCancel;
}

int TConsoleModalForms::ShowSystemSettings() {
    Out() << "[dialog] 系统参数配置: not available without a window\n";
    return mrCancel;
}

int TConsoleModalForms::ShowPasswordSetting() {
    Out() << "[dialog] 网络抄报密码设置: not available without a window\n";
    return mrCancel;
}

void TConsoleModalForms::ShowNotices() {
    std::vector<TNoticeRow> notices;
    // A failed listing prints nothing, not even the header line.
    if (!TNoticeBiz::ListNotices(notices))
        return;
    Out() << "[dialog] 通知 (" << notices.size() << ")\n";
    for (const TNoticeRow& notice : notices)
        Out() << notice.PubDate << "  " << TdsConsoleDialogs::OneLine(notice.Title) << "\n";
}

int TConsoleModalForms::ShowDeclarePrompt() {
    // Printed stands for the user's choice: mrYes when set, mrNo otherwise.
    int result = options_.Printed ? mrYes : mrNo;
    Out() << "[dialog] 为了保证您申报数据的准确性，保证您的利益。 -> "
          << (result == mrYes ? "已打印" : "未打印") << "\n";
    return result;
}

bool TConsoleModalForms::SelectCardAndDisk(TCardAndDisk& choice) {
    std::vector<TCardEntry> rows;
    if (!TTaxMediaBiz::LoadChooserRows(rows))
        return false;
    Out() << "[dialog] 选择报税卡、报税盘\n";
    for (size_t row = 0; row < rows.size(); ++row)
        Out() << "  " << row + 1 << ". 报税卡 " << rows[row].Number << "  报税盘 " << rows[row].DiskNumber
              << "  备注 " << rows[row].Remark << "\n";
    // CardRow counts from 1. With three rows, CardRow 3 takes rows[2], while 0 or 4 warns and
    // returns false.
    if (options_.CardRow < 1 || options_.CardRow > static_cast<int>(rows.size())) {
        TdsDialogs::ShowWarning("请选择设备！");
        return false;
    }
    choice = TTaxMediaBiz::ChooserChoice(rows[static_cast<size_t>(options_.CardRow - 1)]);
    return true;
}

int TConsoleModalForms::ShowDeclareResult(bool fromUnlock, const std::string& acceptID) {
    TDeclareResultView result;
    result.Load(acceptID);
    Out() << "[dialog] 报税结果查询  纳税人识别号: " << Global->TaxpayerID
          << "  纳税人名称: " << Global->EnterpriseName << "\n";
    Out() << "项目\t增值税专用发票\t增值税普通发票\n";
    // Both columns are read by the position f of Figures(), so each line pairs one caption with
    // its two kind figures.
    const auto special = result.KindFigures("1");
    const auto ordinary = result.KindFigures("2");
    const auto& figures = TDeclareResultView::Figures();
    for (size_t f = 0; f < figures.size(); ++f)
        Out() << figures[f].Caption << "\t" << special[f] << "\t" << ordinary[f] << "\n";
    // Outside the unlock flow only the return choice exists, and the Yes option plays no part.
    if (!fromUnlock) {
        Out() << "-> 返回\n";
        return mrCancel;
    }
    int answer = options_.Yes ? mrOk : mrCancel;
    Out() << "-> " << (answer == mrOk ? "开始清卡" : "取消") << "\n";
    return answer;
}
