/*
 * Parses a filter text into a tree of comparisons joined by AND, OR and NOT, and tests one
 * record's values against that tree. TParser reads one token ahead into tok_ and builds the tree
 * by recursive descent: OR binds loosest, then AND, then NOT and parentheses. Field names become
 * column indexes while parsing, so an unknown name fails before any record is seen. Parse gives
 * the filter its own copy of the definitions, and Matches later walks the tree with Evaluate
 * against that copy. CompareColumnValues is the typed ordering of two stored values, with null
 * sorting first.
 */
#include "UVirtualTableFilter.h"

#include "UVirtualTable.h"
#include "UdsExceptions.h"
#include "UdsStrUtils.h"

#include <cctype>
#include <cstdlib>

namespace {

enum class TCmp { Eq, Ne, Lt, Gt, Le, Ge };

// One side of a comparison as parsed: a column index found at parse time, a literal text, or a
// number with its parsed value.
struct TOperand {
    enum Kind { Field, Text, Number } kind = Text;
    int field = -1;
    std::string text; // literal text; for a number its source text
    double number = 0;
};

enum class TTok { End, LParen, RParen, Op, Text, Number, Name, And, Or, Not };

struct TToken {
    TTok kind = TTok::End;
    std::string text;
    TCmp op = TCmp::Eq;
    // Offset in the filter text where the token starts; error messages show it one-based.
    size_t pos = 0;
};

// Bytes 0x80 and above count as name characters, so a UTF-8 name is read as one name without being
// decoded.
bool IsNameStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c >= 0x80;
}

// Boolean columns count as numeric, so comparisons on them use the value's AsFloat.
bool IsNumeric(uint16_t dataType) {
    auto kind = TVirtualTableTypes::KindOf(dataType);
    return kind == TVirtualTableTypes::vkInteger || kind == TVirtualTableTypes::vkFloat ||
           kind == TVirtualTableTypes::vkBoolean;
}

// A three-way result built from operator< alone, e.g. Order(2, 5) = -1 and Order(5, 5) = 0; a NaN
// is neither less nor greater than anything, so it gives 0.
template <typename T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool Holds(TCmp op, int order) {
    switch (op) {
    case TCmp::Eq:
        return order == 0;
    case TCmp::Ne:
        return order != 0;
    case TCmp::Lt:
        return order < 0;
    case TCmp::Gt:
        return order > 0;
    case TCmp::Le:
        return order <= 0;
    case TCmp::Ge:
        return order >= 0;
    }
    return false;
}

} // namespace

// Compare nodes use op, left and right; And and Or use a and b; Not uses only a.
struct TVirtualTableFilter::Node {
    enum Kind { Compare, And, Or, Not } kind = Compare;
    TCmp op = TCmp::Eq;
    TOperand left, right;
    std::unique_ptr<Node> a, b;
};

namespace {

// Holds references to the text and the definitions, which must outlive it; Parse passes the
// filter's own copy.
class TParser {
public:
    TParser(const std::string& text, const std::vector<TdsFieldDef>& defs) : text_(text), defs_(defs) {
        // Reads the first token, so tok_ always holds the current lookahead.
        Advance();
    }

    // The whole text must be used: "A = 1 B" stops after the comparison with tok_ at "B" and fails
    // with unexpected "B".
    std::unique_ptr<TVirtualTableFilter::Node> ParseAll() {
        auto node = ParseOr();
        if (tok_.kind != TTok::End)
            Fail("unexpected \"" + tok_.text + "\"", tok_.pos);
        return node;
    }

private:
    using NodePtr = std::unique_ptr<TVirtualTableFilter::Node>;

    [[noreturn]] void Fail(const std::string& what, size_t pos) const {
        throw EdsError("invalid filter \"" + text_ + "\": " + what + " at position " +
                       std::to_string(pos + 1));
    }

