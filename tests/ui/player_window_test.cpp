// The player window over a real book played to a null sink: Play in the downloads opens it, the
// chapters and the listened time show, and "Continue Listening" brings the book back at its
// place after the program was closed.
#include "ui/player_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QToolButton>

#include "app/data_files.h"
#include "app/preferences.h"
#include "player/audio_book_fixture.h"
#include "support/null_sound_server.h"
#include "ui/download_manager.h"

namespace {

const NullSoundServer& Sound() {
  static const NullSoundServer server;
  return server;
}

// The parts of the main window that the listening commands go into.
struct MainWindowParts {
  MainWindowParts() : manager(&main, nullptr) {
    file.addAction(QStringLiteral("Open Audiobook Page"));
    file.addSeparator();
    exit = file.addAction(QStringLiteral("Exit"));
    player = InstallListening(&main, &file, exit, &manager);
  }
  QAction* ContinueListening() const {
    return main.findChild<QAction*>(QStringLiteral("actContinueListening"));
  }
  QWidget main;
  QMenu file;
  QAction* exit = nullptr;
  DownloadManager manager;
  PlayerWindow* player = nullptr;
};

class PlayerWindowTest : public AudioBookFixture {
 protected:
  void SetUp() override {
    if (Sound().Server().isEmpty()) GTEST_SKIP() << "no PulseAudio server could be started";
    IniFilePath = m_sandbox.Path(QStringLiteral("Mervath.ini"));
  }
};

TEST_F(PlayerWindowTest, PlaysABookFromTheDownloadsAndContinuesItAfterARestart) {
  const BookToPlay book =
      WriteBook({QStringLiteral("the_book_01_64kb.wav"), QStringLiteral("the_book_02_64kb.wav")});
  {
    MainWindowParts parts;
    const QList<QAction*> actions = parts.file.actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[1], parts.ContinueListening());  // above the separator before Exit
    EXPECT_EQ(parts.ContinueListening()->text(), QStringLiteral("Continue &Listening"));

    // Nothing listened yet: a box says so.
    parts.ContinueListening()->trigger();
    auto* box = parts.main.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("No book has been listened to yet.")));
    EXPECT_FALSE(parts.player->isVisible());

    Q_EMIT parts.manager.ListenRequested(book);
    PlayerWindow* window = parts.player;
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->titleLabel->text(), QStringLiteral("The Test Book"));
    ASSERT_EQ(window->chapterList->count(), 2);
    EXPECT_TRUE(window->chapterList->item(0)->text().startsWith(QStringLiteral("1. The Book 01")));
    ASSERT_TRUE(WaitWithEvents([&] { return window->Player()->PositionMs() > 200; }, 15000));
    EXPECT_EQ(window->playButton->text(), QStringLiteral("Pause"));
    window->playButton->click();
    EXPECT_EQ(window->playButton->text(), QStringLiteral("Play"));
    EXPECT_TRUE(window->listenedLabel->text().startsWith(QStringLiteral("Listened: 0 min")));
    EXPECT_TRUE(window->chapterList->item(0)->text().contains(QStringLiteral("(0:01)")));
    window->nextButton->click();
    EXPECT_EQ(window->chapterLabel->text(), QStringLiteral("Chapter 2 of 2: The Book 02"));
    window->Player()->SetPositionMs(600);
  }  // the program closes
  EXPECT_TRUE(QFileInfo::exists(GetDataFolderPath() + QStringLiteral("Listening.json")));

  MainWindowParts parts;
  parts.ContinueListening()->trigger();
  PlayerWindow* window = parts.player;
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->titleLabel->text(), QStringLiteral("The Test Book"));
  EXPECT_EQ(window->Player()->CurrentChapter(), 1);
  EXPECT_GE(window->Player()->PositionMs(), 600);
  EXPECT_EQ(window->chapterList->currentRow(), 1);
  // It plays on from there to the end of the book.
  ASSERT_TRUE(WaitWithEvents(
      [&] { return window->Player()->PlaybackStatus() == BookPlayer::Status::Stopped; }, 15000));
  EXPECT_EQ(window->messageLabel->text(), QStringLiteral("The end of the book."));
}

}  // namespace
