// Whole-book writes into an installed catalogue.
#include "catalogue/catalogue_store.h"

#include <QFileInfo>

#include "catalogue/book_details.h"
#include "catalogue/catalogue_schema.h"
#include "catalogue/catalogue_source.h"
#include "catalogue/catalogue_version.h"
#include "catalogue/file_checksum.h"
#include "catalogue/search_folded_table.h"

namespace {

// Runs in the constructor's initialiser, before the engine sees the path: SQLite would create a
// missing file, and a mistyped path would then end as an empty catalogue instead of an error. A
// folder is refused too.
QString ExistingPath(const QString& path) {
  if (!QFileInfo(path).isFile())
    throw ESQLiteException(QStringLiteral("The catalogue file \"%1\" does not exist").arg(path));
  return path;
}

// Undoes an open transaction unless it was committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at once, so what is read inside the transaction cannot be
  // changed by another connection before it is written. SQLite does not nest BEGIN, so a method
  // that opens a Transaction must not be called while another is open. If BEGIN itself fails, the
  // destructor does not run and no ROLLBACK is sent.
  explicit Transaction(TSQLiteDatabase& db) : m_db(db) {
    m_db.Execute(QStringLiteral("BEGIN IMMEDIATE"));
  }
  // Often runs while an exception is already unwinding the stack; letting a second one out of a
  // destructor would end the program.
  ~Transaction() {
    if (m_open) {
      try {
        m_db.Execute(QStringLiteral("ROLLBACK"));
      } catch (const ESQLiteException&) {
        // The engine rolls back by itself when it cannot go on.
      }
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    m_db.Execute(QStringLiteral("COMMIT"));
    // Reached only when COMMIT succeeded; after a failed one m_open is still true and the
    // destructor rolls back.
    m_open = false;
  }

 private:
  TSQLiteDatabase& m_db;
  bool m_open = true;
};

}  // namespace

// Loads what the writes look up in memory: each book's display text, the register of taken texts,
// and the place of each book's full-text row. These copies must change together with the tables,
// which is why WriteBook touches m_titles and m_docids only after its commit.
CatalogueStore::CatalogueStore(const QString& path) : m_db(ExistingPath(path)) {
  // The window reads the same file; wait for its reads rather than fail.
  m_db.Execute(QStringLiteral("PRAGMA busy_timeout = 30000"));
  for (const char* sql : kCatalogueExtraSchema) m_db.Execute(QString::fromLatin1(sql));
  PrepareBookSearch(m_db);
  m_db.ClearParams();
  TSQLiteTable books = m_db.GetTable(QStringLiteral("SELECT AbookID, AbookTitle FROM Abooks"));
  for (; !books.Eof(); books.Next()) {
    const QString title = books.FieldAsString(QStringLiteral("AbookTitle"));
    m_titles.insert(books.FieldAsInteger(QStringLiteral("AbookID")), title);
    m_register.Take(title);
  }
  // Keyed by book because a full-text table has no index on AbookID: finding a row by book would
  // scan the table, while finding it by docid is direct.
  TSQLiteTable rows = m_db.GetTable(QStringLiteral("SELECT docid, AbookID FROM SearchHelper"));
  for (; !rows.Eof(); rows.Next())
    m_docids.insert(rows.FieldAsInteger(QStringLiteral("AbookID")),
                    rows.FieldAsInteger(QStringLiteral("docid")));
}

// For statements that return no rows but need the queued parameters; the empty cursor is dropped
// on return.
void CatalogueStore::Run(const QString& sql) {
  TSQLiteTable table = m_db.GetTable(sql);
  (void)table;
}

// Falls back to the built-in source's time when the row is missing, is not a number, or is zero or
// negative: "1700000000" is returned as it is, while "0" and "abc" both give
// kBuiltInSourceCurrentUntil.
qint64 CatalogueStore::CurrentUntil() {
  m_db.ClearParams();
  m_db.AddParamText(QStringLiteral(":Name"), QString::fromLatin1(kCurrentUntilState));
  TSQLiteTable table = m_db.GetTable(
      QStringLiteral("SELECT StateValue FROM CatalogueState WHERE StateName = :Name"));
  bool ok = false;
  const qint64 value =
      table.Eof() ? 0 : table.FieldAsString(QStringLiteral("StateValue")).toLongLong(&ok);
  return ok && value > 0 ? value : kBuiltInSourceCurrentUntil;
}

