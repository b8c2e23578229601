// Reading a book's facts from an entry of LibriVox's extended feed.
#include "refresh/feed_book_details.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QUrl>
#include <algorithm>

namespace {

// Characters that may reorder, hide or break what is shown around them.
bool IsUnsafe(char32_t c) {
  // Tab and line feed fall under the first test too, so a caller that wants them as breaks has to
  // ask IsBlank first, as PlainWriter::Char does. The mask test catches the last two code points
  // of each plane: 0x1FFFE & 0xFFFE and 0x1FFFF & 0xFFFE both give 0xFFFE.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
         (c >= 0xD800 && c <= 0xDFFF) || (c & 0xFFFE) == 0xFFFE || c > 0x10FFFF;
}

bool IsBlank(char32_t c) {
  // The typographic spaces are here too, so what "thinsp", "ensp", "emsp" and "nbsp" decode to
  // becomes an ordinary break in the writer instead of reaching the text.
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0xA0 ||
         c == 0x2028 || c == 0x2029 || (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
}

// Appends text after an optional break; breaks never open the text nor double up.
class PlainWriter {
 public:
  // The cap counts UTF-16 units, as QString::size() does, so a character beyond U+FFFF uses up two
  // of it. The ellipsis of a cut text is counted as well.
  explicit PlainWriter(int maxChars) : m_max(maxChars) {}

  // The values rise with the strength of the break, and BreakAtLeast relies on that order to let
  // the stronger one win.
  enum Break { None = 0, Blank = 1, Line = 2, Paragraph = 3 };
  // Only notes the break; Char writes it once a visible character follows. In "a <br> <p>b" the
  // breaks Blank, Line, Blank and Paragraph arrive in turn and come out as one empty line between
  // a and b.
  void BreakAtLeast(Break kind) { m_break = std::max(m_break, kind); }

  void Char(char32_t c) {
    // After a cut nothing more may follow the ellipsis, so later characters are ignored even when
    // they are short.
    if (m_full) return;
    if (IsBlank(c)) {
      // A raw line feed counts as a mere blank, as in HTML; only the two Unicode separators carry
      // a stronger break.
      BreakAtLeast(c == 0x2029 ? Paragraph : c == 0x2028 ? Line : Blank);
      return;
    }
    // A dropped character leaves the pending break as it is, so one inside a word does not split
    // it: a, U+200E, b gives "ab".
    if (IsUnsafe(c)) return;
    // A break is written only between two visible characters: one before the first is forgotten
    // below, and one after the last stays pending and never reaches the text.
    if (!m_text.isEmpty()) {
      if (m_break == Blank) m_text += QLatin1Char(' ');
      if (m_break == Line) m_text += QLatin1Char('\n');
      if (m_break == Paragraph) m_text += QStringLiteral("\n\n");
    }
    m_break = None;
    m_text += QString::fromUcs4(&c, 1);
    // The text may be over the cap by more than one unit here, since a paragraph break and a
    // surrogate pair add four at once; Cut therefore works from the cap, not from the size.
    if (m_text.size() > m_max) Cut();
  }
  void Text(QStringView text) {
    for (const char32_t c : text.toUcs4()) Char(c);
  }
  bool Full() const { return m_full; }
  QString Result() const { return m_text; }

 private:
  // Cuts at the last blank of the last hundred characters (or at the cap) and marks the cut.
  void Cut() {
    // One unit is kept for the ellipsis: with a cap of 100, at is 99, and 99 units plus the
    // ellipsis fill it exactly.
    qsizetype at = m_max - 1;
    // If the last unit kept were the first half of a surrogate pair, its second half would be cut
    // off; stepping back drops the character whole.
    if (at > 0 && m_text.at(at - 1).isHighSurrogate()) --at;
    // The search starts at the cut position itself, so a word that ends right there is kept whole.
    const qsizetype blank = m_text.lastIndexOf(QLatin1Char(' '), at);
    // The limit keeps one very long word from costing much of the text. With at = 3999 a blank at
    // 3950 is taken, but one at 3899 is too far back and the word is cut in the middle.
    if (blank > at - 100 && blank > 0) at = blank;
    m_text.truncate(at);
    m_text += QChar(0x2026);
    m_full = true;
  }

  int m_max;
  QString m_text;
  Break m_break = None;
  bool m_full = false;
};

const QHash<QString, char32_t>& NamedReferences() {
  // Names are matched with their case, since "Agrave" and "agrave" are different characters. A
  // name not in the table is no reference, and its text is shown as it stands.
  static const QHash<QString, char32_t> names = {
      {QStringLiteral("amp"), u'&'},      {QStringLiteral("lt"), u'<'},
      {QStringLiteral("gt"), u'>'},       {QStringLiteral("quot"), u'"'},
      {QStringLiteral("apos"), u'\''},    {QStringLiteral("nbsp"), 0xA0},
      {QStringLiteral("shy"), 0xAD},      {QStringLiteral("ndash"), 0x2013},
      {QStringLiteral("mdash"), 0x2014},  {QStringLiteral("hellip"), 0x2026},
      {QStringLiteral("lsquo"), 0x2018},  {QStringLiteral("rsquo"), 0x2019},
      {QStringLiteral("sbquo"), 0x201A},  {QStringLiteral("ldquo"), 0x201C},
      {QStringLiteral("rdquo"), 0x201D},  {QStringLiteral("bdquo"), 0x201E},
      {QStringLiteral("laquo"), 0xAB},    {QStringLiteral("raquo"), 0xBB},
      {QStringLiteral("copy"), 0xA9},     {QStringLiteral("reg"), 0xAE},
      {QStringLiteral("trade"), 0x2122},  {QStringLiteral("deg"), 0xB0},
      {QStringLiteral("middot"), 0xB7},   {QStringLiteral("bull"), 0x2022},
      {QStringLiteral("times"), 0xD7},    {QStringLiteral("divide"), 0xF7},
      {QStringLiteral("sect"), 0xA7},     {QStringLiteral("para"), 0xB6},
      {QStringLiteral("pound"), 0xA3},    {QStringLiteral("euro"), 0x20AC},
      {QStringLiteral("iexcl"), 0xA1},    {QStringLiteral("iquest"), 0xBF},
      {QStringLiteral("Agrave"), 0xC0},   {QStringLiteral("Aacute"), 0xC1},
      {QStringLiteral("Acirc"), 0xC2},    {QStringLiteral("Auml"), 0xC4},
      {QStringLiteral("Ccedil"), 0xC7},   {QStringLiteral("Egrave"), 0xC8},
      {QStringLiteral("Eacute"), 0xC9},   {QStringLiteral("Ecirc"), 0xCA},
      {QStringLiteral("Ouml"), 0xD6},     {QStringLiteral("Uuml"), 0xDC},
      {QStringLiteral("szlig"), 0xDF},    {QStringLiteral("agrave"), 0xE0},
      {QStringLiteral("aacute"), 0xE1},   {QStringLiteral("acirc"), 0xE2},
      {QStringLiteral("atilde"), 0xE3},   {QStringLiteral("auml"), 0xE4},
      {QStringLiteral("aring"), 0xE5},    {QStringLiteral("aelig"), 0xE6},
      {QStringLiteral("ccedil"), 0xE7},   {QStringLiteral("egrave"), 0xE8},
      {QStringLiteral("eacute"), 0xE9},   {QStringLiteral("ecirc"), 0xEA},
      {QStringLiteral("euml"), 0xEB},     {QStringLiteral("igrave"), 0xEC},
      {QStringLiteral("iacute"), 0xED},   {QStringLiteral("icirc"), 0xEE},
      {QStringLiteral("iuml"), 0xEF},     {QStringLiteral("ntilde"), 0xF1},
      {QStringLiteral("ograve"), 0xF2},   {QStringLiteral("oacute"), 0xF3},
      {QStringLiteral("ocirc"), 0xF4},    {QStringLiteral("otilde"), 0xF5},
      {QStringLiteral("ouml"), 0xF6},     {QStringLiteral("oslash"), 0xF8},
      {QStringLiteral("ugrave"), 0xF9},   {QStringLiteral("uacute"), 0xFA},
      {QStringLiteral("ucirc"), 0xFB},    {QStringLiteral("uuml"), 0xFC},
      {QStringLiteral("yacute"), 0xFD},   {QStringLiteral("yuml"), 0xFF},
      {QStringLiteral("oelig"), 0x153},   {QStringLiteral("OElig"), 0x152},
      {QStringLiteral("scaron"), 0x161},  {QStringLiteral("Scaron"), 0x160},
      {QStringLiteral("zcaron"), 0x17E},  {QStringLiteral("Zcaron"), 0x17D},
      {QStringLiteral("thinsp"), 0x2009}, {QStringLiteral("ensp"), 0x2002},
      {QStringLiteral("emsp"), 0x2003},
  };
  return names;
}

// The character of the reference starting at html[at] ('&'), with end set past it; nullopt when
// it is not a reference (the '&' then stands for itself). A reference to an unsafe character
// decodes to 0, which the writer drops.
std::optional<char32_t> Reference(QStringView html, qsizetype at, qsizetype& end) {
  // A bare '&' in prose may well find a semicolon further on: in "salt & pepper; bread" the name
  // is " pepper", which the table lacks, so the '&' stays. The distance limit rules out far
  // semicolons before any name is looked up.
  const qsizetype semicolon = html.indexOf(QLatin1Char(';'), at + 1);
  if (semicolon < 0 || semicolon - at > 32) return std::nullopt;
  const QStringView name = html.mid(at + 1, semicolon - at - 1);
  // Set before the name is known to be good, so end means something to the caller only when a
  // value is returned.
  end = semicolon + 1;
  if (name.startsWith(QLatin1Char('#'))) {
    bool ok = false;
    // "&#x2014;" skips two characters and reads 2014 in base 16; "&#8212;" skips one and reads
    // base 10. Both give the em dash.
    const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
    const qulonglong code = name.mid(hex ? 2 : 1).toULongLong(&ok, hex ? 16 : 10);
    // No digits, other characters among them, or a number too large for 64 bits: the text is then
    // kept literally.
    if (!ok) return std::nullopt;
    // The range is tested on the 64-bit value, before narrowing: 0x100000041 would otherwise
    // shrink to 0x41 and pass as 'A'.
    return code > 0x10FFFF || IsUnsafe(char32_t(code)) ? char32_t(0) : char32_t(code);
  }
  const auto found = NamedReferences().constFind(name.toString());
  if (found == NamedReferences().constEnd()) return std::nullopt;
  return *found;
}

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Elements whose content is never text to show.
bool SkipsContent(const QString& tag) {
  // Names are in lower case because TagName returns them so; a new entry has to be as well, or it
  // will never match.
  static const QStringList tags = {
      QStringLiteral("script"),  QStringLiteral("style"),    QStringLiteral("head"),
      QStringLiteral("title"),   QStringLiteral("template"), QStringLiteral("noscript"),
      QStringLiteral("iframe"),  QStringLiteral("object"),   QStringLiteral("svg"),
      QStringLiteral("math"),    QStringLiteral("select"),   QStringLiteral("textarea"),
      QStringLiteral("noembed"), QStringLiteral("noframes")};
  return tags.contains(tag);
}

// Asked for start and end tags alike. "<p>a</p><p>b</p>" raises Paragraph twice between a and b,
// which the writer merges into one. Inline tags give None, so "<b>a</b>c" stays "ac".
PlainWriter::Break BreakOfTag(const QString& tag) {
  static const QStringList paragraphs = {
      QStringLiteral("p"),      QStringLiteral("div"),     QStringLiteral("blockquote"),
      QStringLiteral("ul"),     QStringLiteral("ol"),      QStringLiteral("li"),
      QStringLiteral("dl"),     QStringLiteral("dt"),      QStringLiteral("dd"),
      QStringLiteral("h1"),     QStringLiteral("h2"),      QStringLiteral("h3"),
      QStringLiteral("h4"),     QStringLiteral("h5"),      QStringLiteral("h6"),
      QStringLiteral("table"),  QStringLiteral("tr"),      QStringLiteral("pre"),
      QStringLiteral("hr"),     QStringLiteral("section"), QStringLiteral("article"),
      QStringLiteral("header"), QStringLiteral("footer"),  QStringLiteral("address"),
      QStringLiteral("figure"), QStringLiteral("center"),  QStringLiteral("body")};
  if (tag == QLatin1String("br")) return PlainWriter::Line;
  if (paragraphs.contains(tag)) return PlainWriter::Paragraph;
  // Keeps neighbouring cells of a row apart: "<td>1</td><td>2</td>" reads "1 2".
  if (tag == QLatin1String("td") || tag == QLatin1String("th")) return PlainWriter::Blank;
  return PlainWriter::None;
}

// The position after the '>' closing the tag that starts at html[at], quotes in attributes
// respected; html.size() when the tag never closes.
qsizetype TagEnd(QStringView html, qsizetype at) {
  // A null character means outside quotes. Inside them only the same quote mark ends the value, so
  // the '>' in title="1 > 0" does not close the tag, nor does an apostrophe within double quotes.
  QChar quote;
  for (qsizetype i = at + 1; i < html.size(); ++i) {
    const QChar c = html.at(i);
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'>') {
      return i + 1;
    }
  }
  // An unclosed tag thus takes the rest of the text with it.
  return html.size();
}

QString TagName(QStringView html, qsizetype from) {
  qsizetype end = from;
  while (end < html.size() && (IsAsciiLetter(html.at(end)) || html.at(end).isDigit())) ++end;
  // The name ends at the first character that is neither letter nor digit, so "<br/>" gives "br".
  // It is empty when nothing fits, as for "</" at the end of the text; such a tag makes no break.
  return html.mid(from, end - from).toString().toLower();
}

// A text; empty for anything else.
QString TextOf(const QJsonValue& value) { return value.isString() ? value.toString() : QString(); }

// A date as the feed gives it: a text, or a whole number (a year).
QString DateOf(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    // JSON numbers arrive as doubles: 1850.0 becomes "1850", while 1850.5 or 1000000 gives an
    // empty date.
    return number == double(qint64(number)) && qAbs(number) < 1e6 ? QString::number(qint64(number))
                                                                  : QString();
  }
  return CleanFeedText(TextOf(value), 32);
}

