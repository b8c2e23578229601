// The player's plain parts: chapters from a playlist or a folder, titles from the catalogue or
// the file names, the listening texts, and the file of positions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "player/chapter_list.h"
#include "player/listening_time.h"
#include "player/position_store.h"
#include "support/sandbox.h"

namespace {

// The extension and the "_64kb" suffix are dropped, underscores become spaces, and each word gets
// a capital, also after a hyphen. "_.mp3" would leave no words, so the whole file name stands as
// the title.
TEST(ChapterTitle, FromFileNames) {
  const struct {
    const char* file;
    const char* title;
  } cases[] = {
      {.file = "alice_in_wonderland_03_carroll_64kb.mp3",
       .title = "Alice In Wonderland 03 Carroll"},
      {.file = "chapter1.ogg", .title = "Chapter1"},
      {.file = "01 - Down the Rabbit-Hole.mp3", .title = "01 - Down The Rabbit-Hole"},
      {.file = "_.mp3", .title = "_.mp3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChapterTitleFromFileName(QString::fromUtf8(c.file)), QString::fromUtf8(c.title))
        << c.file;
}

TEST(Chapters, ComeFromThePlaylistWithTheCatalogueTitlesAndNeverLeaveTheFolder) {
  TestSandbox sandbox;
  BookToPlay book;
  book.folder = sandbox.Path(QStringLiteral("book/"));
  QDir().mkpath(book.folder);
  // Six lines with CRLF ends: the path that climbs out, the comment and the absolute path are
  // dropped, which leaves the three chapters counted below.
  TestSandbox::WriteFile(book.folder + QStringLiteral("Playlist.m3u"),
                         "b_01_64kb.mp3\r\n../../secret.mp3\r\n#comment\r\n/etc/x.mp3\r\n"
                         "b_02_64kb.mp3\r\nb_03_64kb.mp3\r\n");
  TestSandbox::WriteFile(book.folder + QStringLiteral("b_01_64kb.mp3"), "x");
  // The file exists but holds no bytes, which makes chapter 2 Damaged rather than Ready.
  TestSandbox::WriteFile(book.folder + QStringLiteral("b_02_64kb.mp3"), "");
  // Only the ".part" name exists, so chapter 3 counts as Downloading.
  TestSandbox::WriteFile(book.folder + QStringLiteral("b_03_64kb.mp3.part"), "x");
  // Facts pair with chapters by position. The second has an empty title, so the file name supplies
  // "B 02"; the third chapter has no fact at all.
  book.facts = {{.title = QStringLiteral("Down the Rabbit-Hole"), .seconds = 754},
                {.title = QString(), .seconds = 0}};
  const QList<BookChapter> chapters = BuildChapters(book);
  ASSERT_EQ(chapters.size(), 3);
  EXPECT_EQ(chapters[0].title, QStringLiteral("Down the Rabbit-Hole"));
  EXPECT_EQ(chapters[0].durationMs, 754000);
  EXPECT_EQ(chapters[0].state, ChapterState::Ready);
  EXPECT_EQ(chapters[1].title, QStringLiteral("B 02"));
  EXPECT_EQ(chapters[1].state, ChapterState::Damaged);
  EXPECT_EQ(chapters[2].state, ChapterState::Downloading);
  for (const BookChapter& chapter : chapters)
    EXPECT_TRUE(chapter.filePath.startsWith(book.folder)) << chapter.filePath.toStdString();

  // Without a playlist: the audio files of the folder in name order.
  QFile::remove(book.folder + QStringLiteral("Playlist.m3u"));
  // Neither the picture nor the leftover ".part" file may appear in the list, while the empty b_02
  // still does.
  TestSandbox::WriteFile(book.folder + QStringLiteral("cover.jpg"), "x");
  EXPECT_EQ(BookFileNames(book),
            (QStringList{QStringLiteral("b_01_64kb.mp3"), QStringLiteral("b_02_64kb.mp3")}));
}

TEST(ListeningTime, Texts) {
  constexpr qint64 kMin = 60000;
  // Part minutes are cut, not rounded: 130 min 59 s gives 2 h 10 min.
  EXPECT_EQ(ListenedText(130 * kMin + 59000, 423 * kMin),
            QStringLiteral("Listened: 2 h 10 min of 7 h 3 min"));
  // A total of 0 means unknown, so the "of" part is left out.
  EXPECT_EQ(ListenedText(45 * kMin, 0), QStringLiteral("Listened: 45 min"));
  // Listened time is capped at the total: 500 min of 60 shows as 1 h.
  EXPECT_EQ(ListenedText(500 * kMin, 60 * kMin),
            QStringLiteral("Listened: 1 h 0 min of 1 h 0 min"));
  EXPECT_EQ(FormatClock(65000), QStringLiteral("1:05"));
  EXPECT_EQ(FormatClock(3723000), QStringLiteral("1:02:03"));
  EXPECT_EQ(FormatClock(-5), QStringLiteral("0:00"));
  // The chapters before index 2 count in full, plus the position: 10000 + 20000 + 500.
  EXPECT_EQ(ListenedMs({10000, 20000, 0}, 2, 500), 30500);
  // One chapter of unknown length makes the whole total unknown, not a partial sum of 10000.
  EXPECT_EQ(TotalMs({10000, 0}), 0);
  EXPECT_EQ(TotalMs({10000, 5000}), 15000);
}

TEST(PositionStore, KeepsADamagedFileAsideAndWritesAWholeNewOne) {
  TestSandbox sandbox;
  const QString path = sandbox.Path(QStringLiteral("Listening.json"));
  // JSON cut off in the middle of an entry, so Load must fail and give a reason.
  TestSandbox::WriteFile(path, "{\"books\": [ {\"folder\": ");
  PositionStore store(path);
  QString error;
  EXPECT_FALSE(store.Load(&error));
  EXPECT_FALSE(error.isEmpty());
  ListeningPosition position;
  position.folder = QStringLiteral("/books/a/");
  position.chapter = 3;
  position.positionMs = 1234;
  position.durationsMs = {1, 2, 3, 4};
  position.updated = QDateTime::currentDateTimeUtc();
  store.Put(position);
  // Saving after the failed Load must keep the unreadable bytes under ".damaged" before the new
  // file takes the name.
  ASSERT_TRUE(store.Save(&error)) << error.toStdString();
  EXPECT_EQ(TestSandbox::ReadFile(path + QStringLiteral(".damaged")),
            "{\"books\": [ {\"folder\": ");
  // A second store has nothing in memory, so the values below can only come from the file.
  PositionStore again(path);
  ASSERT_TRUE(again.Load());
  const auto read = again.Last();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->chapter, 3);
  EXPECT_EQ(read->positionMs, 1234);
  EXPECT_EQ(read->durationsMs, (QList<qint64>{1, 2, 3, 4}));
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(sandbox.Root()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
