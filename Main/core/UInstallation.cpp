/*
 * Lays out a new or existing installation folder. It checks the taxpayer identifier and the
 * optional settings, makes the folder tree, and creates both databases from shipped SQL scripts or
 * updates the settings of an existing taxpayer database. It writes or extends the encoded product
 * and region files and rewrites the icon, the command templates and the start script. Install runs
 * these steps in that order, adds one report line per file and stops at the first failure with the
 * reason in error. Shipped data comes from the embedded file table, and MakePrivate finally
 * removes group and other rights from the data and key files.
 */
#include "UInstallation.h"

#include "UInstallationData.h"
#include "USetSystemBiz.h"
#include "UVirtualTable.h"
#include "UVirtualTableJson.h"
#include "UdsAdoDBKit.h"
#include "UdsCAPICOM.h"
#include "UdsExceptions.h"
#include "UdsIOUtils.h"
#include "UdsStrUtils.h"
#include "UdsSysUtils.h"
#include "UdsXMLParser.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// EncodeSettings puts these bytes in front of the compressed text, inside the Base64.
constexpr const char* kLeadingBytes = "xyz";

// A linear search by exact name. An unknown name throws, and LoadShippedTable wraps that error
// with the file's path.
std::string EmbeddedFile(const std::string& name) {
    for (const auto& f : embedded::kEmbeddedFiles)
        if (name == f.Name)
            return std::string(reinterpret_cast<const char*>(f.Data), f.Size);
    throw EdsError("no shipped file \"" + name + "\"");
}

// Turns the shipped script into the list of lines that ExecScriptOK takes.
std::vector<std::string> ScriptLines(const std::string& name) {
    TdsStrings lines;
    lines.SetText(EmbeddedFile(name));
    return lines.Items;
}

