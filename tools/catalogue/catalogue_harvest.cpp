// Harvesting new books into the catalogue source.
#include "catalogue_harvest.h"

#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <map>
#include <memory>

#include "catalogue/catalogue_source.h"
#include "catalogue/catalogue_version.h"
#include "catalogue_builder.h"

namespace {

[[noreturn]] void Fail(const QString& what) { throw CatalogueBuildError(what.toStdString()); }

// Owns the gzip file being written. Close has to be called at the end, because only it reports
// whether the buffered rest reached the file; the destructor ignores that result and is there for
// the way out through an exception.
class GzipWriter {
 public:
  explicit GzipWriter(const QString& path)
      : m_path(path), m_file(gzopen(QFile::encodeName(path).constData(), "wb9")) {
    if (m_file == nullptr) Fail(QStringLiteral("%1: cannot create the file").arg(path));
  }
  ~GzipWriter() {
    if (m_file != nullptr) gzclose(m_file);
  }
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  void Line(const QByteArray& line) {
    const QByteArray text = line + '\n';
    // gzwrite returns 0 on an error, which never equals the length here, as the text has at least
    // its newline.
    if (gzwrite(m_file, text.constData(), unsigned(text.size())) != int(text.size()))
      Fail(QStringLiteral("%1: cannot write").arg(m_path));
  }
  void Close() {
    // The member is cleared before the result is checked, so the destructor does not close the
    // file a second time when Fail throws.
    const int rc = gzclose(std::exchange(m_file, nullptr));
    if (rc != Z_OK) Fail(QStringLiteral("%1: cannot write").arg(m_path));
  }

 private:
  QString m_path;
  gzFile m_file;
};

qint64 NewestCatalogued(const QString& sourcePath) {
  // Starting from the built-in time makes it the result for an empty source or one with only older
  // books.
  qint64 newest = kBuiltInSourceCurrentUntil;
  ForEachSourceLine(sourcePath, [&](const QByteArray& line, qint64 number) {
    if (line.trimmed().isEmpty()) return;
    try {
      newest = std::max(newest, ParseCatalogueSourceLine(line).Catalogued);
    } catch (const CatalogueSourceError& error) {
      Fail(QStringLiteral("%1: line %2: %3")
               .arg(sourcePath)
               .arg(number)
               .arg(QString::fromUtf8(error.what())));
    }
  });
  return newest;
}

}  // namespace

// Fetches all new books into memory first, then merges them with the old lines into a second file.
// Both sides have to ascend by id for the merge to work.
HarvestStats HarvestIntoSource(const QString& sourcePath, const CatalogueRefreshOptions& options,
                               const std::atomic<bool>& cancel, qint64 since) {
  if (!QFileInfo(sourcePath).isFile())
    Fail(QStringLiteral("%1: the catalogue source does not exist").arg(sourcePath));
  HarvestStats stats;
  // Zero or a negative since means that the time is taken from the source, which costs one extra
  // pass over it.
  stats.Since = since > 0 ? since : NewestCatalogued(sourcePath);
  BookHarvester harvester(options, cancel);
  // The map supplies the ascending id order the merge needs. For an id handed in twice, emplace
  // keeps the first line.
  std::map<qint64, QByteArray> fresh;
  harvester.FetchFiles(harvester.ListBooksSince(stats.Since),
                       [&](const CatalogueBookFacts& book, BookHarvester::ItemState state) {
                         if (state == BookHarvester::ItemState::Listed)
                           fresh.emplace(book.Id, CatalogueSourceLine(book));
                         else
                           ++stats.NotReady;
                       });
  // Checked before the new file is created. From here on cancel is not looked at again.
  if (cancel.load()) throw RefreshError("the harvest was cancelled");
  const QString temporary = sourcePath + QStringLiteral(".harvest");
  {
    GzipWriter output(temporary);
    auto next = fresh.begin();
    ForEachSourceLine(sourcePath, [&](const QByteArray& line, qint64) {
      if (line.trimmed().isEmpty()) return;
      const qint64 id = ParseCatalogueSourceLine(line).Id;
      for (; next != fresh.end() && next->first < id; ++next, ++stats.Added)
        output.Line(next->second);
      if (next != fresh.end() && next->first == id) {
        output.Line(next->second);
        ++next;
        ++stats.Replaced;
      } else {
        output.Line(line);
      }
    });
    for (; next != fresh.end(); ++next, ++stats.Added) output.Line(next->second);
    // Closing explicitly makes a failed last write throw while the old source still exists.
    output.Close();
  }
  // QFile::rename does not overwrite an existing file, so the old source has to go first.
  QFile::remove(sourcePath);
  if (!QFile::rename(temporary, sourcePath))
    Fail(QStringLiteral("%1: cannot replace it with %2").arg(sourcePath, temporary));
  return stats;
}