    // Skips blanks from pos_, sets tok_ and moves pos_ past it; at the end it gives End with the
    // text "end of text", so messages read found "end of text".
    void Advance() {
        size_t i = pos_;
        while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i])))
            ++i;
        tok_ = TToken{};
        tok_.pos = i;
        if (i >= text_.size()) {
            pos_ = i;
            tok_.text = "end of text";
            return;
        }
        unsigned char c = static_cast<unsigned char>(text_[i]);
        auto single = [&](TTok kind, size_t len) {
            tok_.kind = kind;
            tok_.text = text_.substr(i, len);
            pos_ = i + len;
        };
        if (c == '(')
            return single(TTok::LParen, 1);
        if (c == ')')
            return single(TTok::RParen, 1);
        if (c == '=') {
            tok_.op = TCmp::Eq;
            return single(TTok::Op, 1);
        }
        // Two-character operators are tried first: "<>" and "!=" give Ne, "<=" and ">=" give Le
        // and Ge, and a lone "<" or ">" gives Lt or Gt; a lone "!" fails.
        if (c == '<' || c == '>' || c == '!') {
            char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
            if (c == '<' && next == '>') {
                tok_.op = TCmp::Ne;
                return single(TTok::Op, 2);
            }
            if (c == '!' && next == '=') {
                tok_.op = TCmp::Ne;
                return single(TTok::Op, 2);
            }
            if (c != '!' && next == '=') {
                tok_.op = c == '<' ? TCmp::Le : TCmp::Ge;
                return single(TTok::Op, 2);
            }
            if (c != '!') {
                tok_.op = c == '<' ? TCmp::Lt : TCmp::Gt;
                return single(TTok::Op, 1);
            }
            Fail("unexpected \"!\"", i);
        }
        // A doubled quote inside stands for one quote, so 'O''Brien' gives O'Brien; pos_ ends just
        // past the closing quote.
        if (c == '\'') {
            std::string value;
            size_t j = i + 1;
            for (;;) {
                if (j >= text_.size())
                    Fail("unterminated quoted text", i);
                if (text_[j] == '\'') {
                    if (j + 1 < text_.size() && text_[j + 1] == '\'') {
                        value += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                value += text_[j++];
            }
            tok_.kind = TTok::Text;
            tok_.text = value;
            pos_ = j + 1;
            return;
        }
        // Everything up to the next ']' is the name as it stands, spaces included; "[]" fails as
        // unterminated.
        if (c == '[') {
            size_t close = text_.find(']', i + 1);
            if (close == std::string::npos || close == i + 1)
                Fail("unterminated field name", i);
            tok_.kind = TTok::Name;
            tok_.text = text_.substr(i + 1, close - i - 1);
            pos_ = close + 1;
            return;
        }
        // A sign belongs to a number only when a digit or dot follows at once, so "-5" is a number
        // while "- 5" fails on "-" as an unexpected character.
        bool sign = (c == '-' || c == '+') && i + 1 < text_.size() &&
                    (std::isdigit(static_cast<unsigned char>(text_[i + 1])) || text_[i + 1] == '.');
        if (std::isdigit(c) || sign ||
            (c == '.' && i + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i + 1])))) {
            size_t j = i;
            if (sign)
                ++j;
            // Gathers digits, dots, e/E and a sign right after e/E, e.g. "1.5e-3"; TryStrToFloat
            // then judges the text, so "1.2.3" fails as a bad number.
            while (j < text_.size() &&
                   (std::isdigit(static_cast<unsigned char>(text_[j])) || text_[j] == '.' ||
                    text_[j] == 'e' || text_[j] == 'E' ||
                    ((text_[j] == '-' || text_[j] == '+') && (text_[j - 1] == 'e' || text_[j - 1] == 'E'))))
                ++j;
            std::string number = text_.substr(i, j - i);
            double value = 0;
            if (!TdsStrUtils::TryStrToFloat(number, value))
                Fail("bad number \"" + number + "\"", i);
            tok_.kind = TTok::Number;
            tok_.text = number;
            pos_ = j;
            return;
        }
        if (IsNameStart(c)) {
            size_t j = i;
            while (j < text_.size() && IsNameChar(static_cast<unsigned char>(text_[j])))
                ++j;
            tok_.text = text_.substr(i, j - i);
            pos_ = j;
            // Keywords match in any case, so a column named "and" can only be named as "[and]".
            if (TdsStrUtils::SameText(tok_.text, "AND"))
                tok_.kind = TTok::And;
            else if (TdsStrUtils::SameText(tok_.text, "OR"))
                tok_.kind = TTok::Or;
            else if (TdsStrUtils::SameText(tok_.text, "NOT"))
                tok_.kind = TTok::Not;
            else
                tok_.kind = TTok::Name;
            return;
        }
        Fail(std::string("unexpected character \"") + static_cast<char>(c) + "\"", i);
    }

    // Parsing, matching and freeing all recurse over the tree: its depth is bounded so that no text can
    // exhaust the stack. Filters are short; these limits are far beyond any real one.
    static constexpr int kMaxNesting = 100;
    // Parentheses and NOT count toward kMaxNesting, but chains such as "A=1 OR B=2 OR …" deepen
    // the tree without them; the join count bounds that depth.
    static constexpr int kMaxJoins = 1000;

    NodePtr Join(TVirtualTableFilter::Node::Kind kind, NodePtr a, NodePtr b) {
        if (++joins_ > kMaxJoins)
            Fail("too many conditions", tok_.pos);
        auto node = std::make_unique<TVirtualTableFilter::Node>();
        node->kind = kind;
        node->a = std::move(a);
        node->b = std::move(b);
        return node;
    }

    // Left-associative: "A=1 OR B=2 OR C=3" gives Or(Or(A, B), C).
    NodePtr ParseOr() {
        auto node = ParseAnd();
        while (tok_.kind == TTok::Or) {
            Advance();
            node = Join(TVirtualTableFilter::Node::Or, std::move(node), ParseAnd());
        }
        return node;
    }

    // AND binds tighter than OR: "A=1 OR B=2 AND C=3" gives Or(A, And(B, C)).
    NodePtr ParseAnd() {
        auto node = ParseNot();
        while (tok_.kind == TTok::And) {
            Advance();
            node = Join(TVirtualTableFilter::Node::And, std::move(node), ParseNot());
        }
        return node;
    }

    // NOT and "(" share one nesting count, so "NOT (A=1)" uses two levels; a group gives back its
    // inner node with no node of its own.
    NodePtr ParseNot() {
        if (tok_.kind == TTok::Not || tok_.kind == TTok::LParen) {
            if (nesting_ >= kMaxNesting)
                Fail("nested too deeply", tok_.pos);
            ++nesting_;
            NodePtr node;
            if (tok_.kind == TTok::Not) {
                Advance();
                node = Join(TVirtualTableFilter::Node::Not, ParseNot(), nullptr);
            } else {
                Advance();
                node = ParseOr();
                if (tok_.kind != TTok::RParen)
                    Fail("expected \")\" but found \"" + tok_.text + "\"", tok_.pos);
                Advance();
            }
            --nesting_;
            return node;
        }
        // Otherwise one comparison, operand operator operand, where either side may be any kind,
        // e.g. "F1 < F2" or "1 = 1".
        auto node = std::make_unique<TVirtualTableFilter::Node>();
        node->left = ParseOperand();
        if (tok_.kind != TTok::Op)
            Fail("expected a comparison operator but found \"" + tok_.text + "\"", tok_.pos);
        node->op = tok_.op;
        Advance();
        node->right = ParseOperand();
        return node;
    }

    TOperand ParseOperand() {
        TOperand operand;
        switch (tok_.kind) {
        case TTok::Text:
            operand.kind = TOperand::Text;
            operand.text = tok_.text;
            break;
        case TTok::Number:
            operand.kind = TOperand::Number;
            operand.text = tok_.text;
            // Advance has already checked that this text parses, so the result needs no test here.
            TdsStrUtils::TryStrToFloat(tok_.text, operand.number);
            break;
        case TTok::Name: {
            operand.kind = TOperand::Field;
            operand.text = tok_.text;
            // Names match in any case, and the first column wins when names repeat, which
            // AssignFieldDefs allows.
            for (size_t i = 0; i < defs_.size(); ++i)
                if (TdsStrUtils::SameText(defs_[i].Name, tok_.text)) {
                    operand.field = static_cast<int>(i);
                    break;
                }
            if (operand.field < 0)
                Fail("unknown field \"" + tok_.text + "\"", tok_.pos);
            break;
        }
        default:
            Fail("expected a field, a quoted text or a number but found \"" + tok_.text + "\"", tok_.pos);
        }
        Advance();
        return operand;
    }

    const std::string& text_;
    const std::vector<TdsFieldDef>& defs_;
    size_t pos_ = 0;
    TToken tok_;
    int nesting_ = 0;
    int joins_ = 0;
};

