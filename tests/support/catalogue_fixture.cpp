// Test catalogues built with the catalogue builder.
#include "support/catalogue_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "catalogue_builder.h"

namespace {

// Leaves Md5 at its empty default, so every file made here is written with a null MD5.
FixtureSourceFile File(const QString& name, const char* format, std::optional<qint64> size) {
  return {name, QString::fromLatin1(format), size};
}

// Three formats of one section, named the way the Internet Archive names them.
QList<FixtureSourceFile> Section(const QString& stem, qint64 size) {
  // The order matters: DefaultCatalogueSource picks the 64 kbps file by its index, 2. The three
  // sizes differ for any positive size, so a mixed-up format shows: 500000 gives 1000000, 500007
  // and 500000.
  return {File(stem + QStringLiteral(".mp3"), "128Kbps MP3", size * 2),
          File(stem + QStringLiteral(".ogg"), "Ogg Vorbis", size + 7),
          File(stem + QStringLiteral("_64kb.mp3"), "64Kbps MP3", size)};
}

}  // namespace

// Names, titles and addresses go in exactly as given, stray blanks included, so that tidying them
// is left to the catalogue builder.
QByteArray CatalogueSourceLine(const FixtureSourceBook& book) {
  QJsonArray authors;
  for (const auto& [first, last] : book.Authors) {
    authors.append(QJsonObject{{QStringLiteral("first"), first}, {QStringLiteral("last"), last}});
  }
  QJsonArray files;
  for (const FixtureSourceFile& file : book.Files) {
    // An unknown size or an empty MD5 keeps its key with a JSON null; the key is not dropped. A
    // size passes through double, which is exact up to 2^53.
    files.append(QJsonObject{
        {QStringLiteral("name"), file.Name},
        {QStringLiteral("format"), file.Format},
        {QStringLiteral("size"), file.Size ? QJsonValue(double(*file.Size)) : QJsonValue()},
        {QStringLiteral("md5"), file.Md5.isEmpty() ? QJsonValue() : QJsonValue(file.Md5)}});
  }
  const QJsonObject object{{QStringLiteral("id"), double(book.Id)},
                           {QStringLiteral("title"), book.Title},
                           {QStringLiteral("language"), book.Language},
                           {QStringLiteral("authors"), authors},
                           {QStringLiteral("url"), book.Url},
                           {QStringLiteral("archive_id"), book.ArchiveId},
                           {QStringLiteral("files"), files}};
  // Compact output has no line breaks, which keeps one book on one line.
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// DefaultCatalogueBooks and kDefaultCatalogueFileCount restate by hand what this set must give, so
// change all three together. The files kept are 9 + 3 + 3 + 0 + 4 + 1 = 20; the VBR MP3 of book 47
// is not counted.
QList<FixtureSourceBook> DefaultCatalogueSource() {
  FixtureSourceBook monteCristo{
      47,
      QStringLiteral("Count of Monte Cristo"),
      QStringLiteral("English"),
      {{QStringLiteral("Alexandre"), QStringLiteral("Dumas")}},
      QStringLiteral("http://librivox.org/the-count-of-monte-cristo-by-alexandre-dumas/"),
      QStringLiteral("count_monte_cristo_0711_librivox"),
      {}};
  // Numbers are padded to three digits, 001 to 003. Section 2 gets 2000000 bytes in 64 kbps,
  // 2000007 in Ogg Vorbis and 4000000 in 128 kbps.
  for (int section = 1; section <= 3; ++section) {
    monteCristo.Files += Section(
        QStringLiteral("count_of_monte_cristo_%1_dumas").arg(section, 3, 10, QLatin1Char('0')),
        1000000 * section);
  }
  monteCristo.Files.append(
      File(QStringLiteral("count_of_monte_cristo_001_dumas_vbr.mp3"), "VBR MP3", 123));
  // Index 2 is right only while section 1 is added first and Section puts the 64 kbps file last.
  // The file still counts among the three expected in that format.
  monteCristo.Files[2].Size = std::nullopt;  // 001 in 64 kbps: size not known yet

  // The title lacks its article, which is found only in the address ("der-kleine-..."); the
  // expected title ends in ", Der".
  const FixtureSourceBook haewelmann{
      52,
      QString::fromUtf8("Kleine H\xC3\xA4welmann"),
      QStringLiteral("German"),
      {{QStringLiteral("Theodor"), QStringLiteral("Storm")}},
      QStringLiteral("http://librivox.org/der-kleine-haewelmann-by-theodor-storm/"),
      QStringLiteral("haewelmann_1012_librivox"),
      Section(QStringLiteral("haewelmann_storm"), 500000)};
  // Blanks lead, trail and double inside the names; the expected title has "Twain, Mark & Warner,
  // Charles Dudley".
  const FixtureSourceBook gildedAge{
      60,
      QStringLiteral("Gilded Age"),
      QStringLiteral("English"),
      {{QStringLiteral(" Mark"), QStringLiteral("Twain ")},
       {QStringLiteral("Charles  Dudley"), QStringLiteral("Warner")}},
      QStringLiteral("http://librivox.org/the-gilded-age-by-mark-twain-and-charles-dudley-warner/"),
      QStringLiteral("gilded_age_librivox"),
      Section(QStringLiteral("gilded age (part 1)"), 700000)};
  // With an empty first name the expected title starts with "Various." and has no comma. The book
  // is expected in the catalogue even without files.
  const FixtureSourceBook stories{
      61,
      QStringLiteral("Short Story Collection Vol. 001"),
      QStringLiteral("English"),
      {{QString(), QStringLiteral("Various")}},
      QStringLiteral("http://librivox.org/librivox-short-story-collection-001/"),
      QStringLiteral("short_story_001_librivox"),
      {}};
  FixtureSourceBook threeMen{
      75,
      QStringLiteral("Three Men in a Boat"),
      QStringLiteral("English"),
      {{QStringLiteral("Jerome K."), QStringLiteral("Jerome")}},
      QStringLiteral("http://librivox.org/three-men-in-a-boat-by-jerome-k-jerome/"),
      QStringLiteral("threemeninaboat_librivox"),
      Section(QStringLiteral("threemen_01_jerome"), 300000)};
  // This section exists in 64 kbps only, which makes the expected counts uneven: 2, 1, 1.
  threeMen.Files.append(File(QStringLiteral("threemen_02_jerome_64kb.mp3"), "64Kbps MP3", 250000));
  const FixtureSourceBook tourDuMonde{80,
                                      QStringLiteral("Tour du monde"),
                                      QStringLiteral("French"),
                                      {},
                                      QString(),
                                      QStringLiteral("tour_du_monde_librivox"),
                                      {File(QStringLiteral("tour_01.ogg"), "Ogg Vorbis", 42000)}};
  return {monteCristo, haewelmann, gildedAge, stories, threeMen, tourDuMonde};
}

QList<QByteArray> DefaultCatalogueLines() {
  QList<QByteArray> lines;
  for (const FixtureSourceBook& book : DefaultCatalogueSource()) {
    lines.append(CatalogueSourceLine(book));
  }
  return lines;
}

// Written out rather than computed from the source set, so a test compares the builder with
// independent values. Titles put the last name first and show a language only when it is not
// English; addresses change from http to https, and an empty one stays empty.
QList<FixtureBook> DefaultCatalogueBooks() {
  const QString page = QStringLiteral("https://librivox.org/");
  return {
      {47,
       QStringLiteral("Dumas, Alexandre. \"Count of Monte Cristo, The\""),
       page + QStringLiteral("the-count-of-monte-cristo-by-alexandre-dumas/"),
       {3, 3, 3}},
      {52,
       QString::fromUtf8("[German] Storm, Theodor. \"Kleine H\xC3\xA4welmann, Der\""),
       page + QStringLiteral("der-kleine-haewelmann-by-theodor-storm/"),
       {1, 1, 1}},
      {60,
       QStringLiteral("Twain, Mark & Warner, Charles Dudley. \"Gilded Age, The\""),
       page + QStringLiteral("the-gilded-age-by-mark-twain-and-charles-dudley-warner/"),
       {1, 1, 1}},
      {61,
       QStringLiteral("Various. \"Short Story Collection Vol. 001\""),
       page + QStringLiteral("librivox-short-story-collection-001/"),
       {0, 0, 0}},
      {75,
       QStringLiteral("Jerome, Jerome K. \"Three Men in a Boat\""),
       page + QStringLiteral("three-men-in-a-boat-by-jerome-k-jerome/"),
       {2, 1, 1}},
      {80, QStringLiteral("[French] \"Tour du monde\""), QString(), {0, 0, 1}},
  };
}

// Creates the folder with any missing parents. An exception from the builder passes through to the
// caller.
QString BuildCatalogueFixture(const QString& folder, const QList<QByteArray>& jsonLines,
                              const QString& fileName) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(fileName);
  BuildCatalogueFromLines(jsonLines, path);
  return path;
}

