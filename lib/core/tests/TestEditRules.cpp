// The edit's text rules without a widget: each kind typed and pasted, the number shape, the limits and
// the number written on leaving.
#include "UdsEditRules.h"

#include <gtest/gtest.h>

namespace {

// Builds the options for one kind. Only float kinds (by IsFloatKind) get kFloatMaxLength; every
// other kind gets MaxLength 0, and under 0 the typed rows below are not cut.
TdsEditOptions Options(TdsEditKind kind, bool allowMinus = true, int precision = 2) {
    TdsEditOptions o;
    o.Kind = kind;
    o.AllowMinus = allowMinus;
    o.Precision = precision;
    // The tests further down rely on this limit being 15 for both dekFloat and dekCurrency, for
    // example 15 - 2 - 1 = 12 whole digits at precision 2.
    o.MaxLength = TdsEditRules::IsFloatKind(kind) ? TdsEditRules::kFloatMaxLength : 0;
    return o;
}

// Types a text key by key at the end of what is there, as a person would.
std::string Type(const TdsEditOptions& o, const std::string& keys, std::string text = "") {
    // Walks the keys one UTF-8 character at a time, so that a multi-byte character is offered as a
    // single key, just as a keyboard would send it.
    for (size_t i = 0; i < keys.size();) {
        size_t n = 1;
        // A byte of the form 10xxxxxx is a UTF-8 continuation byte and is joined to the lead byte
        // before it. So "中" (a lead byte and two continuations) becomes one key. A lone "\xff" is
        // not a continuation (0xFF & 0xC0 is 0xC0), so it stays a key of its own.
        while (i + n < keys.size() && (static_cast<unsigned char>(keys[i + n]) & 0xC0) == 0x80)
            ++n;
        std::string key = keys.substr(i, n);
        // The key goes after everything typed so far, with nothing behind the caret. A refused key
        // is simply skipped and the next one is still tried; that is how "3-.5.1" types to "3.51"
        // as a float.
        if (TdsEditRules::AcceptsTyped(o, key, text, ""))
            text += key;
        i += n;
    }
    return text;
}

// Indexed by the kind's numeric value in the traces, from dekGeneral to dekUrl, so its seven names
// must stay in the enum's order.
const char* const kKindNames[] = {"general", "letter", "code", "numeric", "float", "currency", "url"};

} // namespace

// Each row gives a text, what typing it key by key into an empty edit leaves, and what pasting the
// whole of it into an empty edit gives. Typing drops a refused key and goes on, but the rows with
// an empty paste show that one refused character refuses the whole paste. For example, numeric
// "a1b2c3" types to "123" but pastes to nothing. The float row "1234567890123" types only twelve
// digits, because with precision 2 the whole part gets 15 - 2 - 1 = 12 characters.
TEST(EditRules, EachKindTypedAndPasted) {
    struct {
        TdsEditKind kind;
        bool allowMinus;
        const char* text;
        const char* typed;
        const char* pasted;
    } cases[] = {
        {dekGeneral, true, "ab 中文1_-", "ab 中文1_-", "ab 中文1_-"},
        {dekLetter, true, "Ab12", "Ab12", "Ab12"},
        {dekLetter, true, "ab_12", "ab12", ""},
        {dekLetter, true, "中a", "a", ""},
        {dekCode, true, "A_1", "A_1", "A_1"},
        {dekCode, true, "a_b-1", "a_b1", ""},
        {dekNumeric, true, "0123", "0123", "0123"},
        {dekNumeric, true, "a1b2c3", "123", ""},
        {dekNumeric, true, "１２", "", ""},
        {dekNumeric, true, "12 ", "12", ""},
        {dekFloat, true, "-3.5", "-3.5", "-3.5"},
        {dekFloat, true, "3-.5.1", "3.51", ""},
        {dekFloat, true, ".5", "5", ""},
        {dekFloat, true, "1e5", "15", ""},
        {dekFloat, true, "--1", "-1", ""},
        {dekFloat, true, "+1", "1", ""},
        {dekFloat, true, "1,000.5", "1000.5", ""},
        {dekFloat, true, "1234567890123", "123456789012", ""},
        {dekFloat, true, "123456789012.345", "123456789012.34", "123456789012.34"},
        {dekCurrency, true, "-0.25", "-0.25", "-0.25"},
        {dekCurrency, false, "-5", "5", ""},
        {dekCurrency, false, "5.", "5.", "5."},
        {dekUrl, true, "http://a.b/c", "http://a.b/c", "http://a.b/c"},
        {dekUrl, true, "http://a.b/c?d=1", "http://a.b/cd1", ""},
        {dekUrl, true, "ftp://中.cn", "ftp://.cn", ""},
    };
    for (const auto& c : cases) {
        // Precision is left at the default of 2, which is why the float and currency rows cut the
        // decimals to two places.
        TdsEditOptions o = Options(c.kind, c.allowMinus);
        SCOPED_TRACE(std::string(kKindNames[c.kind]) + " \"" + c.text + "\"");
        EXPECT_EQ(Type(o, c.text), c.typed);
        // Empty head and tail mean the paste lands in an empty edit, so the whole length limit is
        // available.
        EXPECT_EQ(TdsEditRules::PasteText(o, c.text, "", ""), c.pasted);
    }
}

