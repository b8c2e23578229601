// A book's facts written and read back on a real catalogue file: every field, unknown numbers,
// a rewrite replacing all earlier rows, a catalogue made before the tables existed, and the
// per-book summaries the result list shows.
#include "catalogue/book_details.h"

#include <gtest/gtest.h>

#include "catalogue/catalogue_database.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

// Builds book 47 with every field set, odd shapes included: a translator without years, a section
// of unknown length, and a description holding a blank line, quotes and an ampersand. The tests
// compare the whole struct, so a field lost on its way through the tables shows.
BookDetails FullDetails() {
  BookDetails details;
  details.AbookId = 47;
  details.FeedFacts = true;
  details.Language = QStringLiteral("English");
  details.Seconds = 170125;
  details.CopyrightYear = 1844;
  details.Description = QStringLiteral("First paragraph.\n\nSecond, with \"quotes\" & more.");
  details.RssUrl = QStringLiteral("https://librivox.org/rss/47");
  details.TextSourceUrl = QStringLiteral("https://www.gutenberg.org/etext/1184");
  details.Authors = {
      {QStringLiteral("Alexandre Dumas"), QStringLiteral("1802"), QStringLiteral("1870")}};
  details.Translators = {{QStringLiteral("Anonymous"), {}, {}}};
  details.Sections = {
      {1, QStringLiteral("Marseilles—The Arrival"), {QStringLiteral("Bob Neufeld")}, 1234},
      {2,
       QStringLiteral("Father and Son"),
       {QStringLiteral("Kara"), QStringLiteral("Bob Neufeld")},
       std::nullopt},
  };
  // Derived, not typed in: section 1 names Bob Neufeld, section 2 names Kara and Bob Neufeld
  // again, and the three mentions become a list of two.
  details.Readers = BookReadersFromSections(details.Sections);
  details.Genres = {QStringLiteral("Action & Adventure Fiction"), QStringLiteral("Historical")};
  return details;
}

class BookDetailsTest : public ::testing::Test {
 protected:
  // The fixture's path is opened as the shared connection that CatalogueDatabase() and the Get
  // functions use. TearDown must close it while m_sandbox, destroyed later, still holds the
  // folder.
  void SetUp() override { OpenCatalogueDatabase(BuildCatalogueFixture(m_sandbox.Root())); }
  void TearDown() override { CloseCatalogueDatabase(); }
  TestSandbox m_sandbox;
};

TEST_F(BookDetailsTest, WrittenFactsReadBackWholeAndARewriteReplacesThem) {
  const BookDetails details = FullDetails();
  EXPECT_EQ(details.Readers, (QStringList{QStringLiteral("Bob Neufeld"), QStringLiteral("Kara")}));
  WriteBookDetails(CatalogueDatabase(), details);
  EXPECT_EQ(GetBookDetails(47), details);
  EXPECT_TRUE(HasFeedFacts(CatalogueDatabase(), 47));

  // Sets only a language and an author without years. Equality after the rewrite therefore fails
  // if one translator, genre, section or reader of the first write is left behind, and the default
  // FeedFacts must clear the stored mark.
  BookDetails fewer;
  fewer.AbookId = 47;
  fewer.Language = QStringLiteral("French");
  fewer.Authors = {{QStringLiteral("Alexandre Dumas"), {}, {}}};
  WriteBookDetails(CatalogueDatabase(), fewer);
  EXPECT_EQ(GetBookDetails(47), fewer);
  EXPECT_FALSE(HasFeedFacts(CatalogueDatabase(), 47));
}

TEST_F(BookDetailsTest, UnknownBooksAndBooksWithoutFactsAreTold) {
  EXPECT_EQ(GetBookDetails(999999), std::nullopt);
  // Book 52 is in the catalogue but had no feed facts written, so it yields a value; a key that no
  // book has yields nullopt instead.
  ASSERT_TRUE(GetBookDetails(52).has_value());
  WriteBookDetails(CatalogueDatabase(), FullDetails());
  const QList<qint64> missing = BooksWithoutFeedFacts(CatalogueDatabase());
  EXPECT_FALSE(missing.contains(47));
  EXPECT_TRUE(missing.contains(52));
}

