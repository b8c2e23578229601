// Writes one catalogue database file: the schema, the books and files handed to it, and at the
// end the version row, the catalogue's state, the full-text index and a compacting VACUUM.
// Single-threaded.
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "catalogue/catalogue_rows.h"

struct sqlite3;
struct sqlite3_stmt;

class CatalogueWriter {
 public:
  // Creates the file (replacing any file there) with its schema and opens the one transaction.
  explicit CatalogueWriter(const QString& databasePath);
  ~CatalogueWriter();
  CatalogueWriter(const CatalogueWriter&) = delete;
  CatalogueWriter& operator=(const CatalogueWriter&) = delete;

  // Adds a book and its files, in the order given. Throws CatalogueBuildError (e.g. a key that
  // was added before).
  void AddBook(qint64 abookId, const QString& title, const QString& url,
               const QList<CatalogueFileRow>& files);

  // The book's language and authors (its other facts come with a refresh), written at Finish.
  void AddBookDetails(const BookDetails& details);

  // Remembers a book for a refresh to ask for again (its files are missing or lack sizes).
  void AddPendingBook(const CatalogueBookFacts& book);
  // The catalogue is current at least up to this time (seconds since 1970; 0: unknown).
  void NoteCatalogued(qint64 seconds);

  // Fills GlobalParams, CatalogueState and SearchHelper, commits, compacts and closes the file.
  void Finish();

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const;
  };
  struct ConnectionDeleter {
    void operator()(sqlite3* db) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

  void CreateSchema();

  void Execute(const char* sql);
  Statement Prepare(const char* sql);
  void Step(sqlite3_stmt* statement);
  [[noreturn]] void Fail(const QString& what);

  QString m_path;
  // Declared before the statements so that they are finalised before the connection closes.
  std::unique_ptr<sqlite3, ConnectionDeleter> m_connection;
  sqlite3* m_db = nullptr;
  Statement m_insertBook;
  Statement m_insertFile;
  Statement m_insertChecksum;
  Statement m_insertPending;
  QList<BookDetails> m_details;
  qint64 m_currentUntil;
  bool m_finished = false;
};
