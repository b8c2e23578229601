// Searching and listing into the result model against a real catalogue file built by the
// catalogue builder, the query trimming and the status texts.
#include "search/search_query.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "catalogue/catalogue_database.h"
#include "search/search_result_model.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder, a
// newly built catalogue and an empty-handed model, and rows deleted by one test are back in the
// next. The open catalogue is shared state: SearchIntoModel and ListAllIntoModel get no database
// argument and work on whatever SetUp opened.
class SearchQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenCatalogueDatabase(BuildCatalogueFixture(sandbox.Root())); }
  // TearDown runs before the members are destroyed, so the catalogue is closed while the sandbox
  // that holds its file still exists.
  void TearDown() override { CloseCatalogueDatabase(); }

  // Keys in row order, so comparing the list checks the order as well as the matches. Row gives a
  // null pointer outside the list; the loop stays below Count() and may dereference it.
  static QList<qint64> Ids(const SearchResultModel& model) {
    QList<qint64> ids;
    for (int row = 0; row < model.Count(); ++row) ids.append(model.Row(row)->AbookID);
    return ids;
  }

  TestSandbox sandbox;
  SearchResultModel model;
};

// Only the ends are trimmed: the two blanks inside "jules  verne" stay. QString's == takes a null
// and an empty string as equal, so the first two cases ask only that no character is left.
TEST(TrimBlanksAndControlsTest, RemovesCodesUpTo32AtBothEndsOnly) {
  const struct {
    QString text;
    QString expected;
  } cases[] = {
      {QString(), QString()},
      {QStringLiteral("   "), QString()},
      {QStringLiteral(" \t\r\n Dumas \x01\x1f"), QStringLiteral("Dumas")},
      {QStringLiteral("jules  verne"), QStringLiteral("jules  verne")},
      {QStringLiteral("\"war and peace\"  "), QStringLiteral("\"war and peace\"")},
      // A no-break space (code 160) is above 32 and stays.
      {QStringLiteral("\u00a0x\u00a0"), QStringLiteral("\u00a0x\u00a0")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrimBlanksAndControls(c.text), c.expected) << c.text.toStdString();
}

// The wording does not bend for one match, and 366748 is written without group separators.
TEST(SearchTextsTest, CountsAreUnsignedDecimalsWithFixedWording) {
  EXPECT_EQ(MatchCountText(0), QStringLiteral("0 matches found"));
  EXPECT_EQ(MatchCountText(1), QStringLiteral("1 matches found"));
  EXPECT_EQ(MatchCountText(5867), QStringLiteral("5867 matches found"));
  EXPECT_EQ(CatalogueCountText(5867, 366748), QStringLiteral("Books: 5867  Files: 366748"));
}

TEST_F(SearchQueryTest, FullTextQueriesFindTheirBooksInAscendingKeyOrder) {
  // "boat three" matches in either order, while a quoted phrase needs its words side by side as
  // written. "Gilded OR Monte" gives 47 before 60 although Gilded belongs to 60: the key decides
  // the order, not the query.
  const struct {
    QString query;
    QList<qint64> ids;
  } cases[] = {
      {QStringLiteral("dumas"), {47}},
      {QStringLiteral("German"), {52}},
      {QStringLiteral("boat three"), {75}},
      {QStringLiteral("\"three men\""), {75}},
      {QStringLiteral("\"men three\""), {}},
      {QStringLiteral("Gilded OR Monte"), {47, 60}},
      {QStringLiteral("thr*"), {75}},
      // Plain words: the last one is the beginning of a word (Theodor), without regard to case
      // or accents (Häwelmann); the full-text syntax keeps words whole.
      {QStringLiteral("the"), {47, 52, 60}},
      {QStringLiteral("the OR the"), {47, 60}},
      {QStringLiteral("HAWELM"), {52}},
      // A number is a word of the text, not a key; the key needs its column.
      {QStringLiteral("001"), {61}},
      {QStringLiteral("47"), {}},
      {QStringLiteral("AbookID:60"), {60}},
      {QStringLiteral("nothing-like-this"), {}},
  };
  // The same model serves every case, so a fill has to replace the rows of the one before; a case
  // with no matches must empty it.
  for (const auto& c : cases) {
    SearchIntoModel(c.query, model);
    EXPECT_EQ(Ids(model), c.ids) << c.query.toStdString();
  }
}

TEST_F(SearchQueryTest, SearchRowsTakeTitleAndPageFromTheBook) {
  SearchIntoModel(QStringLiteral("storm"), model);
  ASSERT_EQ(model.Count(), 1);
  // Index 1 is book 52. The query matches its author, and the title shown is the whole composed
  // text with the language in front.
  const FixtureBook expected = DefaultCatalogueBooks().at(1);
  EXPECT_EQ(model.Row(0)->AbookID, expected.AbookID);
  EXPECT_EQ(model.Row(0)->Title, expected.Title);
  EXPECT_EQ(model.Row(0)->URL, expected.URL);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), expected.Title);
}

