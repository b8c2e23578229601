// A book's facts beside the catalogue's search tables.
#include "catalogue/book_details.h"

#include <QSet>
#include <algorithm>

#include "catalogue/catalogue_database.h"
#include "catalogue/catalogue_schema.h"
#include "catalogue/sqlite_wrap.h"

namespace {

// Moves a book's facts between BookDetails and four tables: BookDetails for the single values,
// BookPeople, BookGenres and BookSections for the lists. The readers first ask HasDetailTables and
// treat a catalogue without the full set as one with no facts, while WriteBookDetails creates the
// tables and replaces the book's rows. All statements share the connection's one set of named
// parameters, so each is prepared by clearing that set, binding, then running. List order survives
// storage through a Position column, or through SectionNumber for sections. The summary functions
// read the same rows in bulk or in a shorter form for the result lists.
const QString kReaderSeparator = QStringLiteral("\n");

// True only when all four tables exist; a partial set counts as none, so that no later query meets
// a missing table. It clears the connection's parameters, so call it before binding anything for
// the next statement.
bool HasDetailTables(TSQLiteDatabase& db) {
  db.ClearParams();
  TSQLiteTable table = db.GetTable(
      QStringLiteral("SELECT count(*) AS Found FROM sqlite_master WHERE type = 'table' AND "
                     "name IN ('BookDetails', 'BookPeople', 'BookGenres', 'BookSections')"));
  return !table.Eof() && table.FieldAsInteger(QStringLiteral("Found")) == 4;
}

// The SQL must name its one parameter :AbookID. Anything bound earlier is dropped here, so a query
// that needs a second parameter cannot go through this helper.
TSQLiteTable BookQuery(TSQLiteDatabase& db, const QString& sql, qint64 abookId) {
  db.ClearParams();
  db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  return db.GetTable(sql);
}

// Uses the parameters bound at the time of the call and clears none of them; the caller must have
// cleared and bound for this statement.
void Run(TSQLiteDatabase& db, const QString& sql) {
  TSQLiteTable done = db.GetTable(sql);
  (void)done;
}

// Tells an unknown number from a real zero: NULL gives nullopt, a stored 0 reads as the text "0"
// and gives 0.
std::optional<qint64> OptionalInteger(TSQLiteTable& table, const QString& name) {
  // The column is read as text first: FieldAsInteger reads NULL as 0.
  if (table.FieldAsString(name).isEmpty()) return std::nullopt;
  return table.FieldAsInteger(name);
}

// Done here and not in SQL because SQLite's built-in NOCASE folds ASCII letters only, while
// QString also folds accented ones. Strings that differ only in case compare equal, and std::sort
// leaves their relative order open.
void SortCaseBlind(QStringList& list) {
  std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
}

// The SQL may have no parameters, since they are cleared first, and must return a column of the
// given name. Empty values are dropped here, so a query need not exclude them itself.
QStringList DistinctColumn(TSQLiteDatabase& db, const QString& sql, const QString& column) {
  if (!HasDetailTables(db)) return {};
  db.ClearParams();
  QStringList values;
  for (TSQLiteTable table = db.GetTable(sql); !table.Eof(); table.Next()) {
    const QString value = table.FieldAsString(column);
    if (!value.isEmpty()) values.append(value);
  }
  SortCaseBlind(values);
  return values;
}

// Appends to the lists of details, which must start empty, and takes the book from
// details.AbookId. Sorting by Position within each role gives back the order in which
// WriteBookDetails stored the people.
void ReadPeople(TSQLiteDatabase& db, BookDetails& details) {
  TSQLiteTable people =
      BookQuery(db,
                QStringLiteral("SELECT Role, Name, Born, Died FROM BookPeople "
                               "WHERE AbookID = :AbookID ORDER BY Role, Position"),
                details.AbookId);
  for (; !people.Eof(); people.Next()) {
    const BookPerson person{people.FieldAsString(QStringLiteral("Name")),
                            people.FieldAsString(QStringLiteral("Born")),
                            people.FieldAsString(QStringLiteral("Died"))};
    // A role number outside 1 to 3 matches no case, so that row is skipped.
    switch (static_cast<BookPersonRole>(people.FieldAsInteger(QStringLiteral("Role")))) {
      case BookPersonRole::Author:
        details.Authors.append(person);
        break;
      case BookPersonRole::Translator:
        details.Translators.append(person);
        break;
      case BookPersonRole::Reader:
        // Readers are kept by name alone; Born and Died are stored empty for them.
        details.Readers.append(person.Name);
        break;
    }
  }
}

// Needs details.AbookId set and details.Sections empty. The ORDER BY provides the ascending Number
// that BookDetails promises.
void ReadSections(TSQLiteDatabase& db, BookDetails& details) {
  TSQLiteTable sections =
      BookQuery(db,
                QStringLiteral("SELECT SectionNumber, Title, Readers, Seconds FROM BookSections "
                               "WHERE AbookID = :AbookID ORDER BY SectionNumber"),
                details.AbookId);
  for (; !sections.Eof(); sections.Next()) {
    const QString readers = sections.FieldAsString(QStringLiteral("Readers"));
    // The empty text is tested first because splitting it would give a list with one empty name
    // instead of no readers. "Ann\nBob" gives two readers.
    details.Sections.append(
        {static_cast<int>(sections.FieldAsInteger(QStringLiteral("SectionNumber"))),
         sections.FieldAsString(QStringLiteral("Title")),
         readers.isEmpty() ? QStringList() : readers.split(kReaderSeparator),
         OptionalInteger(sections, QStringLiteral("Seconds"))});
  }
}

}  // namespace

