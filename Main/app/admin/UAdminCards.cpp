// brindle-admin cards BASE --taxpayer ID (--single NUMBER DISK [REMARK] | [--main NUMBER DISK [REMARK]]
// --branch NUMBER DISK [REMARK] ...): writes the tax IC card register of an installation's taxpayer
// database as the register dialog's "确定" does, replacing the register as a whole.
#include "admin/UAdminCommand.h"

#include "UInstallation.h"
#include "UTaxMediaBiz.h"
#include "UVirtualTable.h"
#include "UdsAdoDBKit.h"
#include "UdsIOUtils.h"

#include <iostream>

namespace {

bool IsOption(const std::string& arg) {
    return arg.size() > 2 && arg.compare(0, 2, "--") == 0;
}

// Characters, not bytes: the grids count what the user types.
size_t CharCount(const std::string& text) {
    size_t n = 0;
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a three-byte Chinese
    // character counts once. For example, "税务A" counts 3.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// NUMBER DISK [REMARK] after an option; false when there are not two or three values.
bool TakeEntry(const std::vector<std::string>& args, size_t& i, TCardEntry& entry) {
    std::vector<std::string> values;
    // Takes at most three following arguments that do not start with "--". i is left on the last
    // one taken, so the caller's loop resumes after it. In "--main 1 D X Y", Y is left to the
    // caller, where it becomes the base folder or is a usage error.
    while (i + 1 < args.size() && !IsOption(args[i + 1]) && values.size() < 3)
        values.push_back(args[++i]);
    if (values.size() < 2)
        return false;
    entry.Number = values[0];
    entry.DiskNumber = values[1];
    entry.Remark = values.size() > 2 ? values[2] : "";
    return true;
}

// The limits of the dialog's cells, which cannot take more.
std::string CheckEntry(const TCardEntry& entry, bool remarkLimited) {
    // The number is measured after PadNumber, and by size() rather than by characters, unlike the
    // other two cells.
    std::string number = TTaxMediaBiz::PadNumber(entry.Number);
    if (number.size() > TTaxMediaBiz::kNumberLength)
        return "the card number \"" + entry.Number + "\" is longer than 14 characters";
    if (CharCount(entry.DiskNumber) > TTaxMediaBiz::kDiskNumberLength)
        return "the tax-disk number \"" + entry.DiskNumber + "\" is longer than 20 characters";
    // The caller passes false for a main card, so a main card's remark has no length limit here.
    if (remarkLimited && CharCount(entry.Remark) > TTaxMediaBiz::kRemarkLength)
        return "the remark \"" + entry.Remark + "\" is longer than 8 characters";
    return "";
}

int Cards(const std::vector<std::string>& args) {
    std::string base, taxpayer;
    bool haveSingle = false, haveMain = false;
    TCardEntry single, mainCard;
    std::vector<TCardEntry> branches;
    // Options may come in any order. The single argument that is not an option becomes the base
    // folder; any further one is a usage error.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--taxpayer") {
            if (i + 1 >= args.size() || IsOption(args[i + 1]))
                return AdminUsage("cards");
            taxpayer = args[++i];
        } else if (arg == "--single") {
            if (haveSingle || !TakeEntry(args, i, single))
                return AdminUsage("cards");
            haveSingle = true;
        } else if (arg == "--main") {
            if (haveMain || !TakeEntry(args, i, mainCard))
                return AdminUsage("cards");
            haveMain = true;
        } else if (arg == "--branch") {
            TCardEntry entry;
            if (!TakeEntry(args, i, entry))
                return AdminUsage("cards");
            branches.push_back(entry);
        } else if (!IsOption(arg) && base.empty()) {
            base = arg;
        } else {
            return AdminUsage("cards");
        }
    }
    // Exactly one form is accepted: --single alone, or --main and/or --branch. When haveSingle
    // equals the other side, either both forms or neither was given.
    if (base.empty() || taxpayer.empty() || haveSingle == (haveMain || !branches.empty()))
        return AdminUsage("cards");
    // Only the second form reaches this point. --main alone is refused with a message rather than
    // the usage text.
    if (!haveSingle && branches.empty())
        return AdminFail("a main card needs at least one --branch card");
    if (branches.size() > static_cast<size_t>(TTaxMediaBiz::kExtensionRows))
        return AdminFail("at most 128 branch cards can be registered");

    std::string error;
    if (!TInstallation::CheckTaxpayerID(taxpayer, error))
        return AdminFail(error);
    // Only the first problem is reported, because later entries are checked only while problem is
    // still empty.
    std::string problem = haveSingle ? CheckEntry(single, true) : CheckEntry(mainCard, false);
    for (const TCardEntry& b : branches)
        if (problem.empty())
            problem = CheckEntry(b, true);
    if (!problem.empty())
        return AdminFail(problem);

    TdsStrings script;
    std::string warning;
    // Nothing is written unless the whole script can be built; a refusal reports the builder's
    // warning text.
    if (!TTaxMediaBiz::BuildSaveScript(haveSingle, single, mainCard, branches, script, warning))
        return AdminFail(warning);

    // The taxpayer database must already exist; this command does not create it.
    std::string file = TdsIOUtils::IncludeSlash(base) + "dat/" + taxpayer + "/Brindle.mdb";
    if (!TdsIOUtils::FileExists(file))
        return AdminFail("no taxpayer database \"" + file + "\" (run brindle-admin init first)");
    TdsAdoDBKit kit;
    if (!kit.Connect(file, TInstallation::kDatabasePassword, false, error))
        return AdminFail("cannot open \"" + file + "\": " + error);
    // A result of zero or below from SaveScript counts as not saved.
    if (TTaxMediaBiz::SaveScript(kit, script) <= 0)
        return AdminFail("the card register was not saved");

    // What is stored now, as the register lists it.
    TVirtualTable cards;
    // The register is read back after saving and printed as one tab-separated row per card,
    // ordered by kind and then by position.
    if (kit.OpenQuery(cards, "SELECT * FROM KDR_ICCards ORDER BY FKind, FOrder") < 0)
        return aeFailed;
    for (cards.First(); !cards.Eof(); cards.Next())
        std::cout << cards.FieldByName("FKind").AsString() << "\t" << cards.FieldByName("FOrder").AsString()
                  << "\t" << cards.FieldByName("FNumber").AsString() << "\t"
                  << cards.FieldByName("FDiskNumber").AsString() << "\t"
                  << cards.FieldByName("FRemark").AsString() << "\n";
    std::cout.flush();
    // A failed write to standard output, such as a closed pipe, turns the result into aeFailed.
    return std::cout ? aeOK : aeFailed;
}

// As a namespace-scope object, it registers the command during static initialisation, before main
// looks commands up by name.
TAdminRegistrar registrar("cards",
                          "BASE --taxpayer ID (--single NUMBER DISK [REMARK] | [--main NUMBER DISK [REMARK]] "
                          "--branch NUMBER DISK [REMARK]...)",
                          "Write the tax IC card register of a taxpayer of an installation, replacing it.",
                          Cards);

} // namespace
