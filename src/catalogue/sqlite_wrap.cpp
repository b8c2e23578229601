// The SQLite binding behind the catalogue unit.
#include "catalogue/sqlite_wrap.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The engine keeps only the message of the latest call on a connection. Callers therefore read it
// before they reset or finalise a statement or close the connection, as those calls may replace
// it.
QString EngineMessage(sqlite3* db) {
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  return message ? QString::fromUtf8(message) : QString();
}

// "<situation>.\r\nError [<code>]: <description>.\r\n\"<sql>\": <engine message>", or the
// situation alone when the engine reported no error code.
[[noreturn]] void ThrowEngineError(const QString& situation, int code, const QString& sql,
                                   const QString& engineMessage) {
  // Acquire can arrive here with SQLITE_OK, when the engine accepted a text but found no statement
  // in it.
  if (code == SQLITE_OK) throw ESQLiteException(situation);
  // An extended result code carries its primary code in the low eight bits: 266 (a read error) &
  // 0xFF gives 10, the disk I/O error that the description table knows.
  const int primary = code & 0xFF;
  // The description, the SQL and the engine's message go in through one arg call. Chained calls
  // would take a "%5" inside the SQL, as in a LIKE pattern, for a placeholder.
  throw ESQLiteException(QStringLiteral("%1.\r\nError [%2]: %3.\r\n\"%4\": %5")
                             .arg(situation)
                             .arg(primary)
                             .arg(SQLiteErrorDescription(primary), sql, engineMessage),
                         primary, QStringLiteral("%1: %2").arg(situation, engineMessage));
}

// Whether the engine's column name equals the asked name without regard to case. Column names
// are nearly always ASCII, compared here directly; anything else goes through Qt's folding.
bool SameColumnName(const char* column, const QString& name) {
  const char16_t* asked = reinterpret_cast<const char16_t*>(name.constData());
  const qsizetype length = name.size();
  qsizetype i = 0;
  for (; i < length && column[i] != '\0'; ++i) {
    const char16_t a = asked[i];
    const unsigned char c = static_cast<unsigned char>(column[i]);
    // The first non-ASCII character on either side hands the whole comparison to Qt, as one such
    // character is several bytes in the column name but one or two units in the asked name.
    if (a >= 0x80 || c >= 0x80)
      return QAnyStringView::compare(QUtf8StringView(column), name, Qt::CaseInsensitive) == 0;
    const auto fold = [](unsigned ch) { return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch; };
    if (fold(a) != fold(c)) return false;
  }
  // The loop also stops when one name is a prefix of the other; only names that end together are
  // equal.
  return i == length && column[i] == '\0';
}

// The engine calls this for each function registered by CreateTextFunction; the user data is the
// function pointer given there. The argument count needs no check, since registration fixes it at
// one.
void CallTextFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto function = reinterpret_cast<TSQLiteDatabase::TextFunction>(sqlite3_user_data(context));
  // The text is asked for before its byte count: sqlite3_value_text may convert the value to
  // UTF-8, and the count must be that of the converted form.
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const QByteArray result =
      function(QString::fromUtf8(text, sqlite3_value_bytes(arguments[0]))).toUtf8();
  // SQLITE_TRANSIENT makes the engine copy the bytes, which is needed because the result array
  // dies when this function returns.
  sqlite3_result_text(context, result.constData(), int(result.size()), SQLITE_TRANSIENT);
}

}  // namespace

ESQLiteException::ESQLiteException(const QString& message, int code, const QString& reason)
    : std::runtime_error(message.toUtf8().toStdString()),
      m_message(message),
      m_code(code),
      m_reason(reason) {}

QString SQLiteErrorDescription(int code) {
  // The position in the table is the result code, so 5 gives "The database file is locked"; an
  // entry added or moved in the middle would shift the meaning of those after it. SQLITE_ROW and
  // SQLITE_DONE lie far beyond the table and are handled below it.
  static constexpr std::array<const char*, 27> descriptions = {
      "Successful result",
      "SQL error or missing database",
      "An internal logic error in SQLite",
      "Access permission denied",
      "Callback routine requested an abort",
      "The database file is locked",
      "A table in the database is locked",
      "A malloc() failed",
      "Attempt to write a readonly database",
      "Operation terminated by sqlite3_interrupt()",
      "Some kind of disk I/O error occurred",
      "The database disk image is malformed",
      "(Internal Only) Table or record not found",
      "Insertion failed because database is full",
      "Unable to open the database file",
      "Database lock protocol error",
      "Database is empty",
      "The database schema changed",
      "Too much data for one row of a table",
      "Abort due to contraint violation",
      "Data type mismatch",
      "Library used incorrectly",
      "Uses OS features not supported on host",
      "Authorization denied",
      "Auxiliary database format error",
      "2nd parameter to sqlite3_bind out of range",
      "File opened that is not a database file",
  };
  if (code >= 0 && code < static_cast<int>(descriptions.size()))
    return QString::fromLatin1(descriptions[static_cast<size_t>(code)]);
  if (code == SQLITE_ROW) return QStringLiteral("sqlite3_step() has another row ready");
  if (code == SQLITE_DONE) return QStringLiteral("sqlite3_step() has finished executing");
  return QStringLiteral("Unknown SQLite Error Code \"%1\"").arg(code);
}