std::optional<BookDetails> ReadBookDetails(TSQLiteDatabase& db, qint64 abookId) {
  {
    // Abooks alone decides whether the book exists; facts stored under an ID that Abooks lacks are
    // not returned.
    TSQLiteTable book = BookQuery(
        db, QStringLiteral("SELECT AbookID FROM Abooks WHERE AbookID = :AbookID"), abookId);
    if (book.Eof()) return std::nullopt;
  }
  BookDetails details;
  details.AbookId = abookId;
  if (!HasDetailTables(db)) return details;
  {
    TSQLiteTable row = BookQuery(
        db,
        QStringLiteral("SELECT Language, Seconds, CopyrightYear, Description, RssURL, "
                       "TextSourceURL, FeedFacts FROM BookDetails WHERE AbookID = :AbookID"),
        abookId);
    // Without a row the single values keep their defaults, but people, genres and sections are
    // still read below, since each table is filled independently.
    if (!row.Eof()) {
      details.FeedFacts = row.FieldAsInteger(QStringLiteral("FeedFacts")) != 0;
      details.Language = row.FieldAsString(QStringLiteral("Language"));
      details.Seconds = OptionalInteger(row, QStringLiteral("Seconds"));
      if (const auto year = OptionalInteger(row, QStringLiteral("CopyrightYear")))
        details.CopyrightYear = static_cast<int>(*year);
      details.Description = row.FieldAsString(QStringLiteral("Description"));
      details.RssUrl = row.FieldAsString(QStringLiteral("RssURL"));
      details.TextSourceUrl = row.FieldAsString(QStringLiteral("TextSourceURL"));
    }
  }
  ReadPeople(db, details);
  {
    TSQLiteTable genres = BookQuery(
        db,
        QStringLiteral("SELECT Genre FROM BookGenres WHERE AbookID = :AbookID ORDER BY Position"),
        abookId);
    for (; !genres.Eof(); genres.Next())
      details.Genres.append(genres.FieldAsString(QStringLiteral("Genre")));
  }
  ReadSections(db, details);
  return details;
}

std::optional<BookDetails> GetBookDetails(qint64 abookId) {
  return ReadBookDetails(CatalogueDatabase(), abookId);
}

