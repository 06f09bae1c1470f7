/*
 * Turns the inputs of the grid's dialogs into checked values and texts. ParseSortOrder and
 * SortOrderText convert between an order text and its items. BuildSortOrder and SortableItems go
 * through them, so fixed fields are parsed and matched the same way everywhere. FormatFloat splits
 * a format into sections, reads each with ReadSection, writes digits with Digits, and picks the
 * section from the rounded value. CheckRowRange, TryParseNumber and the paper table stand on their
 * own.
 */
#include "UdsGridUtils.h"

#include "UdsDataSet.h"
#include "UdsStrUtils.h"

#include <cmath>
#include <cstdio>

std::string TdsGridUtils::CheckRowRange(const std::string& begin, const std::string& end, int rowCount,
                                        int& first, int& last) {
    // Blanks are dropped first, so " 3 " reads as 3. The empty test comes before the digit test,
    // so a blank field gets the empty message.
    std::string b = TdsStrUtils::Trim(begin), e = TdsStrUtils::Trim(end);
    if (b.empty() || e.empty())
        return "指定范围不能为空！";
    if (!TdsStrUtils::IsDigits(b) || !TdsStrUtils::IsDigits(e))
        return "指定范围格式不正确！";
    // More digits than any row count has: outside the rows, without overflowing.
    auto number = [](const std::string& digits) -> long long {
        // Leading zeros are dropped, so "0003" is 3 and "000" is 0, which then fails the lower
        // bound. More than 12 significant digits become 10^12, which is above any int row count,
        // so stoll cannot overflow.
        size_t lead = digits.find_first_not_of('0');
        if (lead == std::string::npos)
            return 0;
        return digits.size() - lead > 12 ? 1000000000000LL : std::stoll(digits.substr(lead));
    };
    long long from = number(b), to = number(e);
    // Order is tested before the bounds, so "5" to "3" gets the format message even when both
    // bounds lie within the rows.
    if (to < from)
        return "指定范围格式不正确！";
    // A range starting at "0" fails here, and with rowCount 0 every range fails.
    if (from < 1 || to > rowCount)
        return "指定范围必须在 1 -- " + std::to_string(rowCount) + " 之间！";
    first = static_cast<int>(from);
    last = static_cast<int>(to);
    return "";
}

std::vector<TdsSortItem> TdsGridUtils::ParseSortOrder(const std::string& order) {
    std::vector<TdsSortItem> items;
    std::vector<std::string> parts;
    TdsStrUtils::SplitText(order, ";", false, parts);
    for (const std::string& raw : parts) {
        std::string part = TdsStrUtils::Trim(raw);
        if (part.empty())
            continue;
        TdsSortItem item{part, false};
        // Only the last word is tested. "Name DESC" gives Name descending, while "Full Name" keeps
        // the whole part as the field, ascending. A lone "DESC" has no blank, so it becomes a
        // field named DESC.
        size_t space = part.find_last_of(" \t");
        if (space != std::string::npos) {
            std::string word = part.substr(space + 1);
            if (TdsStrUtils::SameText(word, "ASC") || TdsStrUtils::SameText(word, "DESC")) {
                item.Descending = TdsStrUtils::SameText(word, "DESC");
                item.FieldName = TdsStrUtils::Trim(part.substr(0, space));
            }
        }
        if (!item.FieldName.empty())
            items.push_back(item);
    }
    return items;
}

std::string TdsGridUtils::SortOrderText(const std::vector<TdsSortItem>& items) {
    std::string text;
    for (const TdsSortItem& item : items) {
        if (!text.empty())
            text += "; ";
        // Every item gets an explicit direction, so "a; b desc" comes back as "a ASC; b DESC".
        text += item.FieldName + (item.Descending ? " DESC" : " ASC");
    }
    return text;
}