QString WriteCatalogueStreamFixture(const QString& databasePath, const QString& streamPath) {
  CompressCatalogue(databasePath, streamPath);
  return streamPath;
}

// The temporary folder and the database in it are deleted on return, after the stream has been
// written, so only streamPath outlives the call.
QString BuildCatalogueStreamFixture(const QString& streamPath, const QList<QByteArray>& jsonLines) {
  QTemporaryDir work;
  const QString database = BuildCatalogueFixture(work.path(), jsonLines);
  return WriteCatalogueStreamFixture(database, streamPath);
}

// Opened without the create flag, so a wrong path fails the test instead of leaving a new empty
// database behind.
void ExecuteOnCatalogue(const QString& databasePath, const QString& sql) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
  char* message = nullptr;
  // Stops at the first failing statement and sets message, which otherwise stays null. If opening
  // failed nothing runs, and only the first check below reports it.
  if (rc == SQLITE_OK) sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << databasePath.toStdString();
  EXPECT_EQ(message, nullptr) << sql.toStdString() << ": " << message;
  // The checks above are EXPECT, not ASSERT, so this cleanup is reached after a failure too.
  // SQLite wants the handle closed even when opening failed, and closing rolls back a transaction
  // left open.
  sqlite3_free(message);
  sqlite3_close(db);
}

