// A book's facts read from LibriVox's extended feed: the recorded real answers (both shapes of
// "books"), facts of wrong types or missing (each left empty, the book kept), and hostile HTML
// in the description (script, style, images, comments, entities, bidirectional controls, a huge
// text) turned into plain text.
#include "refresh/feed_book_details.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include "refresh/service_answers.h"

namespace {

// An unopenable file is reported with EXPECT, not ASSERT, because gtest's ASSERT macros cannot be
// used in a function that returns a value. The empty bytes then reach the caller, whose own checks
// fail as well.
QByteArray Fixture(const char* name) {
  QFile file(QStringLiteral(TALEWICK_FIXTURES_DIR "/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// The details are read through the whole page reader with status 200, so these tests also cover
// how a book entry is found on its page. The guard returns default details after a failed
// expectation, so that an empty list or empty Details is not dereferenced and the test goes on to
// report.
BookDetails OnlyBook(const QByteArray& body) {
  const LibriVoxPage page = ReadLibriVoxPage(200, body);
  EXPECT_EQ(page.What, LibriVoxPage::Kind::Books);
  EXPECT_EQ(page.Books.size(), 1);
  if (page.Books.isEmpty() || !page.Books.first().Details) return {};
  return *page.Books.first().Details;
}

TEST(FeedBookDetailsTest, RecordedAnswersInBothShapesGiveEveryFact) {
  const BookDetails keyed = OnlyBook(Fixture("librivox_api_extended_id10010_keyed.json"));
  EXPECT_EQ(keyed.AbookId, 10010);
  EXPECT_TRUE(keyed.FeedFacts);
  EXPECT_EQ(keyed.Language, QStringLiteral("English"));
  EXPECT_EQ(keyed.Seconds, 6852);
  EXPECT_EQ(keyed.CopyrightYear, 1863);
  EXPECT_TRUE(keyed.Description.startsWith(QStringLiteral("This was one of Lord Acton's essays")));
  EXPECT_TRUE(keyed.Description.endsWith(QStringLiteral("Summary by Jeff Allen.")));
  EXPECT_EQ(keyed.RssUrl, QStringLiteral("http://librivox.org/rss/10010"));
  EXPECT_EQ(keyed.TextSourceUrl, QStringLiteral("https://books.google.com/books?id=_BZdAAAAcAAJ"));
  EXPECT_EQ(keyed.Authors, (QList<BookPerson>{{QStringLiteral("John Emerich Edward Dalberg-Acton"),
                                               QStringLiteral("1834"), QStringLiteral("1902")}}));
  EXPECT_TRUE(keyed.Translators.isEmpty());
  EXPECT_EQ(keyed.Genres, (QStringList{QStringLiteral("History"), QStringLiteral("Philosophy")}));
  // This has to be an ASSERT, since the next check indexes the second section and must not run on
  // a shorter list.
  ASSERT_EQ(keyed.Sections.size(), 4);
  EXPECT_EQ(keyed.Sections[1],
            (BookSection{2, QStringLiteral("Part 2"), {QStringLiteral("Jeff Allen")}, 1744}));
  EXPECT_EQ(keyed.Readers, QStringList(QStringLiteral("Jeff Allen")));

  const BookDetails list = OnlyBook(Fixture("librivox_api_extended_id1777_list.json"));
  EXPECT_EQ(list.AbookId, 1777);
  EXPECT_EQ(list.Seconds, 1600);
  // An author with no dates is kept, with both year strings empty. The translator below carries
  // years, so the two cases sit side by side in one recorded book.
  EXPECT_EQ(list.Authors,
            (QList<BookPerson>{{QStringLiteral("Young's Literal Translation"), {}, {}}}));
  EXPECT_EQ(list.Translators,
            (QList<BookPerson>{
                {QStringLiteral("Robert Young"), QStringLiteral("1822"), QStringLiteral("1888")}}));
  EXPECT_EQ(list.Sections,
            (QList<BookSection>{
                {1, QStringLiteral("Chapters 1-9"), {QStringLiteral("Mark Penfold")}, 1600}}));
  // <p> and <em> go, the words stay.
  EXPECT_TRUE(list.Description.startsWith(
      QStringLiteral("Young's Literal Translation is a translation of the Bible into English")))
      << list.Description.toStdString();
  EXPECT_FALSE(list.Description.contains(QLatin1Char('<')));
}

TEST(FeedBookDetailsTest, WrongTypesAndMissingFactsLeaveThoseFactsEmpty) {
  // Most facts here have a wrong JSON type, a wrong scheme or an unusable value. In "sections",
  // the row under key "2" has the number "two", which cannot be read, and comes out as section 2
  // with no title, readers or playtime. The row under key "1" carries the number 3 and comes out
  // after it, its playtime "60" read as 60.
  const QByteArray entry = R"json({"id":"5","title":"T","url_librivox":"https://librivox.org/t/",
    "url_iarchive":"https://archive.org/details/t_librivox","language":7,
    "totaltimesecs":"about an hour","copyright_year":{"y":1},"description":["<p>x</p>"],
    "url_rss":"javascript:alert(1)","url_text_source":"file:///etc/passwd",
    "authors":"Mark Twain","translators":[null,5,{"first_name":["A"],"last_name":"Bee"}],
    "genres":[{"name":null},"Fiction",{"name":"Humor"},{"name":"Humor"}],
    "sections":{"2":{"section_number":"two","title":12,"playtime":-5,"readers":"Ann"},
                "1":{"section_number":3,"title":"Three","playtime":"60",
                     "readers":{"0":{"display_name":"Bo"},"1":{"display_name":"Bo"}}},
                "3":"not a section"}})json";
  const LibriVoxPage page = ReadLibriVoxPage(200, "{\"books\":[" + entry + "]}");
  ASSERT_EQ(page.Books.size(), 1) << "the book is kept";
  const BookDetails details = *page.Books.first().Details;
  EXPECT_EQ(details.Language, QString());
  // "about an hour" must give no value at all rather than 0, so that an unknown length cannot be
  // taken for a length of zero.
  EXPECT_EQ(details.Seconds, std::nullopt);
  EXPECT_EQ(details.CopyrightYear, std::nullopt);
  EXPECT_EQ(details.Description, QString());
  // A javascript: address and, below, a file: address are dropped, although both are strings. The
  // http and https addresses of the recorded answers are kept.
  EXPECT_EQ(details.RssUrl, QString());
  EXPECT_EQ(details.TextSourceUrl, QString());
  EXPECT_TRUE(details.Authors.isEmpty());
  // The null and the 5 are passed over. In the third entry the first name is an array and is
  // ignored, so the last name alone makes the full name.
  EXPECT_EQ(details.Translators, (QList<BookPerson>{{QStringLiteral("Bee"), {}, {}}}));
  // A null name and the bare string "Fiction" give no genre, and the repeated "Humor" is kept
  // once.
  EXPECT_EQ(details.Genres, QStringList(QStringLiteral("Humor")));
  // Rows in key order; a section without a usable number keeps its place in the list; an entry
  // that is not a section is passed over.
  EXPECT_EQ(details.Sections,
            (QList<BookSection>{{2, QString(), {}, std::nullopt},
                                {3, QStringLiteral("Three"), {QStringLiteral("Bo")}, 60}}));
  // "Bo" stands twice in one section and appears once, both in that section and here. "Ann" is a
  // plain string where a collection of readers is expected, so it adds nobody.
  EXPECT_EQ(details.Readers, QStringList(QStringLiteral("Bo")));
}

// The rows pin down where a tag ends and what goes with it. A '>' inside a quoted attribute does
// not close the tag, and script, style and iframe take their inner text with them. Block ends give
// a blank line, while br gives a single line break. A '<' followed by a blank or a digit stays as
// text.
TEST(FeedBookDetailsTest, HostileHtmlBecomesPlainTextAndNothingItNamesIsKept) {
  const QString rlo = QString(QChar(0x202E));
  // In the entities row, &lt;b&gt; must end as the visible text <b>, so decoded characters are not
  // read again as a tag. &#0; and &#x110000;, which lies past the last Unicode code point
  // 0x10FFFF, vanish, while the unknown &bogus; stays as written.
  const struct {
    const char* Name;
    QString Html;
    QString Text;
  } cases[] = {
      {"script and style with their content",
       QStringLiteral("<p>Before<script>document.write('<p>evil</p>')</script> after</p>"
                      "<STYLE>p{color:red}</STYLE><p>Next</p>"),
       QStringLiteral("Before after\n\nNext")},
      {"images, links and frames named but never kept",
       QStringLiteral("<img src=\"http://tracker.example/x.gif\" alt='a > b'>Read "
                      "<a href=\"http://bad.example/\">this</a><iframe src=x>frame text</iframe>"),
       QStringLiteral("Read this")},
      {"entities, numeric and named, and unknown ones left as they are",
       QStringLiteral("Tom &amp; Jerry &#8212; &quot;caf&eacute;&quot; &#x263A; &bogus; &lt;b&gt; "
                      "&#0; &#x110000; AT&T"),
       QString::fromUtf8("Tom & Jerry — \"café\" ☺ &bogus; <b> AT&T")},
      {"paragraphs and breaks kept, blanks collapsed",
       QStringLiteral("  <p>One\n   two</p>\n\n<p>Three<br>Four<br/><br /></p><ul><li>a</li>"
                      "<li>b</li></ul>"),
       QStringLiteral("One two\n\nThree\nFour\n\na\n\nb")},
      {"comments, doctype and an unclosed tag",
       QStringLiteral("<!DOCTYPE html><!-- <p>hidden</p> -->Shown<!-- never closed"),
       QStringLiteral("Shown")},
      {"bidirectional overrides and controls, also as references",
       QStringLiteral("A") + rlo + QStringLiteral("B\x01\x7f&#x202E;C&#x2066;D") + QChar(0x2028) +
           QStringLiteral("E"),
       QStringLiteral("ABCD\nE")},
      {"a lone less-than sign is text", QStringLiteral("1 < 2 and 3 <4"),
       QStringLiteral("1 < 2 and 3 <4")},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainTextFromHtml(c.Html), c.Text) << c.Name;
}

TEST(FeedBookDetailsTest, AbsurdSizesAreCapped) {
  QString huge;
  // Five characters 200000 times make a million, and the check for the closing ellipsis below only
  // holds if the text was really cut.
  for (int i = 0; i < 200000; ++i) huge += QStringLiteral("word ");
  const QString text = PlainTextFromHtml(QStringLiteral("<p>") + huge + QStringLiteral("</p>"));
  EXPECT_LE(text.size(), kMaxDescriptionChars);
  // The cut falls after a whole word, with the blank before the ellipsis removed. The ellipsis
  // counts towards the limit checked above.
  EXPECT_TRUE(text.endsWith(QStringLiteral("word") + QChar(0x2026)));

  QByteArray sections;
  for (int s = 1; s <= kMaxSections + 50; ++s) {
    if (s > 1) sections += ',';
    QByteArray readers;
    // Only section 1 goes over the reader and title limits. Each later section has the single
    // reader R0 and a title of three letters, which keeps the input small while the number of
    // sections runs 50 over.
    for (int r = 0; r < (s == 1 ? kMaxReadersPerSection + 10 : 1); ++r)
      readers +=
          (r ? "," : "") + QByteArray("{\"display_name\":\"R") + QByteArray::number(r) + "\"}";
    sections += "{\"section_number\":" + QByteArray::number(s) + ",\"title\":\"" +
                QByteArray(s == 1 ? 5000 : 3, 'x') + "\",\"readers\":[" + readers + "]}";
  }
  // The entry goes straight to the details reader, without a page around it. Malformed JSON would
  // give an empty object here and fail the size checks below.
  const BookDetails details = ReadFeedBookDetails(
      QJsonDocument::fromJson("{\"id\":9,\"sections\":[" + sections + "]}").object());
  EXPECT_EQ(details.Sections.size(), kMaxSections);
  EXPECT_EQ(details.Sections.first().Title.size(), kMaxNameChars);
  EXPECT_EQ(details.Sections.first().Readers.size(), kMaxReadersPerSection);
  // The later sections add only R0, which section 1 already has, so the book's list is as long as
  // the first section's capped one.
  EXPECT_EQ(details.Readers.size(), kMaxReadersPerSection);
}

}  // namespace
