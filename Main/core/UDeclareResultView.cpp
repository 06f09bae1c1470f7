/*
 * Loads the stored server figures for one acceptance number and serves them per invoice kind,
 * always in the fixed order of Figures(). Load rebuilds rows_ from KDR_DeclareResult, keeping each
 * row's FTaxKind with its eleven figure texts read by column name. KindFigures then answers from
 * rows_ alone, so Load must run first.
 */
#include "UDeclareResultView.h"

#include "UGlobal.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsStrUtils.h"

const std::vector<TDeclareResultView::TFigure>& TDeclareResultView::Figures() {
    static const std::vector<TFigure> figures = {
        {"QCKC", "期初库存"},       {"BQLG", "本期领购"},       {"BQTH", "本期退回"},
        {"BQKJ", "本期开具"},       {"QMJY", "期末结余"},       {"ZCFPFS", "正常发票份数"},
        {"ZCFPJE", "正常发票金额"}, {"ZCFPSE", "正常发票税额"}, {"ZFFPFS", "作废发票份数"},
        {"ZFFPJE", "作废发票金额"}, {"ZFFPSE", "作废发票税额"},
    };
    return figures;
}

bool TDeclareResultView::Load(const std::string& acceptID) {
    // Cleared before the query so a failed load leaves no figures from an earlier acceptance
    // number.
    rows_.clear();
    TVirtualTable result;
    if (Global->TaxpayerDB->OpenQuery(result, "SELECT * FROM KDR_DeclareResult WHERE FAcceptID = " +
                                                  TdsStrUtils::QuotedStr(acceptID)) < 0)
        return false;
    // A column missing from a damaged table shows as an empty figure.
    auto text = [&](const char* field) {
        int index = result.FieldIndex(field);
        return index < 0 ? std::string() : result.Field(index).AsString();
    };
    for (result.First(); !result.Eof(); result.Next()) {
        std::vector<std::string> values;
        for (const TFigure& f : Figures())
            values.push_back(text(f.Field));
        rows_.emplace_back(text("FTaxKind"), std::move(values));
    }
    return true;
}

std::vector<std::string> TDeclareResultView::KindFigures(const std::string& taxKind) const {
    for (const auto& [kind, values] : rows_)
        if (kind == taxKind)
            return values;
    // One empty string per figure, so a caller can still index all eleven entries.
    return std::vector<std::string>(Figures().size());
}
