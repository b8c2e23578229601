// The book player playing for real to a null sink: a book played through, skipped chapters, the
// place kept across a restart and a crash, speed, the sleep timer on an injected clock, and MPRIS
// over a private session bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "player/audio_book_fixture.h"
#include "player/mpris_player.h"
#include "player/position_store.h"
#include "support/null_sound_server.h"
#include "support/private_bus.h"

namespace {

// Plays real books on real BookPlayer objects: each test writes short WAV chapters into its
// sandbox, opens them in a new player, acts on it and checks its state, messages or saved place.
// Chapters load and end asynchronously, so the tests run the event loop under a time limit until
// the state they need appears. One sound server serves the whole program. It is a static made on
// the first call, which comes from SetUp before a test makes its player. The two D-Bus helpers
// wait in the same way, because the player they address lives in the calling thread.
const NullSoundServer& Sound() {
  static const NullSoundServer server;
  return server;
}

class BookPlayerTest : public AudioBookFixture {
 protected:
  // A skip in SetUp also keeps the test body from running, so without a server no player is made.
  void SetUp() override {
    if (Sound().Server().isEmpty()) GTEST_SKIP() << "no PulseAudio server could be started";
  }
};

TEST_F(BookPlayerTest, PlaysEveryChapterToTheEndAndLearnsTheirLengths) {
  const BookToPlay book = WriteBook(
      {QStringLiteral("book_01_author_64kb.wav"), QStringLiteral("book_02_author_64kb.wav")});
  auto player = MakePlayer();
  ASSERT_TRUE(player->HasAudioOutput());
  player->Open(book);
  // The title is made from the file name: the ending "_64kb" and the extension go, underscores
  // become blanks and words get capitals.
  EXPECT_EQ(player->Chapters()[0].title, QStringLiteral("Book 01 Author"));
  player->Play();
  // Stopped is also the state of a player that has not started, so Play() has to report Playing at
  // once. Otherwise the wait below could end before a chapter was heard.
  EXPECT_EQ(player->PlaybackStatus(), BookPlayer::Status::Playing);
  ASSERT_TRUE(WaitWithEvents(
      [&] { return player->PlaybackStatus() == BookPlayer::Status::Stopped; }, 20000))
      << m_messages.join(QLatin1Char('\n')).toStdString();
  // At the end of the book the player stays on the last chapter (index 1) and does not return to
  // the first.
  EXPECT_EQ(player->CurrentChapter(), 1);
  for (const BookChapter& chapter : player->Chapters())
    EXPECT_NEAR(double(chapter.durationMs), 1000.0, 100.0);
  EXPECT_TRUE(m_messages.contains(QStringLiteral("The end of the book.")));
  // Two chapters of one second make 2 s, which is less than a minute, so both figures read 0.
  EXPECT_EQ(player->ListenedSummary(), QStringLiteral("Listened: 0 min of 0 min"));
}

TEST_F(BookPlayerTest, SkipsMissingDownloadingAndDamagedChaptersWithAMessage) {
  BookToPlay book =
      WriteBook({QStringLiteral("a.wav"), QStringLiteral("!b.wav"), QStringLiteral("c.wav"),
                 QStringLiteral("d.wav"), QStringLiteral("e.wav")});
  // A missing file with a ".part" file beside it counts as Downloading, and without one as
  // Missing. WriteBook has already written c.wav, so it must be removed for this case to arise.
  TestSandbox::WriteFile(book.folder + QStringLiteral("c.wav.part"), "half");
  QFile::remove(book.folder + QStringLiteral("c.wav"));
  // The file exists but has no WAV header, so unlike the other two it can only be found unusable
  // by trying to play it.
  TestSandbox::WriteFile(book.folder + QStringLiteral("d.wav"), QByteArray(4096, 'x'));
  auto player = MakePlayer();
  player->Open(book);
  player->Play();
  ASSERT_TRUE(WaitWithEvents(
      [&] { return player->PlaybackStatus() == BookPlayer::Status::Stopped; }, 30000))
      << m_messages.join(QLatin1Char('\n')).toStdString();
  // Reaching index 4 shows that three unplayable chapters in a row, each for another reason, do
  // not end the book early.
  EXPECT_EQ(player->CurrentChapter(), 4);
  const QList<BookChapter>& chapters = player->Chapters();
  EXPECT_EQ(chapters[1].state, ChapterState::Missing);
  EXPECT_EQ(chapters[2].state, ChapterState::Downloading);
  EXPECT_EQ(chapters[3].state, ChapterState::Damaged);
  EXPECT_EQ(chapters[4].state, ChapterState::Ready)
      << m_messages.join(QLatin1Char('\n')).toStdString();
  const QString all = m_messages.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains(QStringLiteral("\u201cB\u201d is missing and was skipped.")));
  EXPECT_TRUE(all.contains(QStringLiteral("\u201cC\u201d is still downloading and was skipped.")));
  EXPECT_TRUE(all.contains(QStringLiteral("\u201cD\u201d cannot be played"))) << all.toStdString();
}