bool TdsGridUtils::BuildSortOrder(const std::vector<TdsSortChoice>& choices, const std::string& fixedFields,
                                  std::string& order) {
    std::string chosen;
    for (const TdsSortChoice& c : choices) {
        // Blank choices are skipped, and any other text without "升序" counts as descending.
        if (TdsStrUtils::Trim(c.Choice).empty())
            continue;
        // The choice's text says the direction: anything with "升序" is ascending.
        bool ascending = c.Choice.find("升序") != std::string::npos;
        chosen += "; " + c.FieldName + (ascending ? " ASC" : " DESC");
    }
    if (chosen.empty()) {
        order.clear();
        return false;
    }
    // Drops the "; " that the first chosen field put in front.
    chosen = chosen.substr(2);
    // The fixed fields pass through parse and text so they take the same form. Fixed "Id" with a
    // choice of "↓ 降序" on F2 gives "Id ASC; F2 DESC".
    std::string fixed = SortOrderText(ParseSortOrder(fixedFields));
    order = fixed.empty() ? chosen : fixed + "; " + chosen;
    return true;
}

std::vector<TdsSortItem> TdsGridUtils::SortableItems(const std::string& order,
                                                     const std::string& fixedFields) {
    std::vector<TdsSortItem> fixed = ParseSortOrder(fixedFields), result;
    for (const TdsSortItem& item : ParseSortOrder(order)) {
        bool isFixed = false;
        // Case is ignored, so a fixed "ID" removes "id DESC".
        for (const TdsSortItem& f : fixed)
            isFixed = isFixed || TdsStrUtils::SameText(f.FieldName, item.FieldName);
        if (!isFixed)
            result.push_back(item);
    }
    return result;
}

namespace {

// One section of a display format, read once.
struct TSection {
    std::string prefix, suffix;
    int minInt = 0, minDec = 0, maxDec = 0;
    bool thousands = false;
    bool hasPlaces = false;
};

TSection ReadSection(const std::string& s) {
    TSection r;
    // The prefix is everything before the first place and the suffix everything after the last, so
    // "共0条" gives "共" and "条".
    size_t firstPlace = s.find_first_of("0#"), lastPlace = s.find_last_of("0#");
    // A section without places is literal text; hasPlaces stays false, so no digits are printed
    // for it.
    if (firstPlace == std::string::npos) {
        r.prefix = s;
        return r;
    }
    r.hasPlaces = true;
    r.prefix = s.substr(0, firstPlace);
    size_t point = s.find('.', firstPlace);
    // A point after the last place belongs to the suffix, not to the number.
    if (point != std::string::npos && point > lastPlace)
        point = std::string::npos;
    r.suffix = s.substr(lastPlace + 1);
    size_t intEnd = point == std::string::npos ? lastPlace + 1 : point;
    // Only "0" raises the minimum integer digits, so "#,##0" gives minInt 1 with grouping.
    for (size_t i = firstPlace; i < intEnd; ++i) {
        if (s[i] == '0')
            ++r.minInt;
        else if (s[i] == ',')
            r.thousands = true;
    }
    if (point != std::string::npos) {
        // maxDec counts every decimal place, and minDec ends at the last "0". "0.0#" gives 1 and
        // 2, and "0.#0" gives 2 and 2, because a later "0" forces every place before it.
        for (size_t i = point + 1; i <= lastPlace; ++i) {
            if (s[i] == '0') {
                ++r.maxDec;
                r.minDec = r.maxDec;
            } else if (s[i] == '#') {
                ++r.maxDec;
            }
        }
    }
    return r;
}

std::string Digits(const TSection& f, double magnitude) {
    char buf[512];
    // printf rounds to maxDec places, and trailing zeros are then trimmed down to minDec. With
    // "0.##", 3.1 prints as "3.10" and becomes "3.1".
    std::snprintf(buf, sizeof buf, "%.*f", f.maxDec, magnitude);
    std::string text = buf;
    std::string intPart = text, decPart;
    size_t point = text.find('.');
    if (point != std::string::npos) {
        intPart = text.substr(0, point);
        decPart = text.substr(point + 1);
    }
    while (static_cast<int>(decPart.size()) > f.minDec && !decPart.empty() && decPart.back() == '0')
        decPart.pop_back();
    // Without a "0" in the integer part, a zero integer vanishes: 0.5 with "#.##" gives ".5".
    if (intPart == "0" && f.minInt == 0)
        intPart.clear();
    while (static_cast<int>(intPart.size()) < f.minInt)
        intPart.insert(intPart.begin(), '0');
    if (f.thousands) {
        std::string grouped;
        int n = static_cast<int>(intPart.size());
        for (int i = 0; i < n; ++i) {
            // A comma goes before each digit that has a multiple of three digits to its right, so
            // "1234567" becomes "1,234,567".
            if (i > 0 && (n - i) % 3 == 0)
                grouped += ',';
            grouped += intPart[static_cast<size_t>(i)];
        }
        intPart = grouped;
    }
    return decPart.empty() ? intPart : intPart + "." + decPart;
}

} // namespace

