/*
 * Runs Jet-style SQL against an encrypted SQLite (SQLCipher) file behind an ADO-like pair of
 * connection and query. Connect opens an existing file and proves the key. Run is the single path
 * for every statement: it translates the text with TdsJetSQL, prepares exactly one statement and
 * steps it. When it is given a TdsAdoQuery, it fills that query's fields and rows, typed from the
 * declared column types or settled from the values. ExecSQL and ExecScript wrap Run in an
 * immediate transaction that commits or rolls back as a whole. Each comes in forms that return the
 * error text, throw, or note the failure and show a prompt.
 */
#include "UdsAdoDBKit.h"

#include "UdsDialogs.h"
#include "UdsExceptions.h"
#include "UdsFailure.h"
#include "UdsJetSQL.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kNotConnected = "数据库没有连接！";
const char* const kEmptyStatement = "SQL语句为空！";
const char* const kTextAfterStatement = "在 SQL 语句结尾之后找到字符。";
// Jet's default size of a text column without a stated size.
constexpr uint16_t kDefaultTextSize = 255;

std::string EngineText(sqlite3* db) {
    // A null handle and a null message both give "".
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    return text ? text : "";
}

// Runs internal statements (pragmas, transaction control) that return no rows worth reading.
bool ExecPlain(sqlite3* db, const char* sql, std::string& errorText) {
    // sqlite3_exec allocates the message. It is copied into errorText, or the engine's generic
    // text for rc is used when no message came, before sqlite3_free releases it.
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return true;
    errorText = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return false;
}

size_t Utf8Length(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), that is, characters:
    // "用户" is six bytes and gives 2.
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

bool OneOf(const std::string& word, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return word == name; });
}

// The dataset type of a declared column type (Jet and SQLite names); ftUnknown when the type must
// come from the values (expressions, untyped columns).
TdsFieldDef TypeOfDeclared(const char* declared) {
    // Only the first number in brackets is read: "VARCHAR(50)" gives type VARCHAR and size 50, and
    // "DECIMAL(10,2)" gives DECIMAL and size 10. The size is used only for text columns.
    TdsFieldDef def;
    def.DataType = ftUnknown;
    if (!declared)
        return def;
    std::string type = TdsStrUtils::UpperCase(TdsStrUtils::Trim(declared));
    long long size = 0;
    size_t open = type.find('(');
    if (open != std::string::npos) {
        size_t close = type.find_first_of(",)", open + 1);
        TdsStrUtils::TryStrToInt(TdsStrUtils::Trim(type.substr(open + 1, close - open - 1)), size);
        type = TdsStrUtils::Trim(type.substr(0, open));
    }
    // Exact names are tried before the substring tests, and the substring tests run in this order,
    // so a name holding both "INT" and "CHAR" becomes an integer. A name that matches nothing
    // stays ftUnknown and is typed later from its values.
    if (OneOf(type, {"MEMO", "LONGTEXT", "LONGCHAR", "NOTE", "NTEXT", "CLOB"})) {
        def.DataType = ftMemo;
    } else if (OneOf(type, {"BIT", "YESNO", "BOOLEAN", "BOOL", "LOGICAL", "LOGICAL1"})) {
        def.DataType = ftBoolean;
    } else if (OneOf(type, {"INTEGER", "INT", "LONG", "SMALLINT", "SHORT", "BYTE", "TINYINT", "BIGINT",
                            "COUNTER", "AUTOINCREMENT", "INTEGER1", "INTEGER2", "INTEGER4"})) {
        def.DataType = ftInteger;
    } else if (OneOf(type, {"DOUBLE", "REAL", "FLOAT", "FLOAT4", "FLOAT8", "SINGLE", "CURRENCY", "MONEY",
                            "NUMERIC", "DECIMAL", "NUMBER", "IEEEDOUBLE", "IEEESINGLE"})) {
        def.DataType = ftFloat;
    } else if (OneOf(type, {"BLOB", "LONGBINARY", "IMAGE", "OLEOBJECT", "GENERAL", "BINARY", "VARBINARY"})) {
        def.DataType = ftBlob;
    } else if (type.find("INT") != std::string::npos) {
        def.DataType = ftInteger;
    } else if (type.find("CHAR") != std::string::npos || type.find("TEXT") != std::string::npos ||
               OneOf(type, {"STRING", "DATE", "TIME", "DATETIME", "TIMESTAMP"})) {
        // Dates are stored as text in their fixed layouts.
        def.DataType = ftString;
        // A stated size is clamped to the 16-bit field size; no size, zero or a negative size
        // gives 255.
        def.Size = size > 0 ? static_cast<uint16_t>(std::min<long long>(size, 65535)) : kDefaultTextSize;
    } else if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
               type.find("DOUB") != std::string::npos) {
        def.DataType = ftFloat;
    } else if (type.find("BLOB") != std::string::npos) {
        def.DataType = ftBlob;
    }
    return def;
}

