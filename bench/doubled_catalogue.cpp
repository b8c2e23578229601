// The benchmarks' catalogue of 20,000 books.
#include "doubled_catalogue.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "catalogue/book_details.h"
#include "catalogue/sqlite_wrap.h"
#include "catalogue_builder.h"

namespace {

// 64 kbit/s is 64,000 / 8 = 8,000 bytes of audio per second, so 14,400,000 bytes count as 1,800
// seconds.
constexpr qint64 kBytesPerSecondAt64Kbps = 8000;

const char* const kGenres[] = {"Action & Adventure Fiction",
                               "Children's Fiction",
                               "Classics (Greek & Latin Antiquity)",
                               "Detective Fiction",
                               "Fantastic Fiction",
                               "General Fiction",
                               "History",
                               "Humorous Fiction",
                               "Philosophy",
                               "Poetry",
                               "Religion",
                               "Science Fiction"};

// Readers and genre are computed from the id alone, with no random source, so a given book gets
// the same ones in every build.
BookDetails FactsOf(const QJsonObject& book) {
  BookDetails facts;
  facts.AbookId = book.value(QStringLiteral("id")).toInteger();
  facts.FeedFacts = true;
  facts.Language = book.value(QStringLiteral("language")).toString();
  for (const QJsonValue& author : book.value(QStringLiteral("authors")).toArray()) {
    const QJsonObject name = author.toObject();
    facts.Authors.append({(name.value(QStringLiteral("first")).toString() + u' ' +
                           name.value(QStringLiteral("last")).toString())
                              .trimmed(),
                          {},
                          {}});
  }
  // Only the 64 kbps files are added up, as other formats would make the division by their byte
  // rate wrong. With no such file, Seconds is left as it was.
  qint64 bytes = 0;
  for (const QJsonValue& file : book.value(QStringLiteral("files")).toArray()) {
    const QJsonObject entry = file.toObject();
    if (entry.value(QStringLiteral("format")).toString() == QLatin1String("64Kbps MP3"))
      bytes += entry.value(QStringLiteral("size")).toInteger();
  }
  if (bytes > 0) facts.Seconds = bytes / kBytesPerSecondAt64Kbps;
  const qint64 id = facts.AbookId;
  // Id 14 is a multiple of 7 and gets 2 + 14 % 23 = 16 readers; id 15 gets one. A group has 2 to
  // 24 readers.
  const int readers = id % 7 == 0 ? 2 + static_cast<int>(id % 23) : 1;
  // The step of 17 shares no factor with 900, so the names within one group differ: id 14 starts
  // with Reader 434, then 451.
  for (int i = 0; i < readers; ++i)
    facts.Readers.append(QStringLiteral("Reader %1").arg((id * 31 + i * 17) % 900));
  facts.Genres.append(QString::fromUtf8(kGenres[id % std::size(kGenres)]));
  return facts;
}

}  // namespace

QString BuildDoubledCatalogue(const QString& folder) {
  QList<QJsonObject> books;
  ForEachSourceLine(QStringLiteral(TALEWICK_CATALOGUE_SOURCE),
                    [&books](const QByteArray& line, qint64) {
                      // A line that does not parse to a JSON object is skipped without an error.
                      const QJsonDocument document = QJsonDocument::fromJson(line);
                      if (document.isObject()) books.append(document.object());
                    });
  // Past this check originals is at least 1, which the modulo in the copying loop needs.
  if (books.isEmpty()) throw CatalogueBuildError("The catalogue source is empty.");
  // One past the largest id in the source, so that no copy takes the id of a real book.
  qint64 nextId = 0;
  for (const QJsonObject& book : books)
    nextId = qMax(nextId, book.value(QStringLiteral("id")).toInteger() + 1);
  const qsizetype originals = books.size();
  // The index wraps round the originals: 9,000 of them would give 9,000 copies, then 2,000 more
  // from the start. A source already at the target size gets none.
  for (qsizetype i = 0; books.size() < kDoubledCatalogueBooks; ++i) {
    QJsonObject copy = books[i % originals];
    copy.insert(QStringLiteral("id"), nextId++);
    books.append(copy);
  }
  QList<QByteArray> lines;
  lines.reserve(books.size());
  for (const QJsonObject& book : books)
    lines.append(QJsonDocument(book).toJson(QJsonDocument::Compact));

  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(QStringLiteral("Mervath.dat"));
  BuildCatalogueFromLines(lines, path);
  TSQLiteDatabase db(path);
  // One transaction spans all the books, which spares SQLite a commit for every write.
  db.Execute(QStringLiteral("BEGIN"));
  for (const QJsonObject& book : books) WriteBookDetails(db, FactsOf(book));
  db.Execute(QStringLiteral("COMMIT"));
  return path;
}
