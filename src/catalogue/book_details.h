// What a listener chooses a book by: its language, running time, people (authors, translators,
// readers), genres, description and sections, kept in tables of their own beside the ones the
// search reads. The builder fills language and authors; the refresh fills the rest from LibriVox's
// feed. Reading and writing take a connection, so the window's connection and the refresh's own
// both use them.
//
// Threads: a connection belongs to one thread; these functions run on the thread that owns it.
// Errors: ESQLiteException from the engine. A catalogue made before these tables existed reads as
// one that knows nothing of its books (no throw).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TSQLiteDatabase;

enum class BookPersonRole { Author = 1, Translator = 2, Reader = 3 };

struct BookPerson {
  QString Name;  // "First Last" as LibriVox shows it
  QString Born;  // as the feed gives it (usually a year); empty when unknown
  QString Died;

  bool operator==(const BookPerson&) const = default;
};

struct BookSection {
  int Number = 0;
  QString Title;
  QStringList Readers;
  std::optional<qint64> Seconds;

  bool operator==(const BookSection&) const = default;
};

struct BookDetails {
  qint64 AbookId = 0;
  bool FeedFacts = false;  // LibriVox's feed gave them; false: only language and authors known
  QString Language;
  std::optional<qint64> Seconds;  // running time
  std::optional<int> CopyrightYear;
  QString Description;  // plain text; paragraphs separated by an empty line
  QString RssUrl;
  QString TextSourceUrl;
  QList<BookPerson> Authors;
  QList<BookPerson> Translators;
  QStringList Readers;  // each once, in the order of the sections they first read
  QStringList Genres;
  QList<BookSection> Sections;  // in ascending Number

  bool operator==(const BookDetails&) const = default;
};

// The book's facts; nullopt when the catalogue has no such book (Abooks). A book with no facts
// stored reads as BookDetails with only AbookId set.
std::optional<BookDetails> ReadBookDetails(TSQLiteDatabase& db, qint64 abookId);
// The same on the process-wide connection (CatalogueDatabase()).
std::optional<BookDetails> GetBookDetails(qint64 abookId);

// Replaces every stored fact of the book with these (details.AbookId). Readers are stored as
// given; callers derive them from the sections (BookReadersFromSections). Runs inside the
// caller's transaction when there is one. Creates the tables when missing.
void WriteBookDetails(TSQLiteDatabase& db, const BookDetails& details);

// True when the book's facts from LibriVox's feed are stored.
bool HasFeedFacts(TSQLiteDatabase& db, qint64 abookId);
// The books of the catalogue whose feed facts are not stored yet, in ascending AbookID.
QList<qint64> BooksWithoutFeedFacts(TSQLiteDatabase& db);

// Each reader once, in order of first appearance.
QStringList BookReadersFromSections(const QList<BookSection>& sections);

// The facts every row of the result list shows, for all books at once.
struct BookSummary {
  QString Authors;      // names joined with ", "
  QString Language;     // empty when unknown
  qint64 Seconds = -1;  // -1 when unknown
  int ReaderCount = 0;
  QString SoloReader;  // the one reader when ReaderCount is 1
  QStringList Genres;
};
// AbookID -> summary, for every book with any stored fact.
QHash<qint64, BookSummary> ReadBookSummaries(TSQLiteDatabase& db);
// The facts a line of a result list names for one book: authors' and readers' names in their
// order, language, running time; empty when not known (also for a book not in the catalogue).
struct BookListFacts {
  QStringList Authors;
  QStringList Readers;
  QString Language;
  std::optional<qint64> Seconds;
};
BookListFacts ReadBookListFacts(TSQLiteDatabase& db, qint64 abookId);

// Every language and every genre named by some book, sorted without regard to case.
QStringList ReadBookLanguages(TSQLiteDatabase& db);
QStringList ReadBookGenres(TSQLiteDatabase& db);
