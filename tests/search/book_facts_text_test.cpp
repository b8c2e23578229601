// How a book's facts read: running times, people with dates, the "Read by" text, and the details
// page built from a book's facts, hostile ones included.
#include "search/book_facts_text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using namespace Qt::StringLiterals;

// The two rounded forms go to the nearest minute, halves up: 89 s gives 1 min, 90 s gives 2 min,
// and 123456 s (34 h 17 min 36 s) gives 34 h 18 min. Rounding has to come before the split into
// hours, or 3599 s would read "0 h 60 min" instead of "1 h 0 min". A negative time means no text,
// while zero is a real time and is shown.
TEST(BookFactsTextTest, RunningTimes) {
  const struct {
    qint64 seconds;
    QString length;  // the pane
    QString column;  // the result list, h:mm
    // Exact to the second, with no rounding: m:ss below an hour, h:mm:ss from 3600 s on. So 3599 s
    // stays 59:59 here though the other two forms already say one hour.
    QString section;
  } cases[] = {
      {.seconds = -1, .length = {}, .column = {}, .section = {}},
      {.seconds = 0, .length = u"0 s"_s, .column = u"0:00"_s, .section = u"0:00"_s},
      {.seconds = 40, .length = u"40 s"_s, .column = u"0:01"_s, .section = u"0:40"_s},
      {.seconds = 89, .length = u"1 min"_s, .column = u"0:01"_s, .section = u"1:29"_s},
      {.seconds = 90, .length = u"2 min"_s, .column = u"0:02"_s, .section = u"1:30"_s},
      {.seconds = 45 * 60, .length = u"45 min"_s, .column = u"0:45"_s, .section = u"45:00"_s},
      {.seconds = 3599, .length = u"1 h 0 min"_s, .column = u"1:00"_s, .section = u"59:59"_s},
      {.seconds = 3600, .length = u"1 h 0 min"_s, .column = u"1:00"_s, .section = u"1:00:00"_s},
      {.seconds = 7 * 3600 + 3 * 60 + 10,
       .length = u"7 h 3 min"_s,
       .column = u"7:03"_s,
       .section = u"7:03:10"_s},
      {.seconds = 123456,
       .length = u"34 h 18 min"_s,
       .column = u"34:18"_s,
       .section = u"34:17:36"_s},
  };
  for (const auto& c : cases) {
    // The expected {} of the negative row is a null QString. QString compares null and empty as
    // equal, so either result passes.
    EXPECT_EQ(BookLengthText(c.seconds), c.length) << c.seconds;
    EXPECT_EQ(BookLengthColumnText(c.seconds), c.column) << c.seconds;
    EXPECT_EQ(SectionLengthText(c.seconds), c.section) << c.seconds;
  }
}

TEST(BookFactsTextTest, PeopleWithTheirDates) {
  // A date that is empty, blank or "0" counts as unknown, and the brackets go when both are
  // unknown. With one date known the wording changes to "born" or "died". Blanks around a date are
  // trimmed, and a negative year is printed with its minus sign.
  const struct {
    BookPerson person;
    QString text;
  } cases[] = {
      {{u"Alexandre Dumas"_s, u"1802"_s, u"1870"_s}, u"Alexandre Dumas (1802\u20131870)"_s},
      {{u"Jane Doe"_s, u"1950"_s, u""_s}, u"Jane Doe (born 1950)"_s},
      {{u"Homer"_s, u""_s, u"-700"_s}, u"Homer (died -700)"_s},
      {{u"Anonymous"_s, u"0"_s, u"0"_s}, u"Anonymous"_s},
      {{u"Spaced"_s, u" 1900 "_s, u"  "_s}, u"Spaced (born 1900)"_s},
      {{u"<b>Markup</b>"_s, u""_s, u""_s}, u"<b>Markup</b>"_s},  // escaping is the page's business
  };
  for (const auto& c : cases) EXPECT_EQ(BookPersonText(c.person), c.text) << c.text.toStdString();
  EXPECT_EQ(BookPeopleText({cases[0].person, cases[3].person}),
            QStringLiteral("Alexandre Dumas (1802\u20131870), Anonymous"));
}

