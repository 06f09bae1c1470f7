/*
 * Reads and rewrites the KDR_ICCards register of the taxpayer database. LoadCards fills the
 * dialog's table and picks single mode or main/extension mode by filtering on FKind.
 * BuildSaveScript turns edited rows into a delete-all followed by inserts, refusing repeated or
 * missing extension numbers, and SaveScript hands that list to the kit. LoadChooserRows and
 * ChooserChoice feed the card-and-disk chooser from the same table.
 */
#include "UTaxMediaBiz.h"

#include "UGlobal.h"
#include "UdsAdoDBKit.h"
#include "UdsDBKit.h"

#include <set>

namespace {

// Values sit between the quotes of the statement: inner quotes are doubled, so a remark with a quote
// cannot end the literal early.
std::string Inside(const std::string& value) {
    // Example: a remark a'b is written as 'a''b' inside the statement.
    return TdsStrUtils::ReplaceAll(value, "'", "''");
}

std::string Insert(const std::string& number, const char* kind, const std::string& remark,
                   const std::string& order, const std::string& diskNumber) {
    // Kind and order are not doubled: callers pass fixed kinds and digit-only OrderText values.
    // FEnabled is always stored as True.
    return TdsStrUtils::Format(
        "INSERT INTO KDR_ICCards(FNumber, FKind, FEnabled, FRemark, FOrder, FDiskNumber) "
        "VALUES ('%s', '%s', True, '%s', '%s', '%s')",
        {Inside(number), kind, Inside(remark), order, Inside(diskNumber)});
}

std::string OrderText(int n) {
    std::string s = std::to_string(n);
    // Pads to three digits: 7 gives "007" and 42 gives "042"; 1000 and above stay unpadded.
    return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

} // namespace

bool TTaxMediaBiz::LoadCards(bool orderByNumber, TVirtualTable& cards, bool& singleMode) {
    singleMode = false;
    // The statement is kept in the inherited SQL text before it is run.
    SQL = std::string("SELECT * FROM KDR_ICCards ORDER BY FKind, ") + (orderByNumber ? "FNumber" : "FOrder");
    if (Global->TaxpayerDB->OpenQuery(cards, SQL) < 0)
        return false;
    // The filter first shows every kind except '0', i.e. main and extension rows.
    cards.SetFilterText("FKind <> '0'");
    cards.SetFiltered(true);
    // Only when no such row exists does the register count as single mode. The filter stays on,
    // now showing the kind '0' row.
    if (cards.IsEmpty()) {
        singleMode = true;
        cards.SetFilterText("FKind = '0'");
    }
    return true;
}

std::string TTaxMediaBiz::PadNumber(const std::string& text) {
    std::string number = TdsStrUtils::Trim(text);
    // Example: "12345" becomes nine zeros plus "12345". A blank text stays empty, and a text
    // longer than 14 is kept as is.
    if (!number.empty() && number.size() < kNumberLength)
        number = std::string(kNumberLength - number.size(), '0') + number;
    return number;
}

bool TTaxMediaBiz::BuildSaveScript(bool singleMode, const TCardEntry& single, const TCardEntry& mainCard,
                                   const std::vector<TCardEntry>& extensions, TdsStrings& script,
                                   std::string& warning, int* badRow) {
    // Outputs are reset first, so no warning or row number from an earlier call survives.
    script.Clear();
    warning.clear();
    if (badRow)
        *badRow = 0;
    // The delete comes first, so running the script replaces the whole register.
    script.Add("DELETE FROM KDR_ICCards");
    if (singleMode) {
        // The ordinary row is stored even without a number.
        script.Add(Insert(PadNumber(single.Number), "0", single.Remark, "000", single.DiskNumber));
        return true;
    }
    std::string mainNumber = PadNumber(mainCard.Number);
    // An empty main number stores no main row.
    if (!mainNumber.empty())
        script.Add(Insert(mainNumber, "1", mainCard.Remark, "000", mainCard.DiskNumber));
    std::set<std::string> taken;
    int count = 0;
    for (size_t row = 0; row < extensions.size(); ++row) {
        const TCardEntry& e = extensions[row];
        std::string number = PadNumber(e.Number);
        // Blank extension rows are skipped and do not use up an order number.
        if (number.empty())
            continue;
        // The key is upper-cased, so "AB1" and "ab1" collide. SameText also catches an extension
        // that repeats the main card's number.
        std::string key = TdsStrUtils::UpperCase(number);
        if (taken.count(key) || TdsStrUtils::SameText(number, mainNumber)) {
            warning = "税控IC卡编号不唯一！";
            // badRow is the 1-based position in extensions, blanks included: a repeat in the third
            // entry gives 3.
            if (badRow)
                *badRow = static_cast<int>(row) + 1;
            // The script is emptied so nothing half-built can be run.
            script.Clear();
            return false;
        }
        taken.insert(key);
        // Order numbers count stored extension rows: the first non-blank one gets "001".
        script.Add(Insert(number, "2", e.Remark, OrderText(++count), e.DiskNumber));
    }
    // Without any stored extension the content is refused, even with a main card present.
    if (count == 0) {
        warning = "税控IC卡编号（分机）不能为空！";
        script.Clear();
        return false;
    }
    return true;
}

int TTaxMediaBiz::SaveScript(TdsDBKit& database, const TdsStrings& script) {
    // Returns the kit's count unchanged.
    return database.ExecScript(script);
}

bool TTaxMediaBiz::LoadChooserRows(std::vector<TCardEntry>& rows) {
    rows.clear();
    TVirtualTable devices;
    // FNumber is read under the alias FNum.
    if (Global->TaxpayerDB->OpenQuery(devices,
                                      "SELECT FNumber as FNum,FDiskNumber,FRemark FROM KDR_ICCARDS") < 0)
        return false;
    for (devices.First(); !devices.Eof(); devices.Next())
        rows.push_back({devices.FieldByName("FNum").AsString(), devices.FieldByName("FDiskNumber").AsString(),
                        devices.FieldByName("FRemark").AsString()});
    return true;
}

TCardAndDisk TTaxMediaBiz::ChooserChoice(const TCardEntry& row) {
    // Both captions use the same remark, one built from the card number and one from the disk
    // number.
    return {row.Number, MediumCaption(row.Number, row.Remark), row.DiskNumber,
            MediumCaption(row.DiskNumber, row.Remark)};
}
