// The playlist of a finished book.
#include "download/playlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "support/sandbox.h"

namespace {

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
  TestSandbox::WriteFile(PlaylistPath(folder), "old.ogg\r\nolder.ogg\r\n");
  ASSERT_TRUE(SavePlaylist(folder, {folder + QStringLiteral("new.ogg")}));
  EXPECT_EQ(TestSandbox::ReadFile(PlaylistPath(folder)), QByteArray("new.ogg\r\n"));
  ASSERT_TRUE(SavePlaylist(folder, {}));
  EXPECT_EQ(TestSandbox::ReadFile(PlaylistPath(folder)), QByteArray());
}

TEST(PlaylistTest, NamesAreUtf8WithoutByteOrderMark) {
  EXPECT_EQ(PlaylistContent({QStringLiteral("/b/M\u00e4rchen 01.ogg")}),
            QByteArray("M\xc3\xa4rchen 01.ogg\r\n"));
  EXPECT_EQ(BareFileNames({QStringLiteral("/a/b/c.mp3"), QStringLiteral("d.mp3")}),
            (QStringList{QStringLiteral("c.mp3"), QStringLiteral("d.mp3")}));
}

TEST(PlaylistTest, AReadOnlyFolderFailsWithAReasonAndKeepsTheOldPlaylist) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("Book/"));
  ASSERT_TRUE(QDir().mkpath(folder));
  TestSandbox::WriteFile(PlaylistPath(folder), "old.mp3\r\n");
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
  QString error;
  EXPECT_FALSE(SavePlaylist(folder, {folder + QStringLiteral("a.mp3")}, &error));
  EXPECT_FALSE(error.isEmpty());
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(TestSandbox::ReadFile(PlaylistPath(folder)), QByteArray("old.mp3\r\n"));
}

TEST(PlaylistTest, AFolderInThePlaylistsPlaceFails) {
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("Book/"));
  ASSERT_TRUE(QDir().mkpath(PlaylistPath(folder)));
  QString error;
  EXPECT_FALSE(SavePlaylist(folder, {folder + QStringLiteral("a.mp3")}, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(PlaylistTest, AMissingFolderFails) {
  TestSandbox sandbox;
  EXPECT_FALSE(SavePlaylist(sandbox.Path(QStringLiteral("gone/")), {QStringLiteral("a.mp3")}));
}

}  // namespace
