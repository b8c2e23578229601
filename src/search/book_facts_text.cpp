// A book's facts as the result list and the details pane show them.
#include "search/book_facts_text.h"

#include <QUrl>

#include "app/common_helpers.h"
#include "catalogue/book_format.h"

namespace {

using T = BookFactsTexts;

// A description longer than this is cut: the pane stays quick to lay out whatever the catalogue
// holds.
constexpr qsizetype kMaxDescriptionChars = 20000;

// Double quotes are escaped as well as "<", ">" and "&", which is why Link can use it inside the
// href attribute.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

// Only blanks and "0" count as unknown; other text passes, whether or not it is a year.
bool KnownDate(const QString& date) {
  const QString trimmed = date.trimmed();
  return !trimmed.isEmpty() && trimmed != QLatin1String("0");
}

// A link for http and https addresses only; anything else (file:, javascript:, a bare word) is
// left out rather than handed to the desktop.
QString Link(const QString& address, const QString& caption) {
  // A bare "example/page" has no scheme and "http:page" has no host, so both give an empty text
  // and LinksHtml shows nothing for them.
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return {};
  // Both values go into one arg call on purpose: an encoded address may hold "%20", which a
  // second, chained arg would take for a place marker. Escaping then turns the "&" of a query into
  // "&amp;".
  return QStringLiteral("<a href=\"%1\">%2</a>")
      .arg(Escaped(url.toString(QUrl::FullyEncoded)), Escaped(caption));
}

// The label is translated and escaped here, but the value must come escaped already. An empty
// value gives no row, so the callers can pass unknown facts without testing them.
QString FactRow(const char* label, const QString& escapedValue) {
  if (escapedValue.isEmpty()) return {};
  return QStringLiteral("<tr><td><b>%1:</b></td><td>%2</td></tr>")
      .arg(Escaped(T::tr(label)), escapedValue);
}

// The cut is made on the plain text before any escaping, so it cannot split a character reference
// or a tag.
QString DescriptionHtml(QString description) {
  if (description.size() > kMaxDescriptionChars)
    description = description.left(kMaxDescriptionChars) + QStringLiteral("\u2026");
  QString html;
  // Empty parts are skipped, so four line breaks in a row still part just two paragraphs; with
  // three, the spare one starts the next part and is trimmed away.
  for (const QString& paragraph : description.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
    // Escaping comes before the line breaks are replaced; the other way round, the <br> tags would
    // be escaped and shown as text.
    html += QStringLiteral("<p>%1</p>")
                .arg(Escaped(paragraph.trimmed()).replace(u'\n', QStringLiteral("<br>")));
  }
  return html;
}

QString FormatsHtml(const BookFactsPage& page) {
  QString html = QStringLiteral("<h3>%1</h3>").arg(Escaped(T::tr(T::kFormatsHeading)));
  if (page.Formats.isEmpty())
    return html + QStringLiteral("<p>%1</p>").arg(Escaped(T::tr(T::kNoFiles)));
  html += QStringLiteral("<ul>");
  for (const BookFormatTotal& total : page.Formats) {
    // An id that BookFormatFromId does not know is left out of the list, so this test must stay
    // ahead of the use of FormatId as an index below.
    const std::optional<BookFormat> format = BookFormatFromId(total.FormatId);
    if (!format) continue;
    const QString files = total.Files == 1 ? T::tr(T::kOneFile) : T::tr(T::kFiles).arg(total.Files);
    const QString line =
        T::tr(T::kFormatLine).arg(BookFormatName(*format), files, FormatByteSize(total.Bytes));
    // Formats count from 1 and the array from 0, so format 3 has its note at index 2; the index
    // holds for ids 1 to 3 only.
    const QString& note = page.FormatNotes[static_cast<size_t>(total.FormatId - 1)];
    html += QStringLiteral("<li>%1").arg(Escaped(line));
    if (!note.isEmpty()) html += QStringLiteral(" \u2014 <b>%1</b>").arg(Escaped(note));
    html += QStringLiteral("</li>");
  }
  return html + QStringLiteral("</ul>");
}

// Addresses that Link refuses are dropped before the joining, so no bullet is left without a
// neighbour, and without any link the heading goes too. The joined links are markup already and
// must not be escaped again.
QString LinksHtml(const BookFactsPage& page) {
  QStringList links;
  const auto add = [&links](const QString& address, const char* caption) {
    const QString link = Link(address, T::tr(caption));
    if (!link.isEmpty()) links.append(link);
  };
  add(page.PageUrl, T::kLibriVoxPage);
  if (page.Details) {
    add(page.Details->TextSourceUrl, T::kTextSource);
    add(page.Details->RssUrl, T::kRssFeed);
  }
  if (links.isEmpty()) return {};
  return QStringLiteral("<h3>%1</h3><p>%2</p>")
      .arg(Escaped(T::tr(T::kLinksHeading)), links.join(QStringLiteral(" &nbsp;\u2022&nbsp; ")));
}

}  // namespace

