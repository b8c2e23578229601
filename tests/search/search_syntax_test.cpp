// Reading a typed query: plain words, the full-text syntax as typed, the narrowings, and the
// queries refused before the catalogue is asked.
#include "search/search_syntax.h"

#include <gtest/gtest.h>

namespace {

using Text = BookSearch::Text;
using Kind = BookFilterKind;

TEST(SearchSyntaxTest, ReadsWordsFullTextAndNarrowings) {
  const struct {
    QString query;
    Text kind;
    QStringList words;
    QString fullText;
    QList<BookFilter> filters;
  } cases[] = {
      {QStringLiteral("sherlo"), Text::Words, {QStringLiteral("sherlo")}, {}, {}},
      {QStringLiteral("jules verne"),
       Text::Words,
       {QStringLiteral("jules"), QStringLiteral("verne")},
       {},
       {}},
      // Punctuation separates words; lower-case operators are words.
      {QStringLiteral("jekyll-hyde, or not"),
       Text::Words,
       {QStringLiteral("jekyll"), QStringLiteral("hyde"), QStringLiteral("or"),
        QStringLiteral("not")},
       {},
       {}},
      // Accents stay for the tokenizer to fold; a decomposed accent joins its letter.
      {QStringLiteral("Mise\u0301rables"), Text::Words, {QStringLiteral("Misérables")}, {}, {}},
      // Symbols beyond the Basic Multilingual Plane separate words too; its letters are words.
      {QStringLiteral("sherlock \U0001F600 holmes \U00010400"),
       Text::Words,
       {QStringLiteral("sherlock"), QStringLiteral("holmes"), QStringLiteral("\U00010400")},
       {},
       {}},
      // Control characters are blanks.
      {QStringLiteral("sherlock\tholmes\x01"),
       Text::Words,
       {QStringLiteral("sherlock"), QStringLiteral("holmes")},
       {},
       {}},
      {QStringLiteral("!!! ..."), Text::None, {}, {}, {}},
      // The full-text syntax goes on as typed.
      {QStringLiteral("\"a phrase\""), Text::FullText, {}, QStringLiteral("\"a phrase\""), {}},
      {QStringLiteral("pirate OR pirates"),
       Text::FullText,
       {},
       QStringLiteral("pirate OR pirates"),
       {}},
      {QStringLiteral("philosoph*"), Text::FullText, {}, QStringLiteral("philosoph*"), {}},
      {QStringLiteral("Dickens NOT Christmas"),
       Text::FullText,
       {},
       QStringLiteral("Dickens NOT Christmas"),
       {}},
      {QStringLiteral("AbookID:47"), Text::FullText, {}, QStringLiteral("AbookID:47"), {}},
      {QStringLiteral("NOT"), Text::FullText, {}, QStringLiteral("NOT"), {}},
      {QStringLiteral("\"Long"), Text::FullText, {}, QStringLiteral("\"Long"), {}},
      {QStringLiteral("war NEAR/3 peace"),
       Text::FullText,
       {},
       QStringLiteral("war NEAR/3 peace"),
       {}},
      // Narrowings: a word or a quoted value, any case of the name, values folded.
      {QStringLiteral("language:german kafka"),
       Text::Words,
       {QStringLiteral("kafka")},
       {},
       {{Kind::Language, {QStringLiteral("german")}}}},
      {QStringLiteral("reader:\"Kara Shallenberg\" poetry"),
       Text::Words,
       {QStringLiteral("poetry")},
       {},
       {{Kind::Reader, {QStringLiteral("kara"), QStringLiteral("shallenberg")}}}},
      {QStringLiteral("Author:Brontë Genre:\"Gothic Fiction\""),
       Text::None,
       {},
       {},
       {{Kind::Author, {QStringLiteral("bronte")}},
        {Kind::Genre, {QStringLiteral("gothic"), QStringLiteral("fiction")}}}},
      // A quoted value still being typed runs to the end; an empty one is left out.
      {QStringLiteral("poe reader:\"Kara Sh"),
       Text::Words,
       {QStringLiteral("poe")},
       {},
       {{Kind::Reader, {QStringLiteral("kara"), QStringLiteral("sh")}}}},
      {QStringLiteral("poe author:"), Text::Words, {QStringLiteral("poe")}, {}, {}},
      // Beside a narrowing, the full-text syntax still goes to the full-text table.
      {QStringLiteral("author:dickens \"christmas carol\""),
       Text::FullText,
       {},
       QStringLiteral("\"christmas carol\""),
       {{Kind::Author, {QStringLiteral("dickens")}}}},
      // Inside a phrase a narrowing's name is only words.
      {QStringLiteral("\"author:dickens\""),
       Text::FullText,
       {},
       QStringLiteral("\"author:dickens\""),
       {}},
      // Only at the start of a word.
      {QStringLiteral("coauthor:x"), Text::FullText, {}, QStringLiteral("coauthor:x"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    const BookSearch search = ParseSearchQuery(c.query);
    EXPECT_EQ(search.TextKind, c.kind);
    EXPECT_EQ(search.Words, c.words);
    EXPECT_EQ(search.FullText, c.fullText);
    ASSERT_EQ(search.Filters.size(), c.filters.size());
    for (qsizetype i = 0; i < c.filters.size(); ++i) {
      EXPECT_EQ(search.Filters[i].Kind, c.filters[i].Kind);
      EXPECT_EQ(search.Filters[i].Words, c.filters[i].Words);
    }
  }
}

TEST(SearchSyntaxTest, AQueryLongerThanTheLimitIsRefusedWithAPlainMessage) {
  EXPECT_NO_THROW(ParseSearchQuery(QString(kMaxQueryLength, u'a')));
  try {
    ParseSearchQuery(QStringLiteral("sherlock ").repeated(1112));  // a 10,000-character paste
    ADD_FAILURE() << "no error";
  } catch (const SearchQueryError& error) {
    EXPECT_EQ(error.Message(),
              QStringLiteral("The query is too long: a search takes at most 1000 characters."));
  }
}

}  // namespace