void CatalogueStore::SetCurrentUntil(qint64 seconds) {
  SetState(QString::fromLatin1(kCurrentUntilState), QString::number(seconds));
}

// A missing row gives a null string, so isNull() tells it from a value stored as empty text.
QString CatalogueStore::State(const QString& name) {
  m_db.ClearParams();
  m_db.AddParamText(QStringLiteral(":Name"), name);
  TSQLiteTable table = m_db.GetTable(
      QStringLiteral("SELECT StateValue FROM CatalogueState WHERE StateName = :Name"));
  return table.Eof() ? QString() : table.FieldAsString(QStringLiteral("StateValue"));
}

void CatalogueStore::SetState(const QString& name, const QString& value) {
  m_db.ClearParams();
  m_db.AddParamText(QStringLiteral(":Name"), name);
  m_db.AddParamText(QStringLiteral(":Value"), value);
  Run(
      QStringLiteral("INSERT OR REPLACE INTO CatalogueState (StateName, StateValue) "
                     "VALUES (:Name, :Value)"));
}

// Facts and state go in with one commit, so the state cannot claim progress whose facts were lost.
// Books the catalogue does not hold are skipped.
void CatalogueStore::WriteBookFacts(const QList<BookDetails>& books, const QString& stateName,
                                    const QString& stateValue) {
  Transaction transaction(m_db);
  for (const BookDetails& details : books)
    if (m_titles.contains(details.AbookId)) WriteBookDetails(m_db, details);
  SetState(stateName, stateValue);
  transaction.Commit();
}

// The leading :: picks the free function; without it the method's own name would hide that
// function.
QList<qint64> CatalogueStore::BooksWithoutFeedFacts() { return ::BooksWithoutFeedFacts(m_db); }

// The limit is strict: a book last asked at 100 is returned for askedBefore 101 but not for 100.
// The books come back without files, since SetPending strips them.
QList<CatalogueBookFacts> CatalogueStore::PendingBooks(qint64 askedBefore) {
  m_db.ClearParams();
  m_db.AddParamInt(QStringLiteral(":Before"), askedBefore);
  TSQLiteTable table = m_db.GetTable(QStringLiteral(
      "SELECT BookFacts FROM PendingBooks WHERE LastAsked < :Before ORDER BY AbookID"));
  QList<CatalogueBookFacts> books;
  for (; !table.Eof(); table.Next()) {
    try {
      books.append(
          ParseCatalogueSourceLine(table.FieldAsString(QStringLiteral("BookFacts")).toUtf8()));
    } catch (const CatalogueSourceError&) {
      // A damaged row: the book comes back with the next listing that names it.
    }
  }
  return books;
}

// Gives the stored book in the form WriteBook compares with new rows. The text comes from
// m_titles, which still holds the old one at that point. The files are ordered by FileID because
// the comparison goes position by position.
CatalogueStore::StoredBook CatalogueStore::ReadBook(qint64 abookId) {
  StoredBook book{m_titles.value(abookId), QString(), {}};
  m_db.ClearParams();
  m_db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  TSQLiteTable page =
      m_db.GetTable(QStringLiteral("SELECT AbookURL FROM Abooks WHERE AbookID = :AbookID"));
  if (!page.Eof()) book.Url = page.FieldAsString(QStringLiteral("AbookURL"));
  m_db.ClearParams();
  m_db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  TSQLiteTable files = m_db.GetTable(
      QStringLiteral("SELECT FileURI, FileSize, FileFormatID, coalesce(%1, -1) AS SourceSize, "
                     "%2 AS MD5 FROM Files LEFT JOIN FileChecksums USING (FileID) "
                     "WHERE FileAbookID = :AbookID ORDER BY FileID")
          .arg(QLatin1String(kSourceSizeColumn), QLatin1String(kMd5DigitsColumn)));
  for (; !files.Eof(); files.Next()) {
    // -1 stands for an unknown size, either a NULL or a file without a checksum row. A stored 0
    // stays a known 0, which CatalogueFileRow's comparison treats as different from none.
    const qint64 sourceSize = files.FieldAsInteger(QStringLiteral("SourceSize"));
    book.Files.append({files.FieldAsString(QStringLiteral("FileURI")),
                       files.FieldAsInteger(QStringLiteral("FileSize")),
                       int(files.FieldAsInteger(QStringLiteral("FileFormatID"))),
                       sourceSize < 0 ? std::nullopt : std::optional<qint64>(sourceSize),
                       NormalisedMd5(files.FieldAsString(QStringLiteral("MD5")))});
  }
  return book;
}

