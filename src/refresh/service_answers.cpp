// Reading the answers of LibriVox's book list and the Internet Archive's metadata.
#include "refresh/service_answers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <map>

#include "refresh/feed_book_details.h"

namespace {

// Looks at the first 512 bytes only. JSON cannot begin with "<", so a body that does is markup
// whatever its status says.
bool LooksLikeHtml(const QByteArray& body) {
  const QByteArray start = body.left(512).trimmed().toLower();
  return start.startsWith('<') || start.contains("<html");
}

// A JSON value that should be a whole number: a number, or a text of digits.
qint64 WholeNumber(const QJsonValue& value) {
  // The range is tested before the cast, because converting a double that does not fit in qint64
  // is undefined. 9.0e15 lies just below 2^53, up to which a double holds each whole number
  // exactly. So 12.0 gives 12, while 12.5 and -3 give -1.
  if (value.isDouble()) {
    const double number = value.toDouble();
    return number >= 0 && number < 9.0e15 && number == double(qint64(number)) ? qint64(number) : -1;
  }
  bool ok = false;
  // A value that is neither number nor text reads as an empty text here, fails to parse and gives
  // -1, so a missing field needs no test of its own.
  const qint64 number = value.toString().trimmed().toLongLong(&ok);
  return ok && number >= 0 ? number : -1;
}

// Tries date with time first, then the date alone, which counts as midnight. Gives 0 when neither
// fits.
qint64 CatalogueTime(const QJsonValue& value) {
  QDateTime when =
      QDateTime::fromString(value.toString().trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!when.isValid())
    when = QDateTime::fromString(value.toString().trimmed(), QStringLiteral("yyyy-MM-dd"));
  if (!when.isValid()) return 0;
  // The text names no zone and is parsed as local time; this keeps the clock reading but takes it
  // as UTC, so the same entry gives the same number on machines in different zones.
  when.setTimeZone(QTimeZone::utc());
  return when.toSecsSinceEpoch();
}

// A value that is not a list gives no authors. An entry that is not an object still adds an
// author, with both names empty.
QList<CatalogueAuthor> Authors(const QJsonValue& value) {
  QList<CatalogueAuthor> authors;
  for (const QJsonValue& entry : value.toArray()) {
    const QJsonObject author = entry.toObject();
    authors.append({author.value(QStringLiteral("first_name")).toString(),
                    author.value(QStringLiteral("last_name")).toString()});
  }
  return authors;
}

// One entry of the list; false when it is skipped.
bool ReadBook(const QJsonValue& value, CatalogueBookFacts& book) {
  if (!value.isObject()) return false;
  const QJsonObject entry = value.toObject();
  const QString page = entry.value(QStringLiteral("url_librivox")).toString().trimmed();
  book.Id = WholeNumber(entry.value(QStringLiteral("id")));
  book.Title = entry.value(QStringLiteral("title")).toString();
  book.ArchiveId = ArchiveIdentifierFromUrl(entry.value(QStringLiteral("url_iarchive")).toString());
  // WholeNumber's -1 for an unreadable id is refused together with 0. On false the book is already
  // partly filled, so the caller must drop it, as ReadLibriVoxPage does with a fresh one for each
  // entry.
  if (page.isEmpty() || book.Id <= 0 || book.Title.trimmed().isEmpty() || book.ArchiveId.isEmpty())
    return false;
  book.Url = page;
  book.Language = entry.value(QStringLiteral("language")).toString();
  book.Authors = Authors(entry.value(QStringLiteral("authors")));
  book.Catalogued = CatalogueTime(entry.value(QStringLiteral("date_catalog")));
  book.Details = ReadFeedBookDetails(entry);
  // Has to follow the line above, which replaces Details as a whole; the id set here is the one
  // that was checked, so the book and its details agree.
  book.Details->AbookId = book.Id;
  return true;
}

// The entries of "books" in row order, whichever of its two shapes it has.
QList<QJsonValue> Entries(const QJsonValue& books) {
  QList<QJsonValue> entries;
  if (books.isArray()) {
    for (const QJsonValue& entry : books.toArray()) entries.append(entry);
    return entries;
  }
  // A JSON object's keys come in text order, where "10" stands before "2"; the map puts them in
  // number order. Keys that are not numbers count up from 2^50, which places them after ordinary
  // rows in the order they were met.
  const QJsonObject keyed = books.toObject();
  std::map<qint64, QJsonValue> ordered;
  qint64 unnumbered = qint64(1) << 50;
  for (auto it = keyed.begin(); it != keyed.end(); ++it) {
    bool ok = false;
    const qint64 row = it.key().toLongLong(&ok);
    ordered.emplace(ok ? row : unnumbered++, it.value());
  }
  for (const auto& [row, entry] : ordered) entries.append(entry);
  return entries;
}

}  // namespace

// The arguments are filled into the literal only, before it is joined to base, so a percent sign
// in base is not taken for a place marker.
QString LibriVoxPageUrl(const QString& base, qint64 since, int limit, qint64 offset) {
  return base + QStringLiteral(
                    "/api/feed/audiobooks/?format=json&extended=1&since=%1&limit=%2"
                    "&offset=%3")
                    .arg(since)
                    .arg(limit)
                    .arg(offset);
}

