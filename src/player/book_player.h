// The book player: plays the chapters of a downloaded book one after another on Qt Multimedia,
// remembers the place in every book, changes speed and volume, skips back and forward, and stops
// when the sleep timer says so. Chapters whose files are missing, still downloading or damaged are
// marked and skipped with a message. Without an audio output it says so and everything else
// (chapters, positions, the sleep timer) still works. Qt Core and Qt Multimedia only: it reports
// through signals and never shows anything.
//
// Threads: user-interface thread only (Qt Multimedia delivers its events there).
// Positions are saved to the store every few seconds while playing, at every pause, chapter
// change and stop, and when the player is destroyed.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "player/chapter_list.h"
#include "player/position_store.h"
#include "player/sleep_timer.h"

class QAudioOutput;
class QMediaPlayer;
class QMediaDevices;

class BookPlayer : public QObject {
  Q_OBJECT

 public:
  enum class Status { Stopped, Playing, Paused };

  static constexpr double kMinSpeed = 0.5;
  static constexpr double kMaxSpeed = 3.0;
  static constexpr qint64 kSkipMs = 30000;
  // Previous chapter within the first seconds of a chapter; later it restarts the chapter.
  static constexpr qint64 kRestartChapterMs = 3000;

  struct Options {
    QString storePath;  // empty: PositionStore::DefaultPath()
    int saveIntervalMs = 5000;
    SleepTimer::Clock clock = &SleepTimer::SteadyNowMs;
  };

  explicit BookPlayer(QObject* parent = nullptr) : BookPlayer(Options{}, parent) {}
  BookPlayer(Options options, QObject* parent);
  ~BookPlayer() override;

  // Whether the system offers an audio output now (asks the back end).
  bool HasAudioOutput() const;

  // Opens the book at its remembered place (or its start) without playing. Replaces the book
  // open before, whose place is saved first.
  void Open(const BookToPlay& book);
  // Opens the book played last at its place; false when none is remembered.
  bool OpenLast();
  bool HasBook() const { return !m_chapters.isEmpty(); }
  const BookToPlay& Book() const { return m_book; }
  const QList<BookChapter>& Chapters() const { return m_chapters; }
  int CurrentChapter() const { return m_chapter; }
  qint64 PositionMs() const;
  qint64 ChapterDurationMs() const;
  Status PlaybackStatus() const { return m_status; }
  double Speed() const { return m_speed; }
  double Volume() const { return m_volume; }
  // "Listened: 2 h 10 min of 7 h 3 min" for the open book.
  QString ListenedSummary() const;

  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  // Moves by deltaMs inside the chapter; past its end the next chapter starts, before its start
  // the previous chapter's end (when its length is known) or the chapter's start.
  void SeekBy(qint64 deltaMs);
  void SetPositionMs(qint64 ms);
  void NextChapter();
  void PreviousChapter();
  // Goes to the chapter (skipping it forward when it cannot be played) at positionMs.
  void GoToChapter(int index, qint64 positionMs = 0);
  // Clamped to kMinSpeed..kMaxSpeed.
  void SetSpeed(double speed);
  // 0 to 1.
  void SetVolume(double volume);

  SleepTimer& Sleep() { return m_sleep; }
  void SleepAfterMinutes(int minutes);
  void SleepAtEndOfChapter();
  void SleepOff();

  // Writes the open book's place to the store now.
  void SavePosition();
  // Checks the sleep timer; runs by itself every half second while playing.
  void Tick();

 Q_SIGNALS:
  void BookChanged();
  void ChapterChanged(int index);
  void ChapterStateChanged(int index);
  void PositionChanged(qint64 ms);
  void DurationChanged(qint64 ms);
  void StatusChanged(BookPlayer::Status status);
  void SpeedChanged(double speed);
  void VolumeChanged(double volume);
  void SleepChanged();
  void AudioOutputChanged(bool available);
  // A sentence for the user: a skipped chapter, no audio output, the sleep timer's stop.
  void Message(const QString& text);

 private:
  // The media objects start the back end (GStreamer): made when the first book opens.
  void EnsureMedia();
  // Drops a media player that failed, and makes a new one without a source.
  void ReplaceMedia();
  void SetStatus(Status status);
  void LoadChapter(int index, qint64 positionMs);
  // The first chapter from index on (step +1 or -1) that can be played, telling why each one
  // before it is skipped; -1 when none.
  int PlayableFrom(int index, int step);
  void MarkChapter(int index, ChapterState state);
  void OnMediaStatus();
  void OnMediaError(const QString& errorText);
  void OnDuration(qint64 ms);
  void OnAudioOutputsChanged();
  void ReachedEndOfChapter();

  QMediaPlayer* m_media = nullptr;
  QAudioOutput* m_output = nullptr;
  QMediaDevices* m_devices = nullptr;
  PositionStore m_store;
  SleepTimer m_sleep;
  QTimer m_saveTimer;
  QTimer m_tickTimer;

  BookToPlay m_book;
  QList<BookChapter> m_chapters;
  int m_chapter = 0;
  qint64 m_pendingSeekMs = -1;  // a place to go to once the chapter's file is loaded
  qint64 m_lastPositionMs = 0;
  bool m_wantPlaying = false;
  bool m_hasOutput = false;
  bool m_dirty = false;
  QString m_storeError;  // why the store could not be read, told at the next Open
  Status m_status = Status::Stopped;
  double m_speed = 1.0;
  double m_volume = 1.0;
};