// Writes the book's text and address and, for a known book, clears its old files; InsertFiles must
// follow in the same transaction or the book is left without any.
void CatalogueStore::ReplaceBook(qint64 abookId, const QString& title, const QString& url,
                                 bool exists) {
  // The forgiving search's index forgets the old text while Abooks still holds it.
  if (exists) RemoveSearchFoldedRow(m_db, abookId);
  m_db.ClearParams();
  m_db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  m_db.AddParamText(QStringLiteral(":Title"), title);
  m_db.AddParamText(QStringLiteral(":URL"), url);
  if (exists) {
    Run(
        QStringLiteral("UPDATE Abooks SET AbookTitle = :Title, AbookURL = :URL "
                       "WHERE AbookID = :AbookID"));
    // Checksums go first: they are found through the book's Files rows, and once those are gone
    // the subquery would match nothing and leave them behind.
    for (const char* sql : {"DELETE FROM FileChecksums WHERE FileID IN "
                            "(SELECT FileID FROM Files WHERE FileAbookID = :AbookID)",
                            "DELETE FROM Files WHERE FileAbookID = :AbookID"}) {
      m_db.ClearParams();
      m_db.AddParamInt(QStringLiteral(":AbookID"), abookId);
      Run(QString::fromLatin1(sql));
    }
  } else {
    Run(QStringLiteral(
        "INSERT INTO Abooks (AbookID, AbookTitle, AbookURL) VALUES (:AbookID, :Title, :URL)"));
  }
  // The full-text row keeps its place, so that results stay in the order of the book keys.
  m_db.ClearParams();
  m_db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  m_db.AddParamText(QStringLiteral(":Title"), title);
  if (m_docids.contains(abookId)) {
    m_db.AddParamInt(QStringLiteral(":Docid"), m_docids.value(abookId));
    Run(QStringLiteral("UPDATE SearchHelper SET AbookTitle = :Title WHERE docid = :Docid"));
  } else {
    Run(QStringLiteral("INSERT INTO SearchHelper (AbookID, AbookTitle) VALUES (:AbookID, :Title)"));
  }
  // Only the key is passed, so the new text has to be in the tables before this call.
  AddSearchFoldedRow(m_db, abookId);
}

// Inserts in list order, which ReadBook's order by FileID is later compared against.
void CatalogueStore::InsertFiles(qint64 abookId, const QList<CatalogueFileRow>& files) {
  for (const CatalogueFileRow& file : files) {
    m_db.ClearParams();
    m_db.AddParamText(QStringLiteral(":URI"), file.Uri);
    m_db.AddParamInt(QStringLiteral(":Size"), file.Size);
    m_db.AddParamInt(QStringLiteral(":AbookID"), abookId);
    m_db.AddParamInt(QStringLiteral(":FormatID"), file.FormatId);
    Run(
        QStringLiteral("INSERT INTO Files (FileURI, FileSize, FileAbookID, FileFormatID) "
                       "VALUES (:URI, :Size, :AbookID, :FormatID)"));
    // last_insert_rowid() below must still mean the Files row just written, so no other insert may
    // come between the two statements.
    m_db.ClearParams();
    AddChecksumParams(m_db, file.SourceSize, file.Size, file.Md5);
    Run(
        QStringLiteral("INSERT INTO FileChecksums (FileID, SourceSize, MD5) VALUES "
                       "(last_insert_rowid(), :SourceSize, :MD5)"));
  }
}

// With keep false the book is taken off the list, which does nothing if it was not there.
// Otherwise its row is written anew with now as the time last asked.
void CatalogueStore::SetPending(const CatalogueBookFacts& book, bool keep, qint64 now) {
  m_db.ClearParams();
  m_db.AddParamInt(QStringLiteral(":AbookID"), book.Id);
  if (!keep) {
    Run(QStringLiteral("DELETE FROM PendingBooks WHERE AbookID = :AbookID"));
    return;
  }
  CatalogueBookFacts facts = book;
  facts.Files.clear();
  m_db.AddParamText(QStringLiteral(":Facts"), QString::fromUtf8(CatalogueSourceLine(facts)));
  m_db.AddParamInt(QStringLiteral(":Now"), now);
  Run(
      QStringLiteral("INSERT OR REPLACE INTO PendingBooks (AbookID, BookFacts, LastAsked) "
                     "VALUES (:AbookID, :Facts, :Now)"));
}