// A whole number in [low, high] given as a number or a text of digits.
std::optional<qint64> NumberOf(const QJsonValue& value, qint64 low, qint64 high) {
  qint64 number = 0;
  if (value.isDouble()) {
    const double d = value.toDouble();
    // The range comes first because converting a double that qint64 cannot hold is undefined.
    // Written as a negated test, it turns away NaN too.
    if (!(d >= double(low) && d <= double(high)) || d != double(qint64(d))) return std::nullopt;
    number = qint64(d);
  } else if (value.isString()) {
    bool ok = false;
    // An empty text, "12:30" or a number that overflows fails here and counts as no number;
    // surrounding blanks do not matter.
    number = value.toString().trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Needed for the text form, whose range has not been tested yet.
  if (number < low || number > high) return std::nullopt;
  return number;
}

// The values of a list, or of an object keyed by row numbers (the feed uses both shapes).
QList<QJsonValue> ListOf(const QJsonValue& value, qsizetype cap) {
  QList<QJsonValue> values;
  if (value.isArray()) {
    const QJsonArray list = value.toArray();
    for (qsizetype i = 0; i < list.size() && values.size() < cap; ++i) values.append(list.at(i));
  } else if (value.isObject()) {
    const QJsonObject keyed = value.toObject();
    // QJsonObject yields its keys in text order, "10" before "2", so the rows are sorted by their
    // numeric value. A key that is no number counts as 0 and comes among the first.
    QList<std::pair<qint64, QJsonValue>> rows;
    for (auto it = keyed.begin(); it != keyed.end(); ++it)
      rows.append({it.key().toLongLong(), it.value()});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The cap is applied after sorting, so the rows with the lowest numbers are the ones kept.
    for (qsizetype i = 0; i < rows.size() && values.size() < cap; ++i)
      values.append(rows.at(i).second);
  }
  return values;
}

// "First Last", from first_name and last_name.
QString PersonName(const QJsonObject& person) {
  // When one of the two names is missing, the joining blank ends up at an edge and CleanFeedText
  // drops it: "" and "Homer" give "Homer".
  return CleanFeedText(TextOf(person.value(QStringLiteral("first_name"))) + QLatin1Char(' ') +
                       TextOf(person.value(QStringLiteral("last_name"))));
}

QList<BookPerson> People(const QJsonValue& value) {
  QList<BookPerson> people;
  // The cap counts entries read, including nameless ones that are then skipped. An entry that is
  // not an object reads as an empty one and so has no name.
  for (const QJsonValue& entry : ListOf(value, kMaxPeople)) {
    const QJsonObject person = entry.toObject();
    const QString name = PersonName(person);
    if (name.isEmpty()) continue;
    people.append({name, DateOf(person.value(QStringLiteral("dob"))),
                   DateOf(person.value(QStringLiteral("dod")))});
  }
  return people;
}

// A web address the program may offer as a link: http or https with a host; empty otherwise.
QString WebAddress(const QJsonValue& value) {
  const QString text = CleanFeedText(TextOf(value), kMaxUrlChars);
  // A text cut for want of a blank ends in an ellipsis and would lead elsewhere, so one that fills
  // the cap is refused, even if it was exactly that long to begin with.
  if (text.size() >= kMaxUrlChars) return {};
  // The text itself is returned, not the parsed form, so it has to be valid as written; the
  // tolerant mode would repair mistakes only inside the QUrl.
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return {};
  return text;
}

QList<BookSection> Sections(const QJsonValue& value) {
  QList<BookSection> sections;
  QSet<int> numbers;
  const QList<QJsonValue> entries = ListOf(value, kMaxSections);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (!entries.at(i).isObject()) continue;
    const QJsonObject entry = entries.at(i).toObject();
    BookSection section;
    // A section without a usable number keeps its place in the list.
    section.Number =
        int(NumberOf(entry.value(QStringLiteral("section_number")), 0, 1000000).value_or(i + 1));
    // The first entry with a number wins and later ones are dropped whole, so section numbers are
    // unique within a book.
    if (numbers.contains(section.Number)) continue;
    numbers.insert(section.Number);
    section.Title = CleanFeedText(TextOf(entry.value(QStringLiteral("title"))));
    // A missing or unusable playtime stays nullopt, which keeps an unknown length apart from one
    // of zero seconds.
    section.Seconds = NumberOf(entry.value(QStringLiteral("playtime")), 0, 10'000'000);
    for (const QJsonValue& reader :
         ListOf(entry.value(QStringLiteral("readers")), kMaxReadersPerSection)) {
      const QString name =
          CleanFeedText(TextOf(reader.toObject().value(QStringLiteral("display_name"))));
      // Compared after cleaning, so names differing only in their blanks count as one; readers
      // keep the order of first mention.
      if (!name.isEmpty() && !section.Readers.contains(name)) section.Readers.append(name);
    }
    sections.append(section);
  }
  // The feed's order is not relied on. BookReadersFromSections is later given the sections in this
  // order.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const BookSection& a, const BookSection& b) { return a.Number < b.Number; });
  return sections;
}

}  // namespace