// Deletes the book's rows from all four tables, then inserts the new ones. No transaction is
// opened here, so a caller that needs all or nothing must hold one: an exception part way leaves
// the earlier statements done.
void WriteBookDetails(TSQLiteDatabase& db, const BookDetails& details) {
  if (!HasDetailTables(db))
    for (const char* sql : kCatalogueExtraSchema) db.Execute(QString::fromLatin1(sql));
  // The table name is put into the text because SQL parameters can stand only for values, not for
  // table names. The names are fixed here and never come from data.
  for (const QString& table : {QStringLiteral("BookDetails"), QStringLiteral("BookPeople"),
                               QStringLiteral("BookGenres"), QStringLiteral("BookSections")}) {
    db.ClearParams();
    db.AddParamInt(QStringLiteral(":AbookID"), details.AbookId);
    Run(db, QStringLiteral("DELETE FROM %1 WHERE AbookID = :AbookID").arg(table));
  }
  db.ClearParams();
  db.AddParamInt(QStringLiteral(":AbookID"), details.AbookId);
  db.AddParamText(QStringLiteral(":Language"), details.Language);
  db.AddParamText(QStringLiteral(":Description"), details.Description);
  db.AddParamText(QStringLiteral(":RssURL"), details.RssUrl);
  db.AddParamText(QStringLiteral(":TextSourceURL"), details.TextSourceUrl);
  db.AddParamInt(QStringLiteral(":FeedFacts"), details.FeedFacts ? 1 : 0);
  // An unbound parameter is NULL: unknown numbers stay unknown.
  if (details.Seconds) db.AddParamInt(QStringLiteral(":Seconds"), *details.Seconds);
  if (details.CopyrightYear)
    db.AddParamInt(QStringLiteral(":CopyrightYear"), *details.CopyrightYear);
  Run(db, QStringLiteral("INSERT INTO BookDetails (AbookID, Language, Seconds, CopyrightYear, "
                         "Description, RssURL, TextSourceURL, FeedFacts) VALUES (:AbookID, "
                         ":Language, :Seconds, :CopyrightYear, :Description, :RssURL, "
                         ":TextSourceURL, :FeedFacts)"));

  // Position counts from 0 within each role, so the second translator is stored as role 2,
  // position 1, whatever the number of authors.
  const auto addPerson = [&](BookPersonRole role, int position, const BookPerson& person) {
    db.ClearParams();
    db.AddParamInt(QStringLiteral(":AbookID"), details.AbookId);
    db.AddParamInt(QStringLiteral(":Role"), static_cast<int>(role));
    db.AddParamInt(QStringLiteral(":Position"), position);
    db.AddParamText(QStringLiteral(":Name"), person.Name);
    db.AddParamText(QStringLiteral(":Born"), person.Born);
    db.AddParamText(QStringLiteral(":Died"), person.Died);
    Run(db, QStringLiteral("INSERT INTO BookPeople (AbookID, Role, Position, Name, Born, Died) "
                           "VALUES (:AbookID, :Role, :Position, :Name, :Born, :Died)"));
  };
  for (int i = 0; i < details.Authors.size(); ++i)
    addPerson(BookPersonRole::Author, i, details.Authors[i]);
  for (int i = 0; i < details.Translators.size(); ++i)
    addPerson(BookPersonRole::Translator, i, details.Translators[i]);
  for (int i = 0; i < details.Readers.size(); ++i)
    addPerson(BookPersonRole::Reader, i, BookPerson{details.Readers[i], {}, {}});

  for (int i = 0; i < details.Genres.size(); ++i) {
    db.ClearParams();
    db.AddParamInt(QStringLiteral(":AbookID"), details.AbookId);
    db.AddParamInt(QStringLiteral(":Position"), i);
    db.AddParamText(QStringLiteral(":Genre"), details.Genres[i]);
    Run(db, QStringLiteral("INSERT INTO BookGenres (AbookID, Position, Genre) VALUES (:AbookID, "
                           ":Position, :Genre)"));
  }
  for (const BookSection& section : details.Sections) {
    // Clearing in each pass matters for Seconds, which is bound only when known: a section of
    // unknown length must not take over the value of the section before it.
    db.ClearParams();
    db.AddParamInt(QStringLiteral(":AbookID"), details.AbookId);
    db.AddParamInt(QStringLiteral(":Number"), section.Number);
    db.AddParamText(QStringLiteral(":Title"), section.Title);
    // The readers share one column, separated by line breaks, so a name must not contain one. An
    // empty list becomes an empty text, which ReadSections turns back into an empty list.
    db.AddParamText(QStringLiteral(":Readers"), section.Readers.join(kReaderSeparator));
    if (section.Seconds) db.AddParamInt(QStringLiteral(":Seconds"), *section.Seconds);
    // A feed that numbers two sections alike keeps the first.
    Run(db, QStringLiteral("INSERT OR IGNORE INTO BookSections (AbookID, SectionNumber, Title, "
                           "Readers, Seconds) VALUES (:AbookID, :Number, :Title, :Readers, "
                           ":Seconds)"));
  }
}

