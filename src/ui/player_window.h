// The player window: a thin window over the book player (src/player) with the chapters by title
// and length, play/pause, a position slider, 30 s back and forward, previous and next chapter,
// speed, volume and the sleep timer. One per program, owned by the main window and hidden until
// a book is played; it also puts the player on the session bus (MPRIS) for the desktop's media
// keys.
//
// Threads: user-interface thread only.
#pragma once

#include <QWidget>

#include "player/book_player.h"
#include "player/chapter_list.h"

class DownloadManager;
class MprisPlayer;
class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;

class PlayerWindow : public QWidget {
  Q_OBJECT

 public:
  // A top-level window (Qt::Window) owned by parent. The player keeps its positions as options
  // say; withMpris registers the player on the session bus.
  explicit PlayerWindow(QWidget* parent, BookPlayer::Options options = {}, bool withMpris = true);
  ~PlayerWindow() override;

  BookPlayer* Player() const { return m_player; }
  // Null without withMpris.
  MprisPlayer* Mpris() const { return m_mpris; }

  // Shows the window with the book at its remembered place and starts playing.
  void OpenBook(const BookToPlay& book);
  // Shows the window with the book listened to last, at its place, playing; false (and a box
  // saying so) when there is none.
  bool ContinueListening();

  QLabel* titleLabel = nullptr;
  QLabel* readerLabel = nullptr;
  QLabel* chapterLabel = nullptr;
  QSlider* positionSlider = nullptr;
  QLabel* positionLabel = nullptr;
  QLabel* durationLabel = nullptr;
  QToolButton* previousButton = nullptr;
  QToolButton* backButton = nullptr;
  QToolButton* playButton = nullptr;
  QToolButton* forwardButton = nullptr;
  QToolButton* nextButton = nullptr;
  QComboBox* speedBox = nullptr;
  QSlider* volumeSlider = nullptr;
  QComboBox* sleepBox = nullptr;
  QLabel* sleepLabel = nullptr;
  QListWidget* chapterList = nullptr;
  QLabel* messageLabel = nullptr;
  QLabel* listenedLabel = nullptr;
  QPushButton* otherPlayerButton = nullptr;

  // The speeds offered, in order.
  static const QList<double>& Speeds();
  // The sleep choices after Off: minutes, then the end of the chapter.
  static const QList<int>& SleepMinutes();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void ConnectPlayer();
  void ShowBook();
  void ShowChapter();
  void ShowChapterRow(int index);
  void ShowPosition(qint64 ms);
  void ShowStatus();
  void ShowSleep();
  void ShowMessage(const QString& text);
  void onSleepChosen(int index);
  void onOtherPlayerClicked();

  BookPlayer* m_player = nullptr;
  MprisPlayer* m_mpris = nullptr;
  bool m_sliderHeld = false;
};

// Puts the listening commands into the main window: "Continue Listening" into fileMenu before
// `before` (and before the separator above it), and Play in the download windows into the player
// window (made here, a child of mainWindow). Returns the player window.
PlayerWindow* InstallListening(QWidget* mainWindow, QMenu* fileMenu, QAction* before,
                               DownloadManager* downloads);