TdsValue ReadColumn(sqlite3_stmt* stmt, int column) {
    // SQLite types each value rather than each column, so one column can give different kinds from
    // row to row.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return TdsValue::Integer(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return TdsValue::Float(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
        // sqlite3_column_bytes is read after sqlite3_column_text, so the length is that of the
        // text just fetched; an empty value that comes back as null becomes "".
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return TdsValue::Text(
            std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column))));
    }
    case SQLITE_BLOB: {
        auto data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return TdsValue::Block(
            std::string(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column))));
    }
    default:
        return TdsValue::Null();
    }
}

// Settles the type of a column that has none declared from its values, and brings the values of
// boolean and float columns to their column's type.
void SettleColumn(TdsFieldDef& def, std::vector<std::vector<TdsValue>>& rows, size_t column) {
    // The first non-null value fixes the type, and a column of only nulls stays a 255-character
    // text column. For example, an expression column whose first value is 2.5 becomes ftFloat even
    // if later rows hold text.
    if (def.DataType == ftUnknown) {
        def.DataType = ftString;
        def.Size = kDefaultTextSize;
        size_t longest = 0;
        bool typed = false;
        for (const auto& row : rows) {
            const TdsValue& v = row[column];
            if (v.IsNull())
                continue;
            if (!typed) {
                typed = true;
                def.DataType = v.IsInteger() ? ftInteger
                               : v.IsFloat() ? ftFloat
                               : v.IsBlock() ? ftBlob
                                             : ftString;
                def.Size = def.DataType == ftString ? kDefaultTextSize : 0;
            }
            // Length counts characters, and only in text values; any text value longer than 255
            // turns a text column into a memo.
            if (v.IsText())
                longest = std::max(longest, Utf8Length(v.AsString()));
        }
        if (def.DataType == ftString && longest > kDefaultTextSize) {
            def.DataType = ftMemo;
            def.Size = 0;
        }
    }
    for (auto& row : rows) {
        TdsValue& v = row[column];
        // For example, a BIT column's 1 becomes Boolean true and 0.0 becomes false, and an integer
        // 3 in a float column becomes 3.0; other mismatches are left as they are.
        if (def.DataType == ftBoolean && (v.IsInteger() || v.IsFloat()))
            v = TdsValue::Boolean(v.AsFloat() != 0.0);
        else if (def.DataType == ftFloat && v.IsInteger())
            v = TdsValue::Float(static_cast<double>(v.AsInteger()));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TdsAdoQuery

void TdsAdoQuery::Open() {
    // An open query is left alone, so a new SQL text needs Close first, as OpenQuery does.
    if (active_)
        return;
    if (!Connection)
        throw EdsError(kNotConnected);
    std::string errorText;
    // RunQuery fills fields_ and rows_ and sets active_; on failure the query stays closed and the
    // engine's text is thrown.
    if (!Connection->RunQuery(SQL, *this, errorText))
        throw EdsError(errorText);
}

void TdsAdoQuery::Close() {
    active_ = false;
    fields_.clear();
    rows_.clear();
    ResetCursor();
}

const TdsFieldDef& TdsAdoQuery::FieldDef(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EdsError("Field index " + std::to_string(index) + " out of range");
    return fields_[static_cast<size_t>(index)];
}

const TdsValue& TdsAdoQuery::Value(int record, int field) const {
    if (record < 0 || record >= RecordCount() || field < 0 || field >= FieldCount())
        throw EdsError("Record " + std::to_string(record) + ", field " + std::to_string(field) +
                       " out of range");
    return rows_[static_cast<size_t>(record)][static_cast<size_t>(field)];
}

// ---------------------------------------------------------------------------------------------
// TdsAdoDBKit

TdsAdoDBKit::TdsAdoDBKit() : DataSet(std::make_unique<TdsAdoQuery>()) {}

TdsAdoDBKit::~TdsAdoDBKit() {
    Disconnect();
}

void TdsAdoDBKit::SetBusyTimeout(int milliseconds) {
    BusyTimeout = milliseconds;
    if (db_)
        sqlite3_busy_timeout(db_, milliseconds);
}

bool TdsAdoDBKit::Connect(const std::string& databaseFile, const std::string& password, bool exclusive,
                          std::string& errorText) {
    errorText.clear();
    // Any earlier connection is closed first, so a failed call leaves the kit disconnected.
    Disconnect();

    std::error_code ec;
    std::string path = databaseFile;
    // If the path cannot be made absolute, the name is used as given.
    fs::path absolute = fs::absolute(databaseFile, ec);
    if (!ec)
        path = absolute.string();
    if (!fs::is_regular_file(path, ec)) {
        errorText = TdsStrUtils::Format("数据库“%s”不存在！", {path});
        return false;
    }
    // The read-only attribute goes, as the engine needs to write the file.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);

    // This string is only recorded; the engine below opens the file by its path.
    ConnectionString = TdsStrUtils::Format("Provider=SQLCipher;Data Source=%s;Persist Security Info=False;"
                                           "Database Password=%s;",
                                           {path, password}) +
                       (exclusive ? "Mode=Share Deny Read|Share Deny Write" : "Mode=Share Deny None");

    sqlite3* db = nullptr;
    // Read-write without create: a path that vanished in between is never created empty.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (!ok)
        errorText = db ? EngineText(db) : sqlite3_errstr(rc);
    // Each step of the chain runs only when every step before it succeeded, so errorText keeps the
    // first failure. The key is set before anything reads the file.
    ok = ok && ExecPlain(db, ("PRAGMA key = " + TdsStrUtils::QuotedStr(password)).c_str(), errorText);
    // The busy timeout belongs to the handle, so every new connection takes it from BusyTimeout
    // here.
    if (ok)
        sqlite3_busy_timeout(db, BusyTimeout);
    ok = ok && (!exclusive || ExecPlain(db, "PRAGMA locking_mode = EXCLUSIVE", errorText));
    // Reading the schema proves the key: a wrong password or a file that is no database fails here.
    ok = ok && ExecPlain(db, "SELECT count(*) FROM sqlite_master", errorText);
    // In exclusive locking mode a lock once taken is kept; taking the write lock now keeps readers
    // and writers of other connections out from the start.
    ok = ok &&
         (!exclusive || (ExecPlain(db, "BEGIN EXCLUSIVE", errorText) && ExecPlain(db, "COMMIT", errorText)));
    if (!ok) {
        // This is also reached with a null handle when the open failed, and sqlite3_close_v2
        // accepts a null handle.
        sqlite3_close_v2(db);
        return false;
    }
    // The handle and ConnectInfo are stored only after every check has passed.
    db_ = db;
    ConnectInfo->Server.clear();
    ConnectInfo->Database = path;
    ConnectInfo->UserName.clear();
    ConnectInfo->Password = password;
    return true;
}

bool TdsAdoDBKit::CreateDatabase(const std::string& databaseFile, const std::string& password,
                                 std::string& errorText) {
    errorText.clear();
    std::error_code ec;
    // An existing file is never opened here; the error names the path as given.
    if (fs::exists(databaseFile, ec)) {
        errorText = TdsStrUtils::Format("数据库“%s”已存在！", {databaseFile});
        return false;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(databaseFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (!ok)
        errorText = db ? EngineText(db) : sqlite3_errstr(rc);
    ok = ok && ExecPlain(db, ("PRAGMA key = " + TdsStrUtils::QuotedStr(password)).c_str(), errorText);
    // A new file stays empty until something is written; this writes its first (encrypted) pages.
    ok = ok && ExecPlain(db, "CREATE TABLE brindle_new(x); DROP TABLE brindle_new;", errorText);
    // The handle is closed in every case, and a failed creation also removes any file it left
    // behind.
    sqlite3_close_v2(db);
    if (!ok)
        fs::remove(databaseFile, ec);
    return ok;
}

void TdsAdoDBKit::Disconnect() {
    // The base class is told first, then the engine handle is closed; a second call finds db_ null
    // and closes nothing.
    TdsDBKit::Disconnect();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool TdsAdoDBKit::Run(const std::string& sql, int& rows, TdsAdoQuery* into, std::string& errorText) {
    // -1 stays the result both for failures and for statements that TdsJetSQL does not count as
    // row operations.
    rows = -1;
    if (!db_) {
        errorText = kNotConnected;
        return false;
    }
    std::string text = TdsJetSQL::ToSQLite(sql);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, &tail) != SQLITE_OK) {
        errorText = EngineText(db_);
        return false;
    }
    // Text holding only whitespace or comments prepares to no statement and a null handle.
    if (!stmt) {
        errorText = kEmptyStatement;
        return false;
    }
    // One statement per call, as the engine of the stored SQL had it: nothing may run half.
    if (tail && !TdsJetSQL::IsBlank(std::string(tail, text.c_str() + text.size() - tail))) {
        sqlite3_finalize(stmt);
        errorText = kTextAfterStatement;
        return false;
    }

    int columns = sqlite3_column_count(stmt);
    std::vector<TdsFieldDef> fields;
    std::vector<std::vector<TdsValue>> records;
    if (into) {
        // Types and names come from the prepared statement before the first step, so they are
        // known even when no row comes back.
        for (int c = 0; c < columns; ++c) {
            TdsFieldDef def = TypeOfDeclared(sqlite3_column_decltype(stmt, c));
            const char* name = sqlite3_column_name(stmt, c);
            def.Name = name ? name : "";
            fields.push_back(def);
        }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // Without a target, the rows are stepped through and dropped, which still runs the
        // statement to its end.
        if (!into)
            continue;
        std::vector<TdsValue> record;
        record.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            record.push_back(ReadColumn(stmt, c));
        records.push_back(std::move(record));
    }
    // On a failed step, the target query is left as it was and no partial rows are handed over.
    if (rc != SQLITE_DONE) {
        errorText = EngineText(db_);
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_finalize(stmt);
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE across other
    // statements, so it is read only for row operations.
    if (TdsJetSQL::IsRowOperation(text))
        rows = sqlite3_changes(db_);
    if (into) {
        // Columns are settled only once all rows are in, because an undeclared type is chosen from
        // the values.
        for (size_t c = 0; c < fields.size(); ++c)
            SettleColumn(fields[c], records, c);
        into->fields_ = std::move(fields);
        into->rows_ = std::move(records);
        into->active_ = true;
        into->First();
    }
    return true;
}

bool TdsAdoDBKit::RunQuery(const std::string& sql, TdsAdoQuery& into, std::string& errorText) {
    int rows = 0;
    return Run(sql, rows, &into, errorText);
}

bool TdsAdoDBKit::Begin(std::string& errorText) {
    if (!db_) {
        errorText = kNotConnected;
        return false;
    }
    // The write lock is taken up front, so a busy database waits here instead of failing half-way.
    return ExecPlain(db_, "BEGIN IMMEDIATE", errorText);
}

bool TdsAdoDBKit::Commit(std::string& errorText) {
    // A failed COMMIT is followed by Rollback, so the caller never finds a transaction left open.
    if (ExecPlain(db_, "COMMIT", errorText))
        return true;
    Rollback();
    return false;
}

void TdsAdoDBKit::Rollback() {
    // Some errors end the transaction on their own.
    if (db_ && !sqlite3_get_autocommit(db_)) {
        // When autocommit is on, no transaction is open and a ROLLBACK would itself fail, so the
        // call is skipped.
        std::string ignored;
        ExecPlain(db_, "ROLLBACK", ignored);
    }
}

int TdsAdoDBKit::DoExecSQL(const std::string& sql, std::string& errorText, bool& failed) {
    errorText.clear();
    // failed starts true and is cleared only after the commit, so every early return reports a
    // failure.
    failed = true;
    if (!Begin(errorText))
        return -1;
    int rows = -1;
    // Run fails without ending the transaction; Rollback here undoes anything the statement had
    // already done.
    if (!Run(sql, rows, nullptr, errorText)) {
        Rollback();
        return -1;
    }
    if (!Commit(errorText))
        return -1;
    failed = false;
    return rows;
}

int TdsAdoDBKit::DoExecScript(const TdsStrings& lines, std::string& errorText, bool& failed) {
    errorText.clear();
    failed = true;
    if (!Begin(errorText))
        return -1;
    int total = 0;
    for (const std::string& line : lines.Items) {
        std::string statement = TdsStrUtils::Trim(line);
        // Each remaining line runs as one statement on its own; blank lines and lines starting
        // with "//" are skipped and add nothing to the total.
        if (statement.empty() || TdsStrUtils::StartsText("//", statement))
            continue;
        int rows = -1;
        if (!Run(statement, rows, nullptr, errorText)) {
            Rollback();
            // LastErrorSQL keeps the line as written, before trimming.
            LastErrorSQL = line;
            return -1;
        }
        // A statement whose rows stays -1 lowers the total by one: updates of 3 and 2 rows around
        // one such statement give 3 + 2 - 1 = 4.
        total += rows;
    }
    if (!Commit(errorText))
        return -1;
    failed = false;
    return total;
}

int TdsAdoDBKit::OpenQuery(TdsDataSet& dataSet, const std::string& sql, bool raiseOnError) {
    // A TdsAdoQuery runs the SQL itself, and a dataset whose class name is TVirtualTable is filled
    // from the kit's own DataSet. Any other dataset is refused before any SQL runs.
    auto* direct = dynamic_cast<TdsAdoQuery*>(&dataSet);
    if (!direct && !TdsStrUtils::SameText(dataSet.ClassName(), "TVirtualTable"))
        throw EdsError(TdsStrUtils::Format("不支持的数据集类型“%s”！", {dataSet.ClassName()}));
    TdsAdoQuery& running = direct ? *direct : *DataSet;
    try {
        // Close comes first because Open does nothing on an active query; the filter left from an
        // earlier use is cleared as well.
        running.Close();
        running.Connection = this;
        running.SetFilterText("");
        running.SQL = sql;
        running.Open();
        int count = running.RecordCount();
        // The result is copied into the table only after the run succeeded, so a failure leaves
        // the table as it was.
        if (!direct && count >= 0) {
            dataSet.Close();
            dataSet.SetFilterText("");
            dataSet.AssignDataSet(running);
            dataSet.Open();
        }
        return count;
    } catch (const std::exception& e) {
        if (raiseOnError)
            throw EdsError(e.what());
        TdsFailure::Note(fcData);
        TdsDialogs::ShowPrompt(e.what(), mkError);
        return -1;
    }
}

int TdsAdoDBKit::OpenQuery(TdsDataSet& dataSet, const std::string& sql) {
    return OpenQuery(dataSet, sql, false);
}

int TdsAdoDBKit::ExecSQL(const std::string& sql, std::string& errorText) {
    bool failed = false;
    return DoExecSQL(sql, errorText, failed);
}

int TdsAdoDBKit::ExecSQL(const std::string& sql, bool raiseOnError) {
    std::string errorText;
    bool failed = false;
    int rows = DoExecSQL(sql, errorText, failed);
    // Decided by the failure, not by -1: a statement that is no row operation also gives -1.
    if (failed) {
        if (raiseOnError)
            throw EdsError(errorText);
        TdsFailure::Note(fcData);
        TdsDialogs::ShowPrompt(errorText, mkWarning);
    }
    return rows;
}

int TdsAdoDBKit::ExecSQL(const std::string& sql) {
    return ExecSQL(sql, false);
}

// There is no transaction here, so the statement runs in autocommit unless one is already open. -2
// marks a failure, apart from the -1 of a statement that is no row operation, and the error text
// is dropped.
int TdsAdoDBKit::ExecSQLDirect(const std::string& sql) {
    int rows = -1;
    std::string errorText;
    return Run(sql, rows, nullptr, errorText) ? rows : -2;
}

int TdsAdoDBKit::ExecScript(const TdsStrings& lines, std::string& errorText) {
    bool failed = false;
    return DoExecScript(lines, errorText, failed);
}

int TdsAdoDBKit::ExecScript(const TdsStrings& lines, bool raiseOnError) {
    std::string errorText;
    bool failed = false;
    int total = DoExecScript(lines, errorText, failed);
    // A script of statements that are no row operations has a negative total without failing.
    if (failed) {
        if (raiseOnError)
            throw EdsError(errorText);
        TdsFailure::Note(fcData);
        TdsDialogs::ShowPrompt(errorText, mkError);
    }
    return total;
}

int TdsAdoDBKit::ExecScript(const TdsStrings& lines) {
    return ExecScript(lines, false);
}

bool TdsAdoDBKit::ExecScriptOK(const TdsStrings& lines) {
    std::string errorText;
    return ExecScriptOK(lines, errorText);
}

bool TdsAdoDBKit::ExecScriptOK(const TdsStrings& lines, std::string& errorText) {
    bool failed = false;
    // Only the failure flag decides the result; the total, which can be negative, is dropped.
    DoExecScript(lines, errorText, failed);
    return !failed;
}