// A row alone is not enough: it may hold just language and authors, with FeedFacts 0.
bool HasFeedFacts(TSQLiteDatabase& db, qint64 abookId) {
  if (!HasDetailTables(db)) return false;
  TSQLiteTable row = BookQuery(
      db, QStringLiteral("SELECT FeedFacts FROM BookDetails WHERE AbookID = :AbookID"), abookId);
  return !row.Eof() && row.FieldAsInteger(QStringLiteral("FeedFacts")) != 0;
}

QList<qint64> BooksWithoutFeedFacts(TSQLiteDatabase& db) {
  const bool tables = HasDetailTables(db);
  db.ClearParams();
  // NOT IN covers both books with no BookDetails row and books whose row has FeedFacts 0. With
  // books 1, 2 and 3, where 2 has the flag set and 3 has it at 0, the result is 1 and 3. Without
  // the tables every book is listed.
  TSQLiteTable rows = db.GetTable(
      tables ? QStringLiteral("SELECT AbookID FROM Abooks WHERE AbookID NOT IN (SELECT AbookID "
                              "FROM BookDetails WHERE FeedFacts <> 0) ORDER BY AbookID")
             : QStringLiteral("SELECT AbookID FROM Abooks ORDER BY AbookID"));
  QList<qint64> ids;
  for (; !rows.Eof(); rows.Next()) ids.append(rows.FieldAsInteger(QStringLiteral("AbookID")));
  return ids;
}

// The set answers whether a name was seen, the list keeps the order. Sections read by [Ann, Bob]
// and [Bob, Cy] give Ann, Bob, Cy. Names are compared exactly, so a different spelling or case
// counts as another reader.
QStringList BookReadersFromSections(const QList<BookSection>& sections) {
  QStringList readers;
  QSet<QString> seen;
  for (const BookSection& section : sections)
    for (const QString& reader : section.Readers)
      if (!reader.isEmpty() && !seen.contains(reader)) {
        seen.insert(reader);
        readers.append(reader);
      }
  return readers;
}