// ---------------------------------------------------------------------------------------------

// A prepared statement with its SQL text (for messages and for finding it again) and the names
// of its result columns, read once rather than on every lookup.
struct TSQLiteStatement {
  explicit TSQLiteStatement(sqlite3_stmt* handle, const QString& sql) : Handle(handle), Sql(sql) {}
  ~TSQLiteStatement() { sqlite3_finalize(Handle); }
  // A copy would hold the same handle and finalise it a second time.
  TSQLiteStatement(const TSQLiteStatement&) = delete;
  TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

  // The result column names. The engine prepares a statement again by itself when the schema
  // changed under it, and a "SELECT *" may then have other columns, so they are read again.
  const std::vector<QByteArray>& ColumnNames() {
    // The last argument 0 leaves the engine's counter running. Any difference from the remembered
    // count means the statement was prepared again since the names were read.
    const int reprepared = sqlite3_stmt_status(Handle, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (reprepared != m_namesReprepared) {
      const int count = sqlite3_column_count(Handle);
      m_columnNames.clear();
      m_columnNames.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        // The engine's pointer lasts only until the statement is finalised or prepared again, so
        // the name is copied. A null name is stored as an empty one, which keeps list positions
        // equal to column numbers.
        const char* name = sqlite3_column_name(Handle, i);
        m_columnNames.emplace_back(name ? name : "");
      }
      m_namesReprepared = reprepared;
    }
    return m_columnNames;
  }

  sqlite3_stmt* const Handle;
  const QString Sql;
  // Set when the statement must not be handed out again: a step or a binding failed, or it is
  // one of the connection settings run once.
  bool Discard = false;

 private:
  std::vector<QByteArray> m_columnNames;
  // The engine's counter starts at 0, so -1 makes the first call of ColumnNames read the names.
  int m_namesReprepared = -1;
};

// Runs when a cursor is destroyed or another is moved into it. Owner is a plain pointer, which is
// why the connection has to outlive its cursors.
void TSQLiteTable::StatementReleaser::operator()(TSQLiteStatement* statement) const {
  Owner->Release(statement);
}

// Ownership passes from a pointer that would finalise the statement to one that gives it back to
// the connection. No row is fetched yet, so the cursor reads as ended until Fetch runs.
TSQLiteTable::TSQLiteTable(TSQLiteDatabase& owner, const QString& sql)
    : m_statement(owner.Acquire(sql).release(), StatementReleaser{&owner}) {}

// Moving leaves the source without a statement, so its destructor releases nothing and the
// statement goes back to the connection once.
TSQLiteTable::TSQLiteTable(TSQLiteTable&&) noexcept = default;
TSQLiteTable& TSQLiteTable::operator=(TSQLiteTable&&) noexcept = default;
TSQLiteTable::~TSQLiteTable() = default;

void TSQLiteTable::Fetch() {
  sqlite3_stmt* statement = m_statement->Handle;
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    m_eof = false;
    return;
  }
  // Set before the result is examined, so that a cursor whose step failed also counts as ended and
  // a later Next does not step it again.
  m_eof = true;
  if (rc == SQLITE_DONE) return;
  m_statement->Discard = true;
  sqlite3* db = sqlite3_db_handle(statement);
  // Taken before the reset below, which can change the connection's current error.
  const QString message = EngineMessage(db);
  sqlite3_reset(statement);
  ThrowEngineError(QStringLiteral("Could not retrieve data"), rc, m_statement->Sql, message);
}

void TSQLiteTable::Next() {
  // Stepping a finished statement would make the engine start it over from its first row, so Next
  // does nothing after the end.
  if (!m_eof) Fetch();
}

