// Facts of the default fixture books.
#include "support/book_facts_fixture.h"

#include "catalogue/book_details.h"

namespace {

// An empty reader becomes an empty list, not a list holding one empty name.
BookSection Section(int number, const QString& title, const QString& reader, qint64 seconds) {
  return {number, title, reader.isEmpty() ? QStringList() : QStringList{reader}, seconds};
}

}  // namespace

void WriteSampleBookFacts(TSQLiteDatabase& db) {
  BookDetails dumas;
  dumas.AbookId = 47;
  dumas.FeedFacts = true;
  dumas.Language = QStringLiteral("English");
  // 25380 seconds. The total is a fact of its own: the two chapters below add up to only 2900.
  dumas.Seconds = 7 * 3600 + 3 * 60;
  dumas.CopyrightYear = 1844;
  dumas.Description = QStringLiteral("A sailor wrongly imprisoned.\n\nHe escapes.");
  dumas.RssUrl = QStringLiteral("https://librivox.org/rss/47");
  dumas.TextSourceUrl = QStringLiteral("https://www.gutenberg.org/ebooks/1184");
  dumas.Authors = {
      {QStringLiteral("Alexandre Dumas"), QStringLiteral("1802"), QStringLiteral("1870")}};
  dumas.Sections = {
      Section(1, QStringLiteral("Marseilles"), QStringLiteral("Bob Neufeld"), 1500),
      Section(2, QStringLiteral("Father and Son"), QStringLiteral("Bob Neufeld"), 1400)};
  // Derived from the sections, so they must be assigned first.
  dumas.Readers = BookReadersFromSections(dumas.Sections);
  dumas.Genres = {QStringLiteral("Adventure")};
  WriteBookDetails(db, dumas);

  BookDetails storm;
  storm.AbookId = 52;
  storm.FeedFacts = true;
  storm.Language = QStringLiteral("German");
  storm.Seconds = 50 * 60;
  storm.Authors = {{QStringLiteral("Theodor Storm"), {}, {}}};
  // Three different readers, one for each chapter, in contrast to book 47, where one name repeats.
  storm.Sections = {Section(1, QStringLiteral("Eins"), QStringLiteral("Anna"), 600),
                    Section(2, QStringLiteral("Zwei"), QStringLiteral("Bernd"), 600),
                    Section(3, QStringLiteral("Drei"), QStringLiteral("Carla"), 600)};
  storm.Readers = BookReadersFromSections(storm.Sections);
  // Each genre ends up with two books: Adventure is shared with 47 and Poetry with 75. The order
  // here is not alphabetical.
  storm.Genres = {QStringLiteral("Poetry"), QStringLiteral("Adventure")};
  WriteBookDetails(db, storm);

  // Only what the built-in source knows.
  BookDetails only;
  // FeedFacts is not set here, nor are length, sections, readers and genres, so they keep the
  // defaults of BookDetails.
  only.AbookId = 60;
  only.Language = QStringLiteral("English");
  only.Authors = {{QStringLiteral("First Author"), {}, {}},
                  {QStringLiteral("Second Author"), {}, {}}};
  WriteBookDetails(db, only);

  BookDetails french;
  french.AbookId = 75;
  french.FeedFacts = true;
  // The catalogue source lists book 75 as English; these facts give it another language, so the
  // two must not be taken as interchangeable in a test.
  french.Language = QStringLiteral("French");
  french.Seconds = 2 * 3600;
  french.Genres = {QStringLiteral("Poetry")};
  WriteBookDetails(db, french);
}
