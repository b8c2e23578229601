// The player on a machine without a sound server: it says so, and chapters, positions and the
// sleep timer still work.
#include "player/audio_book_fixture.h"
#include "player/position_store.h"

namespace {

class NoOutputTest : public AudioBookFixture {
 protected:
  static void SetUpTestSuite() {
    // Before Qt Multimedia first looks: a sound server that is not there.
    qputenv("PULSE_SERVER", "unix:/nonexistent/talewick-no-sound");
  }
};

TEST_F(NoOutputTest, SaysThatNothingCanBeHeardAndKeepsWorking) {
  const BookToPlay book = WriteBook({QStringLiteral("one.wav"), QStringLiteral("two.wav")});
  qint64 now = 0;
  auto player = MakePlayer([&now] { return now; });
  if (player->HasAudioOutput()) GTEST_SKIP() << "this machine has an audio output";
  const QString noOutput =
      QStringLiteral("No audio output is available: the book cannot be heard on this computer.");
  player->Open(book);
  EXPECT_TRUE(m_messages.contains(noOutput));
  m_messages.clear();
  player->Play();
  EXPECT_EQ(m_messages, QStringList{noOutput});
  EXPECT_NE(player->PlaybackStatus(), BookPlayer::Status::Playing);
  // No file was judged damaged for want of a sound card.
  for (const BookChapter& chapter : player->Chapters())
    EXPECT_EQ(chapter.state, ChapterState::Ready);
  player->NextChapter();
  player->SetPositionMs(250);
  player->SleepAfterMinutes(5);
  now += 5 * 60000;
  EXPECT_TRUE(player->Sleep().Expired());
  player.reset();
  PositionStore store(StorePath());
  ASSERT_TRUE(store.Load());
  const auto saved = store.Find(book.folder);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->chapter, 1);
  EXPECT_EQ(saved->positionMs, 250);
}

}  // namespace