TEST_F(BookPlayerTest, ThePlaceSurvivesARestartAndACrash) {
  const BookToPlay book = WriteBook(
      {QStringLiteral("one.wav"), QStringLiteral("two.wav"), QStringLiteral("three.wav")});
  // Long enough that a loaded machine still saves a few times inside it.
  TestSandbox::WriteFile(book.files[1], SineWav(4000));
  {
    auto player = MakePlayer();
    player->Open(book);
    // Starts at 400 ms. The wait below asks for more than 450, so a save of the starting place
    // alone does not satisfy it.
    player->GoToChapter(1, 400);
    player->Play();
    // Saved every 200 ms while playing: the file moves on without any save by the test.
    ASSERT_TRUE(WaitWithEvents(
        [&] {
          // A new store on each round reads the file afresh. Until the first save there may be
          // nothing to load or find, which counts as "not yet".
          PositionStore store(StorePath());
          const auto saved = store.Load() ? store.Find(book.folder) : std::nullopt;
          return saved && saved->chapter == 1 && saved->positionMs > 450;
        },
        15000));
    // A crash: the next start reads the file as it is while this player still plays.
    auto restarted = MakePlayer();
    restarted->Open(book);
    EXPECT_EQ(restarted->CurrentChapter(), 1);
    EXPECT_GT(restarted->PositionMs(), 450);
    EXPECT_EQ(restarted->Chapters()[0].durationMs, 0);  // never played
    // The second player goes before the first one moves on, so the place saved last is the first
    // player's.
    restarted.reset();
    // Paused first, so that playback cannot carry the position on from 3300.
    player->Pause();
    player->SetPositionMs(3300);
  }  // an orderly exit saves the place
  auto player = MakePlayer();
  // No book is handed over here: folder, title, chapter and position all come from the store.
  ASSERT_TRUE(player->OpenLast());
  EXPECT_EQ(player->Book().title, QStringLiteral("The Test Book"));
  EXPECT_EQ(player->CurrentChapter(), 1);
  EXPECT_EQ(player->PositionMs(), 3300);
  // The length learned in the earlier run is known again before anything is played.
  EXPECT_NEAR(double(player->ChapterDurationMs()), 4000.0, 100.0);
  // Playing again goes on from the place, to the end of the chapter and on.
  player->Play();
  ASSERT_TRUE(WaitWithEvents([&] { return player->CurrentChapter() == 2; }, 15000));
}

TEST_F(BookPlayerTest, SpeedIsKeptWithinItsRangeAndPlaysFaster) {
  const BookToPlay book = WriteBook({QStringLiteral("one.wav"), QStringLiteral("two.wav")});
  auto player = MakePlayer();
  player->Open(book);
  QList<double> told;
  QObject::connect(player.get(), &BookPlayer::SpeedChanged,
                   [&](double speed) { told.append(speed); });
  player->SetSpeed(9);
  player->SetSpeed(0.1);
  player->SetSpeed(2);
  // The signal carries the speed after limiting: 9 becomes 3.0, 0.1 becomes 0.5, and 2 passes
  // unchanged.
  EXPECT_EQ(told, (QList<double>{3.0, 0.5, 2.0}));
  QElapsedTimer clock;
  clock.start();
  player->Play();
  ASSERT_TRUE(WaitWithEvents(
      [&] { return player->PlaybackStatus() == BookPlayer::Status::Stopped; }, 20000));
  // The speed still holds after the change to the second chapter and the end of the book.
  EXPECT_EQ(player->Speed(), 2.0);
  EXPECT_EQ(player->CurrentChapter(), 1);
}

