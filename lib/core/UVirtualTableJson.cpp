/*
 * Converts a table to and from JSON: an object with a "fields" array of column definitions and a
 * "rows" array holding one array of values per record. Read parses the whole text first, then
 * replaces the table's columns, opens the table and appends each row through AppendRecord, so the
 * table's own conversion and range checks apply. A failing row leaves the rows before it in the
 * table. FieldsText and RowText write the two parts as separate compact texts. Blocks, and floats
 * with no JSON number, are written as {"hex": …} objects.
 */
#include "UVirtualTableJson.h"

#include "UdsExceptions.h"
#include "UdsHexUtils.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using TJson = nlohmann::ordered_json;

// Two lowercase digits per byte, high nibble first: byte 0xA7 gives "a7".
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Odd length or any digit HexDigitValue rates negative gives false, and bytes then holds only what
// was decoded so far.
bool Unhex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0)
        return false;
    auto nibble = TdsHexUtils::HexDigitValue;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

TJson HexObject(const std::string& bytes) {
    return TJson{{"hex", Hex(bytes)}};
}

// A value in the form "vtd write" reads back to the same bytes. Numbers go out as the JSON writer
// formats them: 64-bit integers whole, doubles in a text that reads back to the same bits.
TJson ValueJson(const TdsValue& value) {
    // Checked in this order: null, block, boolean, integer and float; anything else goes out as
    // text.
    if (value.IsNull())
        return nullptr;
    if (value.IsBlock())
        return HexObject(value.StringRef());
    if (value.IsBoolean())
        return value.AsBoolean();
    if (value.IsInteger())
        return value.AsInteger();
    if (value.IsFloat()) {
        double d = value.AsFloat();
        // NaN and the infinities have no JSON number.
        if (std::isfinite(d))
            return d;
        // No JSON number for it: its eight bytes instead.
        char bytes[8];
        // The double's bytes in the machine's own byte order.
        std::memcpy(bytes, &d, 8);
        return HexObject(std::string(bytes, 8));
    }
    return value.AsString();
}

// Compact JSON text; a text that is not UTF-8 cannot stop a dump (U+FFFD stands in).
std::string Text(const TJson& json) {
    // Indent -1 gives compact output with no line breaks.
    return json.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

// A missing key gives fallback. A present key must be a whole number from 0 to max, so "type":
// 70000 with max 0xFFFF fails, and so does -1, which the parser does not keep as unsigned.
uint64_t Whole(const TJson& object, const char* key, uint64_t max, uint64_t fallback,
               const std::string& what) {
    auto v = object.find(key);
    if (v == object.end())
        return fallback;
    if (!v->is_number_unsigned() || v->get<uint64_t>() > max)
        throw EdsError(what + " must be a whole number from 0 to " + std::to_string(max));
    return v->get<uint64_t>();
}

// A hex object is accepted in any column as a block and left for AppendRecord to convert; other
// JSON types must fit the column's kind.
TdsValue JsonValue(const TdsFieldDef& def, const TJson& v, const std::string& where) {
    if (v.is_null())
        return TdsValue::Null();
    if (v.is_object()) {
        auto hex = v.find("hex");
        std::string bytes;
        if (hex == v.end() || v.size() != 1 || !hex->is_string() ||
            !Unhex(hex->get_ref<const std::string&>(), bytes))
            throw EdsError(where + ": an object value must be {\"hex\":\"<even number of hex digits>\"}");
        return TdsValue::Block(bytes);
    }
    switch (TVirtualTableTypes::KindOf(def.DataType)) {
    case TVirtualTableTypes::vkAnsiText:
    case TVirtualTableTypes::vkWideText:
        if (v.is_string())
            return TdsValue::Text(v.get<std::string>());
        throw EdsError(where + ": a text column needs a string");
    case TVirtualTableTypes::vkInteger:
        // The reader keeps whole numbers as 64-bit integers, unsigned above the signed range.
        if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
            return TdsValue::Integer(static_cast<int64_t>(v.get<uint64_t>()));
        // Negative whole numbers are kept as signed integers.
        if (v.is_number_integer() && !v.is_number_unsigned())
            return TdsValue::Integer(v.get<int64_t>());
        throw EdsError(where + ": an integer column needs a whole number");
    case TVirtualTableTypes::vkFloat:
        // Any number is accepted here, whole ones included.
        if (v.is_number())
            return TdsValue::Float(v.get<double>());
        throw EdsError(where + ": a float column needs a number");
    case TVirtualTableTypes::vkBoolean:
        if (v.is_boolean())
            return TdsValue::Boolean(v.get<bool>());
        throw EdsError(where + ": a boolean column needs true or false");
    // Block and unknown kinds accept only hex or null, so they fall through to the error below.
    case TVirtualTableTypes::vkBlock:
        break;
    }
    throw EdsError(where + ": a column of type " + std::to_string(def.DataType) +
                   " needs {\"hex\":\"…\"} or null");
}

} // namespace