// Three passes over whole tables replace several queries per book. Indexing the hash creates a
// default summary at the first row seen for a book, so one with only genres still appears, with
// Seconds at -1. Abooks is not consulted.
QHash<qint64, BookSummary> ReadBookSummaries(TSQLiteDatabase& db) {
  QHash<qint64, BookSummary> summaries;
  if (!HasDetailTables(db)) return summaries;
  db.ClearParams();
  // NULL is turned into -1 in SQL, as FieldAsInteger would read it as 0 and an unknown running
  // time would look like a known one.
  for (TSQLiteTable rows =
           db.GetTable(QStringLiteral("SELECT AbookID, Language, coalesce(Seconds, -1) AS Seconds "
                                      "FROM BookDetails"));
       !rows.Eof(); rows.Next()) {
    BookSummary& summary = summaries[rows.FieldAsInteger(QStringLiteral("AbookID"))];
    summary.Language = rows.FieldAsString(QStringLiteral("Language"));
    summary.Seconds = rows.FieldAsInteger(QStringLiteral("Seconds"));
  }
  db.ClearParams();
  // Roles 1 and 3 are Author and Reader; translators have no place in a summary. The sort by
  // Position fixes the order of the joined author names.
  for (TSQLiteTable rows = db.GetTable(
           QStringLiteral("SELECT AbookID, Role, Name FROM BookPeople WHERE Role IN (1, 3) "
                          "ORDER BY AbookID, Role, Position"));
       !rows.Eof(); rows.Next()) {
    // Fetched anew for each row, because a later insertion into the hash may invalidate a
    // reference kept from an earlier one.
    BookSummary& summary = summaries[rows.FieldAsInteger(QStringLiteral("AbookID"))];
    const QString name = rows.FieldAsString(QStringLiteral("Name"));
    if (rows.FieldAsInteger(QStringLiteral("Role")) == static_cast<int>(BookPersonRole::Author)) {
      if (!summary.Authors.isEmpty()) summary.Authors += QStringLiteral(", ");
      summary.Authors += name;
    } else {
      // The first reader raises the count to 1 and is kept as the solo reader; the second raises
      // it to 2 and clears the name, which then stays empty for any further readers.
      summary.SoloReader = ++summary.ReaderCount == 1 ? name : QString();
    }
  }
  db.ClearParams();
  for (TSQLiteTable rows = db.GetTable(
           QStringLiteral("SELECT AbookID, Genre FROM BookGenres ORDER BY AbookID, Position"));
       !rows.Eof(); rows.Next())
    summaries[rows.FieldAsInteger(QStringLiteral("AbookID"))].Genres.append(
        rows.FieldAsString(QStringLiteral("Genre")));
  return summaries;
}

// The one-book counterpart of ReadBookSummaries: names stay in separate lists and an unknown
// running time is nullopt, not -1.
BookListFacts ReadBookListFacts(TSQLiteDatabase& db, qint64 abookId) {
  BookListFacts facts;
  if (!HasDetailTables(db)) return facts;
  {
    TSQLiteTable row = BookQuery(
        db, QStringLiteral("SELECT Language, Seconds FROM BookDetails WHERE AbookID = :AbookID"),
        abookId);
    if (!row.Eof()) {
      facts.Language = row.FieldAsString(QStringLiteral("Language"));
      facts.Seconds = OptionalInteger(row, QStringLiteral("Seconds"));
    }
  }
  TSQLiteTable people =
      BookQuery(db,
                QStringLiteral("SELECT Role, Name FROM BookPeople WHERE AbookID = :AbookID AND "
                               "Role IN (1, 3) ORDER BY Role, Position"),
                abookId);
  // The conditional picks the list itself, not a copy, so the name is appended to facts. The query
  // lets only roles 1 and 3 through, so whatever is not an author is a reader.
  for (; !people.Eof(); people.Next())
    (people.FieldAsInteger(QStringLiteral("Role")) == static_cast<int>(BookPersonRole::Author)
         ? facts.Authors
         : facts.Readers)
        .append(people.FieldAsString(QStringLiteral("Name")));
  return facts;
}

// Limited to books present in Abooks, so facts stored for any other ID add no language to the
// choice.
QStringList ReadBookLanguages(TSQLiteDatabase& db) {
  return DistinctColumn(
      db,
      QStringLiteral("SELECT DISTINCT Language FROM BookDetails WHERE Language <> '' AND AbookID "
                     "IN (SELECT AbookID FROM Abooks)"),
      QStringLiteral("Language"));
}

// Limited to Abooks in the same way; an empty genre is left for DistinctColumn to drop.
QStringList ReadBookGenres(TSQLiteDatabase& db) {
  return DistinctColumn(db,
                        QStringLiteral("SELECT DISTINCT Genre FROM BookGenres WHERE AbookID IN "
                                       "(SELECT AbookID FROM Abooks)"),
                        QStringLiteral("Genre"));
}
