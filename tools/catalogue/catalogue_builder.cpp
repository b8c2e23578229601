// Reads the catalogue source line by line and hands each book to the CatalogueWriter.
#include "catalogue_builder.h"

#include <zlib.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <functional>
#include <memory>

#include "catalogue_text.h"
#include "catalogue_writer.h"

namespace {

// JSON numbers are doubles; integers above 2^53 would not survive the trip exactly.
constexpr double kLargestExactInteger = 9007199254740992.0;

class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Reject(const QString& what) { throw LineError(what.toStdString()); }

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

qint64 WholeNumber(const QJsonValue& value, const QString& key) {
  const double number = value.toDouble(-1.0);
  if (!value.isDouble() || number < 0 || number > kLargestExactInteger ||
      std::floor(number) != number) {
    Reject(QStringLiteral("\"%1\" must be a whole number that is not negative").arg(key));
  }
  return qint64(number);
}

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
    authors.append({TextField(author, QStringLiteral("first"), false),
                    TextField(author, QStringLiteral("last"), false)});
  }
  return authors;
}

QList<CatalogueFileRow> ParseFiles(const QJsonObject& book, const QString& archiveId,
                                   CatalogueBuildStats& stats) {
  const QJsonArray list = ArrayField(book, QStringLiteral("files"));
  QList<CatalogueFileRow> rows;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QJsonObject file = ObjectAt(list, i, QStringLiteral("files"));
    const QString name = TextField(file, QStringLiteral("name"));
    const int formatId = FormatIdForArchiveFormat(TextField(file, QStringLiteral("format")));
    const QJsonValue size = file.value(QStringLiteral("size"));
    if (!size.isUndefined() && !size.isNull()) WholeNumber(size, QStringLiteral("size"));
    if (formatId == 0) {
      ++stats.LeftOutFiles;
      continue;
    }
    const QString uri = MakeFileURI(archiveId, name);
    if (uri.isEmpty()) Reject(QStringLiteral("file \"%1\" has no usable address").arg(name));
    const qint64 bytes = size.isDouble() ? WholeNumber(size, QStringLiteral("size")) : 0;
    rows.append({uri, bytes, formatId});
    ++stats.FilesPerFormat[formatId - 1];
  }
  return rows;
}

void AddLine(CatalogueWriter& writer, AbookTitleRegister& titles, const QByteArray& line,
             CatalogueBuildStats& stats) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError) {
    Reject(QStringLiteral("not valid JSON (%1 at byte %2)")
               .arg(error.errorString())
               .arg(error.offset + 1));
  }
  if (!document.isObject()) Reject(QStringLiteral("not a JSON object"));
  const QJsonObject book = document.object();
  const qint64 id = WholeNumber(book.value(QStringLiteral("id")), QStringLiteral("id"));
  if (id == 0) Reject(QStringLiteral("\"id\" must be above 0"));
  CatalogueBookText text{TextField(book, QStringLiteral("title")),
                         TextField(book, QStringLiteral("language")), ParseAuthors(book),
                         TextField(book, QStringLiteral("url"))};
  if (text.Title.trimmed().isEmpty()) Reject(QStringLiteral("\"title\" is empty"));
  const QString archiveId = TextField(book, QStringLiteral("archive_id"));
  const QList<CatalogueFileRow> files = ParseFiles(book, archiveId, stats);
  bool retitled = false;
  const QString title = titles.UniqueTitle(text, &retitled);
  writer.AddBook(id, title, MakeAbookURL(text.Url), files);
  ++stats.Books;
  if (retitled) ++stats.RetitledBooks;
}

// Calls handle(line, number) for every line of a gzip-compressed or plain file.
void ForEachSourceLine(const QString& sourcePath,
                       const std::function<void(const QByteArray&, qint64)>& handle) {
  const QByteArray path = QFileInfo(sourcePath).absoluteFilePath().toLocal8Bit();
  const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.constData(), "rb"), gzclose);
  if (!file) {
    throw CatalogueBuildError(
        QStringLiteral("%1: cannot open the catalogue source").arg(sourcePath).toStdString());
  }
  QByteArray pending;
  qint64 number = 0;
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  for (;;) {
    const int got = gzread(file.get(), buffer.data(), unsigned(buffer.size()));
    if (got < 0) {
      int code = 0;
      throw CatalogueBuildError(QStringLiteral("%1: cannot read the catalogue source: %2")
                                    .arg(sourcePath, QString::fromUtf8(gzerror(file.get(), &code)))
                                    .toStdString());
    }
    if (got == 0) break;
    pending.append(buffer.constData(), got);
    qsizetype start = 0;
    for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
      handle(pending.mid(start, end - start), ++number);
    }
    pending.remove(0, start);
  }
  if (!pending.isEmpty()) handle(pending, ++number);
}

class Build {
 public:
  explicit Build(const QString& databasePath) : m_writer(databasePath) {}

  void Line(const QByteArray& line, qint64 number) {
    if (line.trimmed().isEmpty()) return;
    try {
      AddLine(m_writer, m_titles, line, m_stats);
    } catch (const std::runtime_error& error) {
      throw CatalogueBuildError(QStringLiteral("line %1: %2")
                                    .arg(number)
                                    .arg(QString::fromUtf8(error.what()))
                                    .toStdString());
    }
  }

  CatalogueBuildStats Finish(const QString& databasePath) {
    m_writer.Finish();
    m_stats.DatabaseSize = QFileInfo(databasePath).size();
    return m_stats;
  }

 private:
  CatalogueWriter m_writer;
  AbookTitleRegister m_titles;
  CatalogueBuildStats m_stats;
};

}  // namespace

CatalogueBuildStats BuildCatalogueFromFile(const QString& sourcePath, const QString& databasePath) {
  if (!QFileInfo(sourcePath).isFile()) {
    throw CatalogueBuildError(
        QStringLiteral("%1: the catalogue source does not exist").arg(sourcePath).toStdString());
  }
  Build build(databasePath);
  ForEachSourceLine(sourcePath,
                    [&build](const QByteArray& line, qint64 number) { build.Line(line, number); });
  return build.Finish(databasePath);
}

CatalogueBuildStats BuildCatalogueFromLines(const QList<QByteArray>& lines,
                                            const QString& databasePath) {
  Build build(databasePath);
  for (qsizetype i = 0; i < lines.size(); ++i) build.Line(lines.at(i), i + 1);
  return build.Finish(databasePath);
}