TEST_F(BookDetailsTest, ACatalogueWithoutTheTablesKnowsNothingAndDoesNotThrow) {
  const QString path = m_sandbox.Path(QStringLiteral("Mervath.dat"));
  // The tables are dropped through ExecuteOnCatalogue, which works on the path, so the shared
  // connection is closed first and opened again on the changed file.
  CloseCatalogueDatabase();
  for (const char* table : {"BookDetails", "BookPeople", "BookGenres", "BookSections"})
    ExecuteOnCatalogue(path, QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));
  OpenCatalogueDatabase(path);
  // The book itself is still listed in Abooks, so the answer is a value with empty facts and not
  // nullopt.
  const auto details = GetBookDetails(47);
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->Authors.size(), 0);
  EXPECT_TRUE(ReadBookSummaries(CatalogueDatabase()).isEmpty());
  EXPECT_TRUE(ReadBookLanguages(CatalogueDatabase()).isEmpty());
  EXPECT_EQ(BooksWithoutFeedFacts(CatalogueDatabase()).size(), DefaultCatalogueBooks().size());
}

TEST_F(BookDetailsTest, SummariesNameASoloReaderOrCountTheReaders) {
  WriteBookDetails(CatalogueDatabase(), FullDetails());
  BookDetails solo;
  solo.AbookId = 52;
  solo.Language = QStringLiteral("German");
  solo.Seconds = 3600;
  solo.Readers = {QStringLiteral("Karlsson")};
  solo.Genres = {QStringLiteral("Historical")};
  WriteBookDetails(CatalogueDatabase(), solo);

  const auto summaries = ReadBookSummaries(CatalogueDatabase());
  EXPECT_EQ(summaries.value(47).Authors, QStringLiteral("Alexandre Dumas"));
  EXPECT_EQ(summaries.value(47).ReaderCount, 2);
  // With two readers the name stays empty and only the count tells; book 52 has one reader, so its
  // name is given.
  EXPECT_EQ(summaries.value(47).SoloReader, QString());
  EXPECT_EQ(summaries.value(52).SoloReader, QStringLiteral("Karlsson"));
  EXPECT_EQ(summaries.value(52).Seconds, 3600);
  EXPECT_EQ(
      ReadBookGenres(CatalogueDatabase()),
      (QStringList{QStringLiteral("Action & Adventure Fiction"), QStringLiteral("Historical")}));
  // The list is searched, not compared whole, because the builder stores languages for other
  // fixture books too, such as French for book 80.
  EXPECT_TRUE(ReadBookLanguages(CatalogueDatabase()).contains(QStringLiteral("German")));
}

TEST_F(BookDetailsTest, TheBuilderStoresEachBooksLanguageAndAuthorsAsFirstLast) {
  // Expected names run first name first, although the catalogue's display titles put the last name
  // first. Book 61 has a one-word author and book 80 has none, which must give an empty list and
  // not a blank name.
  const struct {
    qint64 Id;
    QString Language;
    QStringList Authors;
  } cases[] = {
      {52, QStringLiteral("German"), {QStringLiteral("Theodor Storm")}},
      // Stray blanks in the source go.
      {60,
       QStringLiteral("English"),
       {QStringLiteral("Mark Twain"), QStringLiteral("Charles Dudley Warner")}},
      {61, QStringLiteral("English"), {QStringLiteral("Various")}},
      {80, QStringLiteral("French"), {}},
  };
  for (const auto& c : cases) {
    const std::optional<BookDetails> details = GetBookDetails(c.Id);
    ASSERT_TRUE(details.has_value()) << c.Id;
    EXPECT_FALSE(details->FeedFacts) << c.Id;
    EXPECT_EQ(details->Language, c.Language) << c.Id;
    QStringList names;
    for (const BookPerson& author : details->Authors) {
      names.append(author.Name);
      EXPECT_TRUE(author.Born.isEmpty() && author.Died.isEmpty()) << c.Id;
    }
    EXPECT_EQ(names, c.Authors) << c.Id;
  }
  // Language and authors are not the feed's facts: every book is still to be swept.
  EXPECT_EQ(BooksWithoutFeedFacts(CatalogueDatabase()).size(), DefaultCatalogueBooks().size());
}

}  // namespace
