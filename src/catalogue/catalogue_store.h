// Writing refreshed books into an installed catalogue file: whole books in one transaction each,
// so a crash or kill at any moment leaves only whole books, and a book already present is
// updated in place (same AbookID, same place in the full-text table), never added twice.
//
// Threads: a store is used by one thread at a time (the refresh's worker); it has a connection of
// its own, so the user-interface thread keeps reading the same file through CatalogueDatabase.
// Errors: ESQLiteException from the engine; a failed book is rolled back whole.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "catalogue/catalogue_rows.h"
#include "catalogue/sqlite_wrap.h"

class CatalogueStore {
 public:
  // Opens the existing catalogue file (never creates one: throws ESQLiteException when it is
  // missing), adds the tables of catalogue_schema.h when they are missing, and reads the book
  // titles and full-text positions.
  explicit CatalogueStore(const QString& path);

  // The time up to which the catalogue is current (seconds since 1970); the built-in source's
  // time when the catalogue names none.
  qint64 CurrentUntil();
  void SetCurrentUntil(qint64 seconds);

  // Books to ask for again whose last asking was before the time; their facts as remembered.
  QList<CatalogueBookFacts> PendingBooks(qint64 askedBefore);

  // A value of CatalogueState; empty when there is none.
  QString State(const QString& name);

  enum class Outcome { Added, Updated, Unchanged };
  // Adds or updates the book with the rows, in one transaction. keepPending remembers its facts to
  // be asked for again (asked now), otherwise it is forgotten as pending. The book's Details, when
  // it has them, replace its stored facts in the same transaction.
  Outcome WriteBook(const CatalogueBookFacts& book, const CatalogueBookRows& rows, bool keepPending,
                    qint64 now);
  // Remembers a book that could not be added yet (its files are not ready), in one transaction,
  // with its Details when it has them (read once the book is added).
  void KeepPending(const CatalogueBookFacts& book, qint64 now);

  // Stores the facts of books already in the catalogue (others are passed over) and sets the
  // state value, in one transaction, so that the state never says more than is stored.
  void WriteBookFacts(const QList<BookDetails>& books, const QString& stateName,
                      const QString& stateValue);
  // The books without LibriVox's facts (BooksWithoutFeedFacts).
  QList<qint64> BooksWithoutFeedFacts();

  bool HasBook(qint64 abookId) const { return m_titles.contains(abookId); }
  qint64 BookCount() const { return m_titles.size(); }

 private:
  struct StoredBook {
    QString Title;
    QString Url;
    QList<CatalogueFileRow> Files;
  };
  StoredBook ReadBook(qint64 abookId);
  void ReplaceBook(qint64 abookId, const QString& title, const QString& url, bool exists);
  void InsertFiles(qint64 abookId, const QList<CatalogueFileRow>& files);
  void SetPending(const CatalogueBookFacts& book, bool keep, qint64 now);
  void SetState(const QString& name, const QString& value);
  void Run(const QString& sql);

  TSQLiteDatabase m_db;
  AbookTitleRegister m_register;
  QHash<qint64, QString> m_titles;  // AbookID -> AbookTitle
  QHash<qint64, qint64> m_docids;   // AbookID -> its row of SearchHelper
};