QString CleanFeedText(const QString& text, int maxChars) {
  PlainWriter writer(maxChars);
  // Turning each blank into a space first means even U+2028 and U+2029 cannot start a new line, so
  // the result is a single line. Markup and references are not read here: "&amp;" stays as it is.
  for (const char32_t c : text.toUcs4()) writer.Char(IsBlank(c) ? char32_t(u' ') : c);
  return writer.Result();
}

QString PlainTextFromHtml(const QString& html, int maxChars) {
  PlainWriter writer(maxChars);
  const QStringView text(html);
  qsizetype i = 0;
  // Each branch moves i forward, so the scan ends; it stops early once the writer has cut, as
  // nothing further would be shown.
  while (i < text.size() && !writer.Full()) {
    const QChar c = text.at(i);
    if (c == u'&') {
      qsizetype end = i + 1;
      if (const std::optional<char32_t> decoded = Reference(text, i, end)) {
        // The decoded character goes straight to the writer and is not scanned again: "&lt;b&gt;"
        // shows as "<b>", and "&amp;lt;" as "&lt;". The result can therefore contain text that
        // looks like markup.
        if (*decoded != 0) writer.Char(*decoded);
        i = end;
      } else {
        writer.Char(u'&');
        ++i;
      }
      continue;
    }
    // A '<' as the very last character is taken as text here, which also makes the look at the
    // next character below valid.
    if (c != u'<' || i + 1 >= text.size()) {
      // A surrogate pair is read whole by the writer.
      const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      writer.Text(text.mid(i, length));
      i += length;
      continue;
    }
    const QChar next = text.at(i + 1);
    // Tested before the other "<!" forms, because TagEnd would stop at the first '>': in "<!-- a >
    // b -->" the text " b -->" would then be shown. A comment that never closes hides the rest.
    if (text.mid(i, 4) == QLatin1String("<!--")) {
      const qsizetype close = text.indexOf(QLatin1String("-->"), i + 4);
      i = close < 0 ? text.size() : close + 3;
    } else if (next == u'!' || next == u'?') {
      i = TagEnd(text, i);
    } else if (next == u'/' || IsAsciiLetter(next)) {
      const bool closing = next == u'/';
      const QString tag = TagName(text, i + (closing ? 2 : 1));
      // Moves past the start tag first, so that an end tag quoted in one of its attributes is not
      // taken for the element's own.
      i = TagEnd(text, i);
      if (!closing && SkipsContent(tag)) {
        // Everything up to the element's end tag goes, whatever it looks like.
        const qsizetype close = text.indexOf(QStringLiteral("</") + tag, i, Qt::CaseInsensitive);
        // Without an end tag nothing tells the hidden content from the text after it, so the rest
        // is dropped.
        i = close < 0 ? text.size() : TagEnd(text, close);
      }
      writer.BreakAtLeast(BreakOfTag(tag));
    } else {
      // A '<' before a digit or a blank is ordinary text: "3 < 4" and "<3" come through unchanged.
      writer.Char(u'<');
      ++i;
    }
  }
  return writer.Result();
}

