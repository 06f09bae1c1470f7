#pragma once
// What both table readers promise: a table they read saves, loads again and saves to the same stream.
#include "FuzzSupport.h"
#include "UVirtualTableIO.h"

inline void CheckSavedTableReadsBack(std::vector<TdsFieldDef> defs, std::vector<TVirtualTableIO::Row> rows) {
    TVirtualTable table;
    TVirtualTableIO::Install(table, std::move(defs), std::move(rows));
    std::string saved;
    table.SaveToStream(saved);
    TVirtualTable again;
    again.LoadFromStream(saved); // our own stream must always load
    FUZZ_CHECK(again.FieldCount() == table.FieldCount());
    FUZZ_CHECK(again.StoredRecordCount() == table.StoredRecordCount());
    std::string resaved;
    again.SaveToStream(resaved);
    FUZZ_CHECK(resaved == saved);
}
