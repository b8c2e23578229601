// The replayed LibriVox list and Internet Archive items.
#include "refresh/librivox_replay.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <thread>

namespace {

// The 404 answers with a JSON body go through here too. The HTML error page, the 429 and 503
// refusals and the downloads build their own replies, because their headers differ.
HttpTestReply Json(int status, const QByteArray& body) {
  return {status, {"Content-Type: application/json"}, body, 0};
}

QByteArray Quoted(const QString& text) {
  QByteArray out = "\"";
  for (const QChar c : text) {
    if (c == u'"' || c == u'\\')
      out += '\\' + QString(c).toUtf8();
    else if (c.unicode() < 0x20)
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUtf8();
    else
      out += QString(c).toUtf8();
  }
  return out + '"';
}

// The checksum of a small file's content; a large file's stands in with its name's, so that a
// list of thousands of items is answered without making their contents.
QByteArray Md5(const ReplayFile& file) {
  // A file without a size counts as 0 here, so its sum is taken from the 1000 bytes FileContent
  // makes for it. Up to 65536 bytes the sum matches what Download serves.
  const QByteArray data =
      file.Size.value_or(0) <= 65536 ? LibriVoxReplay::FileContent(file) : file.Name.toUtf8();
  return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

}  // namespace

// The responder keeps a bare pointer to this object, so the replay must stay alive as long as the
// server may call it. The books are put in place first, so that the first request already finds
// them.
LibriVoxReplay::LibriVoxReplay(HttpTestServer& server, QList<ReplayBook> books) {
  ReplaceBooks(std::move(books));
  server.SetResponder([this](const HttpLoggedRequest& request) { return Answer(request); });
}

// m_items maps an archive identifier to an index in m_books, so both change under one lock. An
// index left from the old list could point at another book or past the end.
void LibriVoxReplay::ReplaceBooks(QList<ReplayBook> books) {
  std::lock_guard lock(m_mutex);
  m_books = std::move(books);
  m_items.clear();
  for (qsizetype i = 0; i < m_books.size(); ++i) m_items.insert(m_books.at(i).ArchiveId, i);
}

// With a count of 2, two metadata requests are answered and the third waits; with 0 the first one
// waits. Requests made while m_holdAfter is negative are not counted. Clearing m_metadataReleased
// lets the gate close again after an earlier ReleaseHeld, but the running count is not reset.
void LibriVoxReplay::HoldMetadataAfter(int count) {
  std::lock_guard lock(m_mutex);
  m_holdAfter = count;
  m_metadataReleased = false;
}

// Gives a copy in order of arrival. Answer logs a request before any delay or hold, so one that is
// still waiting is already listed.
QList<QByteArray> LibriVoxReplay::Targets() const {
  std::lock_guard lock(m_mutex);
  return m_targets;
}

QSet<QByteArray> LibriVoxReplay::UserAgents() const {
  std::lock_guard lock(m_mutex);
  return m_agents;
}

// Makes a planned failure happen once per key, so a retry gets the real answer. It takes m_mutex
// itself, which is why ListPage and Metadata call it before they lock. The prefix in the key keeps
// the failures apart: an item in both sets gets 429, then 503, then its metadata.
bool LibriVoxReplay::FirstTime(const QByteArray& key) {
  std::lock_guard lock(m_mutex);
  if (m_asked.contains(key)) return false;
  m_asked.insert(key);
  return true;
}

// The bytes depend only on the size and the name, so Md5 and Download agree without storing
// anything. Setting the lowest bit keeps the seed from being zero.
QByteArray LibriVoxReplay::FileContent(const ReplayFile& file) {
  return HttpTestServer::MakeContent(file.Size.value_or(1000), qHash(file.Name) | 1u);
}

QList<ReplayBook> LibriVoxReplay::GeneratedBooks(qint64 count, qint64 firstId, qint64 catalogued) {
  QList<ReplayBook> books;
  books.reserve(count);
  for (qint64 n = 0; n < count; ++n) {
    const qint64 id = firstId + n;
    ReplayBook book;
    book.Id = id;
    book.Title = QStringLiteral("Generated Stories Volume %1").arg(id);
    // The remainder gives at most 97 different authors, so a longer list has several books by the
    // same one.
    book.Authors = {{QStringLiteral("Ada"), QStringLiteral("Writer%1").arg(id % 97)}};
    book.ArchiveId = QStringLiteral("generated_%1_librivox").arg(id);
    // Each book is catalogued one second after the one before, so a "since" value can split the
    // list at an exact book: starting from 1000, since=1003 leaves out the first three.
    book.Catalogued = catalogued + n;
    for (int s = 1; s <= 4; ++s) {
      const QString stem =
          QStringLiteral("generated_%1_%2").arg(id).arg(s, 2, 10, QLatin1Char('0'));
      // Adding the section number gives the files of one format different sizes within a book. All
      // of these sizes are above 65536, so Md5 hashes the names and no large content is made for a
      // listing.
      book.Files.append(
          {stem + QStringLiteral("_64kb.mp3"), QStringLiteral("64Kbps MP3"), 900000 + s});
      book.Files.append(
          {stem + QStringLiteral(".mp3"), QStringLiteral("128Kbps MP3"), 1800000 + s});
      book.Files.append({stem + QStringLiteral(".ogg"), QStringLiteral("Ogg Vorbis"), 1200000 + s});
      book.Files.append(
          {stem + QStringLiteral("_vbr.mp3"), QStringLiteral("VBR MP3"), 1500000 + s});
    }
    books.append(book);
  }
  return books;
}

// Counts waiting list pages and waiting metadata requests together. A test can poll it until the
// expected number is held, then call ReleaseHeld.
int LibriVoxReplay::HeldCount() const {
  std::lock_guard lock(m_mutex);
  return m_held;
}

// Opens both gates. HoldMetadataAfter can close the metadata gate again, while held list pages
// pass freely from then on.
void LibriVoxReplay::ReleaseHeld() {
  {
    // The flags change under the mutex the waiters use, so none can test its condition, miss the
    // change and then sleep through the notification.
    std::lock_guard lock(m_mutex);
    m_releaseHeld = true;
    m_metadataReleased = true;
  }
  m_released.notify_all();
  m_gate.notify_all();
}

// A ready-made Entry is returned exactly as given, and none of the book's other fields are used in
// it.
QByteArray LibriVoxReplay::BookJson(const ReplayBook& book) {
  if (!book.Entry.isEmpty()) return book.Entry;
  QByteArray sections;
  for (int s = 1; s <= book.Sections; ++s) {
    if (s > 1) sections += ',';
    // For book 42, section 3 gets the id 423 and a playtime of 900. Its readers alternate: 42 % 13
    // is 3, so odd sections are read by "Reader 4" and even ones by "Reader 3".
    sections += "{\"id\":\"" + QByteArray::number(book.Id * 10 + s) + "\",\"section_number\":\"" +
                QByteArray::number(s) + "\",\"title\":\"Chapter " + QByteArray::number(s) +
                "\",\"listen_url\":\"\",\"language\":\"English\",\"playtime\":\"" +
                QByteArray::number(300 * s) +
                "\",\"file_name\":null,\"readers\":[{\"reader_id\":\"" +
                QByteArray::number(book.Id % 13 + s % 2) + "\",\"display_name\":\"Reader " +
                QByteArray::number(book.Id % 13 + s % 2) + "\"}]}";
  }
  QByteArray authors;
  for (const auto& [first, last] : book.Authors) {
    if (!authors.isEmpty()) authors += ',';
    authors += "{\"id\":\"1\",\"first_name\":" + Quoted(first) + ",\"last_name\":" + Quoted(last) +
               ",\"dob\":\"\",\"dod\":\"\"}";
  }
  const QString slug = book.Title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
  // Formatting in UTC gives the same date text whatever time zone the test machine is set to.
  const QString when = QDateTime::fromSecsSinceEpoch(book.Catalogued, QTimeZone::utc())
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  // LongerDescription goes in without Quoted, so it must already be valid inside a JSON string. An
  // unfinished book has an empty url_librivox, and totaltimesecs is 1200 whatever the sections add
  // up to.
  return "{\"id\":\"" + QByteArray::number(book.Id) + "\",\"title\":" + Quoted(book.Title) +
         ",\"description\":\"<p>The <em>story<\\/em> of book " + QByteArray::number(book.Id) +
         ", told in four chapters.<\\/p>" + book.LongerDescription.toUtf8() +
         "<p>Summary by a volunteer.<\\/p>\",\"url_text_source\":"
         "\"https:\\/\\/www.gutenberg.org\\/ebooks\\/" +
         QByteArray::number(book.Id) +
         "\",\"copyright_year\":\"1900\",\"url_rss\":"
         "\"https:\\/\\/librivox.org\\/rss\\/" +
         QByteArray::number(book.Id) + "\",\"language\":" + Quoted(book.Language) +
         ",\"num_sections\":\"" + QByteArray::number(book.Sections) + "\",\"url_librivox\":" +
         (book.Unfinished ? QByteArray("\"\"")
                          : Quoted(QStringLiteral("https://librivox.org/") + slug + u'/')) +
         ",\"url_other\":null,\"totaltimesecs\":1200,\"authors\":[" + authors +
         "],\"url_iarchive\":" +
         Quoted(QStringLiteral("http://www.archive.org/details/") + book.ArchiveId) +
         ",\"date_catalog\":" + Quoted(when) + ",\"sections\":[" + sections +
         "],\"genres\":[{\"id\":\"1\",\"name\":\"Fiction\"}],\"translators\":[]}";
}

std::optional<HttpTestReply> LibriVoxReplay::Answer(const HttpLoggedRequest& request) {
  {
    std::lock_guard lock(m_mutex);
    m_targets.append(request.Path);
    m_agents.insert(request.Header("User-Agent"));
  }
  const int now = ++m_inFlight;
  // Raises the maximum without a lock. When the exchange fails, it reloads seen: with now at 3 and
  // another thread having just stored 4, seen becomes 4 and the loop ends without lowering it.
  for (int seen = m_maxInFlight.load();
       now > seen && !m_maxInFlight.compare_exchange_weak(seen, now);) {
  }
  // The delay falls while the request counts as in flight, so requests that overlap show up in the
  // maximum.
  if (DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
  std::optional<HttpTestReply> reply;
  const QByteArray path = request.Path.left(
      request.Path.indexOf('?') < 0 ? request.Path.size() : request.Path.indexOf('?'));
  if (path == "/api/feed/audiobooks/") {
    reply = ListPage(request.Path.mid(path.size() + 1));
  } else if (path.startsWith("/metadata/")) {
    {
      std::unique_lock lock(m_mutex);
      // The order of the tests matters: the counter moves only when a hold is set. The wait gives
      // up the mutex, so other requests can still be logged and answered meanwhile.
      if (m_holdAfter >= 0 && ++m_metadataAsked > m_holdAfter && !m_metadataReleased) {
        ++m_held;
        m_gate.wait(lock, [this] { return m_metadataReleased; });
        --m_held;
      }
    }
    reply = Metadata(QUrl::fromPercentEncoding(path.mid(10)));
  } else if (path.startsWith("/download/")) {
    // Splitting comes before decoding, so an encoded slash inside a file name does not add a part.
    // Anything but exactly two parts leaves the reply empty.
    const QList<QByteArray> parts = path.mid(10).split('/');
    if (parts.size() == 2)
      reply =
          Download(QUrl::fromPercentEncoding(parts.at(0)), QUrl::fromPercentEncoding(parts.at(1)));
  }
  --m_inFlight;
  return reply;
}

HttpTestReply LibriVoxReplay::ListPage(const QByteArray& query) {
  const QUrlQuery fields(QString::fromLatin1(query));
  const qint64 since = fields.queryItemValue(QStringLiteral("since")).toLongLong();
  const qint64 limit = fields.queryItemValue(QStringLiteral("limit")).toLongLong();
  const qint64 offset = fields.queryItemValue(QStringLiteral("offset")).toLongLong();
  // Only a walk from the beginning is held; a request with a later "since" passes. A missing
  // "since" reads as 0 and so counts as a walk from the beginning.
  if (since == 0 && HeldPages.contains(offset)) {
    std::unique_lock lock(m_mutex);
    ++m_held;
    m_released.wait(lock, [this] { return m_releaseHeld; });
    --m_held;
  }
  if (HtmlErrorPages.contains(offset) && FirstTime("html" + QByteArray::number(offset)))
    return {200,
            {"Content-Type: text/html"},
            "<!DOCTYPE html>\n<html><head><title>Database Error</title></head><body>"
            "<h1>A Database Error Occurred</h1></body></html>",
            0};
  if (TooManyRequestsPages.contains(offset) && FirstTime("429p" + QByteArray::number(offset)))
    return {429, {"Retry-After: 1"}, "Too many requests", 0};
  QList<const ReplayBook*> matching;
  // The list holds pointers into m_books, so the lock stays until the body is built; otherwise
  // ReplaceBooks could free the books in use.
  std::lock_guard lock(m_mutex);
  for (const ReplayBook& book : m_books)
    if (book.Catalogued >= since) matching.append(&book);
  // An offset past the last match gives the 404 that ends a walk. With 120 books and a limit of
  // 50, offset 100 returns 20 books and offset 150 gets the 404. Refusing a limit of 0 also
  // protects the division below.
  if (offset >= matching.size() || limit <= 0)
    return Json(404, "{\"error\":\"Audiobooks could not be found\"}");
  // Alternate pages use the two shapes of "books": a list, and an object keyed by row number.
  const bool keyed = (offset / limit) % 2 == 1;
  // With a limit of 50, offsets 0 and 100 give a list and offset 50 an object. The row keys start
  // again from "0" on each page.
  QByteArray body = keyed ? "{\"books\":{" : "{\"books\":[";
  for (qint64 i = offset; i < std::min<qint64>(offset + limit, matching.size()); ++i) {
    if (i > offset) body += ',';
    if (keyed) body += '"' + QByteArray::number(i - offset) + "\":";
    body += BookJson(*matching.at(i));
  }
  body += keyed ? "}}" : "]}";
  return Json(200, body);
}

HttpTestReply LibriVoxReplay::Metadata(const QString& identifier) {
  if (TooManyRequestsItems.contains(identifier) && FirstTime("429i" + identifier.toUtf8()))
    return {429, {"Retry-After: 1"}, "Too many requests", 0};
  if (ServiceUnavailableItems.contains(identifier) && FirstTime("503i" + identifier.toUtf8()))
    return {503, {"Retry-After: 1"}, "Service unavailable", 0};
  std::lock_guard lock(m_mutex);
  const auto at = m_items.constFind(identifier);
  // An unknown identifier gets status 200 with an empty object, the same as a book marked Empty.
  // Only a book marked NotFound gets a 404.
  if (at == m_items.constEnd()) return Json(200, "{}");
  const ReplayBook& book = m_books.at(*at);
  if (book.What == ReplayBook::Item::NotFound) return Json(404, "{\"error\":\"not found\"}");
  if (book.What == ReplayBook::Item::Empty) return Json(200, "{}");
  // This entry comes first and has no size or checksum. It is the extra one in files_count, so a
  // generated book with 16 files reports 17.
  QByteArray files = "{\"name\":\"" + book.ArchiveId.toUtf8() +
                     "_files.xml\",\"source\":\"original\",\"format\":\"Metadata\"}";
  for (const ReplayFile& file : book.Files) {
    files += ",{\"name\":" + Quoted(file.Name) +
             ",\"source\":\"derivative\",\"format\":" + Quoted(file.Format) +
             ",\"mtime\":\"1475280000\"";
    // A file without a size has the key left out altogether, rather than set to null or 0.
    if (file.Size) files += ",\"size\":\"" + QByteArray::number(*file.Size) + '"';
    if (file.WithMd5) files += ",\"md5\":\"" + Md5(file) + '"';
    files += '}';
  }
  return Json(200, "{\"created\":1475280000,\"dir\":\"/1/items/" + book.ArchiveId.toUtf8() +
                       "\",\"files\":[" + files +
                       "],\"files_count\":" + QByteArray::number(book.Files.size() + 1) +
                       ",\"metadata\":{\"identifier\":" + Quoted(book.ArchiveId) +
                       ",\"collection\":[\"librivoxaudio\"]}}");
}

// The name must match one of the book's files exactly. What is not looked at here, so even a book
// whose metadata answers 404 still serves its files.
std::optional<HttpTestReply> LibriVoxReplay::Download(const QString& identifier,
                                                      const QString& name) {
  std::lock_guard lock(m_mutex);
  const auto at = m_items.constFind(identifier);
  if (at == m_items.constEnd()) return std::nullopt;
  for (const ReplayFile& file : m_books.at(*at).Files)
    if (file.Name == name)
      return HttpTestReply{200, {"Content-Type: application/octet-stream"}, FileContent(file), 0};
  return std::nullopt;
}