// Encoding turns a slash within the identifier into %2F, so it stays one segment of the path. The
// result is pure ASCII, which Latin-1 carries unchanged.
QString ArchiveMetadataUrl(const QString& base, const QString& identifier) {
  return base + QStringLiteral("/metadata/") +
         QString::fromLatin1(identifier.toUtf8().toPercentEncoding());
}

// Takes the last segment of the path, without query, fragment or closing slashes:
// "/details/some_book/" gives "some_book". An address with an empty path gives an empty text.
QString ArchiveIdentifierFromUrl(const QString& url) {
  const QUrl address(url.trimmed());
  QString path = address.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  const QString identifier = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  // Percent-encoding leaves dots as they are, so these two would act as steps within the path that
  // ArchiveMetadataUrl builds.
  if (identifier == QLatin1String(".") || identifier == QLatin1String("..")) return {};
  return identifier;
}

LibriVoxPage ReadLibriVoxPage(long status, const QByteArray& body) {
  LibriVoxPage page;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  const bool json = error.error == QJsonParseError::NoError && document.isObject();
  // Must come before the status tests: the end of the list may arrive as a 404 with a JSON body,
  // which the next test would call an ErrorPage, and the refresh would ask again instead of
  // finishing.
  if (json && document.object().contains(QStringLiteral("error")) &&
      !document.object().contains(QStringLiteral("books")) && (status == 404 || status == 200)) {
    page.What = LibriVoxPage::Kind::End;
    return page;
  }
  // JSON with a status other than 200 counts as a passing failure, while a 404 with a plain text
  // body falls through to the next test and stays Bad.
  if (status >= 500 || status == 429 || LooksLikeHtml(body) || (json && status != 200)) {
    page.What = LibriVoxPage::Kind::ErrorPage;
    page.Problem = status != 200 ? QStringLiteral("status %1").arg(status)
                                 : QStringLiteral("an error page instead of the book list");
    return page;
  }
  // What is still Bad from its default, here and where "books" is absent, so only Problem needs
  // filling.
  if (!json || status != 200) {
    page.Problem = status != 200
                       ? QStringLiteral("status %1").arg(status)
                       : QStringLiteral("not the book list (%1)").arg(error.errorString());
    return page;
  }
  const QJsonValue books = document.object().value(QStringLiteral("books"));
  if (!books.isArray() && !books.isObject()) {
    page.Problem = QStringLiteral("the answer has no \"books\"");
    return page;
  }
  page.What = LibriVoxPage::Kind::Books;
  // Entries stays equal to the size of Books plus Skipped: 50 entries with 3 unfinished projects
  // give 50, 47 and 3.
  for (const QJsonValue& entry : Entries(books)) {
    ++page.Entries;
    CatalogueBookFacts book;
    if (ReadBook(entry, book))
      page.Books.append(book);
    else
      ++page.Skipped;
  }
  return page;
}

ArchiveItem ReadArchiveMetadata(long status, const QByteArray& body) {
  ArchiveItem item;
  // Settled by the status alone, before the body is read, so an HTML page sent along with a 404
  // still means Missing.
  if (status == 404 || status == 410) {
    item.What = ArchiveItem::Kind::Missing;
    return item;
  }
  // HTML counts as an ErrorPage only with status 200; a 403 with an HTML body goes on to the next
  // test and becomes Bad.
  if (status >= 500 || status == 429 || (status == 200 && LooksLikeHtml(body))) {
    item.What = ArchiveItem::Kind::ErrorPage;
    item.Problem = QStringLiteral("status %1").arg(status);
    return item;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (status != 200 || error.error != QJsonParseError::NoError || !document.isObject()) {
    item.Problem = status != 200 ? QStringLiteral("status %1").arg(status)
                                 : QStringLiteral("not an item's metadata");
    return item;
  }
  const QJsonValue files = document.object().value(QStringLiteral("files"));
  if (!files.isArray()) {
    // An empty object has no "files" at all and means Missing; a "files" that is there but null or
    // of another type means Bad.
    item.What = files.isUndefined() ? ArchiveItem::Kind::Missing : ArchiveItem::Kind::Bad;
    item.Problem = QStringLiteral("the metadata has no list of files");
    return item;
  }
  item.What = ArchiveItem::Kind::Files;
  for (const QJsonValue& entry : files.toArray()) {
    const QJsonObject file = entry.toObject();
    const QJsonValue name = file.value(QStringLiteral("name"));
    // An entry that is not an object reads as an empty one and is dropped here too, since it has
    // no name.
    if (!name.isString()) continue;
    CatalogueFileFacts facts{name.toString(), file.value(QStringLiteral("format")).toString(),
                             std::nullopt, file.value(QStringLiteral("md5")).toString()};
    const qint64 size = WholeNumber(file.value(QStringLiteral("size")));
    // A size that cannot be read stays unset rather than becoming 0, so an unknown size differs
    // from that of an empty file.
    if (size >= 0 && !file.value(QStringLiteral("size")).isUndefined()) facts.Size = size;
    item.Files.append(facts);
  }
  // Compares character codes, not a locale's order, so the result is the same on each machine:
  // capitals come before small letters, and "10.mp3" before "2.mp3" unless the numbers are padded
  // with zeros.
  std::sort(
      item.Files.begin(), item.Files.end(),
      [](const CatalogueFileFacts& a, const CatalogueFileFacts& b) { return a.Name < b.Name; });
  return item;
}
