// The server's result document to the inserts into KDR_DeclareResult: every statement built from any
// document is exactly one insert of one row into that table, never more SQL.
#include "FuzzSupport.h"
#include "UDeclareBiz.h"

#include <sqlcipher/sqlite3.h>

namespace {

sqlite3* ResultDatabase() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        FUZZ_CHECK(sqlite3_open(":memory:", &d) == SQLITE_OK);
        FUZZ_CHECK(sqlite3_exec(d,
                                "CREATE TABLE KDR_DeclareResult (FAcceptID VARCHAR(50) COLLATE NOCASE NOT "
                                "NULL, FTaxKind VARCHAR(1) COLLATE NOCASE, FTaxMedia VARCHAR(1) COLLATE "
                                "NOCASE, QCKC DOUBLE, BQLG DOUBLE, BQTH DOUBLE, BQKJ DOUBLE, QMJY DOUBLE, "
                                "ZCFPFS DOUBLE, ZCFPJE DOUBLE, ZCFPSE DOUBLE, ZFFPFS DOUBLE, ZFFPJE DOUBLE, "
                                "ZFFPSE DOUBLE)",
                                nullptr, nullptr, nullptr) == SQLITE_OK);
        return d;
    }();
    return db;
}

long long Rows(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM KDR_DeclareResult", -1, &stmt, nullptr) ==
               SQLITE_OK);
    FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_ROW);
    long long n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDialogs();
    // The document arrives as a file in its declared encoding, as the download leaves it.
    static const std::string file = FuzzScratch() + "result.xml";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TdsXMLParser parser;
    std::string error;
    if (!parser.LoadFromFile(file, error))
        return 0;
    std::vector<std::string> inserts;
    // The accept number is ours, but carries a quote to prove the quoting.
    if (!TDeclareBiz::BuildResultInserts(parser.Root, "ACC'1", "K", inserts, error)) {
        FUZZ_CHECK(inserts.empty() && !error.empty());
        return 0;
    }
    sqlite3* db = ResultDatabase();
    for (const std::string& sql : inserts) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        FUZZ_CHECK(sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) ==
                   SQLITE_OK);
        FUZZ_CHECK(stmt != nullptr);
        FUZZ_CHECK(tail == sql.c_str() + sql.size()); // nothing after the one statement
        FUZZ_CHECK(sql.rfind("INSERT INTO KDR_DeclareResult(", 0) == 0);
        long long before = Rows(db);
        FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_DONE);
        sqlite3_finalize(stmt);
        FUZZ_CHECK(Rows(db) == before + 1);
    }
    sqlite3_exec(db, "DELETE FROM KDR_DeclareResult", nullptr, nullptr, nullptr);
    return 0;
}