// An invariant check across every kind, both sign settings and every text. What typing leaves must
// always pass CanEnter. Every paste placed between a head and tail that are valid on their own
// must still pass CanEnter. So neither path can turn an enterable text into one the kind refuses.
TEST(EditRules, NoTypingOrPasteLeavesATextTheKindRefuses) {
    const char* texts[] = {"",
                           "a1b2c3",
                           "-1.5",
                           "1.2.3",
                           "--",
                           "-",
                           ".",
                           "12-3",
                           "中文",
                           "A_b:/.",
                           "\xff",
                           "1e-5",
                           " 7 ",
                           "0.",
                           "-.",
                           "9999999999999999",
                           "http://x.y/z"};
    // "12345678901" is one digit short of the 12-digit whole part at precision 2, so pastes after
    // it probe the length rule. "-" and "1." probe where a sign and a point may still go.
    const char* heads[] = {"", "1", "-", "1.", "12345678901", "ab"};
    const char* tails[] = {"", "5", ".5", "-2"};
    for (int kind = dekGeneral; kind <= dekUrl; ++kind)
        for (bool allowMinus : {true, false}) {
            TdsEditOptions o = Options(static_cast<TdsEditKind>(kind), allowMinus);
            for (const char* text : texts) {
                SCOPED_TRACE(std::string(kKindNames[kind]) + " \"" + text + "\"");
                // Even texts full of foreign characters, such as "\xff" or "A_b:/.", must type
                // down to something CanEnter accepts; the empty string counts.
                EXPECT_TRUE(TdsEditRules::CanEnter(o, Type(o, text)));
                for (const char* head : heads)
                    for (const char* tail : tails) {
                        // Pairs the kind already refuses, such as "ab" + "5" for numeric, are
                        // skipped: the invariant is claimed only when the edit starts from a valid
                        // text.
                        if (!TdsEditRules::CanEnter(o, std::string(head) + tail))
                            continue;
                        std::string paste = TdsEditRules::PasteText(o, text, head, tail);
                        EXPECT_TRUE(TdsEditRules::CanEnter(o, head + paste + tail)) << head << "|" << tail;
                    }
            }
        }
}

// AcceptsTyped takes the key, then the text before the caret, then the text after it. The checks
// cover where a sign and a point may sit relative to both sides.
TEST(EditRules, NumberShapeWhileTyping) {
    TdsEditOptions o = Options(dekFloat);
    EXPECT_FALSE(TdsEditRules::AcceptsTyped(o, "-", "3", "")); // "-" only first
    EXPECT_TRUE(TdsEditRules::AcceptsTyped(o, "-", "", "3"));
    EXPECT_FALSE(TdsEditRules::AcceptsTyped(o, "-", "", "-3")); // and once
    EXPECT_FALSE(TdsEditRules::AcceptsTyped(o, "7", "", "-3")); // nothing before it
    EXPECT_FALSE(TdsEditRules::AcceptsTyped(o, ".", "", "5"));  // "." not first
    // "-." is accepted as an unfinished number, even though "." alone at the start is not.
    EXPECT_TRUE(TdsEditRules::AcceptsTyped(o, ".", "-", ""));
    EXPECT_FALSE(TdsEditRules::AcceptsTyped(o, ".", "1.", "")); // and once
    // A selection that holds the "." may be replaced by another one.
    EXPECT_TRUE(TdsEditRules::AcceptsTyped(o, ".", "1", "5"));
}