TEST_F(SearchQueryTest, ASearchRowWhoseBookIsGoneShowsEmptyTexts) {
  // The row goes from Abooks only. The full-text table still holds the text of book 61, so the
  // search finds its key but no title or page to go with it.
  CatalogueDatabase().Execute(QStringLiteral("DELETE FROM Abooks WHERE AbookID = 61"));
  SearchIntoModel(QStringLiteral("Various"), model);
  ASSERT_EQ(model.Count(), 1);
  EXPECT_EQ(model.Row(0)->AbookID, 61);
  EXPECT_TRUE(model.Row(0)->Title.isEmpty());
  EXPECT_TRUE(model.Row(0)->URL.isEmpty());
}

TEST_F(SearchQueryTest, MalformedQueriesRaiseTheCatalogueErrorAndLeaveTheListEmpty) {
  // A lone quote, an operator without operands and a phrase that is never closed.
  for (const QString& query :
       {QStringLiteral("\""), QStringLiteral("OR"), QStringLiteral("\"three men")}) {
    // Filling the list first gives the count of 0 below its meaning: the failed search must have
    // removed these rows, not just added none.
    ListAllIntoModel(model);
    ASSERT_GT(model.Count(), 0);
    try {
      SearchIntoModel(query, model);
      ADD_FAILURE() << "no error for " << query.toStdString();
    } catch (const ESQLiteException& error) {
      // The message has to carry both the general wording and the SQL statement that failed.
      EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Could not retrieve data")))
          << error.Message().toStdString();
      EXPECT_TRUE(error.Message().contains(
          QStringLiteral("SELECT * FROM SearchHelper WHERE AbookTitle MATCH :Query")));
    }
    EXPECT_EQ(model.Count(), 0) << query.toStdString();
  }
}

TEST_F(SearchQueryTest, ListAllGivesEveryBookInAscendingKeyOrderWithoutFurtherQueries) {
  ListAllIntoModel(model);
  const QList<FixtureBook> books = DefaultCatalogueBooks();
  // This must stop the test on a mismatch, since the loop uses the model's row numbers as indexes
  // into the expected books.
  ASSERT_EQ(model.Count(), books.size());
  for (int row = 0; row < model.Count(); ++row) {
    EXPECT_EQ(model.Row(row)->AbookID, books[row].AbookID);
    EXPECT_EQ(model.Row(row)->Title, books[row].Title);
    EXPECT_EQ(model.Row(row)->URL, books[row].URL);
  }
}

TEST_F(SearchQueryTest, EachFillIsOneResetOfTheModel) {
  // The spies count only signals sent after they are attached, so they have to exist before the
  // fill.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
  ListAllIntoModel(model);
  // A row-by-row fill would announce insertions to attached views; a reset replaces the whole list
  // at once.
  EXPECT_EQ(inserts.count(), 0);
  EXPECT_LE(resets.count(), 2);  // the clear and the fill
  EXPECT_EQ(model.rowCount(), 6);
  EXPECT_EQ(model.rowCount(model.index(0)), 0);  // a flat list
}

TEST(SearchResultModelTest, RowsOutsideTheListHaveNoRecordAndNoText) {
  SearchResultModel model;
  model.SetRows({{7, QStringLiteral("A title"), QStringLiteral("https://example.org/a")}});
  EXPECT_EQ(model.Row(-1), nullptr);
  EXPECT_EQ(model.Row(1), nullptr);
  // With one row, index(1) is an invalid index, and data must answer it with an invalid value
  // instead of reading past the list.
  EXPECT_FALSE(model.data(model.index(1)).isValid());
  EXPECT_EQ(model.data(model.index(0), Qt::ToolTipRole).toString(), QStringLiteral("A title"));
  EXPECT_FALSE(model.data(model.index(0), Qt::DecorationRole).isValid());
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
  model.Clear();
  EXPECT_EQ(model.Count(), 0);
}

}  // namespace
