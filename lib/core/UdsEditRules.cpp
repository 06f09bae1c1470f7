/*
 * Checks the text of one edit against its options, and nothing is kept between calls. Decode turns
 * UTF-8 into code points, which AcceptsChar tests one by one and which Length and AnsiLength
 * count. CanHold checks the limits and the number shape, and CanEnter adds the rules that apply
 * only to typing. AcceptsTyped and PasteText build head + new text + tail and pass the result to
 * CanEnter. FormatFloat stands apart and only rewrites a finished number.
 */
#include "UdsEditRules.h"

#include "UdsMath.h"
#include "UdsStrUtils.h"

#include <algorithm>
#include <cmath>

namespace {

// Code points of a UTF-8 text; a byte that starts no valid sequence stands for itself (above 127, so
// every kind but the general one refuses it).
std::u32string Decode(const std::string& text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the count of continuation bytes: 0xC3 gives 1, 0xE4 gives 2, 0xF0
        // gives 3, and a lone continuation byte or 0xF8 and up gives -1. The second test also
        // treats a lead whose sequence would run past the end as a stray byte.
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            out.push_back(b);
            ++i;
            continue;
        }
        // 0x3F >> extra keeps the payload bits of the lead. For example, 0xE4 0xB8 0xAD gives 0x4,
        // then 0x138, then 0x4E2D.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((cont & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        // Only the lead byte is consumed, so the bytes after it are read again as starts of their
        // own.
        if (!valid) {
            out.push_back(b);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The first n code points of a UTF-8 text.
std::string LeftChars(const std::string& text, int n) {
    size_t i = 0;
    // Each step takes one lead byte and its continuation bytes, so the cut never splits a
    // character. An n of 0 or less gives empty text.
    for (int count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

bool IsAsciiLetterOrDigit(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

// A number as a paste may bring it: an optional "-", digits, an optional "." with digits, at least one
// digit in all.
bool IsPlainNumber(const std::string& text, bool allowMinus) {
    // The digits on both sides of the point are counted together, so "5.", ".5" and "-.5" pass
    // while "", "-" and "." fail.
    size_t i = 0, digits = 0;
    if (i < text.size() && text[i] == '-') {
        if (!allowMinus)
            return false;
        ++i;
    }
    for (; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])); ++i)
            ++digits;
    return i == text.size() && digits > 0;
}

} // namespace

int TdsEditRules::ClampPrecision(int precision) {
    return std::clamp(precision, 0, 4);
}

bool TdsEditRules::AcceptsChar(const TdsEditOptions& options, char32_t c) {
    switch (options.Kind) {
    case dekGeneral:
        return true;
    case dekLetter:
        return IsAsciiLetterOrDigit(c);
    case dekCode:
        return IsAsciiLetterOrDigit(c) || c == '_';
    case dekNumeric:
        return IsDigit(c);
    case dekFloat:
    case dekCurrency:
        return IsDigit(c) || c == '.' || (c == '-' && options.AllowMinus);
    case dekUrl:
        return IsAsciiLetterOrDigit(c) || c == '.' || c == '/' || c == ':';
    }
    return false;
}

bool TdsEditRules::CanHold(const TdsEditOptions& options, const std::string& text) {
    // The limits come before the kind test, so a general edit obeys them too.
    if (options.MaxLength > 0 && Length(text) > options.MaxLength)
        return false;
    if (options.MaxLengthEx > 0 && AnsiLength(text) > options.MaxLengthEx)
        return false;
    if (options.Kind == dekGeneral)
        return true;
    std::u32string chars = Decode(text);
    if (!std::all_of(chars.begin(), chars.end(), [&](char32_t c) { return AcceptsChar(options, c); }))
        return false;
    if (IsFloatKind(options.Kind)) {
        // chars[0] is read only when a minus exists, so chars cannot be empty there.
        size_t minus = std::count(chars.begin(), chars.end(), U'-');
        if (minus > 1 || (minus == 1 && chars[0] != U'-'))
            return false;
        if (std::count(chars.begin(), chars.end(), U'.') > 1)
            return false;
    }
    return true;
}

bool TdsEditRules::CanEnter(const TdsEditOptions& options, const std::string& text) {
    if (!CanHold(options, text))
        return false;
    if (!IsFloatKind(options.Kind) || text.empty())
        return true;
    // Only typing refuses a leading point; CanHold allows it, so deleting the digits in front of a
    // point still works.
    if (text[0] == '.')
        return false;
    // While there is no point, room is kept for it and for the decimals. With no MaxLength and
    // precision 2, at most 15 - 2 - 1 = 12 characters are allowed. text.size() counts bytes, which
    // equal characters here because CanHold let only ASCII through.
    int maxLength = options.MaxLength > 0 ? options.MaxLength : kFloatMaxLength;
    return text.find('.') != std::string::npos ||
           static_cast<int>(text.size()) <= maxLength - ClampPrecision(options.Precision) - 1;
}

bool TdsEditRules::AcceptsTyped(const TdsEditOptions& options, const std::string& typed,
                                const std::string& head, const std::string& tail) {
    // The new characters are tested on their own, so a refused key fails even when head already
    // holds such characters.
    for (char32_t c : Decode(typed))
        if (!AcceptsChar(options, c))
            return false;
    std::string result = head + typed + tail;
    // Only the number kinds care where a character goes; the others take any of their characters
    // anywhere, whatever the program put into the text before.
    if (IsFloatKind(options.Kind))
        return CanEnter(options, result);
    // Only the limits of the whole result are tested, not CanHold.
    if (options.MaxLengthEx > 0 && AnsiLength(result) > options.MaxLengthEx)
        return false;
    return options.MaxLength <= 0 || Length(result) <= options.MaxLength;
}

std::string TdsEditRules::PasteText(const TdsEditOptions& options, const std::string& clip,
                                    const std::string& head, const std::string& tail) {
    bool suits = true;
    // A number kind needs the whole clip to be one plain number: "1,234" or " 12" is refused
    // outright, not filtered.
    switch (options.Kind) {
    case dekGeneral:
        break;
    case dekFloat:
    case dekCurrency:
        suits = IsPlainNumber(clip, options.AllowMinus);
        break;
    default: {
        std::u32string chars = Decode(clip);
        suits = std::all_of(chars.begin(), chars.end(), [&](char32_t c) { return AcceptsChar(options, c); });
    }
    }
    if (!suits || clip.empty())
        return {};
    std::string text = clip;
    // With MaxLength 10, head "abc" and tail "de", room is 5, so the clip "1234567" becomes
    // "12345". With a byte limit the clip is not cut, and CanEnter refuses it if it is too long.
    if (options.MaxLengthEx == 0 && options.MaxLength > 0) {
        int room = options.MaxLength - Length(head) - Length(tail);
        if (room <= 0)
            return {};
        text = LeftChars(text, room);
    }
    // The cut text is still checked in place, so a second "." or a "-" after head gives empty
    // text.
    return CanEnter(options, head + text + tail) ? text : std::string();
}

std::string TdsEditRules::FormatFloat(const std::string& text, int precision) {
    // Text that does not parse, or that gives an infinite or NaN value, is written as 0.
    double value = 0;
    if (!TdsStrUtils::TryStrToFloat(text, value) || !std::isfinite(value))
        value = 0;
    return TdsMath::FormatFixed(value, ClampPrecision(precision));
}

int TdsEditRules::Length(const std::string& text) {
    return static_cast<int>(Decode(text).size());
}

int TdsEditRules::AnsiLength(const std::string& text) {
    int bytes = 0;
    // Below 0x80 a code point counts one byte and every other code point counts two, so a stray
    // byte also counts two.
    for (char32_t c : Decode(text))
        bytes += c < 0x80 ? 1 : 2;
    return bytes;
}
