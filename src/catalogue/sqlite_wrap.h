// A thin binding over SQLite for the catalogue: one connection with a queue of named parameters
// for its next statement, and a forward-only cursor over one prepared statement.
//
// Threads: a connection and its cursors belong to the thread that made them (the user-interface
// thread); nothing here is locked. A cursor must not outlive its connection.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A failure of the engine, or a column asked for that the statement lacks. what() is the UTF-8
// message; Code() the engine's primary result code, 0 where the engine reported none.
class ESQLiteException : public std::runtime_error {
 public:
  explicit ESQLiteException(const QString& message, int code = 0, const QString& reason = {});
  QString Message() const { return m_message; }
  int Code() const { return m_code; }
  // The situation and the engine's own message on one line ("Could not retrieve data: malformed
  // MATCH expression: [\"Long]"), for a command line; the message itself where there is no more.
  QString Reason() const { return m_reason.isEmpty() ? m_message : m_reason; }

 private:
  QString m_message;
  int m_code;
  QString m_reason;
};

// The description of an SQLite primary result code ("SQL error or missing database" for 1), or
// "Unknown SQLite Error Code \"<code>\"" for a code outside the table.
QString SQLiteErrorDescription(int code);

// One prepared statement of a connection with the names of its result columns, kept so that a
// statement run thousands of times (one per search row) is prepared once.
struct TSQLiteStatement;

class TSQLiteDatabase;

class TSQLiteTable {
 public:
  TSQLiteTable(TSQLiteTable&&) noexcept;
  TSQLiteTable& operator=(TSQLiteTable&&) noexcept;
  ~TSQLiteTable();  // gives the statement back to its connection

  // True when there is no current row.
  bool Eof() const { return m_eof; }
  // Fetches the next row; throws ESQLiteException ("Could not retrieve data...") on failure.
  void Next();

  // The current row's column, found by name without regard to case. FieldAsInteger is the
  // engine's conversion to a 64-bit integer (NULL reads 0); FieldAsString the engine's text of
  // the value (NULL reads empty). Past the last row both read as NULL. Throw ESQLiteException
  // when the statement has no such column.
  qint64 FieldAsInteger(const QString& name);
  QString FieldAsString(const QString& name);

 private:
  friend class TSQLiteDatabase;
  // Hands the statement back to its connection: reset for the next cursor, or finalised.
  struct StatementReleaser {
    TSQLiteDatabase* Owner = nullptr;
    void operator()(TSQLiteStatement* statement) const;
  };

  TSQLiteTable(TSQLiteDatabase& owner, const QString& sql);
  int ColumnIndex(const QString& name) const;
  void Fetch();

  std::unique_ptr<TSQLiteStatement, StatementReleaser> m_statement;
  bool m_eof = true;
};

class TSQLiteDatabase {
 public:
  // Opens (creating when missing) the database file for reading and writing. Throws
  // ESQLiteException "Failed to open database \"<path>\" : <reason>".
  explicit TSQLiteDatabase(const QString& path);
  ~TSQLiteDatabase();  // finalises every statement; no cursor may be left
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // The parameter queue for the next GetTable. Names include the leading colon (":AbookID").
  void ClearParams();
  void AddParamInt(const QString& name, qint64 value);
  void AddParamText(const QString& name, const QString& value);
  // A BLOB of the bytes; a zero-length BLOB (not NULL) when there are none.
  void AddParamBlob(const QString& name, const QByteArray& value);
  void AddParamNull(const QString& name);

  // Prepares the statement (or takes an idle one prepared earlier from the same text), binds
  // every queued parameter by name (skipping names the statement lacks), empties the queue and
  // fetches the first row. Throws ESQLiteException.
  TSQLiteTable GetTable(const QString& sql);

  // Runs a statement that returns no rows of interest (connection settings). Throws.
  void Execute(const QString& sql);

  // Adds a deterministic SQL function of one text argument to this connection (NULL gives
  // NULL). The function runs on the thread stepping the statement and must not throw.
  using TextFunction = QString (*)(const QString& text);
  void CreateTextFunction(const char* name, TextFunction function);

  // The number of cursors of this connection not yet released (statements the engine prepares
  // for itself, as the full-text module does, are not counted, nor are idle ones kept for reuse).
  int OpenStatementCount() const { return m_openCursors; }
  // The number of released statements kept prepared for reuse.
  int IdleStatementCount() const;

  // At most this many idle statements are kept per SQL text, and for at most this many texts
  // (the ones used last); any beyond are finalised.
  static constexpr size_t kIdlePerText = 4;
  static constexpr size_t kIdleTexts = 16;

 private:
  friend class TSQLiteTable;
  struct Param {
    QString Name;
    std::variant<qint64, QString, QByteArray, std::monostate> Value;
  };
  struct ConnectionCloser {
    void operator()(sqlite3* db) const;
  };
  struct StatementFinalizer {
    void operator()(TSQLiteStatement* statement) const;
  };
  using OwnedStatement = std::unique_ptr<TSQLiteStatement, StatementFinalizer>;
  // The idle statements of one SQL text.
  struct IdleText {
    QString Sql;
    std::vector<OwnedStatement> Statements;
  };

  // An idle statement for the text, or a newly prepared one; counted as held by a cursor.
  OwnedStatement Acquire(const QString& sql);
  // Takes back a statement from a cursor: pooled when sound and there is room, else finalised.
  void Release(TSQLiteStatement* statement);

  // Declared first: the connection is closed after every pooled statement is finalised.
  std::unique_ptr<sqlite3, ConnectionCloser> m_db;
  std::vector<Param> m_params;
  std::vector<IdleText> m_idle;  // the text used last first
  int m_openCursors = 0;
};
