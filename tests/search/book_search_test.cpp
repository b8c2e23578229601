// The forgiving search on real catalogues: the table of queries and the books they find on the
// built-in catalogue (the word being typed, accents both ways, narrowings, the full-text syntax
// unchanged, bad queries), narrowing by stored book facts, and the folded index kept in step by
// the refresh and added to a catalogue made before it.
#include "catalogue/book_search.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFileInfo>
#include <QSet>

#include "catalogue/book_details.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/catalogue_store.h"
#include "catalogue/search_folded_table.h"
#include "search/search_query.h"
#include "search/search_syntax.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

QList<qint64> Found(const QString& query) {
  std::vector<TSearchResultData> rows;
  CollectSearchRows(query, rows);
  QList<qint64> ids;
  for (const TSearchResultData& row : rows) ids.append(row.AbookID);
  return ids;
}

// What the full-text table alone finds for the text (the catalogue query as it always was).
QList<qint64> FoundByFullText(const QString& query) {
  QList<qint64> ids;
  SearchBooks(query, [&ids](TSQLiteTable& row) {
    ids.append(row.FieldAsInteger(QStringLiteral("AbookID")));
    return true;
  });
  return ids;
}

QString TitleOf(qint64 id) {
  QString title;
  QString url;
  GetBookTitleAndURL(id, title, url);
  return title;
}

class BuiltInCatalogueSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QFileInfo::exists(BuiltInCatalogueDatabase()))
      OpenCatalogueDatabase(BuiltInCatalogueDatabase());
  }
  static void TearDownTestSuite() { CloseCatalogueDatabase(); }
  void SetUp() override {
    if (!IsCatalogueDatabaseOpen()) GTEST_SKIP() << "the built-in catalogue has not been built";
  }
};

// How a query's books are judged besides the books named: equal to what the full-text table
// finds for a text, or only the books named.
enum class Oracle { Named, FullTextOfQuery, FullTextOf };