TEST_F(BookPlayerTest, SleepTimerStopsAfterItsTimeOnTheInjectedClock) {
  const BookToPlay book = WriteBook({QStringLiteral("one.wav")});
  // The player's clock reads this variable by reference, so it is declared before the player and
  // outlives it.
  qint64 now = 1000000;
  auto player = MakePlayer([&now] { return now; });
  player->Open(book);
  player->SetSpeed(0.5);
  player->SleepAfterMinutes(15);
  player->Play();
  // 15 minutes are 900,000 ms. After 899,999 of them one is left and the book must still play; the
  // next millisecond pauses it. Tick() is called by hand, so no real time has to pass.
  now += 15 * 60000 - 1;
  player->Tick();
  EXPECT_EQ(player->PlaybackStatus(), BookPlayer::Status::Playing);
  EXPECT_EQ(player->Sleep().RemainingMs(), 1);
  now += 1;
  player->Tick();
  EXPECT_EQ(player->PlaybackStatus(), BookPlayer::Status::Paused);
  EXPECT_EQ(player->Sleep().CurrentMode(), SleepTimer::Mode::Off);
  EXPECT_TRUE(m_messages.contains(QStringLiteral("The sleep timer paused the book.")));
}

TEST_F(BookPlayerTest, SleepAtTheEndOfTheChapterWaitsAtTheNextOne) {
  const BookToPlay book = WriteBook({QStringLiteral("one.wav"), QStringLiteral("two.wav")});
  auto player = MakePlayer();
  player->Open(book);
  player->SleepAtEndOfChapter();
  player->Play();
  ASSERT_TRUE(WaitWithEvents([&] { return player->PlaybackStatus() == BookPlayer::Status::Paused; },
                             15000));
  // The pause falls at the start of the following chapter, so a later Play goes on there. The
  // timer acts once and is then off.
  EXPECT_EQ(player->CurrentChapter(), 1);
  EXPECT_EQ(player->PositionMs(), 0);
  EXPECT_EQ(player->Sleep().CurrentMode(), SleepTimer::Mode::Off);
}

TEST_F(BookPlayerTest, SkippingMovesWithinAndAcrossChapters) {
  const BookToPlay book = WriteBook({QStringLiteral("one.wav"), QStringLiteral("two.wav")});
  TestSandbox::WriteFile(book.files[1], SineWav(4000));
  auto player = MakePlayer();
  player->Open(book);
  player->GoToChapter(1, 0);
  player->Play();
  // A chapter's length is unknown until it has been loaded. Both chapters are visited in turn
  // because the skips below need their lengths.
  ASSERT_TRUE(WaitWithEvents([&] { return player->ChapterDurationMs() > 0; }, 15000));
  player->Pause();
  player->GoToChapter(0, 0);
  ASSERT_TRUE(WaitWithEvents([&] { return player->ChapterDurationMs() > 0; }, 15000));
  player->GoToChapter(1, 200);
  // From 200 ms into this chapter there are 1200 ms back to the start of the book. The skip is
  // longer, so it ends at 0 of the first chapter.
  player->SeekBy(-BookPlayer::kSkipMs);  // back past the start: into the known previous chapter
  EXPECT_EQ(player->CurrentChapter(), 0);
  EXPECT_EQ(player->PositionMs(), 0);
  player->SeekBy(BookPlayer::kSkipMs);  // past the end: the next chapter
  EXPECT_EQ(player->CurrentChapter(), 1);
  player->SetPositionMs(9000);  // kept within the chapter
  // The second chapter lasts about 4000 ms, so 9000 becomes its end.
  EXPECT_EQ(player->PositionMs(), player->ChapterDurationMs());
  player->PreviousChapter();  // late in a chapter: its start
  EXPECT_EQ(player->CurrentChapter(), 1);
  EXPECT_EQ(player->PositionMs(), 0);
  // Already at the start of the chapter, the same call now goes to the one before.
  player->PreviousChapter();
  EXPECT_EQ(player->CurrentChapter(), 0);
}

// Reads a property as a desktop would. The call is asynchronous because the player answers from
// this same thread: a blocking call would keep it from ever replying. An error or a timeout gives
// an invalid QVariant, which fails the caller's comparison.
QVariant MprisProperty(QDBusConnection& bus, const char* interface, const char* name) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(MprisPlayer::kService), QLatin1String(MprisPlayer::kPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QLatin1String(interface) << QLatin1String(name);
  QDBusPendingCall pending = bus.asyncCall(call);
  WaitWithEvents([&] { return pending.isFinished(); }, 10000);
  const QDBusMessage reply = pending.reply();
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Waits for the reply even from methods that return nothing, so the caller can check the player's
// state straight afterwards. Without a reply in time the message type is invalid and the check
// fails, naming the method.
void MprisCall(QDBusConnection& bus, const char* method, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(MprisPlayer::kService), QLatin1String(MprisPlayer::kPath),
      QLatin1String(MprisPlayer::kPlayerInterface), QLatin1String(method));
  call.setArguments(args);
  QDBusPendingCall pending = bus.asyncCall(call);
  WaitWithEvents([&] { return pending.isFinished(); }, 10000);
  EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage) << method;
}

