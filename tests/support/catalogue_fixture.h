// Test catalogues: a real catalogue database (and its zlib stream) built by the catalogue
// builder from JSON lines that a test writes, plus a small ready-made book set.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// One file of a source book line; Size std::nullopt is written as JSON null.
struct FixtureSourceFile {
  QString Name;
  QString Format;  // "64Kbps MP3", "128Kbps MP3", "Ogg Vorbis", "VBR MP3", ...
  std::optional<qint64> Size;
  QString Md5 = {};  // written as JSON null when empty
};

// One book as the catalogue source writes it; authors are {first, last}.
struct FixtureSourceBook {
  qint64 Id = 0;
  QString Title;
  QString Language = QStringLiteral("English");
  QList<std::pair<QString, QString>> Authors;
  QString Url;
  QString ArchiveId;
  QList<FixtureSourceFile> Files;
};

// The JSON line of one source book.
QByteArray CatalogueSourceLine(const FixtureSourceBook& book);

// A book of the default set and what the catalogue holds for it.
struct FixtureBook {
  qint64 AbookID;
  QString Title;                  // AbookTitle
  QString URL;                    // AbookURL
  std::array<int, 3> FileCounts;  // files in formats 1, 2, 3
};

// The default set, in ascending AbookID:
//   47 English, one author, "The" recovered from the address, 3 sections per format, plus a
//      VBR MP3 file (left out) and one file of unknown size (stored as 0);
//   52 German, "Der" recovered, umlaut in the title;
//   60 two authors with stray blanks, a file name with a blank and parentheses;
//   61 "Various", no files at all;
//   75 an author ending in a full stop (no second one), 2 files in format 1, 1 in 2 and 3;
//   80 French, no authors, empty address, one Ogg Vorbis file only.
QList<FixtureSourceBook> DefaultCatalogueSource();
QList<QByteArray> DefaultCatalogueLines();
QList<FixtureBook> DefaultCatalogueBooks();
inline constexpr qint64 kDefaultCatalogueFileCount = 20;

// Builds a catalogue database from the lines into folder/fileName (an existing file is
// replaced) and returns its path. Throws CatalogueBuildError on bad lines.
QString BuildCatalogueFixture(const QString& folder,
                              const QList<QByteArray>& jsonLines = DefaultCatalogueLines(),
                              const QString& fileName = QStringLiteral("Mervath.dat"));

// Writes the zlib stream of the database file at databasePath to streamPath; returns streamPath.
QString WriteCatalogueStreamFixture(const QString& databasePath, const QString& streamPath);

// Builds the catalogue of the lines in a temporary folder and writes only its zlib stream to
// streamPath; returns streamPath.
QString BuildCatalogueStreamFixture(const QString& streamPath,
                                    const QList<QByteArray>& jsonLines = DefaultCatalogueLines());

// Runs SQL statements on a catalogue file with plain SQLite calls (for damaging test files).
// Fails the current test when a statement fails.
void ExecuteOnCatalogue(const QString& databasePath, const QString& sql);

// Turns the catalogue's FileChecksums into the shape older catalogues have: the MD5 column
// declared CHAR(32) with each MD5 as 32 lower-case digits, and every size the list gives stored.
void UseOlderChecksumRows(const QString& databasePath);

// The built-in catalogue made by the build: its database file and its zlib stream.
QString BuiltInCatalogueDatabase();
QString BuiltInCatalogueStream();
