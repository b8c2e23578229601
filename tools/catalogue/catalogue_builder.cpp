// Reads the catalogue source line by line and hands each book to the CatalogueWriter.
#include "catalogue_builder.h"

#include <zlib.h>

#include <QFileInfo>
#include <functional>
#include <memory>

#include "catalogue/catalogue_rows.h"
#include "catalogue/catalogue_source.h"
#include "catalogue_writer.h"

namespace {

// Parsing and row making come before the title register and the writer are touched, so a line they
// reject takes no title and leaves no row behind.
void AddLine(CatalogueWriter& writer, AbookTitleRegister& titles, const QByteArray& line,
             CatalogueBuildStats& stats) {
  const CatalogueBookFacts book = ParseCatalogueSourceLine(line);
  const CatalogueBookRows rows = MakeCatalogueBookRows(book);
  bool retitled = false;
  const QString title = titles.UniqueTitle(book, &retitled);
  writer.AddBook(book.Id, title, rows.Url, rows.Files);
  BookDetails details;
  details.AbookId = book.Id;
  details.Language = book.Language.simplified();
  details.Authors = SourceAuthors(book);
  writer.AddBookDetails(details);
  // A book can have rows in Files and still be pending: one file without a known size is enough.
  if (rows.Files.isEmpty() || rows.UnknownSizes) writer.AddPendingBook(book);
  writer.NoteCatalogued(book.Catalogued);
  // Format ids start at 1 and the array at 0, so an Ogg Vorbis file (id 3) is counted in element
  // 2. A fourth format id would need a longer array.
  for (const CatalogueFileRow& file : rows.Files) ++stats.FilesPerFormat[file.FormatId - 1];
  stats.LeftOutFiles += rows.LeftOutFiles;
  ++stats.Books;
  if (retitled) ++stats.RetitledBooks;
}

// The state of one build. The title register has to live as long as the writer, because a display
// text must be unique over all lines. When Line throws, Finish is not reached and the writer's
// destructor removes the half-built file.
class Build {
 public:
  explicit Build(const QString& databasePath) : m_writer(databasePath) {}

  void Line(const QByteArray& line, qint64 number) {
    // The caller has already counted the blank line, so the numbers in later messages still match
    // the source.
    if (line.trimmed().isEmpty()) return;
    try {
      AddLine(m_writer, m_titles, line, m_stats);
    } catch (const std::runtime_error& error) {
      // CatalogueBuildError is a runtime_error too, so a failed insert gets the line number just
      // as a parse error does.
      throw CatalogueBuildError(QStringLiteral("line %1: %2")
                                    .arg(number)
                                    .arg(QString::fromUtf8(error.what()))
                                    .toStdString());
    }
  }

  CatalogueBuildStats Finish(const QString& databasePath) {
    // The size is read only after the writer has finished, since the final VACUUM rewrites the
    // file.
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
  // Checked before Build exists, because its writer deletes whatever lies at databasePath. A
  // mistyped source path therefore costs no existing database.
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
  // Numbers start at 1, as they do in ForEachSourceLine.
  for (qsizetype i = 0; i < lines.size(); ++i) build.Line(lines.at(i), i + 1);
  return build.Finish(databasePath);
}

void ForEachSourceLine(const QString& sourcePath,
                       const std::function<void(const QByteArray&, qint64)>& handle) {
  const QByteArray path = QFileInfo(sourcePath).absoluteFilePath().toLocal8Bit();
  // gzopen passes input without a gzip header through unchanged, which is how plain files work.
  // The deleter also closes the file when handle throws.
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
    // Only '\n' ends a line, so a '\r' before it stays in what handle gets.
    for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
      handle(pending.mid(start, end - start), ++number);
    }
    pending.remove(0, start);
  }
  // The last line need not end in a newline.
  if (!pending.isEmpty()) handle(pending, ++number);
}