QString BookLengthText(qint64 seconds) {
  if (seconds < 0) return {};
  if (seconds < 60) return T::tr(T::kSeconds).arg(seconds);
  // Rounds before splitting into hours and minutes, so "60 min" cannot appear: 3599 s gives 60
  // minutes and reads "1 h 0 min", and 25380 s gives 423 minutes, "7 h 3 min". Below 60 s the
  // exact seconds were returned above.
  const qint64 minutes = (seconds + 30) / 60;
  if (minutes < 60) return T::tr(T::kMinutes).arg(minutes);
  return T::tr(T::kHours).arg(minutes / 60).arg(minutes % 60);
}

// Rounds as BookLengthText does but has no form for seconds: 20 s reads "0:00" and 40 s "0:01".
QString BookLengthColumnText(qint64 seconds) {
  if (seconds < 0) return {};
  const qint64 minutes = (seconds + 30) / 60;
  return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Seconds are exact here, not rounded. The minutes get a leading zero only when an hour stands
// before them: 125 s reads "2:05" and 3725 s "1:02:05".
QString SectionLengthText(qint64 seconds) {
  if (seconds < 0) return {};
  const QString mmss = QStringLiteral("%1:%2")
                           .arg((seconds / 60) % 60, seconds >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return seconds >= 3600 ? QStringLiteral("%1:%2").arg(seconds / 3600).arg(mmss) : mmss;
}

// The result is plain text, which BookFactsHtml escapes after joining. Each form fills its markers
// in one arg call, so a "%2" within a name is not replaced by a date.
QString BookPersonText(const BookPerson& person) {
  const bool born = KnownDate(person.Born);
  const bool died = KnownDate(person.Died);
  if (born && died)
    return T::tr(T::kLifeSpan).arg(person.Name, person.Born.trimmed(), person.Died.trimmed());
  if (born) return T::tr(T::kBorn).arg(person.Name, person.Born.trimmed());
  if (died) return T::tr(T::kDied).arg(person.Name, person.Died.trimmed());
  return person.Name;
}

QString BookPeopleText(const QList<BookPerson>& people) {
  QStringList texts;
  texts.reserve(people.size());
  for (const BookPerson& person : people) texts.append(BookPersonText(person));
  return texts.join(QStringLiteral(", "));
}

// soloReader is used only when the count is exactly 1; for more readers it is ignored.
QString ReadByText(int readerCount, const QString& soloReader) {
  if (readerCount <= 0) return {};
  if (readerCount == 1) return T::tr(T::kSoloReader).arg(soloReader);
  return T::tr(T::kReaders).arg(readerCount);
}

QString BookFactsHtml(const BookFactsPage& page) {
  QString html = QStringLiteral("<h2>%1</h2>").arg(Escaped(page.Title));
  // Without Details the page ends after the title and this one line; the formats, links and
  // ListenedLine are not shown even if the page carries them.
  if (!page.Details) {
    return html + QStringLiteral("<p>%1</p>").arg(Escaped(T::tr(T::kNotInCatalogue)));
  }
  const BookDetails& book = *page.Details;
  if (!page.ListenedLine.isEmpty())
    html += QStringLiteral("<p><i>%1</i></p>").arg(Escaped(page.ListenedLine));
  QString facts;
  facts += FactRow(T::kAuthorsLabel, Escaped(BookPeopleText(book.Authors)));
  facts += FactRow(T::kTranslatorsLabel, Escaped(BookPeopleText(book.Translators)));
  facts += FactRow(T::kReadersLabel, Escaped(book.Readers.join(QStringLiteral(", "))));
  // An unknown time becomes -1, for which BookLengthText gives an empty text and FactRow no row. A
  // known 0 still shows, as "0 s".
  facts += FactRow(T::kLengthLabel, Escaped(BookLengthText(book.Seconds.value_or(-1))));
  facts += FactRow(T::kLanguageLabel, Escaped(book.Language));
  facts += FactRow(T::kGenresLabel, Escaped(book.Genres.join(QStringLiteral(", "))));
  if (book.CopyrightYear)
    facts += FactRow(T::kCopyrightLabel, QString::number(*book.CopyrightYear));
  if (!facts.isEmpty())
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">%1</table>").arg(facts);
  // The hint stands in addition to the facts above it: a book the feed has not spoken for may
  // still have authors or a language to show.
  if (!book.FeedFacts)
    html += QStringLiteral("<p><i>%1</i></p>").arg(Escaped(T::tr(T::kFactsUnknown)));
  if (!book.Description.trimmed().isEmpty()) {
    html += QStringLiteral("<h3>%1</h3>").arg(Escaped(T::tr(T::kDescriptionHeading)));
    html += DescriptionHtml(book.Description);
  }
  html += FormatsHtml(page);
  html += LinksHtml(page);
  return html;
}

// Cells hold plain text, not escaped as in BookFactsHtml, so they must be shown as text and not as
// markup. Each section gives one row in the order received, and an unknown length leaves its cell
// empty.
QList<std::array<QString, 4>> BookSectionRows(const QList<BookSection>& sections) {
  QList<std::array<QString, 4>> rows;
  rows.reserve(sections.size());
  for (const BookSection& section : sections) {
    rows.append({QString::number(section.Number), section.Title,
                 section.Readers.join(QStringLiteral(", ")),
                 SectionLengthText(section.Seconds.value_or(-1))});
  }
  return rows;
}

QString NoBookHtml() {
  return QStringLiteral("<p>%1</p>").arg(Escaped(BookFactsTexts::tr(BookFactsTexts::kNoBook)));
}