// The old table is renamed first to free its name for the new one. A missing SourceSize is filled
// from FileSize, but a FileSize of 0 means unknown and becomes NULL. The CASE keeps a missing MD5
// NULL, since hex(NULL) would give an empty string. All of it is one transaction, so a failing
// step leaves the file as it was.
void UseOlderChecksumRows(const QString& databasePath) {
  ExecuteOnCatalogue(
      databasePath,
      QStringLiteral("BEGIN; ALTER TABLE FileChecksums RENAME TO BlobChecksums; "
                     "CREATE TABLE FileChecksums (FileID INTEGER NOT NULL PRIMARY KEY CONSTRAINT "
                     "PK_ChecksumFileID REFERENCES Files, SourceSize INTEGER, MD5 CHAR(32)); "
                     "INSERT INTO FileChecksums SELECT FileID, coalesce(SourceSize, "
                     "nullif(FileSize, 0)), CASE WHEN MD5 IS NOT NULL THEN lower(hex(MD5)) END "
                     "FROM BlobChecksums JOIN Files USING (FileID); "
                     "DROP TABLE BlobChecksums; COMMIT"));
}

// The folder is a string literal fixed when the tests are compiled. Only the path is returned;
// whether the file exists is not checked.
QString BuiltInCatalogueDatabase() {
  return QStringLiteral(TALEWICK_BINARY_DIR "/catalogue/Mervath.dat");
}

QString BuiltInCatalogueStream() {
  return QStringLiteral(TALEWICK_RUNTIME_DIR "/talewick-catalogue.zlib");
}
