// Builds the catalogue database from the LibriVox catalogue source (one JSON object per line,
// one line per book, optionally gzip-compressed) and packs it into the zlib stream the program
// carries. Used by the talewick-catalogue tool and by the tests' catalogue fixtures.
//
// Input rules: every line must be a JSON object with "id" (a positive integer), "title",
// "language", "url" and "archive_id" (texts), "authors" (a list of {first, last} texts, either
// may be missing) and "files" (a list of {name, format, size} with size a whole number or null).
// A line that breaks these rules stops the build with a CatalogueBuildError naming the line;
// blank lines are ignored. Files of formats other than the catalogue's three are left out.
// Books are written in the order of the lines (the source lists them by ascending id); a book
// whose display text an earlier book already has gets " (version N)" (see AbookTitleRegister).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <stdexcept>

class CatalogueBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CatalogueBuildStats {
  qint64 Books = 0;
  std::array<qint64, 3> FilesPerFormat{};  // formats 1, 2, 3
  qint64 LeftOutFiles = 0;                 // files of other formats
  qint64 RetitledBooks = 0;                // " (version N)" added to keep display texts unique
  qint64 DatabaseSize = 0;                 // bytes
};

// The catalogue version the builder writes into GlobalParams.
inline constexpr int kBuiltCatalogueVersion = 4;

// Writes a fresh database at databasePath (an existing file is replaced; on failure no file is
// left there). Throws CatalogueBuildError.
CatalogueBuildStats BuildCatalogueFromFile(const QString& sourcePath, const QString& databasePath);
CatalogueBuildStats BuildCatalogueFromLines(const QList<QByteArray>& lines,
                                            const QString& databasePath);

// Compresses the file at databasePath into one zlib stream (RFC 1950, best compression) at
// streamPath. Returns the stream's size in bytes. Throws CatalogueBuildError.
qint64 CompressCatalogue(const QString& databasePath, const QString& streamPath);