// Bytes below 0x20 and DEL count as control bytes; bytes of 0x80 and above, and so UTF-8 letters,
// pass.
bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "税局" is six bytes but two
// characters.
size_t CharacterCount(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// Serves both element text and attribute values. The apostrophe is left as it is; every attribute
// built in this file is double-quoted.
std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A text as one shell word in single quotes.
std::string ShellQuote(const std::string& text) {
    // Each ' closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    return "'" + TdsStrUtils::ReplaceAll(text, "'", "'\\''") + "'";
}

// Upper-case digit pairs separated by single spaces: bytes 0x12 0x34 give "12 34", and no bytes
// give "".
std::string HexSpaced(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string HexPlain(const std::string& bytes) {
    return TdsStrUtils::ReplaceAll(HexSpaced(bytes), " ", "");
}

// n bytes of a recognisable pattern, as plain hex.
std::string PatternHex(int n, int seed) {
    // Byte i is (seed*31 + 7*i) mod 256. Seed 1 starts 1F 26 2D, and n bytes give 2n hex digits.
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += static_cast<char>((seed * 31 + i * 7) & 0xFF);
    return HexPlain(bytes);
}

// The region subject FindRegion compares with the entries' IDs.
std::string RegionSubject(const std::string& taxpayerID, const std::string& taxDeptCode) {
    // An identifier longer than 15 characters maps to characters 2 to 4 of the authority code, so
    // "14403" gives "440". A code of one character or none gives "". A shorter identifier is its
    // own subject.
    if (taxpayerID.size() > 15)
        return taxDeptCode.size() > 1 ? taxDeptCode.substr(1, 3) : std::string();
    return taxpayerID;
}

bool MatchesRegion(const TdsXMLNode& root, const std::string& subject) {
    // An entry matches when its ID is a prefix of the subject: "44" matches "440301…". An empty ID
    // matches any subject.
    for (const TdsXMLNode& entry : FindChildNode(root, "Regions", false).ChildNodes())
        if (TdsStrUtils::StartsStr(entry.Attribute("ID"), subject))
            return true;
    return false;
}

// Saves the document under the encoding and stores it encoded; the file is replaced as a whole.
bool WriteEncodedDocument(TdsXMLParser& parser, const std::string& encoding, const std::string& file,
                          std::string& error) {
    // The parser saves only to a file, so the XML passes through a side file that is deleted
    // whether or not it was read back.
    std::string plain = file + ".xml-tmp";
    std::string xml;
    bool ok = parser.SaveToFile(encoding, plain) && TdsIOUtils::TryReadTextFile(plain, xml);
    TdsIOUtils::DeleteFileForced(plain);
    // Only the encoded form reaches the target, in one write.
    if (ok)
        ok = TdsIOUtils::WriteTextFile(TInstallation::EncodeSettings(xml), file);
    if (!ok)
        error = "cannot write \"" + file + "\"";
    return ok;
}

bool WriteNewEncodedFile(const std::string& xml, const std::string& file, std::string& error) {
    // Parsing checks the hand-built XML first; a parse error returns before any file is written.
    TdsXMLParser parser;
    if (!parser.LoadFromXML(xml, error)) {
        error = "cannot build \"" + file + "\": " + error;
        return false;
    }
    return WriteEncodedDocument(parser, "GBK", file, error);
}

std::string RegionCode(const std::string& regionID) {
    // Pads with '0' to six characters ("44" gives "440000"); longer IDs are kept whole.
    std::string code = regionID;
    while (code.size() < 6)
        code += '0';
    return code;
}

// The same entry that AddRegionEntry builds as nodes, here as text for a new file: DeclarePrompt 0
// and InformServerEnabled 1.
std::string RegionEntryXml(const std::string& regionID) {
    return "    <Region ID=\"" + XmlEscape(regionID) + "\" Code=\"" + XmlEscape(RegionCode(regionID)) +
           "\">\r\n      <Options>\r\n        <DeclarePrompt>0</DeclarePrompt>\r\n"
           "        <InformServerEnabled>1</InformServerEnabled>\r\n      </Options>\r\n    </Region>\r\n";
}

void AddRegionEntry(TdsXMLParser& parser, TdsXMLNode regions, const std::string& regionID) {
    TdsXMLNode entry = parser.AddChild(regions, "Region");
    entry.SetAttribute("ID", regionID);
    entry.SetAttribute("Code", RegionCode(regionID));
    TdsXMLNode options = parser.AddChild(entry, "Options");
    parser.AddChild(options, "DeclarePrompt", std::string("0"));
    parser.AddChild(options, "InformServerEnabled", std::string("1"));
}

// A new database file with the script run in it. Built under a temporary name and linked into place, so
// an interrupted run never leaves a half-made database that a later run would keep, and an existing
// file is never replaced.
bool CreateDatabaseFile(const std::string& file, const std::vector<std::string>& lines, std::string& error) {
    // A journal left by an interrupted run is removed first. The temporary file itself must be
    // removable, otherwise creation stops.
    std::string temp = file + ".creating";
    TdsIOUtils::DeleteFileForced(temp + "-journal");
    if (!TdsIOUtils::DeleteFileForced(temp)) {
        error = "cannot remove the leftover \"" + temp + "\"";
        return false;
    }
    std::string why;
    bool ok = TdsAdoDBKit::CreateDatabase(temp, TInstallation::kDatabasePassword, why);
    if (ok) {
        TdsAdoDBKit kit;
        // When a statement fails, the kit's LastErrorSQL names it and is added to the reason.
        ok = kit.Connect(temp, TInstallation::kDatabasePassword, true, why) && kit.ExecScriptOK(lines, why);
        if (!ok && !kit.LastErrorSQL.empty())
            why += " (" + kit.LastErrorSQL + ")";
        kit.Disconnect();
    }
    // link fails with EEXIST when the target exists, so a database that appeared in the meantime
    // is never overwritten.
    if (ok && ::link(temp.c_str(), file.c_str()) != 0) {
        // File systems without hard links: a rename, which does not refuse an existing target, so check
        // first.
        int linkError = errno;
        // Only these errno values count as no hard-link support. Any other failure, EEXIST
        // included, ends with the system's message.
        bool noLinks = linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS;
        if (!noLinks) {
            ok = false;
            why = std::strerror(linkError);
        } else if (TdsIOUtils::FileExists(file)) {
            ok = false;
            why = "another database appeared there meanwhile";
        } else if (::rename(temp.c_str(), file.c_str()) != 0) {
            ok = false;
            why = std::strerror(errno);
        }
    }
    // Runs in every case. After a link the database stays under its final name; after a rename
    // there is nothing left to delete.
    TdsIOUtils::DeleteFileForced(temp);
    if (!ok)
        error = "cannot create the database \"" + file + "\": " + why;
    return ok;
}

// The values are quoted with QuotedStr. UPDATE changes existing rows and adds none, so a key the
// script did not insert into S_Config stays unset.
std::string ConfigUpdate(const std::string& category, const std::string& key, const std::string& value) {
    return "UPDATE S_Config SET FValue = " + TdsStrUtils::QuotedStr(value) +
           " WHERE FCategory = " + TdsStrUtils::QuotedStr(category) +
           " AND FKey = " + TdsStrUtils::QuotedStr(key);
}

// The script passes taxpayer, user and its own absolute path as three arguments; TPathInfo takes
// the base folder from the third. Exported environment values override the quoted defaults, so a
// restart keeps them.
std::string Launcher(const std::string& taxpayerID, const std::string& program) {
    return "#!/bin/sh\n"
           "# Brindle launcher: starts the program with the taxpayer, the user code and the path of this "
           "file.\n"
           "# The program's re-login opens this file again; the settings below are exported, so the new "
           "start\n"
           "# keeps them.\n"
           "#   BRINDLE_PROGRAM   the program to start (default below)\n"
           "#   BRINDLE_TAXPAYER  the taxpayer identifier (default: the one this installation was made for)\n"
           "#   BRINDLE_USER      the user code (default admin)\n"
           "default_program=" +
           ShellQuote(program) + "\ndefault_taxpayer=" + ShellQuote(taxpayerID) +
           "\n"
           "self=\"$(cd \"$(dirname \"$0\")\" && pwd -P)/$(basename \"$0\")\"\n"
           "BRINDLE_PROGRAM=${BRINDLE_PROGRAM:-$default_program}\n"
           "BRINDLE_TAXPAYER=${BRINDLE_TAXPAYER:-$default_taxpayer}\n"
           "BRINDLE_USER=${BRINDLE_USER:-admin}\n"
           "export BRINDLE_PROGRAM BRINDLE_TAXPAYER BRINDLE_USER\n"
           "exec \"$BRINDLE_PROGRAM\" \"$BRINDLE_TAXPAYER\" \"$BRINDLE_USER\" \"$self\"\n";
}

// access() checks the real user's write permission, not the effective user's.
bool FolderWritable(const std::string& folder) {
    return TdsIOUtils::FolderExists(folder) && ::access(folder.c_str(), W_OK) == 0;
}

} // namespace

// Each name must exist as templates/<name>.json among the embedded files and is written to res/ as
// <name>.vtd.
const std::vector<std::string>& TInstallation::TemplateNames() {
    static const std::vector<std::string> names = {"BS_Card", "BS_Disk_201", "BS_Disk_202", "QK_Card",
                                                   "QK_Disk"};
    return names;
}

// Base64 of the leading bytes followed by the zipped XML.
std::string TInstallation::EncodeSettings(const std::string& xml) {
    return TdsIOUtils::Base64Encode(kLeadingBytes + TdsIOUtils::ZipText(xml));
}

std::vector<std::string> TInstallation::SystemDatabaseScript() {
    return ScriptLines("Master.sql");
}

std::vector<std::string> TInstallation::TaxpayerDatabaseScript() {
    return ScriptLines("Brindle.sql");
}

// A parse error is rethrown with the embedded path. Every column must be ANSI text, otherwise the
// template, and with it this install step, fails.
void TInstallation::LoadShippedTable(const std::string& name, TVirtualTable& table) {
    std::string where = "templates/" + name + ".json";
    try {
        TVirtualTableJson::Read(EmbeddedFile(where), table);
    } catch (const EdsError& e) {
        throw EdsError(where + ": " + e.what());
    }
    for (int f = 0; f < table.FieldCount(); ++f)
        if (TVirtualTableTypes::KindOf(table.FieldDef(f).DataType) != TVirtualTableTypes::vkAnsiText)
            throw EdsError(where + ": the command tables have text columns only");
}

// A 32x32, 32-bit ICO built in memory. The 6-byte header and the 16-byte directory entry put the
// image at offset 22. Then come a 40-byte info header, 4096 pixel bytes and a 128-byte mask, 4264
// image bytes in all.
std::string TInstallation::IconBytes() {
    const int n = 32;
    // Writes v little-endian in width bytes, lowest byte first.
    auto put = [](std::string& s, uint32_t v, int width) {
        for (int i = 0; i < width; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t pixelBytes = n * n * 4, maskBytes = n * 4; // mask rows padded to 32 bits
    const uint32_t imageBytes = 40 + pixelBytes + maskBytes;
    std::string ico;
    put(ico, 0, 2); // reserved
    put(ico, 1, 2); // icon
    put(ico, 1, 2); // one image
    ico += static_cast<char>(n);
    ico += static_cast<char>(n);
    put(ico, 0, 2);  // no palette, reserved
    put(ico, 1, 2);  // planes
    put(ico, 32, 2); // bits per pixel
    put(ico, imageBytes, 4);
    put(ico, 22, 4); // offset of the image
    // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
    put(ico, 40, 4);
    put(ico, n, 4);
    put(ico, 2 * n, 4);
    put(ico, 1, 2);
    put(ico, 32, 2);
    put(ico, 0, 4);
    put(ico, pixelBytes + maskBytes, 4);
    put(ico, 0, 4);
    put(ico, 0, 4);
    put(ico, 0, 4);
    put(ico, 0, 4);
    // A tawny tile with dark diagonal brindle stripes and cut corners; rows bottom up, BGRA.
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) {
            // edge is 0 on the outer ring, which gets the dark border. corner marks pixels whose
            // distances to the two nearest sides sum to less than 4: (0,0) and (2,1) become
            // transparent, (2,2) does not.
            int edge = std::min(std::min(x, n - 1 - x), std::min(y, n - 1 - y));
            bool corner = (std::min(x, n - 1 - x) + std::min(y, n - 1 - y)) < 4;
            // For example x=0,y=0 gives 0/3=0, a stripe; x=3,y=0 gives 3/3=1, not a stripe.
            bool stripe = ((x + y + (x * y) % 3) / 3) % 3 == 0;
            uint8_t r = stripe ? 0x5A : 0xC8, g = stripe ? 0x36 : 0x8A, b = stripe ? 0x1E : 0x46;
            if (edge == 0)
                r = 0x3C, g = 0x24, b = 0x14;
            uint8_t a = corner ? 0 : 0xFF;
            ico += static_cast<char>(b);
            ico += static_cast<char>(g);
            ico += static_cast<char>(r);
            ico += static_cast<char>(a);
        }
    ico.append(maskBytes, '\0'); // the alpha channel decides; the mask is all opaque
    return ico;
}

// Builds the table the debug simulator replays. Card items pair a request with its response, and
// disk items pair a request and an optional parameter with response bytes. DownloadFileName points
// each step at a prepared answer script in answerFolder.
std::string TInstallation::SimulatorXML(const std::string& taxpayerID, const std::string& answerFolder) {
    struct TCard {
        std::string request, response;
    };
    struct TDisk {
        std::string request, param, response;
    };
    const std::string ok = "9000";
    const std::string disk = "fc ff cc bc  53 e1 ";
    std::vector<TCard> card = {
        {"00A40000023F00", ok},
        {"0084000008", "A1B2C3D4E5F60102" + ok},
        {"00A4000002EF05", ok},
        {"00A4000002EF06", ok},
        // The taxpayer from the fifth character, the card number from the 33rd (fourteen "0": no card is
        // registered in a fresh installation).
        {"00B000001A", "0000" + taxpayerID + ok},
        {"00B0002017", "00112233445566778899AABBCCDDEEFF" + std::string(14, '0') + ok},
        {"00B00086B4", PatternHex(180, 1) + ok},
        {"00B0013A5A", PatternHex(90, 2) + ok},
        // Eight records: the script reads six, the runner the two beyond them.
        {"00B0008402", "0800" + ok},
        {"00B001942D", PatternHex(45, 3) + ok},
        {"00B001C12D", PatternHex(45, 4) + ok},
        {"84E200000C", ok},
        {"AB", ok},
        // Disk commands whatever their parameter (the verification value is the device's).
        {disk + "7a*", ""},
        {disk + "82*", ""},
    };
    // Six more card items share one four-byte answer, "12 34 56 78".
    for (const char* command : {"85", "86", "87", "88", "89", "8a"})
        card.push_back({disk + command + "*", HexSpaced(std::string("\x12\x34\x56\x78", 4))});
    // The count answer: its third line is the number of stored invoices.
    std::vector<TDisk> diskRows = {
        {disk + "7d", "", "D3 D4"},
        {disk + "6a", "", HexSpaced(std::string("\x00\x01", 2) + taxpayerID)},
        {disk + "6b", "", HexSpaced("2026-12")},
        {disk + "6c", "", HexSpaced("2026-12")},
        {disk + "79", "", HexSpaced("BRINDLE\n20261211\n2\n")},
        {disk + "79", "01000000", HexSpaced("INV0001;20261201;1000.00;130.00")},
        {disk + "79", "02000000", HexSpaced("INV0002;20261205;2000.00;260.00")},
        {disk + "7e", "", "90 00"},
        {disk + "7f", "", "90 00"},
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Request_Response>\n  <Card>\n";
    for (const TCard& c : card)
        xml += "    <Item Request=\"" + XmlEscape(c.request) + "\" Response=\"" + XmlEscape(c.response) +
               "\"/>\n";
    xml += "  </Card>\n  <Disk>\n";
    for (const TDisk& d : diskRows)
        xml += "    <Item Request=\"" + XmlEscape(d.request) + "\" Param=\"" + XmlEscape(d.param) +
               "\" Response=\"" + XmlEscape(d.response) + "\"/>\n";
    xml += "  </Disk>\n  <DownloadFileName>\n";
    // Only BS201 and BS202 get answer files, the two Debug_ tables that Install writes.
    for (const char* step : {"BS201", "BS202"})
        xml += std::string("    <") + step + ">" + XmlEscape(answerFolder + "KDR_Card_" + step + ".vtd") +
               "</" + step + ">\n";
    xml += "  </DownloadFileName>\n</Request_Response>\n";
    return xml;
}

// Checks run in order and the first failure is reported: blank, "." or "..", a slash or backslash,
// a control byte, leading or trailing blanks, more than 100 bytes. The ID becomes a folder name
// under dat/, so these rules keep it a single path component.
bool TInstallation::CheckTaxpayerID(const std::string& taxpayerID, std::string& error) {
    if (TdsStrUtils::Trim(taxpayerID).empty())
        error = "the taxpayer identifier is empty";
    else if (taxpayerID == "." || taxpayerID == "..")
        error = "the taxpayer identifier \"" + taxpayerID + "\" cannot name a folder";
    else if (taxpayerID.find_first_of("/\\") != std::string::npos)
        error = "the taxpayer identifier must not contain \"/\" or \"\\\"";
    else if (HasControlCharacter(taxpayerID))
        error = "the taxpayer identifier must not contain control characters";
    else if (TdsStrUtils::Trim(taxpayerID) != taxpayerID)
        error = "the taxpayer identifier must not begin or end with blanks";
    else if (taxpayerID.size() > 100)
        error = "the taxpayer identifier is longer than 100 bytes";
    else
        return true;
    return false;
}

// The first two characters of the subject: "440301…" gives "44", a long ID with code "14403" gives
// "44", and an empty subject gives "".
std::string TInstallation::DefaultRegionID(const std::string& taxpayerID, const std::string& taxDeptCode) {
    return RegionSubject(taxpayerID, taxDeptCode).substr(0, 2);
}

bool TInstallation::Install(const TInstallOptions& options, TInstallReport& report, std::string& error) {
    // Starts empty; each failing check below sets it and returns false.
    error.clear();
    const std::string& id = options.TaxpayerID;
    if (!CheckTaxpayerID(id, error))
        return false;
    if (TdsStrUtils::Trim(options.BaseFolder).empty()) {
        error = "no base folder given";
        return false;
    }
    // Only options that were given are checked; an absent optional is skipped.
    for (const auto* value :
         {&options.EnterpriseName, &options.TaxDeptCode, &options.AuthenServer, &options.StandbyServer})
        if (*value && HasControlCharacter(**value)) {
            error = "option values must not contain control characters";
            return false;
        }
    // The limit counts characters, not bytes.
    if (options.EnterpriseName && CharacterCount(*options.EnterpriseName) > 50) {
        error = "the enterprise name is longer than 50 characters";
        return false;
    }
    if (options.TaxDeptCode && (options.TaxDeptCode->size() < 5 || options.TaxDeptCode->size() > 15 ||
                                !TdsStrUtils::IsAlphaNumeric(*options.TaxDeptCode))) {
        error = "the tax authority code must be 5 to 15 letters or digits";
        return false;
    }
    // The forms the network settings dialog accepts, "https://" included.
    std::string authenServer, standbyServer;
    if (options.AuthenServer && !TSetSystemBiz::ParseServerValue(*options.AuthenServer, authenServer, error))
        return false;
    // An empty standby server is accepted and stored as empty; only a non-empty one is parsed.
    if (options.StandbyServer && !options.StandbyServer->empty() &&
        !TSetSystemBiz::ParseServerValue(*options.StandbyServer, standbyServer, error)) {
        error = "standby: " + error;
        return false;
    }
    // A long identifier finds its region through the tax authority's code kept for the user.
    std::string deptCode = options.TaxDeptCode.value_or("");
    // A long identifier without a given code falls back to the stored one, and the install stops
    // only if that is empty too.
    if (id.size() > 15 && deptCode.empty())
        deptCode = ReadTaxDeptCode(id);
    if (id.size() > 15 && deptCode.empty()) {
        error = "a taxpayer identifier longer than 15 characters needs --tax-dept: its region is found from "
                "the tax authority's code";
        return false;
    }
    std::string subject = RegionSubject(id, deptCode);
    // The region ID, whether given or derived, must be a prefix of the subject: for "440301…",
    // "44" and "4403" pass and "45" is refused.
    std::string regionID = options.RegionID.empty() ? DefaultRegionID(id, deptCode) : options.RegionID;
    if (HasControlCharacter(regionID) || regionID.empty() || !TdsStrUtils::StartsStr(regionID, subject)) {
        error = "the region ID \"" + regionID + "\" does not match " +
                (id.size() > 15 ? "the tax authority code's characters 2 to 4 \"" + subject + "\""
                                : "the taxpayer identifier");
        return false;
    }

    std::error_code ec;
    // Made absolute and normalised, ending in exactly one "/", with the root kept as "/": "inst//"
    // under /home/u becomes "/home/u/inst/".
    fs::path basePath = fs::absolute(fs::path(options.BaseFolder), ec).lexically_normal();
    std::string base = basePath.string();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base != "/")
        base += '/';
    // Shortens report paths to their part below base.
    auto rel = [&](const std::string& file) {
        return TdsStrUtils::StartsStr(base, file) ? file.substr(base.size()) : file;
    };
    const std::string dat = base + "dat/", res = base + "res/", taxpayerFolder = dat + id + "/";
    const std::string masterFile = dat + "Master.mdb", taxpayerFile = taxpayerFolder + "Brindle.mdb";
    const std::string dllFile = base + "Config.dll", qelFile = base + "Config.qel";

    // Settings files that exist must be readable before anything is created: a damaged region file would
    // otherwise be replaced and its entries lost.
    TdsXMLNode qelRoot;
    if (TdsIOUtils::FileExists(qelFile)) {
        qelRoot = LoadEncodedXMLFile(qelFile);
        if (qelRoot.IsNull()) {
            error =
                "\"" + qelFile + "\" exists but is no encoded settings file; move it away to have a new one";
            return false;
        }
    }
    bool dllExists = TdsIOUtils::FileExists(dllFile);
    if (dllExists && LoadEncodedXMLFile(dllFile).IsNull()) {
        error = "\"" + dllFile + "\" exists but is no encoded settings file; move it away to have a new one";
        return false;
    }

    // ForceFolders makes every missing level, unlike the one-level WithFolder of the running
    // program.
    for (const std::string& folder : {base, dat, taxpayerFolder, taxpayerFolder + "Temp/", res,
                                      base + "Temp/", base + "Log/", base + "Upgrade/"})
        if (!TdsIOUtils::ForceFolders(folder)) {
            error = "cannot create the folder \"" + folder + "\"";
            return false;
        }

    // The system database: created once, never touched again.
    if (TdsIOUtils::FileExists(masterFile)) {
        // An existing system database is kept whatever it contains.
        report.Lines.push_back("kept " + rel(masterFile));
    } else {
        if (!CreateDatabaseFile(masterFile, SystemDatabaseScript(), error))
            return false;
        report.Lines.push_back("created " + rel(masterFile));
    }

    // The taxpayer database: created with the taxpayer's values; an existing one only takes the values given.
    std::vector<std::string> updates;
    if (options.EnterpriseName)
        updates.push_back(ConfigUpdate("System", "EnterpriseName", *options.EnterpriseName));
    if (options.TaxDeptCode)
        updates.push_back(ConfigUpdate("Network", "TaxDeptCode", *options.TaxDeptCode));
    if (options.AuthenServer)
        updates.push_back(ConfigUpdate("Network", "AuthenServer", authenServer));
    if (options.StandbyServer)
        updates.push_back(ConfigUpdate("Network", "StandbyServer", standbyServer));
    // When no values were given, an existing taxpayer database is not even opened.
    if (TdsIOUtils::FileExists(taxpayerFile)) {
        if (updates.empty()) {
            report.Lines.push_back("kept " + rel(taxpayerFile));
        } else {
            TdsAdoDBKit kit;
            std::string why;
            if (!kit.Connect(taxpayerFile, kDatabasePassword, true, why) || !kit.ExecScriptOK(updates, why)) {
                error = "cannot update the database \"" + taxpayerFile + "\": " + why;
                return false;
            }
            kit.Disconnect();
            report.Lines.push_back("updated " + rel(taxpayerFile));
        }
    } else {
        // A new database gets the script, then the taxpayer ID, then the given values, all in one
        // creation, so a failure leaves no file behind.
        std::vector<std::string> lines = TaxpayerDatabaseScript();
        lines.push_back(ConfigUpdate("System", "TaxpayerID", id));
        lines.insert(lines.end(), updates.begin(), updates.end());
        if (!CreateDatabaseFile(taxpayerFile, lines, error))
            return false;
        report.Lines.push_back("created " + rel(taxpayerFile));
    }
    // The code is stored outside the database only for long identifiers and only when given
    // explicitly; a code read back from that store is not written again.
    if (id.size() > 15 && options.TaxDeptCode) {
        if (!WriteTaxDeptCode(id, *options.TaxDeptCode)) {
            error = "cannot store the tax authority code in \"" + TaxDeptCodeFile() + "\"";
            return false;
        }
        report.Lines.push_back("written " + TaxDeptCodeFile());
    }

    // The product description: written once; an edition's own file stays.
    if (dllExists) {
        report.Lines.push_back("kept " + rel(dllFile));
    } else {
        std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<Product Version=\"" +
                          XmlEscape(options.Version) + "\">\r\n  <AppTitle>" + XmlEscape(options.AppTitle) +
                          "</AppTitle>\r\n  <Copyright>" + XmlEscape(options.Copyright) +
                          "</Copyright>\r\n</Product>\r\n";
        if (!WriteNewEncodedFile(xml, dllFile, error))
            return false;
        report.Lines.push_back("created " + rel(dllFile));
    }

    // The region file: the taxpayer's entry is added when no entry matches it; other entries stay.
    if (qelRoot.IsNull()) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<Config>\r\n  <General>\r\n"
                          "    <RunMode>NORMAL</RunMode>\r\n  </General>\r\n  <Regions>\r\n" +
                          RegionEntryXml(regionID) + "  </Regions>\r\n</Config>\r\n";
        if (!WriteNewEncodedFile(xml, qelFile, error))
            return false;
        report.Lines.push_back("created " + rel(qelFile));
    } else if (MatchesRegion(qelRoot, subject)) {
        report.Lines.push_back("kept " + rel(qelFile));
    } else {
        TdsXMLParser parser;
        // Pointing the parser at the loaded document makes AddChild edit it in place, so saving
        // keeps the old entries and adds the new one.
        parser.Document = qelRoot.OwnerDocument();
        parser.Root = qelRoot;
        TdsXMLNode regions = FindChildNode(qelRoot, "Regions", false);
        if (regions.IsNull())
            regions = parser.AddChild(qelRoot, "Regions");
        AddRegionEntry(parser, regions, regionID);
        // The document's declared encoding is kept, and a document without one is saved as UTF-8;
        // new files are always written as GBK.
        std::string encoding = parser.Document.Encoding().empty() ? "UTF-8" : parser.Document.Encoding();
        if (!WriteEncodedDocument(parser, encoding, qelFile, error))
            return false;
        report.Lines.push_back("updated " + rel(qelFile) + " (region " + regionID + ")");
    }

    // Installation files: rewritten every time (each replaced as a whole), so a newer tool refreshes them.
    if (!TdsIOUtils::WriteTextFile(IconBytes(), res + "Brindle.ico")) {
        error = "cannot write \"" + res + "Brindle.ico\"";
        return false;
    }
    report.Lines.push_back("written res/Brindle.ico");
    try {
        // The first failing template stops the loop; templates already written stay.
        for (const std::string& name : TemplateNames()) {
            TVirtualTable table;
            LoadShippedTable(name, table);
            table.SaveToFile(res + name + ".vtd");
            report.Lines.push_back("written res/" + name + ".vtd");
        }
    } catch (const EdsError& e) {
        error = std::string("cannot write the templates: ") + e.what();
        return false;
    }

    // An empty ProgramFile takes the program beside the running module. A given one is made
    // absolute so the launcher works from any folder.
    std::string program = options.ProgramFile.empty()
                              ? TdsSysUtils::ModuleFolder() + "Brindle"
                              : fs::absolute(fs::path(options.ProgramFile), ec).string();
    std::string launcher = base + kLauncherName;
    // 0755 makes the launcher runnable; MakePrivate does not change this file's own rights.
    if (!TdsIOUtils::WriteTextFile(Launcher(id, program), launcher) || ::chmod(launcher.c_str(), 0755) != 0) {
        error = "cannot write the launcher \"" + launcher + "\"";
        return false;
    }
    report.Lines.push_back(std::string("written ") + kLauncherName);

    if (options.Debug) {
        const std::string answers = res + "debug/";
        if (!TdsIOUtils::ForceFolders(answers)) {
            error = "cannot create the folder \"" + answers + "\"";
            return false;
        }
        try {
            for (const char* step : {"BS201", "BS202"}) {
                TVirtualTable table;
                LoadShippedTable(std::string("Debug_") + step, table);
                table.SaveToFile(answers + "KDR_Card_" + step + ".vtd");
                report.Lines.push_back("written res/debug/KDR_Card_" + std::string(step) + ".vtd");
            }
        } catch (const EdsError& e) {
            error = std::string("cannot write the debug answer scripts: ") + e.what();
            return false;
        }
        std::string xml = SimulatorXML(id, answers);
        std::string debugFile = base + "Request_Response.xml";
        if (!TdsIOUtils::WriteTextFile(xml, debugFile)) {
            error = "cannot write \"" + debugFile + "\"";
            return false;
        }
        report.Lines.push_back("written Request_Response.xml");
        // The simulator reads its tables beside the program (an installed one: in the user's configuration
        // folder), the switch is the file in the base folder.
        std::string programFolder = TdsIOUtils::ExtractFolder(program);
        std::string tablesFolder =
            programFolder.empty() ? "" : TdsSysUtils::ProgramFilesFolder(programFolder);
        std::string copy = tablesFolder + "Request_Response.xml";
        if (tablesFolder.empty() || copy == debugFile) {
            // The program lives in the base folder: one file serves both.
        } else if ((tablesFolder == programFolder || TdsIOUtils::ForceFolders(tablesFolder)) &&
                   FolderWritable(tablesFolder) && TdsIOUtils::WriteTextFile(xml, copy)) {
            report.Lines.push_back("written " + copy);
        } else {
            report.Notes.push_back("the simulator reads its tables from the program's folder: copy \"" +
                                   debugFile + "\" to \"" + copy + "\"");
        }
    }
    // Runs last so the files just created are narrowed too; its outcome is not checked.
    MakePrivate(options.BaseFolder, id);
    return true;
}

// If the recorded login program is not executable, the script falls back to one found by name on
// PATH. 0700 keeps the script to its owner.
bool TInstallation::WriteLoginLauncher(const std::string& baseFolder, const std::string& loginProgram,
                                       std::string& error) {
    const std::string file = TdsIOUtils::IncludeSlash(baseFolder) + kLoginLauncherName;
    // The base folder is taken from where the script lies, so a moved installation still signs in.
    const std::string text =
        "#!/bin/sh\n"
        "# Brindle sign-in: re-login and a completed restore open this file, which brings the "
        "sign-in\n# window back for the base folder it lies in.\n"
        "login=" +
        ShellQuote(loginProgram) +
        "\n"
        "[ -x \"$login\" ] || login=brindle-login\n"
        "base=\"$(cd \"$(dirname \"$0\")\" && pwd -P)\"\n"
        "exec \"$login\" --base \"$base\"\n";
    if (!TdsIOUtils::WriteTextFile(text, file) || ::chmod(file.c_str(), 0700) != 0) {
        error = "cannot write the launcher \"" + file + "\"";
        return false;
    }
    return true;
}

namespace {

// Takes group and other rights away from a folder or file of this user; links are never followed.
void Restrict(const std::string& path, mode_t keep) {
    // lstat judges a symbolic link itself, and only directories and regular files owned by the
    // effective user pass, so links are skipped.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid() ||
        !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return;
    // chmod runs only when a permission bit outside keep is set: a 0755 folder with keep 0700
    // becomes 0700, while a 0600 file is left as it is.
    if ((st.st_mode & 0777 & ~keep) != 0)
        ::chmod(path.c_str(), st.st_mode & keep);
}

} // namespace

void TInstallation::MakePrivate(const std::string& baseFolder, const std::string& taxpayerID) {
    const std::string base = TdsIOUtils::IncludeSlash(baseFolder);
    // An empty base stops here, so nothing relative to the current folder is changed.
    if (base.empty())
        return;
    std::vector<std::string> folders = {base,           base + "dat/",     base + "Log/",
                                        base + "Temp/", base + "Upgrade/", TdsCAPICOM::StoreFolder()};
    std::vector<std::string> files = {base + "dat/Master.mdb", base + "DefaultCert.dat"};
    std::string why;
    // The taxpayer paths are added only for an ID that passes Install's checks, so "..", slashes
    // and control bytes never enter them.
    if (CheckTaxpayerID(taxpayerID, why)) {
        folders.push_back(base + "dat/" + taxpayerID + "/");
        folders.push_back(base + "dat/" + taxpayerID + "/Temp/");
        files.push_back(base + "dat/" + taxpayerID + "/Brindle.mdb");
    }
    for (const std::string& folder : folders)
        Restrict(folder, 0700);
    // The store's files hold private keys.
    std::error_code ec;
    // A missing store folder sets ec and adds no files.
    for (const auto& entry : std::filesystem::directory_iterator(TdsCAPICOM::StoreFolder(), ec))
        files.push_back(entry.path().string());
    for (const std::string& file : files)
        Restrict(file, 0600);
}