TEST(BookFactsTextTest, ReadBy) {
  // One reader is named, several are only counted, and no readers gives an empty string, not "0
  // readers".
  EXPECT_EQ(ReadByText(0, {}), QString());
  EXPECT_EQ(ReadByText(1, QStringLiteral("Bob Neufeld")), QStringLiteral("Solo: Bob Neufeld"));
  EXPECT_EQ(ReadByText(23, {}), QStringLiteral("23 readers"));
}

// The page's text as a reader sees it: tags dropped, entities decoded (every "<" of the book's own
// text arrives as an entity, so dropping tags drops only the page's markup).
QString PlainText(const QString& html) {
  QString text = html;
  // Tags must go before the entities are decoded. The other way round, a title holding "&lt;b&gt;"
  // would turn into a tag and be dropped with the page's markup.
  text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
  text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  // The ampersand comes last so that nothing is decoded twice: "&amp;lt;" must end as the text
  // "&lt;", not as "<".
  text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return text;
}

BookFactsPage KnownBook() {
  BookFactsPage page;
  page.Title = QStringLiteral("Dumas, Alexandre. \"The Count of Monte Cristo\"");
  page.PageUrl = QStringLiteral("https://librivox.org/the-count-of-monte-cristo/");
  BookDetails book;
  book.AbookId = 47;
  // Without this flag the page says the facts are "not known yet", which the test of the full page
  // rules out.
  book.FeedFacts = true;
  book.Language = QStringLiteral("English");
  book.Seconds = 7 * 3600 + 3 * 60;
  book.CopyrightYear = 1844;
  book.Description = QStringLiteral("First paragraph.\n\nSecond & last.");
  book.RssUrl = QStringLiteral("https://librivox.org/rss/47");
  book.TextSourceUrl = QStringLiteral("http://www.gutenberg.org/etext/1184");
  book.Authors = {
      {QStringLiteral("Alexandre Dumas"), QStringLiteral("1802"), QStringLiteral("1870")}};
  book.Translators = {{QStringLiteral("Unknown Translator"), {}, {}}};
  book.Readers = {QStringLiteral("Bob Neufeld")};
  book.Genres = {QStringLiteral("Action & Adventure Fiction")};
  // 1234 s is 20 min 34 s, so the row reads 20:34. The second section has neither readers nor a
  // length, and both of its cells must stay empty.
  book.Sections = {{1, QStringLiteral("Marseilles"), {QStringLiteral("Bob Neufeld")}, 1234},
                   {2, QStringLiteral("Father and Son"), {}, std::nullopt}};
  page.Details = book;
  // Each entry is format number, file count and bytes. 350,000,000 / 1,048,576 is 333.8, shown as
  // 333 MB, so megabytes are binary and cut, not rounded. A size of 0 is still listed, as "0
  // bytes".
  page.Formats = {{1, 24, 350'000'000}, {3, 1, 0}};
  return page;
}

TEST(BookFactsTextTest, APageOfAKnownBookShowsEveryFact) {
  const QString text = PlainText(BookFactsHtml(KnownBook()));
  // The list holds narrow strings with an en dash in one of them, so they are decoded as UTF-8
  // before the comparison.
  for (const char* expected :
       {"Dumas, Alexandre. \"The Count of Monte Cristo\"", "Alexandre Dumas (1802\u20131870)",
        "Unknown Translator", "Bob Neufeld", "7 h 3 min", "English", "Action & Adventure Fiction",
        "1844", "First paragraph.", "Second & last.", "MP3 @ 64 kbps: 24 files, 333 MB",
        "Ogg Vorbis: 1 file, 0 bytes", "LibriVox page", "Text source", "RSS feed"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                            << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("not known yet")));
  EXPECT_FALSE(text.contains(QStringLiteral("MP3 @ 128 kbps")));
  using Row = std::array<QString, 4>;
  EXPECT_EQ(BookSectionRows(KnownBook().Details->Sections),
            (QList<Row>{{u"1"_s, u"Marseilles"_s, u"Bob Neufeld"_s, u"20:34"_s},
                        {u"2"_s, u"Father and Son"_s, {}, {}}}));
  // Several readers share one cell, joined by a comma, and 4000 s is 1 h 6 min 40 s.
  BookSection shared{12, u"Together"_s, {u"Ann"_s, u"Bo"_s}, 4000};
  EXPECT_EQ(BookSectionRows({shared}),
            QList<Row>{(Row{u"12"_s, u"Together"_s, u"Ann, Bo"_s, u"1:06:40"_s})});
}

