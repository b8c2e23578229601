// Reading and writing the catalogue source's lines.
#include "catalogue/catalogue_source.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace {

// JSON numbers are doubles; integers above 2^53 would not survive the trip exactly.
constexpr double kLargestExactInteger = 9007199254740992.0;

// Marked noreturn so that the callers can go on after a failed check as if the value were good:
// the exception leaves the parse at the first broken rule.
[[noreturn]] void Reject(const QString& what) { throw CatalogueSourceError(what.toStdString()); }

// A missing key gives an empty text when required is false. A key that is present must hold a text
// even then: {"first": null} is rejected, because null is a value and not undefined.
QString TextField(const QJsonObject& object, const QString& key, bool required = true) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() && !required) return {};
  if (!value.isString()) Reject(QStringLiteral("\"%1\" must be a text").arg(key));
  return value.toString();
}

QJsonArray ArrayField(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isArray()) Reject(QStringLiteral("\"%1\" must be a list").arg(key));
  return value.toArray();
}

// Accepts 0 up to and including 2^53. A missing key, null or text is no number, so the fallback of
// -1 and the isDouble test both refuse it. 12.0 passes as 12, while 12.5 fails because its floor
// is 12.
qint64 WholeNumber(const QJsonValue& value, const QString& key) {
  const double number = value.toDouble(-1.0);
  if (!value.isDouble() || number < 0 || number > kLargestExactInteger ||
      std::floor(number) != number) {
    Reject(QStringLiteral("\"%1\" must be a whole number that is not negative").arg(key));
  }
  // The cast is exact only because the range and the whole-number test have passed before it.
  return qint64(number);
}

// The index counts from 0, but the message counts from 1: a bad first author is reported as entry
// 1 of "authors".
QJsonObject ObjectAt(const QJsonArray& list, qsizetype index, const QString& key) {
  if (!list.at(index).isObject()) {
    Reject(QStringLiteral("entry %1 of \"%2\" must be an object").arg(index + 1).arg(key));
  }
  return list.at(index).toObject();
}

QList<CatalogueAuthor> ParseAuthors(const QJsonObject& book) {
  const QJsonArray list = ArrayField(book, QStringLiteral("authors"));
  QList<CatalogueAuthor> authors;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonObject author = ObjectAt(list, i, QStringLiteral("authors"));
    // A missing name becomes an empty text, so an author known by one name is kept rather than
    // refused. An empty list is accepted too and gives a book without authors.
    authors.append({TextField(author, QStringLiteral("first"), false),
                    TextField(author, QStringLiteral("last"), false)});
  }
  return authors;
}

QList<CatalogueFileFacts> ParseFiles(const QJsonObject& book) {
  const QJsonArray list = ArrayField(book, QStringLiteral("files"));
  QList<CatalogueFileFacts> files;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonObject file = ObjectAt(list, i, QStringLiteral("files"));
    // Name and format are required. Size starts as nullopt so that an unknown size stays distinct
    // from a known size of 0.
    CatalogueFileFacts facts{TextField(file, QStringLiteral("name")),
                             TextField(file, QStringLiteral("format")), std::nullopt, QString()};
    const QJsonValue size = file.value(QStringLiteral("size"));
    if (!size.isUndefined() && !size.isNull())
      facts.Size = WholeNumber(size, QStringLiteral("size"));
    const QJsonValue md5 = file.value(QStringLiteral("md5"));
    // Null has to be sorted out before TextField, which would reject it. A missing, null or empty
    // checksum ends as the same empty Md5.
    if (!md5.isUndefined() && !md5.isNull()) facts.Md5 = TextField(file, QStringLiteral("md5"));
    files.append(facts);
  }
  return files;
}

// Writes an empty text as null, which ParseFiles turns back into an empty text, so the round trip
// keeps the meaning.
QJsonValue OptionalText(const QString& text) { return text.isEmpty() ? QJsonValue() : text; }

}  // namespace

// Returns a book only when the whole line has passed: each helper throws on a bad value, so a
// caller never receives half a book.
CatalogueBookFacts ParseCatalogueSourceLine(const QByteArray& line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError) {
    // Qt's offset counts from 0; adding 1 reports an error at the very start as byte 1.
    Reject(QStringLiteral("not valid JSON (%1 at byte %2)")
               .arg(error.errorString())
               .arg(error.offset + 1));
  }
  if (!document.isObject()) Reject(QStringLiteral("not a JSON object"));
  const QJsonObject object = document.object();
  CatalogueBookFacts book;
  // A line without an id is refused here as well, since an undefined value is not a number.
  book.Id = WholeNumber(object.value(QStringLiteral("id")), QStringLiteral("id"));
  if (book.Id == 0) Reject(QStringLiteral("\"id\" must be above 0"));
  book.Title = TextField(object, QStringLiteral("title"));
  book.Language = TextField(object, QStringLiteral("language"));
  book.Authors = ParseAuthors(object);
  book.Url = TextField(object, QStringLiteral("url"));
  // Trimming serves this test alone: a title of blanks is refused, but any other title is kept
  // with the spaces it came with.
  if (book.Title.trimmed().isEmpty()) Reject(QStringLiteral("\"title\" is empty"));
  book.ArchiveId = TextField(object, QStringLiteral("archive_id"));
  book.Files = ParseFiles(object);
  const QJsonValue catalogued = object.value(QStringLiteral("catalogued"));
  if (!catalogued.isUndefined() && !catalogued.isNull())
    book.Catalogued = WholeNumber(catalogued, QStringLiteral("catalogued"));
  return book;
}

// Numbers are written as doubles, so ids, sizes and times come back exactly only up to 2^53. The
// book's Details are not part of the line.
QByteArray CatalogueSourceLine(const CatalogueBookFacts& book) {
  QJsonArray authors;
  for (const CatalogueAuthor& author : book.Authors)
    authors.append(QJsonObject{{QStringLiteral("first"), author.First},
                               {QStringLiteral("last"), author.Last}});
  QJsonArray files;
  for (const CatalogueFileFacts& file : book.Files)
    files.append(QJsonObject{
        {QStringLiteral("name"), file.Name},
        {QStringLiteral("format"), file.Format},
        {QStringLiteral("size"), file.Size ? QJsonValue(double(*file.Size)) : QJsonValue()},
        {QStringLiteral("md5"), OptionalText(file.Md5)}});
  QJsonObject object{{QStringLiteral("id"), double(book.Id)},
                     {QStringLiteral("title"), book.Title},
                     {QStringLiteral("language"), book.Language},
                     {QStringLiteral("authors"), authors},
                     {QStringLiteral("url"), book.Url},
                     {QStringLiteral("archive_id"), book.ArchiveId},
                     {QStringLiteral("files"), files}};
  // The key is left out when there is no time, and the reader then leaves Catalogued at its
  // default.
  if (book.Catalogued > 0) object.insert(QStringLiteral("catalogued"), double(book.Catalogued));
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
