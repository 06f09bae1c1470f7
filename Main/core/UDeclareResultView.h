#pragma once
// The figures of the result dialog "报税结果查询" for one acceptance number, by invoice kind ("1"
// special, "2" ordinary), as the dialog's edits and brindle-cli's table show them.
#include <string>
#include <vector>

class TDeclareResultView {
public:
    struct TFigure {
        const char* Field;   // column of KDR_DeclareResult and name of the dialog's edit (edt + Field)
        const char* Caption; // the label in front of it
    };
    // The eleven figures in the dialog's order.
    static const std::vector<TFigure>& Figures();

    // "SELECT * FROM KDR_DeclareResult WHERE FAcceptID = %s"; false when the query failed (the kit has
    // said why), and every figure is then empty.
    bool Load(const std::string& acceptID);
    // The figures of a kind in the order of Figures(); empty texts when the result has no row of that kind
    // (the first row of the kind counts).
    std::vector<std::string> KindFigures(const std::string& taxKind) const;

private:
    // Per loaded row: its kind, then its figures in the order of Figures().
    std::vector<std::pair<std::string, std::vector<std::string>>> rows_;
};