// One side of a comparison as the record gives it.
struct TSide {
    bool numeric = false; // a number is known for this side
    double number = 0;
    std::string text;
};

// Text literals and text columns try to read as a number only when the comparison wants one;
// otherwise their number is left unset.
TSide Resolve(const TOperand& operand, const std::vector<TdsFieldDef>& defs, const std::vector<TdsValue>& row,
              bool wantNumber) {
    TSide side;
    switch (operand.kind) {
    case TOperand::Number:
        side.numeric = true;
        side.number = operand.number;
        side.text = operand.text;
        break;
    case TOperand::Text:
        side.text = operand.text;
        if (wantNumber)
            side.numeric = TdsStrUtils::TryStrToFloat(operand.text, side.number);
        break;
    case TOperand::Field: {
        const TdsValue& value = row[static_cast<size_t>(operand.field)];
        // A numeric column keeps both its number and its text, so the comparison can fall back to
        // text when the other side has no number.
        if (IsNumeric(defs[static_cast<size_t>(operand.field)].DataType)) {
            side.numeric = true;
            side.number = value.AsFloat();
            side.text = value.AsString();
        } else {
            // Null reads as empty text: a table saved to a file and read back filters the same.
            side.text = value.AsString();
            if (wantNumber)
                side.numeric = TdsStrUtils::TryStrToFloat(side.text, side.number);
        }
        break;
    }
    }
    return side;
}

