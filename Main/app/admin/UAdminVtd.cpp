// brindle-admin vtd dump FILE | vtd write JSON OUT: a ".vtd" table as JSON and back.
#include "admin/UAdminCommand.h"

#include "UVirtualTable.h"
#include "UVirtualTableJson.h"
#include "UdsExceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// One row per line, so a large table streams out and a person can read it.
int Dump(const std::string& file) {
    TVirtualTable table;
    table.LoadFromFile(file);
    // Dump writes a JSON object: "fields" first, then a "rows" array with one row per line, each
    // row after the first starting with a comma. For two rows the output is
    // {"fields":...,"rows":[\n row0,\n row1\n]}\n.
    std::string out = "{\"fields\":" + TVirtualTableJson::FieldsText(table) + ",\"rows\":[";
    std::fwrite(out.data(), 1, out.size(), stdout);
    for (int r = 0; r < table.StoredRecordCount(); ++r) {
        out = (r ? ",\n" : "\n") + TVirtualTableJson::RowText(table, r);
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    // An empty table closes on the same line and prints {"fields":...,"rows":[]}\n.
    out = table.StoredRecordCount() ? "\n]}\n" : "]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The fwrite results are not checked; a failing flush is the only write failure this reports.
    if (std::fflush(stdout) != 0)
        return AdminFail("cannot write the dump");
    return aeOK;
}

int Write(const std::string& input, const std::string& output) {
    std::ifstream in(input, std::ios::binary);
    if (!in)
        return AdminFail("cannot open \"" + input + "\": " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A UTF-8 byte order mark and any leading blanks, tabs or line ends are skipped, so the first
    // significant character decides the input form. '{' means JSON; anything else, including an
    // empty file, goes to LoadFromStream.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    TVirtualTable table;
    if (i < text.size() && text[i] == '{')
        TVirtualTableJson::Read(text, table);
    else
        table.LoadFromStream(text); // a table file of either form
    // The output is always written in table file form, whichever form was read.
    table.SaveToFile(output);
    return aeOK;
}

int RunVtd(const std::vector<std::string>& args) {
    // Only EdsError is turned into a failure message here; other exceptions leave RunVtd. An
    // argument list that is neither "dump FILE" nor "write JSON OUT" falls through to the usage
    // message.
    try {
        if (args.size() == 2 && args[0] == "dump")
            return Dump(args[1]);
        if (args.size() == 3 && args[0] == "write")
            return Write(args[1], args[2]);
    } catch (const EdsError& e) {
        return AdminFail(e.what());
    }
    return AdminUsage("vtd");
}

TAdminRegistrar registrar("vtd", "dump FILE | write JSON OUT",
                          "Dump a .vtd table as JSON, or write one from JSON.", RunVtd);

} // namespace