std::string TdsGridUtils::FormatFloat(const std::string& format, double value) {
    if (format.empty() || !std::isfinite(value))
        return TdsValue::Float(value).AsString();
    std::vector<std::string> sections;
    size_t start = 0;
    // Every ";" splits, so "0;;0" has an empty negative section, which falls back to the positive
    // one with a "-".
    for (size_t i = 0; i <= format.size(); ++i) {
        if (i == format.size() || format[i] == ';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    TSection positive = ReadSection(sections[0]);
    // Rounded as the positive section shows it, so "-0.001" with "0.00" is zero, not negative.
    std::string shown = Digits(positive, std::fabs(value));
    // Zero is judged on the rounded text, so 0.004 with "0.00" takes the zero section when there
    // is one.
    bool zero = shown.find_first_of("123456789") == std::string::npos;
    if (zero && sections.size() >= 3 && !sections[2].empty()) {
        TSection z = ReadSection(sections[2]);
        return z.prefix + (z.hasPlaces ? Digits(z, 0) : "") + z.suffix;
    }
    if (value < 0 && !zero) {
        if (sections.size() >= 2 && !sections[1].empty()) {
            TSection n = ReadSection(sections[1]);
            return n.prefix + (n.hasPlaces ? Digits(n, std::fabs(value)) : "") + n.suffix;
        }
        // The minus goes before the prefix, so -5 with "￥0" gives "-￥5".
        return "-" + positive.prefix + shown + positive.suffix;
    }
    // A negative value that rounds to zero also lands here and gets no minus.
    return positive.prefix + (positive.hasPlaces ? shown : "") + positive.suffix;
}

bool TdsGridUtils::TryParseNumber(const std::string& text, double& value) {
    std::string t = TdsStrUtils::Trim(text);
    // One leading "￥" or "-￥" is removed along with the blanks after it.
    if (TdsStrUtils::StartsStr("￥", t))
        t = TdsStrUtils::Trim(t.substr(std::string("￥").size()));
    else if (TdsStrUtils::StartsStr("-￥", t))
        t = "-" + TdsStrUtils::Trim(t.substr(std::string("-￥").size()));
    // Commas are dropped wherever they stand, so "1,2,3" reads as 123.
    t = TdsStrUtils::ReplaceAll(t, ",", "");
    if (t.empty())
        return false;
    double v = 0;
    // On failure, value is left as it was.
    if (!TdsStrUtils::TryStrToFloat(t, v) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

const std::vector<TdsPaperSize>& TdsGridUtils::PaperSizes() {
    static const std::vector<TdsPaperSize> sizes = {
        {8, "A3", 29.70, 42.00},        {9, "A4", 21.00, 29.70},        {11, "A5", 14.80, 21.00},
        {12, "B4 (JIS)", 25.70, 36.40}, {13, "B5 (JIS)", 18.20, 25.70}, {1, "Letter", 21.59, 27.94},
        {5, "Legal", 21.59, 35.56},     {kCustomPaper, "自定义", 0, 0},
    };
    return sizes;
}

const TdsPaperSize* TdsGridUtils::FindPaper(int code) {
    // The custom code is answered before the search, so its zero size is never returned as a
    // paper.
    if (code == kCustomPaper)
        return nullptr;
    for (const TdsPaperSize& p : PaperSizes())
        if (p.Code == code)
            return &p;
    return nullptr;
}