TEST(BookFactsTextTest, ABookWithoutFeedFactsSaysHowToGetThem) {
  BookFactsPage page;
  page.Title = QStringLiteral("A book");
  // Details that exist but lack feed facts are a different case from no details at all: the known
  // language is still shown, next to the hint on how to get the rest.
  page.Details.emplace();
  page.Details->AbookId = 5;
  page.Details->Language = QStringLiteral("German");
  const QString text = PlainText(BookFactsHtml(page));
  EXPECT_TRUE(text.contains(QStringLiteral("German")));
  EXPECT_TRUE(text.contains(QStringLiteral("not known yet")));
  EXPECT_TRUE(text.contains(QStringLiteral("Edit \u25b8 Update Catalogue\u2026 fetches them")));
  EXPECT_TRUE(text.contains(QStringLiteral("No files in the catalogue.")));

  // With the details gone, the page says the book is not in the catalogue.
  page.Details.reset();
  EXPECT_TRUE(PlainText(BookFactsHtml(page)).contains(QStringLiteral("not in the catalogue")));
}

TEST(BookFactsTextTest, MarksAndTheListenedLineShowWhereTheirOwnersPutThem) {
  BookFactsPage page = KnownBook();
  page.FormatNotes[0] = QStringLiteral("downloaded");
  // Notes go by format number, not by place in the book's list. The list's second entry is Ogg
  // Vorbis, which has a file, so a lookup by place would show this note there.
  page.FormatNotes[1] = QStringLiteral("never shown: the book has no such files");
  page.ListenedLine = QStringLiteral("Listened: 2 h 10 min");
  const QString text = PlainText(BookFactsHtml(page));
  EXPECT_TRUE(text.contains(QStringLiteral("333 MB \u2014 downloaded")));
  EXPECT_FALSE(text.contains(QStringLiteral("never shown")));
  EXPECT_TRUE(text.contains(QStringLiteral("Listened: 2 h 10 min")));
}

TEST(BookFactsTextTest, HostileTextStaysTextAndOnlyWebAddressesBecomeLinks) {
  BookFactsPage page = KnownBook();
  page.Title = QStringLiteral("<img src=\"file:///etc/passwd\"><script>alert(1)</script>");
  page.PageUrl = QStringLiteral("javascript:alert(1)");
  page.Details->RssUrl = QStringLiteral("file:///etc/passwd");
  page.Details->TextSourceUrl = QStringLiteral("https://example.org/book?id=1&lang=en");
  // The page's other texts are short, so the size limit checked below can only hold if this
  // description is cut.
  page.Details->Description =
      QStringLiteral("<a href=\"https://evil.example\">click</a>") + QString(50000, u'x');
  page.Details->Authors[0].Name = QStringLiteral("</table><h1>broken</h1>");
  const QString html = BookFactsHtml(page);
  const QString text = PlainText(html);
  EXPECT_TRUE(text.contains(page.Title)) << "shown as written";
  EXPECT_TRUE(text.contains(QStringLiteral("</table><h1>broken</h1>")));
  // These checks read the raw page, because the decoded text rightly contains "<img" and "<script"
  // as part of the title.
  EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.left(400).toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<script")));
  EXPECT_FALSE(html.contains(QStringLiteral("href=\"javascript")));
  EXPECT_FALSE(html.contains(QStringLiteral("href=\"file")));
  // Escaping only the angle brackets would not pass: the description's quotes must become entities
  // too, or this string would still stand in the page.
  EXPECT_FALSE(html.contains(QStringLiteral("href=\"https://evil")));
  // A refused address takes its label with it, so no dead "LibriVox page" or "RSS feed" entry is
  // left behind.
  EXPECT_FALSE(text.contains(QStringLiteral("LibriVox page")));
  EXPECT_FALSE(text.contains(QStringLiteral("RSS feed")));
  // The one web address stays a link, escaped for its attribute; a quote or a blank in an address
  // makes it no address at all.
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.org/book?id=1&amp;lang=en\"")));
  // An absurd description is cut.
  EXPECT_LT(text.size(), 30000);
  page.Details->TextSourceUrl = QStringLiteral("https://example.org/a\"><img src=x>");
  EXPECT_FALSE(PlainText(BookFactsHtml(page)).contains(QStringLiteral("Text source")));
}

}  // namespace
