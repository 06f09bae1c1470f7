// The filter text of the in-memory table: any text is refused (the old filter stays) or filters the
// records to a subset of them.
#include "FuzzSupport.h"
#include "UVirtualTable.h"
#include "UdsExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The table is built once and shared by every input, so the filter text each run starts from
    // is the last one an earlier input got accepted; filtering is always off at the start of a run
    // because the end of each run turns it off.
    static TVirtualTable* table = [] {
        auto* t = new TVirtualTable();
        t->AddField("FKind", ftString, 10);
        t->AddField("FTaxKind", ftString, 1);
        t->AddField("FCount", ftInteger);
        t->AddField("FAmount", ftFloat);
        t->AddField("FDone", ftBoolean);
        t->AddField("FDate", ftDateTime);
        t->Open();
        // The rows mix texts, a non-ASCII text, a lone quote, negative and huge numbers and null
        // cells, so filters comparing any column meet every kind of value.
        t->AppendRecord({TdsValue::Text("0"), TdsValue::Text("1"), TdsValue::Integer(3), TdsValue::Float(1.5),
                         TdsValue::Boolean(true), TdsValue::Float(46367.42)});
        t->AppendRecord({TdsValue::Text("专票"), TdsValue::Text("2"), TdsValue::Integer(-7),
                         TdsValue::Float(0.0), TdsValue::Boolean(false), TdsValue()});
        t->AppendRecord(
            {TdsValue(), TdsValue::Text("'"), TdsValue(), TdsValue::Float(1e300), TdsValue(), TdsValue()});
        t->SetFilterText("FKind = '0'");
        return t;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string before = table->FilterText();
    // SetFilterText parses before it changes anything, so a thrown EdsError must leave the
    // previous filter text in place.
    try {
        table->SetFilterText(text);
    } catch (const EdsError&) {
        FUZZ_CHECK(table->FilterText() == before);
        return 0;
    }
    // Turning filtering on rebuilds the view through the new filter, so RecordCount now counts
    // only the matching stored rows.
    table->SetFiltered(true);
    int visible = table->RecordCount();
    FUZZ_CHECK(visible >= 0 && visible <= table->StoredRecordCount());
    for (int r = 0; r < visible; ++r)
        for (int f = 0; f < table->FieldCount(); ++f)
            (void)table->Value(r, f).AsString();
    // Turning filtering off rebuilds the view from every stored row, so the visible count must
    // equal the stored count again.
    table->SetFiltered(false);
    FUZZ_CHECK(table->RecordCount() == table->StoredRecordCount());
    return 0;
}