BookDetails ReadFeedBookDetails(const QJsonObject& entry) {
  BookDetails details;
  details.FeedFacts = true;
  // Zero stands for no usable id, as valid ones start at 1. The upper bound lies within the range
  // where a double holds each whole number exactly, so an id sent as a JSON number loses no
  // digits.
  details.AbookId = NumberOf(entry.value(QStringLiteral("id")), 1, qint64(1) << 52).value_or(0);
  details.Language = CleanFeedText(TextOf(entry.value(QStringLiteral("language"))));
  details.Seconds = NumberOf(entry.value(QStringLiteral("totaltimesecs")), 0, 100'000'000);
  // A year of 0 or an unreadable one leaves the field as it was built.
  if (const auto year = NumberOf(entry.value(QStringLiteral("copyright_year")), 1, 9999))
    details.CopyrightYear = int(*year);
  const QJsonValue description = entry.value(QStringLiteral("description"));
  // A description far beyond the cap is cut before it is read: its tail would be dropped anyway.
  if (description.isString())
    details.Description = PlainTextFromHtml(description.toString().left(16 * kMaxDescriptionChars));
  details.RssUrl = WebAddress(entry.value(QStringLiteral("url_rss")));
  details.TextSourceUrl = WebAddress(entry.value(QStringLiteral("url_text_source")));
  details.Authors = People(entry.value(QStringLiteral("authors")));
  details.Translators = People(entry.value(QStringLiteral("translators")));
  for (const QJsonValue& genre : ListOf(entry.value(QStringLiteral("genres")), kMaxGenres)) {
    const QString name = CleanFeedText(TextOf(genre.toObject().value(QStringLiteral("name"))));
    // The comparison is made on cleaned names and minds case; the first mention decides the order.
    if (!name.isEmpty() && !details.Genres.contains(name)) details.Genres.append(name);
  }
  details.Sections = Sections(entry.value(QStringLiteral("sections")));
  // Has to follow the line above: the readers are derived from the sections already sorted,
  // cleaned and rid of repeated numbers.
  details.Readers = BookReadersFromSections(details.Sections);
  return details;
}