// A text literal never asks for a numeric comparison by itself.
bool WantsNumber(const TOperand& operand, const std::vector<TdsFieldDef>& defs) {
    return operand.kind == TOperand::Number ||
           (operand.kind == TOperand::Field && IsNumeric(defs[static_cast<size_t>(operand.field)].DataType));
}

// AND and OR stop at the first side that decides; the parse limits bound how deep this recursion
// goes.
bool Evaluate(const TVirtualTableFilter::Node& node, const std::vector<TdsFieldDef>& defs,
              const std::vector<TdsValue>& row) {
    switch (node.kind) {
    case TVirtualTableFilter::Node::And:
        return Evaluate(*node.a, defs, row) && Evaluate(*node.b, defs, row);
    case TVirtualTableFilter::Node::Or:
        return Evaluate(*node.a, defs, row) || Evaluate(*node.b, defs, row);
    case TVirtualTableFilter::Node::Not:
        return !Evaluate(*node.a, defs, row);
    case TVirtualTableFilter::Node::Compare:
        break;
    }
    // A number on either side (a literal or a numeric column) makes the comparison numeric when both
    // sides have a number; otherwise the texts are compared byte by byte.
    bool wantNumber = WantsNumber(node.left, defs) || WantsNumber(node.right, defs);
    TSide l = Resolve(node.left, defs, row, wantNumber);
    TSide r = Resolve(node.right, defs, row, wantNumber);
    // For example, text column "10" against literal 9: the literal wants a number, "10" reads as
    // 10, and 10 > 9. Text "abc" against 9 has no number, so "abc" and "9" are compared as bytes.
    int order = wantNumber && l.numeric && r.numeric ? Order(l.number, r.number) : Order(l.text, r.text);
    return Holds(node.op, order);
}

} // namespace

// Defined here, where Node is complete, so the unique_ptr to the root can destroy it.
TVirtualTableFilter::~TVirtualTableFilter() = default;

std::unique_ptr<TVirtualTableFilter> TVirtualTableFilter::Parse(const std::string& text,
                                                                const std::vector<TdsFieldDef>& defs) {
    std::unique_ptr<TVirtualTableFilter> filter(new TVirtualTableFilter());
    // The definitions are copied before the parser is built: the parser and Matches both use this
    // copy, and the field indexes in the tree refer to it.
    filter->defs_ = defs;
    TParser parser(text, filter->defs_);
    filter->root_ = parser.ParseAll();
    return filter;
}

// The row must hold a value at each field index the filter names; root_ is always set by Parse.
bool TVirtualTableFilter::Matches(const std::vector<TdsValue>& row) const {
    return Evaluate(*root_, defs_, row);
}

// Ordering for sorting: null before any value, e.g. null against 3 gives Order(false, true) = -1,
// and two nulls give 0.
int CompareColumnValues(uint16_t dataType, const TdsValue& a, const TdsValue& b) {
    if (a.IsNull() || b.IsNull())
        return Order(!a.IsNull(), !b.IsNull());
    switch (TVirtualTableTypes::KindOf(dataType)) {
    case TVirtualTableTypes::vkInteger:
    case TVirtualTableTypes::vkBoolean:
        // Integer and boolean columns compare as integers unless either value holds a float.
        if (!a.IsFloat() && !b.IsFloat())
            return Order(a.AsInteger(), b.AsInteger());
        return Order(a.AsFloat(), b.AsFloat());
    case TVirtualTableTypes::vkFloat:
        return Order(a.AsFloat(), b.AsFloat());
    default:
        // Texts, blocks and other kinds compare byte by byte.
        return Order(a.AsBytes(), b.AsBytes());
    }
}
