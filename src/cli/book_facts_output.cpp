// The command line's forms of a book's facts.
#include "cli/book_facts_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include "app/common_helpers.h"

namespace {

// One value in JSON's compact form.
QString JsonText(const QJsonValue& value) {
  // A Qt JSON document holds only an array or an object at its root, so the value is wrapped in an
  // array and the brackets are cut off again: ["a"] is 5 bytes, and mid(1, 3) leaves "a" with its
  // quotes. Qt thereby does the escaping.
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// An object whose keys keep the order they are added in (QJsonObject sorts them).
class OrderedObject {
 public:
  OrderedObject& Add(const char* key, const QJsonValue& value) {
    // Empty text means that no key was added yet, so the first key opens the object and later ones
    // follow a comma. The closing brace is added only by Text.
    m_text += m_text.isEmpty() ? QStringLiteral("{") : QStringLiteral(",");
    m_text += JsonText(QString::fromLatin1(key)) + QLatin1Char(':') + JsonText(value);
    return *this;
  }
  // The value goes in as it stands and must already be valid JSON. Add would turn a finished list
  // into one quoted string.
  OrderedObject& AddRaw(const char* key, const QString& json) {
    m_text += m_text.isEmpty() ? QStringLiteral("{") : QStringLiteral(",");
    m_text += JsonText(QString::fromLatin1(key)) + QLatin1Char(':') + json;
    return *this;
  }
  QString Text() const { return m_text.isEmpty() ? QStringLiteral("{}") : m_text + u'}'; }

 private:
  QString m_text;
};

// An unknown number becomes null, which keeps it apart from a known 0.
QJsonValue OptionalNumber(const std::optional<qint64>& number) {
  return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}

QStringList Names(const QList<BookPerson>& people) {
  QStringList names;
  for (const BookPerson& person : people) names.append(person.Name);
  return names;
}

// "Mark Twain (1835–1910)", the dates left out when unknown.
QString PersonText(const BookPerson& person) {
  // One known date is enough for the brackets; the other side stays blank, as in "Mark Twain
  // (1835–)".
  if (person.Born.isEmpty() && person.Died.isEmpty()) return person.Name;
  return QStringLiteral("%1 (%2–%3)").arg(person.Name, person.Born, person.Died);
}

QString PeopleText(const QList<BookPerson>& people) {
  QStringList texts;
  for (const BookPerson& person : people) texts.append(PersonText(person));
  return texts.join(QStringLiteral(", "));
}

// "Solo: <name>", "<n> readers: a, b, c" or empty.
QString ReadersText(const QStringList& readers) {
  if (readers.isEmpty()) return {};
  if (readers.size() == 1) return QStringLiteral("Solo: ") + readers.first();
  return QStringLiteral("%1 readers: %2")
      .arg(readers.size())
      .arg(readers.join(QStringLiteral(", ")));
}

QString Line(const QString& label, const QString& value) {
  // An empty value gives no line at all, which is how ShownBookText leaves out unknown facts. The
  // width of 13 fits the longest labels used below, "Translators:" and "Text source:" with 12
  // characters, plus one blank.
  return value.isEmpty() ? QString() : (label + QLatin1Char(':')).leftJustified(13) + value + u'\n';
}

}  // namespace

QString BookOwnTitle(const QString& displayTitle) {
  // The title is quoted last; the authors before it end with ". ".
  if (!displayTitle.endsWith(QLatin1Char('"'))) return displayTitle;
  // In `Twain, Mark. "Tom Sawyer"` the mark is found at 11 and the size is 25, so the title starts
  // at 14 and has 25 - 11 - 4 = 10 characters. The first match is used, so a title that itself
  // contains such a mark stays whole. The condition refuses an empty title.
  const qsizetype open = displayTitle.indexOf(QLatin1String(". \""));
  if (open >= 0 && open + 3 < displayTitle.size() - 1)
    return displayTitle.mid(open + 3, displayTitle.size() - open - 4);
  // A title without authors or tag; the size check keeps a bare pair of quotes from giving an
  // empty title.
  if (displayTitle.startsWith(QLatin1Char('"')) && displayTitle.size() > 2)
    return displayTitle.mid(1, displayTitle.size() - 2);
  // A tag directly followed by the title, without authors: in `[German] "Der"` the mark is at 7
  // and the size is 14, which gives 3 characters from position 10.
  const qsizetype quote = displayTitle.indexOf(QLatin1String("] \""));
  if (quote >= 0 && quote + 3 < displayTitle.size() - 1)
    return displayTitle.mid(quote + 3, displayTitle.size() - quote - 4);
  return displayTitle;
}

QString RunningTimeText(qint64 seconds) {
  // 6852 seconds give 1, 54 and 12, shown as "1:54:12". Minutes and seconds are padded to two
  // digits, hours are not.
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ShownBookJson(const ShownBook& shown) {
  const BookDetails& details = shown.Details;
  // Sections and formats are written out as text first, because passing them through QJsonObject
  // would sort their keys. They are joined into lists below.
  QStringList sectionTexts;
  for (const BookSection& section : details.Sections)
    sectionTexts.append(OrderedObject()
                            .Add("number", section.Number)
                            .Add("title", section.Title)
                            .Add("reader", section.Readers.join(QStringLiteral(", ")))
                            .Add("seconds", OptionalNumber(section.Seconds))
                            .Text());
  QStringList formatTexts;
  for (const ShownFormat& format : shown.Formats)
    formatTexts.append(OrderedObject()
                           .Add("format", FormatId(format.Format))
                           .Add("files", qint64(format.Files))
                           .Add("bytes", format.Bytes)
                           .Text());
  // The order of these calls is the order of the keys in the output. With no sections or formats
  // the joined text is empty, and the brackets alone make a valid empty list.
  return OrderedObject()
             .Add("id", shown.Book.AbookID)
             .Add("title", BookOwnTitle(shown.Book.Title))
             .Add("authors", QJsonArray::fromStringList(Names(details.Authors)))
             .Add("readers", QJsonArray::fromStringList(details.Readers))
             .Add("language", details.Language)
             .Add("seconds", OptionalNumber(details.Seconds))
             .Add("genres", QJsonArray::fromStringList(details.Genres))
             .Add("description", details.Description)
             .AddRaw("sections", u'[' + sectionTexts.join(u',') + u']')
             .AddRaw("formats", u'[' + formatTexts.join(u',') + u']')
             .Add("translators", QJsonArray::fromStringList(Names(details.Translators)))
             .Add("copyright_year", details.CopyrightYear ? QJsonValue(*details.CopyrightYear)
                                                          : QJsonValue(QJsonValue::Null))
             .Add("url", shown.Book.URL)
             .Add("rss", details.RssUrl)
             .Add("text_source", details.TextSourceUrl)
             .Text() +
         u'\n';
}

QString ShownBookText(const ShownBook& shown) {
  const BookDetails& details = shown.Details;
  // The first line has the id, a tab and the full display text, including any language tag and
  // authors; the Title line below has only the book's own title.
  QString text = QString::number(shown.Book.AbookID) + u'\t' + shown.Book.Title + u'\n';
  text += Line(QStringLiteral("Title"), BookOwnTitle(shown.Book.Title));
  text += Line(QStringLiteral("Authors"), PeopleText(details.Authors));
  text += Line(QStringLiteral("Translators"), PeopleText(details.Translators));
  text += Line(QStringLiteral("Read by"), ReadersText(details.Readers));
  // A known length of 0 still prints as "0:00:00"; only an unknown one drops the line.
  text += Line(QStringLiteral("Length"),
               details.Seconds ? RunningTimeText(*details.Seconds) : QString());
  text += Line(QStringLiteral("Language"), details.Language);
  text += Line(QStringLiteral("Genres"), details.Genres.join(QStringLiteral(", ")));
  text += Line(QStringLiteral("Copyright"),
               details.CopyrightYear ? QString::number(*details.CopyrightYear) : QString());
  text += Line(QStringLiteral("Page"), shown.Book.URL);
  text += Line(QStringLiteral("Text source"), details.TextSourceUrl);
  text += Line(QStringLiteral("RSS"), details.RssUrl);
  if (!details.FeedFacts)
    text += QStringLiteral(
        "\nReaders, running time, genres, description and chapters are not known yet;\n"
        "'talewick-pro --refresh-catalogue' fetches them.\n");
  if (!details.Description.isEmpty()) text += u'\n' + details.Description + u'\n';
  if (!details.Sections.isEmpty()) {
    text += QStringLiteral("\nSections:\n");
    // An unknown time is shown as "-:--:--", as wide as "1:54:12", so the titles stay aligned. All
    // four values go in through one arg call, so a "%1" in a title is printed as it is.
    for (const BookSection& section : details.Sections)
      text +=
          QStringLiteral("%1  %2  %3  %4\n")
              .arg(QString::number(section.Number).rightJustified(4),
                   section.Seconds ? RunningTimeText(*section.Seconds) : QStringLiteral("-:--:--"),
                   section.Title, section.Readers.join(QStringLiteral(", ")));
  }
  // This heading is printed even when the list of formats is empty, unlike the one for the
  // sections.
  text += QStringLiteral("\nFormats:\n");
  for (const ShownFormat& format : shown.Formats) {
    const QString files =
        format.Files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(format.Files);
    // Padding never shortens: a format name longer than 14 characters is printed whole and pushes
    // the later columns to the right.
    text += QStringLiteral("%1  %2  %3  %4\n")
                .arg(QString::number(FormatId(format.Format)),
                     BookFormatName(format.Format).leftJustified(14), files.leftJustified(9),
                     FormatByteSize(format.Bytes));
  }
  return text;
}

QString SearchBookJson(const TSearchResultData& row, const SearchBookFacts& facts) {
  // Line breaks inside a title come out escaped, so a book takes exactly one line and the output
  // can be read line by line.
  return OrderedObject()
             .Add("id", row.AbookID)
             .Add("title", BookOwnTitle(row.Title))
             .Add("display", row.Title)
             .Add("url", row.URL)
             .Add("authors", QJsonArray::fromStringList(facts.Authors))
             .Add("language", facts.Language)
             .Add("seconds", OptionalNumber(facts.Seconds))
             .Add("readers", QJsonArray::fromStringList(facts.Readers))
             .Text() +
         u'\n';
}
