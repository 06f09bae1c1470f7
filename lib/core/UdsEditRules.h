#pragma once
// The text rules of the program's own edit: which characters each kind takes from the keyboard and from
// a paste, the shape of a number while it is typed, and how a number is written when the edit is left.
// The edit widget only applies them, so they hold the same for every front end.
#include <string>

// In this order (forms keep the numbers).
enum TdsEditKind : int { dekGeneral, dekLetter, dekCode, dekNumeric, dekFloat, dekCurrency, dekUrl };

// What the rules need to know of one edit.
struct TdsEditOptions {
    TdsEditKind Kind = dekGeneral;
    int Precision = 2;
    bool AllowMinus = true;
    // Characters; 0 for no limit.
    int MaxLength = 0;
    // Bytes of the text in code page 936 (a Chinese character counts two); 0 for no limit.
    int MaxLengthEx = 0;
};

class TdsEditRules {
public:
    static constexpr int kFloatMaxLength = 15;

    static int ClampPrecision(int precision);
    static bool IsFloatKind(TdsEditKind kind) { return kind == dekFloat || kind == dekCurrency; }

    // The kind table: whether a character typed on the keyboard suits the kind at all.
    static bool AcceptsChar(const TdsEditOptions& options, char32_t c);

    // A text the edit may hold: every character suits the kind; in the number kinds at most one "-",
    // only first, and at most one "."; within both limits. Deleting characters never leaves this set,
    // so the widget can refuse any edit that would.
    static bool CanHold(const TdsEditOptions& options, const std::string& text);
    // A text that typing or pasting may make: CanHold and, in the number kinds, no "." first and, while
    // there is no ".", no more than MaxLength - Precision - 1 characters.
    static bool CanEnter(const TdsEditOptions& options, const std::string& text);

    // Typed text (one key, or an input method's commit) replacing the selection between head and tail
    // (the texts before and after it): accepted or not.
    static bool AcceptsTyped(const TdsEditOptions& options, const std::string& typed, const std::string& head,
                             const std::string& tail);
    // What a paste inserts in place of the selection: the clipboard text cut to the room MaxLength leaves
    // (when MaxLengthEx is 0), or empty text when the kind refuses the clipboard text or the text the
    // paste would make.
    static std::string PasteText(const TdsEditOptions& options, const std::string& clip,
                                 const std::string& head, const std::string& tail);

    // Leaving a number edit: the text as a number (0 when it is none) written with exactly
    // ClampPrecision(precision) decimals.
    static std::string FormatFloat(const std::string& text, int precision);

    // Characters (code points) of a UTF-8 text, and its length in code page 936 bytes.
    static int Length(const std::string& text);
    static int AnsiLength(const std::string& text);
};
