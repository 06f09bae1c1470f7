#pragma once
// What the data grid decides without a widget: the row range of the "选择" dialog, the order text of
// "表格排序", number display formats, the paper sizes of "页面设置". The grid, its dialogs and
// brindle-cli share these, and tests call them directly.
#include <string>
#include <vector>

// One item of an order text: a field name and its direction.
struct TdsSortItem {
    std::string FieldName;
    bool Descending = false;
    bool operator==(const TdsSortItem&) const = default;
};

// One drop-down cell of the sort dialog: a field and what the user chose ("", "↑ 升序" or "↓ 降序").
struct TdsSortChoice {
    std::string FieldName;
    std::string Choice;
};

// A paper size of the page setup; code as the printer drivers number them (9 A4, 8 A3, 256 custom).
struct TdsPaperSize {
    int Code;
    const char* Name;
    double WidthCm;
    double HeightCm;
};

class TdsGridUtils {
public:
    static constexpr const char* kAscending = "↑ 升序";
    static constexpr const char* kDescending = "↓ 降序";
    static constexpr int kCustomPaper = 256;

    // The row range of the "选择" dialog, bounds as typed. Empty text when the range is good (first
    // and last then hold it), otherwise the message to show: "指定范围不能为空！",
    // "指定范围格式不正确！" (not digits, or the end before the begin) or
    // "指定范围必须在 1 -- <rows> 之间！".
    static std::string CheckRowRange(const std::string& begin, const std::string& end, int rowCount,
                                     int& first, int& last);

    // "F1 ASC; F2 DESC" into its items (ASC when no direction is given); blanks and empty items skipped.
    static std::vector<TdsSortItem> ParseSortOrder(const std::string& order);
    // The items back into "F1 ASC; F2 DESC".
    static std::string SortOrderText(const std::vector<TdsSortItem>& items);
    // The order of the sort dialog's "确定": each chosen field from left to right with ASC or DESC,
    // the fixed fields (an order text) in front. False, and order empty, when nothing is chosen.
    static bool BuildSortOrder(const std::vector<TdsSortChoice>& choices, const std::string& fixedFields,
                               std::string& order);
    // The items of an order that are not fixed fields (fields compared ignoring case).
    static std::vector<TdsSortItem> SortableItems(const std::string& order, const std::string& fixedFields);

    // A number through a display format of the grid's columns, as the platform formats it: "0" and
    // "#" digit places, "." the decimal point, "," anywhere in the integer part groups thousands, any
    // other character is kept as it stands ("￥#,##0.00", "0.##", "共0条"). Up to three sections
    // "positive;negative;zero"; a negative number with one section gets a leading "-". An empty
    // format gives the shortest text that reads back to the value.
    static std::string FormatFloat(const std::string& format, double value);
    // Margins and paper sizes of the page setup ("0.##").
    static std::string FormatCentimetres(double value) { return FormatFloat("0.##", value); }
    // A number as a person types it into a numeric cell: blanks around it, a leading "￥" and thousands
    // separators are allowed.
    static bool TryParseNumber(const std::string& text, double& value);

    static const std::vector<TdsPaperSize>& PaperSizes();
    // The size of a code; null for an unknown one (and for the custom code).
    static const TdsPaperSize* FindPaper(int code);
};