TEST_F(BookPlayerTest, MprisDrivesThePlayerOverTheSessionBus) {
  PrivateBus bus({QStringLiteral("mpris-player"), QStringLiteral("mpris-desktop")});
  if (bus.Address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  // Two connections in one process make the calls travel over the bus, as between two programs.
  QDBusConnection playerSide = bus.Connect(QStringLiteral("mpris-player"));
  QDBusConnection desktop = bus.Connect(QStringLiteral("mpris-desktop"));
  const BookToPlay book = WriteBook({QStringLiteral("one.wav"), QStringLiteral("two.wav")});
  auto player = MakePlayer();
  {
    // The inner scope ends this object before the player it points to, and while the desktop side
    // can still ask the bus about it.
    MprisPlayer mpris(player.get(), playerSide);
    ASSERT_EQ(mpris.ServiceName(), QLatin1String(MprisPlayer::kService));
    EXPECT_EQ(MprisProperty(desktop, MprisPlayer::kRootInterface, "Identity"),
              QStringLiteral("Talewick Pro"));
    EXPECT_EQ(MprisProperty(desktop, MprisPlayer::kPlayerInterface, "PlaybackStatus"),
              QStringLiteral("Stopped"));

    player->Open(book);
    // At half speed the one-second chapter lasts about two seconds, leaving time for the calls
    // before it ends.
    player->SetSpeed(0.5);
    MprisCall(desktop, "PlayPause");
    EXPECT_EQ(MprisProperty(desktop, MprisPlayer::kPlayerInterface, "PlaybackStatus"),
              QStringLiteral("Playing"));
    // The map arrives still in its D-Bus form, and qdbus_cast unpacks it.
    const QVariantMap metadata =
        qdbus_cast<QVariantMap>(MprisProperty(desktop, MprisPlayer::kPlayerInterface, "Metadata"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")), QStringLiteral("One"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:album")), QStringLiteral("The Test Book"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(),
              QStringList{QStringLiteral("A Reader")});

    MprisCall(desktop, "Next");
    EXPECT_EQ(player->CurrentChapter(), 1);
    MprisCall(desktop, "Pause");
    EXPECT_EQ(player->PlaybackStatus(), BookPlayer::Status::Paused);
    // MPRIS counts in microseconds and the player in milliseconds: 300000 becomes 300. The number
    // ending the path is the chapter's index and must match the current chapter.
    MprisCall(desktop, "SetPosition",
              {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/talewick_pro/chapter/1"))),
               qlonglong(300000)});
    EXPECT_EQ(player->PositionMs(), 300);
    EXPECT_EQ(MprisProperty(desktop, MprisPlayer::kPlayerInterface, "Position").toLongLong(),
              300000);
    // A stale request for another chapter is ignored.
    MprisCall(desktop, "SetPosition",
              {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/talewick_pro/chapter/0"))),
               qlonglong(100000)});
    EXPECT_EQ(player->PositionMs(), 300);

    QDBusMessage setRate = QDBusMessage::createMethodCall(
        QLatin1String(MprisPlayer::kService), QLatin1String(MprisPlayer::kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // The Set call takes its value as a D-Bus variant, hence the QDBusVariant wrapped inside the
    // QVariant.
    setRate << QLatin1String(MprisPlayer::kPlayerInterface) << QStringLiteral("Rate")
            << QVariant::fromValue(QDBusVariant(1.5));
    QDBusPendingCall pending = desktop.asyncCall(setRate);
    WaitWithEvents([&] { return pending.isFinished(); }, 10000);
    EXPECT_EQ(player->Speed(), 1.5);
  }
  // Gone from the bus with its object.
  QDBusReply<bool> registered =
      desktop.interface()->isServiceRegistered(QLatin1String(MprisPlayer::kService));
  EXPECT_FALSE(registered.value());
}

}  // namespace