TEST_F(BuiltInCatalogueSearchTest, QueriesFindTheirBooks) {
  const QList<qint64> miserables = {894, 2614, 2660, 2728, 3608, 3762, 4624, 4703, 5508, 6767};
  const struct {
    QString query;
    QList<qint64> includes;
    QList<qint64> excludes = {};
    Oracle oracle = Oracle::Named;
    QString fullText = {};  // for FullTextOf
    bool exact = false;     // includes is the whole result
  } cases[] = {
      // The word being typed.
      {QStringLiteral("sherlo"),
       {314, 804, 1209, 3478, 5393},
       {},
       Oracle::FullTextOf,
       QStringLiteral("sherlo*")},
      {QStringLiteral("adventures of sherlock hol"),
       {314, 4135, 4469, 9481},
       {804},
       Oracle::FullTextOf,
       QStringLiteral("adventures of sherlock hol*")},
      {QStringLiteral("Dostoy"),
       {220, 557, 559, 743, 755},
       {},
       Oracle::FullTextOf,
       QStringLiteral("Dostoy*")},
      // Accents optional, both ways, and case beyond A to Z.
      {QStringLiteral("miserables"), miserables, {}, Oracle::Named, {}, true},
      {QStringLiteral("misérables"), miserables, {}, Oracle::Named, {}, true},
      {QStringLiteral("MISÉRABLES"), miserables, {}, Oracle::Named, {}, true},
      {QStringLiteral("bronte"), {99, 133, 911, 2681, 2969, 8492}},
      {QStringLiteral("brontë"), {2969, 911}},
      {QStringLiteral("francois rabelais"), {3399, 5777}, {}, Oracle::Named, {}, true},
      {QStringLiteral("hugo misérables tome"),
       {2660, 2728, 4703, 5508, 6767},
       {},
       Oracle::Named,
       {},
       true},
      // Narrowings on a catalogue without stored facts: the language tag, the authors' part.
      {QStringLiteral("language:german kafka"),
       {148, 484, 1599, 2570, 2689},
       {527},
       Oracle::Named,
       {},
       true},
      {QStringLiteral("kafka language:\"German\""),
       {148, 484, 1599, 2570, 2689},
       {},
       Oracle::Named,
       {},
       true},
      {QStringLiteral("language:english kafka"), {527, 6120, 8588}, {148}},
      {QStringLiteral("author:dickens"), {140, 685}, {1582, 2425, 3336}},
      {QStringLiteral("author:dickens christmas"), {140, 685}, {1582}},
      {QStringLiteral("author:\"Conan Doyle\" sherlock"), {314, 804, 3478}, {5393}},
      {QStringLiteral("author:brontë"), {99, 133, 911, 697}, {2681, 8492}},
      // The full-text syntax, unchanged.
      {QStringLiteral("\"sherlock holmes\""), {314, 804}, {}, Oracle::FullTextOfQuery},
      {QStringLiteral("pirate OR pirates"), {}, {}, Oracle::FullTextOfQuery},
      {QStringLiteral("philosoph*"), {}, {}, Oracle::FullTextOfQuery},
      {QStringLiteral("Dickens NOT Christmas"), {1582}, {140, 685}, Oracle::FullTextOfQuery},
      {QStringLiteral("AbookID:47"), {47}, {}, Oracle::FullTextOfQuery, {}, true},
      {QStringLiteral("german"), {148}, {}, Oracle::FullTextOf, QStringLiteral("german*")},
      // Nothing to look for.
      {QStringLiteral("!!!"), {}, {}, Oracle::Named, {}, true},
      {QStringLiteral("author:"), {}, {}, Oracle::Named, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    const QList<qint64> found = Found(c.query);
    for (const qint64 id : c.includes)
      EXPECT_TRUE(found.contains(id)) << id << " " << TitleOf(id).toStdString();
    for (const qint64 id : c.excludes)
      EXPECT_FALSE(found.contains(id)) << id << " " << TitleOf(id).toStdString();
    if (c.exact) {
      EXPECT_EQ(found, c.includes);
    }
    if (c.oracle == Oracle::FullTextOfQuery) {
      EXPECT_EQ(found, FoundByFullText(c.query));
      EXPECT_FALSE(found.isEmpty());
    } else if (c.oracle == Oracle::FullTextOf) {
      EXPECT_EQ(found, FoundByFullText(c.fullText));
    }
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  }
}

TEST_F(BuiltInCatalogueSearchTest, TheFullTextSyntaxBesideANarrowingFindsTheBooksOfBoth) {
  const QList<qint64> found = Found(QStringLiteral("author:dickens \"christmas carol\""));
  EXPECT_TRUE(found.contains(140) && found.contains(685));
  const QList<qint64> dickens = Found(QStringLiteral("author:dickens"));
  QList<qint64> both;
  for (const qint64 id : FoundByFullText(QStringLiteral("\"christmas carol\"")))
    if (dickens.contains(id)) both.append(id);
  EXPECT_EQ(found, both);
}

TEST_F(BuiltInCatalogueSearchTest, EveryNarrowedBookMeetsItsNarrowing) {
  for (const qint64 id : Found(QStringLiteral("language:german")))
    EXPECT_TRUE(TitleOf(id).startsWith(QStringLiteral("[German] "))) << id;
  const QList<qint64> dickens = Found(QStringLiteral("author:dickens"));
  EXPECT_GE(dickens.size(), 20);
  for (const qint64 id : dickens) {
    const QString title = TitleOf(id);
    EXPECT_TRUE(title.left(title.indexOf(QLatin1Char('"'))).contains(QStringLiteral("Dickens")))
        << title.toStdString();
  }
}

TEST_F(BuiltInCatalogueSearchTest, BadQueriesGiveTheirMessageAndNoRows) {
  const struct {
    QString query;
    QString messageStart;
  } cases[] = {
      {QStringLiteral("\"Long"), QStringLiteral("Could not retrieve data")},
      {QStringLiteral("NOT"), QStringLiteral("Could not retrieve data")},
      {QStringLiteral("Dickens NOT"), QStringLiteral("Could not retrieve data")},
      {QStringLiteral("OR"), QStringLiteral("Could not retrieve data")},
      {QStringLiteral("author:dickens \"christmas"), QStringLiteral("Could not retrieve data")},
      {QStringLiteral("sherlock ").repeated(1112), QStringLiteral("The query is too long")},
      {QStringLiteral("the*").repeated(2500), QStringLiteral("The query is too long")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.left(40).toStdString());
    std::vector<TSearchResultData> rows;
    try {
      CollectSearchRows(c.query, rows);
      ADD_FAILURE() << "no error";
    } catch (const ESQLiteException& error) {
      EXPECT_TRUE(error.Message().startsWith(c.messageStart)) << error.Message().toStdString();
      EXPECT_FALSE(error.Reason().contains(QLatin1Char('\n')));
    } catch (const SearchQueryError& error) {
      EXPECT_TRUE(error.Message().startsWith(c.messageStart));
    }
    EXPECT_TRUE(rows.empty());
  }
  // Control characters are blanks: the query still finds its books.
  EXPECT_EQ(Found(QStringLiteral("sherlock\tholmes\x01memoirs")),
            Found(QStringLiteral("sherlock holmes memoirs")));
  EXPECT_EQ(Found(QString(QStringLiteral("sherlock")) + QChar(0) + QStringLiteral("memoirs")),
            Found(QStringLiteral("sherlock memoirs")));
}

// A test catalogue with stored facts: narrowing reads them, and the display text stands in only
// for a book without them.
class StoredFactsSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenCatalogueDatabase(BuildCatalogueFixture(m_sandbox.Root())); }
  void TearDown() override { CloseCatalogueDatabase(); }

  static void Facts(qint64 id, const QString& language, const QStringList& authors,
                    const QStringList& readers, const QStringList& genres) {
    BookDetails details;
    details.AbookId = id;
    details.Language = language;
    for (const QString& author : authors) details.Authors.append({author, {}, {}});
    details.Readers = readers;
    details.Genres = genres;
    WriteBookDetails(CatalogueDatabase(), details);
  }

  TestSandbox m_sandbox;
};