// Settles the display text first, then in one transaction compares the stored book with the new
// rows, rewrites it only if something differs, and stores details and pending state in either
// case. An Unchanged book may therefore still get new details.
CatalogueStore::Outcome CatalogueStore::WriteBook(const CatalogueBookFacts& book,
                                                  const CatalogueBookRows& rows, bool keepPending,
                                                  qint64 now) {
  const bool exists = m_titles.contains(book.Id);
  const QString oldTitle = m_titles.value(book.Id);
  // The book's own text must be free before UniqueTitle runs, or it would collide with itself: an
  // unchanged "Emma" would come back as "Emma (version 2)".
  if (exists) m_register.Release(oldTitle);
  const QString title = m_register.UniqueTitle(book);
  // The rollback does not reach the register, so it is undone by hand. Release comes before Take
  // because both texts may be the same; the other way round the old text would end up free.
  const auto restoreTitles = [&] {
    m_register.Release(title);
    if (exists) m_register.Take(oldTitle);
  };
  try {
    Transaction transaction(m_db);
    Outcome outcome = exists ? Outcome::Updated : Outcome::Added;
    if (exists) {
      const StoredBook stored = ReadBook(book.Id);
      if (stored.Title == title && stored.Url == rows.Url && stored.Files == rows.Files)
        outcome = Outcome::Unchanged;
    }
    if (outcome != Outcome::Unchanged) {
      ReplaceBook(book.Id, title, rows.Url, exists);
      InsertFiles(book.Id, rows.Files);
    }
    qint64 docid = -1;
    if (!m_docids.contains(book.Id)) {
      m_db.ClearParams();
      m_db.AddParamInt(QStringLiteral(":AbookID"), book.Id);
      // A newly inserted full-text row has the highest docid, so only the last row is looked at:
      // if the last was 500, the new book is at 501. When that row belongs to another book, docid
      // stays -1 and nothing is remembered. last_insert_rowid() would not do here, as other
      // inserts may have followed.
      TSQLiteTable row = m_db.GetTable(
          QStringLiteral("SELECT docid FROM SearchHelper WHERE docid = (SELECT max(docid) FROM "
                         "SearchHelper) AND AbookID = :AbookID"));
      if (!row.Eof()) docid = row.FieldAsInteger(QStringLiteral("docid"));
    }
    if (book.Details) {
      BookDetails details = *book.Details;
      details.AbookId = book.Id;
      WriteBookDetails(m_db, details);
    } else {
      // Facts without the feed's details still say the book's language and authors: what is
      // stored follows them, so a search by language or author finds the book as it is now.
      BookDetails details = ReadBookDetails(m_db, book.Id).value_or(BookDetails{});
      // Needed when nothing was stored yet, as the default BookDetails does not carry this book's
      // key.
      details.AbookId = book.Id;
      details.Language = book.Language.simplified();
      // Authors given by the feed are kept: SourceAuthors yields names without dates and would
      // wipe the stored ones.
      if (!details.FeedFacts) details.Authors = SourceAuthors(book);
      WriteBookDetails(m_db, details);
    }
    SetPending(book, keepPending, now);
    transaction.Commit();
    // Nothing before the commit touches these two maps, so a failed write has only the register to
    // restore.
    m_titles.insert(book.Id, title);
    if (docid >= 0) m_docids.insert(book.Id, docid);
    return outcome;
  } catch (...) {
    // The transaction was destroyed on leaving the try block, so the tables are already rolled
    // back here.
    restoreTitles();
    throw;
  }
}

// Remembers a book without adding it: Abooks, the search tables and the title register stay as
// they are, so the book takes no display text while it waits.
void CatalogueStore::KeepPending(const CatalogueBookFacts& book, qint64 now) {
  Transaction transaction(m_db);
  // The facts wait beside the book's other facts: a later refresh may add the book from the
  // remembered source line alone, which has none. They stay unseen until the book is added.
  if (book.Details) {
    BookDetails details = *book.Details;
    details.AbookId = book.Id;
    WriteBookDetails(m_db, details);
  }
  SetPending(book, true, now);
  transaction.Commit();
}
