// The playlist of a finished book.
#include "download/playlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ostream>
#include <string>

#include "support/sandbox.h"

namespace {

// Saves playlists into a sandbox folder and compares the bytes: bare file names in UTF-8, each
// closed by CR LF. SavePlaylist writes to PlaylistPath of the book's folder, replaces an older
// playlist and returns whether it succeeded, with an optional text for the reason. The
// parameterized test puts one of three obstacles in its way, expects a failure with a reason and
// then checks that what was there before is unchanged.
TEST(PlaylistTest, ThreeFilesGiveThreeBareNamesEachEndingInCrLf) {
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("Book/"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QStringList files = {folder + QStringLiteral("book_01_64kb.mp3"),
                             folder + QStringLiteral("book_02_64kb.mp3"),
                             folder + QStringLiteral("book_10_64kb.mp3")};
  ASSERT_TRUE(SavePlaylist(folder, files));
  EXPECT_EQ(TestSandbox::ReadFile(folder + QStringLiteral("Playlist.m3u")),
            QByteArray("book_01_64kb.mp3\r\nbook_02_64kb.mp3\r\nbook_10_64kb.mp3\r\n"));
}

TEST(PlaylistTest, ReplacesAnOlderPlaylistAndWritesNothingForNoFiles) {
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("Book/"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // Longer than the new content, so writing over it without truncating would leave old names at
  // the end.
  TestSandbox::WriteFile(PlaylistPath(folder), "old.ogg\r\nolder.ogg\r\n");
  ASSERT_TRUE(SavePlaylist(folder, {folder + QStringLiteral("new.ogg")}));
  EXPECT_EQ(TestSandbox::ReadFile(PlaylistPath(folder)), QByteArray("new.ogg\r\n"));
  // An empty list counts as success and still clears the names of the earlier playlist.
  ASSERT_TRUE(SavePlaylist(folder, {}));
  EXPECT_EQ(TestSandbox::ReadFile(PlaylistPath(folder)), QByteArray());
}

TEST(PlaylistTest, NamesAreUtf8WithoutByteOrderMark) {
  // U+00E4 becomes the two bytes C3 A4, and the content starts directly with "M", so a byte order
  // mark would fail the comparison.
  EXPECT_EQ(PlaylistContent({QStringLiteral("/b/M\u00e4rchen 01.ogg")}),
            QByteArray("M\xc3\xa4rchen 01.ogg\r\n"));
  // A name without a folder passes through unchanged.
  EXPECT_EQ(BareFileNames({QStringLiteral("/a/b/c.mp3"), QStringLiteral("d.mp3")}),
            (QStringList{QStringLiteral("c.mp3"), QStringLiteral("d.mp3")}));
}

// A playlist that cannot be written: SavePlaylist fails with a reason and leaves what was in its
// place (an older playlist, a folder of that name, no folder at all) as it was.
struct UnwritableCase {
  const char* Name;
  enum { ReadOnlyFolderWithOldPlaylist, FolderInThePlaylistsPlace, MissingFolder } Setup;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.Name; }

class UnwritablePlaylistTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritablePlaylistTest, FailsWithAReasonAndKeepsWhatWasThere) {
  const UnwritableCase& c = GetParam();
  // Permission bits do not stop root, so the save would succeed and the case would prove nothing.
  if (c.Setup == UnwritableCase::ReadOnlyFolderWithOldPlaylist && ::geteuid() == 0)
    GTEST_SKIP() << "root writes into read-only folders";
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("Book/"));
  const QByteArray old = "old.mp3\r\n";
  switch (c.Setup) {
    case UnwritableCase::ReadOnlyFolderWithOldPlaylist:
      ASSERT_TRUE(QDir().mkpath(folder));
      TestSandbox::WriteFile(PlaylistPath(folder), old);
      // Without write permission no file can be created, renamed or removed in the folder, while
      // the old playlist stays readable.
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
      break;
    case UnwritableCase::FolderInThePlaylistsPlace:
      // Makes a folder with the playlist's own name. The file put inside keeps it from being
      // empty, so a rename cannot replace it.
      ASSERT_TRUE(QDir().mkpath(PlaylistPath(folder)));
      TestSandbox::WriteFile(PlaylistPath(folder) + QStringLiteral("/kept.txt"), old);
      break;
    case UnwritableCase::MissingFolder:
      break;
  }

  QString error;
  EXPECT_FALSE(SavePlaylist(folder, {folder + QStringLiteral("a.mp3")}, &error));
  EXPECT_FALSE(error.isEmpty());

  switch (c.Setup) {
    case UnwritableCase::ReadOnlyFolderWithOldPlaylist:
      // Write permission comes back first, because the folder's contents could not be deleted
      // without it.
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      EXPECT_EQ(TestSandbox::ReadFile(PlaylistPath(folder)), old);
      // Hidden entries are listed too, so a temporary file with a leading dot would be noticed.
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList{QString::fromLatin1(kPlaylistFileName)})
          << "no temporary file is left behind";
      break;
    case UnwritableCase::FolderInThePlaylistsPlace:
      EXPECT_TRUE(QFileInfo(PlaylistPath(folder)).isDir());
      EXPECT_EQ(TestSandbox::ReadFile(PlaylistPath(folder) + QStringLiteral("/kept.txt")), old);
      break;
    case UnwritableCase::MissingFolder:
      EXPECT_FALSE(QFileInfo::exists(folder)) << "the book's folder is not the playlist's to make";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Playlist, UnwritablePlaylistTest,
    ::testing::Values(UnwritableCase{.Name = "ReadOnlyFolderWithOldPlaylist",
                                     .Setup = UnwritableCase::ReadOnlyFolderWithOldPlaylist},
                      UnwritableCase{.Name = "FolderInThePlaylistsPlace",
                                     .Setup = UnwritableCase::FolderInThePlaylistsPlace},
                      UnwritableCase{.Name = "MissingFolder",
                                     .Setup = UnwritableCase::MissingFolder}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) {
      // The result becomes part of the test's name, so each Name must be unique and made of
      // letters and digits, without spaces.
      return std::string(info.param.Name);
    });

}  // namespace