TEST_F(StoredFactsSearchTest, NarrowingsReadTheStoredFacts) {
  // 47 Dumas (English), 52 Storm (German), 60 two authors, 61 Various, 75, 80 French.
  Facts(47, QStringLiteral("English"), {QStringLiteral("Alexandre Dumas")},
        {QStringLiteral("Kara Shallenberg"), QStringLiteral("Bob Neufeld")},
        {QStringLiteral("Action & Adventure Fiction"), QStringLiteral("Historical Fiction")});
  Facts(52, QStringLiteral("Deutsch"), {QStringLiteral("Theodor Storm")},
        {QStringLiteral("Hokuspokus")}, {QStringLiteral("Kinderliteratur")});
  Facts(61, QStringLiteral("English"), {}, {QStringLiteral("Kara Shallenberg")},
        {QStringLiteral("Poetry")});
  // 75 keeps only what its display text says.
  const struct {
    QString query;
    QList<qint64> ids;
  } cases[] = {
      {QStringLiteral("reader:\"Kara Shallenberg\""), {47, 61}},
      {QStringLiteral("reader:\"kara shallenberg\" story"), {61}},
      {QStringLiteral("reader:shallen"), {47, 61}},
      {QStringLiteral("reader:neufeld monte"), {47}},
      {QStringLiteral("reader:\"Neufeld Bob\""), {47}},
      {QStringLiteral("reader:nobody"), {}},
      {QStringLiteral("genre:fiction"), {47}},
      {QStringLiteral("genre:\"historical fiction\" reader:kara"), {47}},
      {QStringLiteral("genre:poetry"), {61}},
      {QStringLiteral("genre:kinder"), {52}},
      // A stored language wins over the tag; a book without one is judged by its tag.
      {QStringLiteral("language:deutsch"), {52}},
      {QStringLiteral("language:german"), {}},
      {QStringLiteral("language:french"), {80}},
      // Stored authors are "First Last"; a book without them is judged by its display text.
      {QStringLiteral("author:\"alexandre dumas\""), {47}},
      {QStringLiteral("author:dumas monte"), {47}},
      {QStringLiteral("author:theodor"), {52}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.query), c.ids) << c.query.toStdString();
}

TEST_F(StoredFactsSearchTest, TheRefreshKeepsTheFoldedIndexInStep) {
  const QString path = m_sandbox.Path(QStringLiteral("Mervath.dat"));
  ASSERT_EQ(Found(QStringLiteral("monte")), QList<qint64>({47}));
  {
    CatalogueStore store(path);
    CatalogueBookFacts book;
    book.Id = 47;
    book.Title = QStringLiteral("Trois Mousquetaires, Les");
    book.Language = QStringLiteral("French");
    book.Authors = {{QStringLiteral("Alexandre"), QStringLiteral("Dumas")}};
    book.Url = QStringLiteral("https://librivox.org/les-trois-mousquetaires/");
    store.WriteBook(book, MakeCatalogueBookRows(book), false, 1);
    CatalogueBookFacts added = book;
    added.Id = 90;
    added.Title = QStringLiteral("Île mystérieuse");
    added.Authors = {{QStringLiteral("Jules"), QStringLiteral("Verne")}};
    added.Url = QStringLiteral("https://librivox.org/ile-mysterieuse/");
    store.WriteBook(added, MakeCatalogueBookRows(added), false, 1);
  }
  EXPECT_EQ(Found(QStringLiteral("monte")), QList<qint64>());
  EXPECT_EQ(Found(QStringLiteral("mousquet")), QList<qint64>({47}));
  EXPECT_EQ(Found(QStringLiteral("ile mysterieuse")), QList<qint64>({90}));
  EXPECT_EQ(Found(QStringLiteral("language:french")), QList<qint64>({47, 80, 90}));
}

TEST(OlderCatalogueSearchTest, ACatalogueWithoutTheFoldedIndexGetsItOnceAtOpen) {
  TestSandbox sandbox;
  const QString path = BuildCatalogueFixture(sandbox.Root());
  ExecuteOnCatalogue(path, QStringLiteral("DROP TABLE SearchFolded"));
  OpenCatalogueDatabase(path);
  EXPECT_TRUE(HasSearchFolded(CatalogueDatabase()));
  // 52's title holds "Häwelmann".
  EXPECT_EQ(Found(QStringLiteral("hawel")), QList<qint64>({52}));
  CloseCatalogueDatabase();

  // While another connection writes, the index is left for later and plain words search the
  // full-text table: the word being typed, but accents count.
  ExecuteOnCatalogue(path, QStringLiteral("DROP TABLE SearchFolded"));
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  OpenCatalogueDatabase(path);
  EXPECT_FALSE(HasSearchFolded(CatalogueDatabase()));
  EXPECT_EQ(Found(QStringLiteral("häwel")), QList<qint64>({52}));
  EXPECT_EQ(Found(QStringLiteral("hawel")), QList<qint64>());
  EXPECT_EQ(Found(QStringLiteral("dum")), QList<qint64>({47}));
  CloseCatalogueDatabase();
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

}  // namespace
