// A thin binding over SQLite for the catalogue: one connection with a queue of named parameters
// for its next statement, and a forward-only cursor over one prepared statement.
//
// Threads: a connection and its cursors belong to the thread that made them (the user-interface
// thread); nothing here is locked. A cursor must not outlive its connection.
#pragma once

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
  explicit ESQLiteException(const QString& message, int code = 0);
  QString Message() const { return m_message; }
  int Code() const { return m_code; }

private:
  QString m_message;
  int m_code;
};

// The description of an SQLite primary result code ("SQL error or missing database" for 1), or
// "Unknown SQLite Error Code \"<code>\"" for a code outside the table.
QString SQLiteErrorDescription(int code);

class TSQLiteTable {
public:
  TSQLiteTable(TSQLiteTable&&) noexcept;
  TSQLiteTable& operator=(TSQLiteTable&&) noexcept;
  ~TSQLiteTable();  // finalises the statement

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
  // Finalises the statement and counts it off its connection's open cursors.
  struct StatementFinalizer {
    int* OpenCount = nullptr;
    void operator()(sqlite3_stmt* statement) const;
  };

  TSQLiteTable(sqlite3* db, int* openCount, const QString& sql);
  int ColumnIndex(const QString& name) const;
  void Fetch();

  sqlite3* m_db;
  QString m_sql;
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> m_statement;
  bool m_eof = true;
};

class TSQLiteDatabase {
public:
  // Opens (creating when missing) the database file for reading and writing. Throws
  // ESQLiteException "Failed to open database \"<path>\" : <reason>".
  explicit TSQLiteDatabase(const QString& path);
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // The parameter queue for the next GetTable. Names include the leading colon (":AbookID").
  void ClearParams();
  void AddParamInt(const QString& name, qint64 value);
  void AddParamText(const QString& name, const QString& value);

  // Prepares the statement, binds every queued parameter by name (skipping names the statement
  // lacks), empties the queue and fetches the first row. Throws ESQLiteException.
  TSQLiteTable GetTable(const QString& sql);

  // Runs a statement that returns no rows of interest (connection settings). Throws.
  void Execute(const QString& sql);

  // The number of cursors of this connection not yet released (statements the engine prepares
  // for itself, as the full-text module does, are not counted).
  int OpenStatementCount() const { return m_openCursors; }

private:
  struct Param {
    QString Name;
    std::variant<qint64, QString> Value;
  };
  struct ConnectionCloser {
    void operator()(sqlite3* db) const;
  };

  std::unique_ptr<sqlite3, ConnectionCloser> m_db;
  std::vector<Param> m_params;
  int m_openCursors = 0;
};