int TSQLiteTable::ColumnIndex(const QString& name) const {
  // Compared in place: a search reads a few columns of thousands of rows.
  const std::vector<QByteArray>& columns = m_statement->ColumnNames();
  // A statement that produces no result columns, such as an INSERT, ends here whatever name is
  // asked for.
  if (columns.empty())
    throw ESQLiteException(QStringLiteral("Field %1 Not found. Empty dataset").arg(name));
  // When several columns share a name, as in a join, the leftmost one is found.
  for (size_t i = 0; i < columns.size(); ++i) {
    if (SameColumnName(columns[i].constData(), name)) return static_cast<int>(i);
  }
  throw ESQLiteException(QStringLiteral("Field not found in dataset: %1").arg(name));
}

qint64 TSQLiteTable::FieldAsInteger(const QString& name) {
  // The name is looked up before the end is checked, so a misspelt column throws even when the
  // result has no rows.
  const int index = ColumnIndex(name);
  if (m_eof) return 0;
  return sqlite3_column_int64(m_statement->Handle, index);
}

QString TSQLiteTable::FieldAsString(const QString& name) {
  const int index = ColumnIndex(name);
  if (m_eof) return {};
  // The text comes before the byte count, as the engine may first have to convert the value to
  // UTF-8. A null pointer is how an SQL NULL shows.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement->Handle, index));
  if (!text) return {};
  return QString::fromUtf8(text, sqlite3_column_bytes(m_statement->Handle, index));
}

// ---------------------------------------------------------------------------------------------

void TSQLiteDatabase::ConnectionCloser::operator()(sqlite3* db) const {
  // Every statement is finalised by now (pooled ones just before), so the plain close succeeds;
  // the _v2 form keeps a cursor that outlived its connection (a caller's fault) from leaking the
  // connection.
  sqlite3_close_v2(db);
}

void TSQLiteDatabase::StatementFinalizer::operator()(TSQLiteStatement* statement) const {
  delete statement;
}

TSQLiteDatabase::TSQLiteDatabase(const QString& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open(path.toUtf8().constData(), &db);
  // The engine usually hands out a handle even when opening fails, and it must be closed all the
  // same, so it is owned before the result is examined.
  m_db.reset(db);
  if (rc != SQLITE_OK) {
    // Read while the connection is still open; the reset below closes it.
    QString reason = EngineMessage(db);
    if (reason.isEmpty()) reason = QStringLiteral("Unknown error");
    m_db.reset();
    throw ESQLiteException(QStringLiteral("Failed to open database \"%1\" : %2").arg(path, reason),
                           rc & 0xFF);
  }
}

TSQLiteDatabase::~TSQLiteDatabase() { m_idle.clear(); }

void TSQLiteDatabase::ClearParams() { m_params.clear(); }

void TSQLiteDatabase::AddParamInt(const QString& name, qint64 value) {
  // Names are not checked for duplicates. GetTable binds in queue order, so the last value queued
  // under a name is the one that counts.
  m_params.push_back({name, value});
}

void TSQLiteDatabase::AddParamText(const QString& name, const QString& value) {
  m_params.push_back({name, value});
}

void TSQLiteDatabase::AddParamBlob(const QString& name, const QByteArray& value) {
  m_params.push_back({name, value});
}

void TSQLiteDatabase::AddParamNull(const QString& name) {
  m_params.push_back({name, std::monostate()});
}

int TSQLiteDatabase::IdleStatementCount() const {
  size_t count = 0;
  for (const IdleText& text : m_idle) count += text.Statements.size();
  return static_cast<int>(count);
}

TSQLiteDatabase::OwnedStatement TSQLiteDatabase::Acquire(const QString& sql) {
  for (IdleText& text : m_idle) {
    if (text.Sql != sql) continue;
    // A text has only one entry in the list. When its statements are all held by cursors, as with
    // nested searches using the same SQL, another one is prepared below.
    if (text.Statements.empty()) break;
    OwnedStatement statement = std::move(text.Statements.back());
    text.Statements.pop_back();
    ++m_openCursors;
    return statement;
  }

  sqlite3* db = m_db.get();
  const QByteArray utf8 = sql.toUtf8();
  sqlite3_stmt* handle = nullptr;
  // The length includes the terminating zero, which spares the engine a copy of the text. The
  // persistent flag tells it that the statement will be kept for long. The end of the parsed part
  // is not asked for, so only the first statement of a text is prepared.
  const int rc = sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size()) + 1,
                                    SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = EngineMessage(db);
    sqlite3_finalize(handle);
    ThrowEngineError(QStringLiteral("Error executing SQL"), rc, sql, message);
  }
  // The engine reports success but gives no handle for a text that is empty or holds only a
  // comment.
  if (!handle)
    ThrowEngineError(QStringLiteral("Could not prepare SQL statement"), sqlite3_errcode(db), sql,
                     EngineMessage(db));
  OwnedStatement statement(new TSQLiteStatement(handle, sql));
  // Counted once nothing more can fail here; Release takes the count back when the cursor lets go.
  ++m_openCursors;
  return statement;
}

