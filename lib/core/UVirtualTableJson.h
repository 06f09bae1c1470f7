#pragma once
// The JSON form of a table: {"fields": [{"name", "type", "size", "attributes"}, …], "rows": [[…], …]}.
// Texts are strings, whole numbers and doubles numbers (kept to the bit), booleans true/false, null, and
// any value may stand as {"hex": "…"} of its bytes. brindle-admin dumps and writes tables in it; the
// shipped command templates are kept in it.
#include "UVirtualTable.h"

#include <string>

class TVirtualTableJson {
public:
    // Replaces the table's fields and rows by the JSON text's; EdsError naming the place of a fault.
    static void Read(const std::string& text, TVirtualTable& table);
    // The "fields" array, and one stored row as an array: a large table is written out row by row.
    static std::string FieldsText(const TVirtualTable& table);
    static std::string RowText(const TVirtualTable& table, int row);
};