// For precision 0, 2 and 4 the whole-number limit is 14, 12 and 10. The point plus the decimals
// then bring the text to exactly 15: for example 12 nines + "." + 2 digits at precision 2.
TEST(EditRules, WithoutAPointTheWholeNumberPartLeavesRoomForTheDecimals) {
    // MaxLength 15: 15 - Precision - 1 characters while there is no "."; the "." itself always fits.
    for (int precision : {0, 2, 4}) {
        TdsEditOptions o = Options(dekCurrency, true, precision);
        int limit = 15 - precision - 1;
        // Twenty nines are typed, but only the first limit of them are kept.
        std::string typed = Type(o, std::string(20, '9'));
        EXPECT_EQ(static_cast<int>(typed.size()), limit) << precision;
        // Once the whole part is full, a sign in front is refused, because the sign takes a
        // character of the limit too.
        EXPECT_FALSE(TdsEditRules::AcceptsTyped(o, "-", "", typed)) << precision;
        EXPECT_TRUE(TdsEditRules::AcceptsTyped(o, ".", typed, "")) << precision;
        // Decimals after the point are kept only up to the precision. So at precision 0 just the
        // point is added (14 + 1 = 15), and at precision 4 it is 10 + 1 + 4.
        EXPECT_EQ(Type(o, ".123456789", typed).size(), 15u) << precision;
    }
    // The sign counts.
    EXPECT_EQ(Type(Options(dekFloat), "-" + std::string(20, '1')), "-" + std::string(11, '1'));
}

TEST(EditRules, LengthLimits) {
    // Default options apart from MaxLength, which is taken to be the general kind, since no Kind
    // is set.
    TdsEditOptions general;
    general.MaxLength = 5;
    // "ab" is already there, so 5 - 2 leaves room for 3 characters and the paste is cut to "cde".
    EXPECT_EQ(TdsEditRules::PasteText(general, "cdefgh", "ab", ""), "cde"); // cut to the room left
    // MaxLength counts characters, not bytes: "a" + three Chinese characters + "b" is exactly 5.
    EXPECT_EQ(TdsEditRules::PasteText(general, "中文字", "a", "b"), "中文字");
    // "abc" + "de" already fills all 5, so nothing of the paste is kept.
    EXPECT_EQ(TdsEditRules::PasteText(general, "x", "abc", "de"), "");

    // MaxLengthEx counts code page 936 bytes and replaces the cut: a paste that does not fit is refused.
    TdsEditOptions bytes;
    bytes.MaxLength = 5;
    // With a byte limit of 4, the test shows "a中b" counts as 4 bytes, so each such character takes
    // two.
    bytes.MaxLengthEx = 4;
    // The third character would make 6 bytes, so typing refuses it and stops at two characters (4
    // bytes).
    EXPECT_EQ(Type(bytes, "中文字"), "中文");
    EXPECT_EQ(Type(bytes, "a中b"), "a中b");
    // Six bytes into an empty edit is over the limit, and under MaxLengthEx the paste is refused
    // whole rather than cut.
    EXPECT_EQ(TdsEditRules::PasteText(bytes, "中文字", "", ""), "");
    // "中" (2 bytes) plus "ab" (2 bytes) is exactly 4, so the paste fits.
    EXPECT_EQ(TdsEditRules::PasteText(bytes, "ab", "中", ""), "ab");
    EXPECT_EQ(TdsEditRules::AnsiLength("a中b"), 4);
}

// FormatFloat writes the text back with exactly the given number of decimals. Text that is not a
// number, empty, or only "-" becomes zero. "-0.001" rounds to zero and loses its sign. The cases
// expect precision 9 to write four decimals and precision -1 none, as if precision were held to
// 0..4. "2.675" is expected to give "2.68".
TEST(EditRules, NumberWrittenOnLeaving) {
    struct {
        const char* text;
        int precision;
        const char* written;
    } cases[] = {
        {"3.5", 2, "3.50"},  {"abc", 2, "0.00"},       {"", 2, "0.00"},       {"-", 2, "0.00"},
        {"-.5", 2, "-0.50"}, {"2.675", 2, "2.68"},     {"-0.001", 2, "0.00"}, {"7", 0, "7"},
        {"5.", 1, "5.0"},    {"1.23456", 9, "1.2346"}, {"1.5", -1, "2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TdsEditRules::FormatFloat(c.text, c.precision), c.written) << c.text << " " << c.precision;
}