void TSQLiteDatabase::Release(TSQLiteStatement* released) {
  OwnedStatement statement(released);  // finalised on leaving unless pooled
  --m_openCursors;
  if (statement->Discard) return;
  // Reset repeats the error of a failed last step. Such a statement is finalised rather than
  // pooled.
  if (sqlite3_reset(statement->Handle) != SQLITE_OK) return;
  // Bindings survive a reset. Without this, a later query that leaves a parameter out would run
  // with the previous caller's value instead of NULL.
  sqlite3_clear_bindings(statement->Handle);

  auto text = std::find_if(m_idle.begin(), m_idle.end(),
                           [&](const IdleText& idle) { return idle.Sql == statement->Sql; });
  if (text == m_idle.end()) {
    // With 16 texts held, a seventeenth pushes out the last entry, and its idle statements are
    // finalised with it.
    if (m_idle.size() >= kIdleTexts) m_idle.pop_back();  // the text used longest ago
    m_idle.insert(m_idle.begin(), IdleText{statement->Sql, {}});
    text = m_idle.begin();
  } else {
    // Moves the text to the front and keeps the order of the others: A, B, C becomes C, A, B when
    // C is released.
    std::rotate(m_idle.begin(), text, text + 1);
    text = m_idle.begin();
  }
  // A fifth idle statement of one text is not moved into the pool, so the local owner finalises it
  // on return.
  if (text->Statements.size() < kIdlePerText) text->Statements.push_back(std::move(statement));
}

TSQLiteTable TSQLiteDatabase::GetTable(const QString& sql) {
  // The queue belongs to this statement alone, whatever happens to it.
  struct QueueEmptier {
    std::vector<Param>& Queue;
    ~QueueEmptier() { Queue.clear(); }
  } emptier{m_params};

  TSQLiteTable table(*this, sql);
  sqlite3_stmt* statement = table.m_statement->Handle;
  for (const Param& param : m_params) {
    const int index = sqlite3_bind_parameter_index(statement, param.Name.toUtf8().constData());
    if (index == 0) continue;
    int rc;
    if (const auto* number = std::get_if<qint64>(&param.Value)) {
      rc = sqlite3_bind_int64(statement, index, *number);
    } else if (const auto* bytes = std::get_if<QByteArray>(&param.Value)) {
      // A null pointer would bind NULL; "" keeps a zero-length BLOB a BLOB.
      rc = sqlite3_bind_blob64(statement, index, bytes->isEmpty() ? "" : bytes->constData(),
                               static_cast<sqlite3_uint64>(bytes->size()), SQLITE_TRANSIENT);
    } else if (std::holds_alternative<std::monostate>(param.Value)) {
      rc = sqlite3_bind_null(statement, index);
    } else {
      const QByteArray text = std::get<QString>(param.Value).toUtf8();
      rc = sqlite3_bind_text64(statement, index, text.constData(),
                               static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) {
      table.m_statement->Discard = true;
      ThrowEngineError(QStringLiteral("Error executing SQL"), rc, sql, EngineMessage(m_db.get()));
    }
  }
  table.Fetch();
  return table;
}

void TSQLiteDatabase::CreateTextFunction(const char* name, TextFunction function) {
  // The function pointer travels as user data to CallTextFunction, which does the conversions.
  // Being declared deterministic, the function must give the same result for the same text, as the
  // engine may reuse an earlier result.
  const int rc = sqlite3_create_function_v2(
      m_db.get(), name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
      reinterpret_cast<void*>(function), CallTextFunction, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    ThrowEngineError(QStringLiteral("Could not add the SQL function %1").arg(QLatin1String(name)),
                     rc, QString(), EngineMessage(m_db.get()));
}

// Bypasses the parameter queue: nothing is bound, and values already queued stay there for the
// next GetTable.
void TSQLiteDatabase::Execute(const QString& sql) {
  TSQLiteTable table(*this, sql);
  table.m_statement->Discard = true;  // run once; not worth a place among the idle statements
  table.Fetch();
  while (!table.Eof()) table.Next();
}