void TVirtualTableJson::Read(const std::string& text, TVirtualTable& table) {
    TJson doc;
    try {
        doc = TJson::parse(text);
    } catch (const TJson::exception& e) {
        // The reader's own words without its exception tag: "parse error at line 1, column 9: …", or a
        // number too large for a double ("number overflow parsing '1e400'").
        std::string what = e.what();
        throw EdsError("invalid JSON: " + what.substr(what.find(']') + 2));
    }
    if (!doc.is_object() || !doc.contains("fields") || !doc["fields"].is_array() || !doc.contains("rows") ||
        !doc["rows"].is_array())
        throw EdsError("the JSON must be an object with the arrays \"fields\" and \"rows\"");
    const TJson& fields = doc["fields"];
    const TJson& rows = doc["rows"];
    std::vector<TdsFieldDef> defs;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TJson& f = fields[i];
        std::string where = "field " + std::to_string(i + 1);
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
            throw EdsError(where + " needs a \"name\" string");
        TdsFieldDef def;
        def.Name = f["name"].get<std::string>();
        // When keys are missing, the type defaults to ftString, and size and attributes default to
        // 0.
        def.DataType = static_cast<uint16_t>(Whole(f, "type", 0xFFFF, ftString, where + " \"type\""));
        def.Size = static_cast<uint16_t>(Whole(f, "size", 0xFFFF, 0, where + " \"size\""));
        def.Attributes =
            static_cast<uint32_t>(Whole(f, "attributes", 0xFFFFFFFF, 0, where + " \"attributes\""));
        defs.push_back(def);
    }
    // Drops any existing records and takes the names as given, even empty or repeated ones.
    table.AssignFieldDefs(defs);
    table.Open();
    for (size_t r = 0; r < rows.size(); ++r) {
        const TJson& row = rows[r];
        std::string where = "row " + std::to_string(r + 1);
        // Each row needs exactly one value per field; for a shorter row AppendRecord would add
        // nulls, but here it fails.
        if (!row.is_array() || row.size() != defs.size())
            throw EdsError(where + " must be an array of " + std::to_string(defs.size()) + " values");
        std::vector<TdsValue> values;
        values.reserve(defs.size());
        for (size_t c = 0; c < defs.size(); ++c)
            values.push_back(JsonValue(defs[c], row[c], where + ", field " + std::to_string(c + 1)));
        // The table's own error is kept, prefixed with the row number.
        try {
            table.AppendRecord(values);
        } catch (const EdsError& e) {
            throw EdsError(where + ": " + e.what());
        }
    }
}

std::string TVirtualTableJson::FieldsText(const TVirtualTable& table) {
    TJson fields = TJson::array();
    for (int f = 0; f < table.FieldCount(); ++f) {
        const TdsFieldDef& def = table.FieldDef(f);
        // All four keys are always written, so Read gets the same definitions back without using
        // its defaults.
        fields.push_back(TJson{
            {"name", def.Name}, {"type", def.DataType}, {"size", def.Size}, {"attributes", def.Attributes}});
    }
    return Text(fields);
}

// row is a stored index: values come in stored order, whatever the filter, sort or active state.
std::string TVirtualTableJson::RowText(const TVirtualTable& table, int row) {
    TJson values = TJson::array();
    for (int f = 0; f < table.FieldCount(); ++f)
        values.push_back(ValueJson(table.StoredValue(row, f)));
    return Text(values);
}
