// Builds the catalogue database from the LibriVox catalogue source (one JSON object per line,
// one line per book, optionally gzip-compressed) and packs it into the zlib stream the program
// carries. Used by the talewick-catalogue tool and by the tests' catalogue fixtures.
//
// Input rules: the catalogue source's line format (catalogue/catalogue_source.h). A line that
// breaks them, or whose book cannot become rows (catalogue/catalogue_rows.h), stops the build
// with a CatalogueBuildError naming the line; blank lines are ignored. Files of formats other
// than the catalogue's three are left out. Books are written in the order of the lines (the
// source lists them by ascending id); a book whose display text an earlier book already has gets
// " (version N)" (see AbookTitleRegister). Books without files or with files of unknown size are
// remembered for a refresh to ask for again; the catalogue is current up to the newest
// "catalogued" time of the lines, and at least up to the built-in source's time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <functional>

#include "catalogue_build_error.h"
#include "catalogue_stream.h"

struct CatalogueBuildStats {
  qint64 Books = 0;
  std::array<qint64, 3> FilesPerFormat{};  // formats 1, 2, 3
  qint64 LeftOutFiles = 0;                 // files of other formats
  qint64 RetitledBooks = 0;                // " (version N)" added to keep display texts unique
  qint64 DatabaseSize = 0;                 // bytes
};

// Writes a fresh database at databasePath (an existing file is replaced; on failure no file is
// left there). Throws CatalogueBuildError.
CatalogueBuildStats BuildCatalogueFromFile(const QString& sourcePath, const QString& databasePath);
CatalogueBuildStats BuildCatalogueFromLines(const QList<QByteArray>& lines,
                                            const QString& databasePath);

// Calls handle(line, number) for every line of a gzip-compressed or plain source file. Throws
// CatalogueBuildError when it cannot be read.
void ForEachSourceLine(const QString& sourcePath,
                       const std::function<void(const QByteArray&, qint64)>& handle);
