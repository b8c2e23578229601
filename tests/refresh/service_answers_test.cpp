// What the services' answers mean: LibriVox's list in both shapes (the recorded real answers
// among them), its error page and its end, and the Internet Archive's file lists.
#include "refresh/service_answers.h"

#include <gtest/gtest.h>

#include <QFile>

#include "refresh/archive_checksum.h"

namespace {

// Reads a recorded answer whole. A function that returns a value cannot use ASSERT, so a file that
// does not open is recorded as a failure here and the caller goes on with empty bytes, which its
// own checks then meet.
QByteArray Fixture(const char* name) {
  QFile file(QStringLiteral(TALEWICK_FIXTURES_DIR "/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// The list and the object keyed by number must come out as the same kind of page with one book.
// The size is asserted before at(0) is used, since QList::at on an empty list would abort the
// whole program instead of failing one test.
TEST(LibriVoxPageTest, RecordedAnswersInBothShapes) {
  const LibriVoxPage list =
      ReadLibriVoxPage(200, Fixture("librivox_api_extended_id1777_list.json"));
  ASSERT_EQ(list.What, LibriVoxPage::Kind::Books);
  ASSERT_EQ(list.Books.size(), 1);
  EXPECT_EQ(list.Books.at(0).Id, 1777);
  EXPECT_EQ(list.Books.at(0).ArchiveId, QStringLiteral("book_of_amos_ylt_mp_librivox"));
  EXPECT_EQ(list.Books.at(0).Authors.at(0).Last, QStringLiteral("Young's Literal Translation"));
  const LibriVoxPage keyed =
      ReadLibriVoxPage(200, Fixture("librivox_api_extended_id10010_keyed.json"));
  ASSERT_EQ(keyed.What, LibriVoxPage::Kind::Books);
  ASSERT_EQ(keyed.Books.size(), 1);
  EXPECT_EQ(keyed.Books.at(0).Id, 10010);
  EXPECT_EQ(keyed.Books.at(0).Title, QStringLiteral("Human Sacrifice"));
  EXPECT_EQ(keyed.Books.at(0).ArchiveId, QStringLiteral("humansacrifice_1507_librivox"));
  EXPECT_EQ(
      keyed.Books.at(0).Url,
      QStringLiteral("http://librivox.org/human-sacrifice-by-john-emerich-edward-dalberg-acton/"));
}

TEST(LibriVoxPageTest, Kinds) {
  // The two marks stand for the id and the page address. An empty page address makes the entry an
  // unfinished book, and an id of "x" makes one that cannot be read.
  const QByteArray book =
      R"({"id":"%1","title":"T","language":"English","url_librivox":"%2","authors":[],)"
      R"("url_iarchive":"https://archive.org/details/t_librivox"})";
  // QByteArray::replace changes its object, so each call fills in a fresh copy and leaves the
  // template as it was.
  const auto entry = [&](const char* id, const char* page) {
    return QByteArray(book).replace("%1", id).replace("%2", page);
  };
  // Skipped counts the entries dropped from a page that is still good. In the last row these are
  // four: 12 without a page address, the id "x", the bare number 7 and the id that is a list. Only
  // 13 is left, and the page stays Books rather than Bad.
  const struct {
    const char* Name;
    long Status;
    QByteArray Body;
    LibriVoxPage::Kind Kind;
    int Books;
    int Skipped;
  } cases[] = {
      {"end", 404, R"({"error":"Audiobooks could not be found"})", LibriVoxPage::Kind::End, 0, 0},
      {"html error page", 200,
       "<!DOCTYPE html><html><body><h1>A Database Error Occurred</h1></body></html>",
       LibriVoxPage::Kind::ErrorPage, 0, 0},
      {"server failure", 502, "Bad gateway", LibriVoxPage::Kind::ErrorPage, 0, 0},
      {"truncated", 200, R"({"books":[{"id":"5","title":"T)", LibriVoxPage::Kind::Bad, 0, 0},
      {"no books", 200, R"({"something":[]})", LibriVoxPage::Kind::Bad, 0, 0},
      {"books of wrong type", 200, R"({"books":"none"})", LibriVoxPage::Kind::Bad, 0, 0},
      {"keyed rows in number order", 200,
       "{\"books\":{\"10\":" + entry("12", "https://librivox.org/b/") +
           ",\"2\":" + entry("11", "https://librivox.org/a/") + "}}",
       LibriVoxPage::Kind::Books, 2, 0},
      {"unfinished and broken entries skipped", 200,
       "{\"books\":[" + entry("12", "") + "," + entry("x", "https://librivox.org/a/") +
           ",7,{\"id\":[1]}," + entry("13", "https://librivox.org/c/") + "]}",
       LibriVoxPage::Kind::Books, 1, 4},
  };
  for (const auto& c : cases) {
    const LibriVoxPage page = ReadLibriVoxPage(c.Status, c.Body);
    EXPECT_EQ(page.What, c.Kind) << c.Name;
    EXPECT_EQ(page.Books.size(), c.Books) << c.Name;
    EXPECT_EQ(page.Skipped, c.Skipped) << c.Name;
  }
  // Index 6 is the row "keyed rows in number order"; a row added above it shifts the index. Sorted
  // as text, "10" would come before "2" and book 12 would be first; sorted as numbers, row 2 with
  // book 11 is.
  const LibriVoxPage keyed = ReadLibriVoxPage(cases[6].Status, cases[6].Body);
  EXPECT_EQ(keyed.Books.at(0).Id, 11) << "row 2 comes before row 10";
}

TEST(ArchiveMetadataTest, RecordedAnswer) {
  const ArchiveItem item = ReadArchiveMetadata(200, Fixture("ia_metadata_nasa.json"));
  ASSERT_EQ(item.What, ArchiveItem::Kind::Files);
  ASSERT_FALSE(item.Files.isEmpty());
  // Comparing each name with the one before it shows that the whole list is in order by name,
  // whatever order the answer had.
  for (qsizetype i = 1; i < item.Files.size(); ++i)
    EXPECT_LE(item.Files.at(i - 1).Name, item.Files.at(i).Name);
  // The checks of size and MD5 run only if the file is met. Without this flag a list that lacks
  // the file would pass unnoticed.
  bool sawSize = false;
  for (const CatalogueFileFacts& file : item.Files)
    if (file.Name == QLatin1String("NASAarchiveLogo.jpg")) {
      sawSize = true;
      EXPECT_EQ(file.Size, 38366) << "sizes are texts";
      EXPECT_EQ(file.Md5, QStringLiteral("64dcc1092df36142eb4aab7cc255a4a6"));
    }
  EXPECT_TRUE(sawSize);
}

// One answer mixes the good and the unreadable. Five entries give four files, as the one whose
// name is a number is dropped, and they come back sorted as a, b, c, d. A size may be a text
// ("12") or a number (13); "twelve" costs the file its size but not its place in the list.
TEST(ArchiveMetadataTest, SizesChecksumsAndKinds) {
  const ArchiveItem item = ReadArchiveMetadata(
      200, R"({"files":[{"name":"b.ogg","format":"Ogg Vorbis","size":"12","md5":"x"},)"
           R"({"name":"a.mp3","format":"128Kbps MP3"},{"name":"c.mp3","format":"64Kbps MP3",)"
           R"("size":"twelve"},{"name":7},{"name":"d.ogg","format":"Ogg Vorbis","size":13}]})");
  ASSERT_EQ(item.What, ArchiveItem::Kind::Files);
  ASSERT_EQ(item.Files.size(), 4);
  EXPECT_EQ(item.Files.at(0).Name, QStringLiteral("a.mp3"));
  EXPECT_FALSE(item.Files.at(0).Size.has_value()) << "missing size";
  EXPECT_TRUE(item.Files.at(0).Md5.isEmpty()) << "missing md5";
  EXPECT_EQ(item.Files.at(1).Size, 12);
  EXPECT_FALSE(item.Files.at(2).Size.has_value()) << "unreadable size";
  EXPECT_EQ(item.Files.at(3).Size, 13);
  // An unknown item can show itself in two ways, by status 404 or by status 200 with an empty
  // object, and both must count as Missing. A 503 says nothing about the item, so it has a kind of
  // its own.
  EXPECT_EQ(ReadArchiveMetadata(404, "{}").What, ArchiveItem::Kind::Missing);
  EXPECT_EQ(ReadArchiveMetadata(200, "{}").What, ArchiveItem::Kind::Missing);
  EXPECT_EQ(ReadArchiveMetadata(503, "").What, ArchiveItem::Kind::ErrorPage);
  // Here "files" is there but is an object instead of a list, which is a malformed answer and not
  // a missing item. The next line does the same with JSON that is cut short.
  EXPECT_EQ(ReadArchiveMetadata(200, R"({"files":{"/a":{}}})").What, ArchiveItem::Kind::Bad);
  EXPECT_EQ(ReadArchiveMetadata(200, "{\"files\":[").What, ArchiveItem::Kind::Bad);
}

TEST(ServiceAddressTest, Addresses) {
  EXPECT_EQ(LibriVoxPageUrl(QStringLiteral("http://h:1"), 1472688000, 50, 100),
            QStringLiteral("http://h:1/api/feed/audiobooks/?format=json&extended=1&since="
                           "1472688000&limit=50&offset=100"));
  // The slash inside the identifier has to be encoded as well as the space, so that the whole
  // identifier stays one segment of the path and its ".." cannot climb out of /metadata/.
  EXPECT_EQ(ArchiveMetadataUrl(QStringLiteral("https://archive.org"), QStringLiteral("a b/..")),
            QStringLiteral("https://archive.org/metadata/a%20b%2F.."));
  // Plain http, the www host and a slash at the end are all accepted, and none of them ends up in
  // the identifier.
  EXPECT_EQ(ArchiveIdentifierFromUrl(QStringLiteral("http://www.archive.org/details/x_librivox/")),
            QStringLiteral("x_librivox"));
  // A dot segment is no identifier, so the result is empty.
  EXPECT_EQ(ArchiveIdentifierFromUrl(QStringLiteral("https://archive.org/details/..")), QString());
}

}  // namespace

// An address counts when its host is the archive's or that of the given base, port included, and
// its path is /download/, an item and a file. The name is decoded and keeps its subfolder, so
// "sub/a%20b.ogg" gives "sub/a b.ogg". Hosts that only begin or end like archive.org, an empty
// file name, a ".." item and a query are refused.
TEST(ArchiveFileOfUrl, OnlyTheArchivesDownloadAddressesNameAnItemAndAFile) {
  struct Case {
    const char* Url;
    const char* Base;
    const char* Item;  // nullptr: not the archive's
    const char* Name;
  };
  const Case cases[] = {
      {"https://archive.org/download/bk/a_64kb.mp3", "https://archive.org", "bk", "a_64kb.mp3"},
      {"http://www.archive.org/download/bk/a.mp3", "https://archive.org", "bk", "a.mp3"},
      {"https://ia800.us.archive.org/download/bk/sub/a%20b.ogg", "https://archive.org", "bk",
       "sub/a b.ogg"},
      {"http://127.0.0.1:8080/download/bk/a.mp3", "http://127.0.0.1:8080", "bk", "a.mp3"},
      {"http://127.0.0.1:8081/download/bk/a.mp3", "http://127.0.0.1:8080", nullptr, nullptr},
      {"http://127.0.0.1:8080/download/bk/a.mp3", "https://archive.org", nullptr, nullptr},
      {"https://notarchive.org/download/bk/a.mp3", "https://archive.org", nullptr, nullptr},
      {"https://archive.org.evil.example/download/bk/a.mp3", "https://archive.org", nullptr,
       nullptr},
      {"https://archive.org/details/bk/a.mp3", "https://archive.org", nullptr, nullptr},
      {"https://archive.org/download/bk/", "https://archive.org", nullptr, nullptr},
      {"https://archive.org/download/../a.mp3", "https://archive.org", nullptr, nullptr},
      {"https://archive.org/download/bk/a.mp3?x=1", "https://archive.org", nullptr, nullptr},
      {"not an address", "https://archive.org", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Adds the address to the message of a failure below, which would otherwise not tell which row
    // it came from.
    SCOPED_TRACE(c.Url);
    QString item, name;
    const bool found =
        ArchiveFileOfUrl(QString::fromUtf8(c.Url), QString::fromUtf8(c.Base), &item, &name);
    ASSERT_EQ(found, c.Item != nullptr);
    // A refused address has no item or name to compare, and the row holds null pointers for them.
    if (!found) continue;
    EXPECT_EQ(item, QString::fromUtf8(c.Item));
    EXPECT_EQ(name, QString::fromUtf8(c.Name));
  }
}
