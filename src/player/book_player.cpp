// The book player on Qt Multimedia.
#include "player/book_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <algorithm>

#include "player/listening_time.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("BookPlayer", text); }

constexpr int kTickMs = 500;

}  // namespace

BookPlayer::BookPlayer(Options options, QObject* parent)
    : QObject(parent),
      m_store(options.storePath.isEmpty() ? PositionStore::DefaultPath() : options.storePath),
      m_sleep(std::move(options.clock)) {
  QString storeError;
  // Nobody can be connected to Message during construction, so the error is kept for the first
  // Open() to report.
  if (!m_store.Load(&storeError)) m_storeError = storeError;

  m_saveTimer.setInterval(std::max(options.saveIntervalMs, 100));
  connect(&m_saveTimer, &QTimer::timeout, this, &BookPlayer::SavePosition);
  m_tickTimer.setInterval(kTickMs);
  connect(&m_tickTimer, &QTimer::timeout, this, &BookPlayer::Tick);
}

BookPlayer::~BookPlayer() {
  // The media player's own teardown must not reach the handlers below half-way through ours.
  if (m_media) m_media->disconnect(this);
  // Whoever listens may be half gone already (the player's owner being destroyed).
  blockSignals(true);
  SavePosition();
}

// Runs on first use and again from ReplaceMedia(). The device watcher is made once and outlives
// any media player; the player and its output are made whenever m_media is null, and take over the
// volume and speed kept in the members.
void BookPlayer::EnsureMedia() {
  if (!m_devices) {
    m_devices = new QMediaDevices(this);
    m_hasOutput = !QMediaDevices::audioOutputs().isEmpty();
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this,
            &BookPlayer::OnAudioOutputsChanged);
  }
  if (m_media) return;
  m_media = new QMediaPlayer(this);
  m_output = new QAudioOutput(this);
  m_output->setVolume(float(m_volume));
  m_media->setAudioOutput(m_output);
  m_media->setPlaybackRate(m_speed);
  connect(m_media, &QMediaPlayer::mediaStatusChanged, this, &BookPlayer::OnMediaStatus);
  connect(m_media, &QMediaPlayer::durationChanged, this, &BookPlayer::OnDuration);
  connect(m_media, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error, const QString& text) { OnMediaError(text); });
  connect(m_media, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
    // While a seek waits for its file to load, the back end's own position would overwrite the
    // place to be restored; with no source, its reset to 0 would do the same.
    if (m_pendingSeekMs >= 0 || m_media->source().isEmpty()) return;
    m_lastPositionMs = ms;
    m_dirty = true;
    Q_EMIT PositionChanged(ms);
  });
}

void BookPlayer::ReplaceMedia() {
  // Called from the media player's own signals: it goes once they have returned.
  m_media->disconnect(this);
  m_media->deleteLater();
  m_output->deleteLater();
  m_media = nullptr;
  m_output = nullptr;
  m_pendingSeekMs = -1;
  // The new player has no source yet: the chapter must be loaded again, by LoadChapter() directly
  // or through Play(), before anything can sound.
  EnsureMedia();
}

bool BookPlayer::HasAudioOutput() const {
  // Until EnsureMedia() has run, m_hasOutput has not been filled in, so the system is asked
  // directly.
  return m_devices ? m_hasOutput : !QMediaDevices::audioOutputs().isEmpty();
}

void BookPlayer::Open(const BookToPlay& book) {
  // Must come before m_book and m_chapters are replaced, as SavePosition() writes the place from
  // them.
  if (HasBook()) SavePosition();
  EnsureMedia();
  m_wantPlaying = false;
  m_media->stop();
  m_media->setSource(QUrl());
  m_book = book;
  m_chapters = BuildChapters(book);
  m_chapter = 0;
  m_lastPositionMs = 0;
  m_pendingSeekMs = -1;
  SetStatus(Status::Stopped);
  if (!m_storeError.isEmpty()) {
    Q_EMIT Message(Tr("The remembered listening positions could not be read (%1); they start "
                      "anew.")
                       .arg(m_storeError));
    m_storeError.clear();
  }
  qint64 positionMs = 0;
  if (const auto saved = m_store.Find(book.folder)) {
    // The folder may hold fewer chapters than when the place was saved: chapter index 12 of a book
    // that now has 10 becomes 9. The inner max keeps the upper bound from falling below 0 when the
    // list is empty.
    m_chapter = std::clamp(saved->chapter, 0, std::max(0, int(m_chapters.size()) - 1));
    positionMs = saved->positionMs;
    // Remembered lengths only fill gaps; a length that BuildChapters() already supplied wins.
    for (qsizetype i = 0; i < m_chapters.size() && i < saved->durationsMs.size(); ++i)
      if (m_chapters[i].durationMs <= 0) m_chapters[i].durationMs = saved->durationsMs[i];
  }
  // Sent before LoadChapter() emits its signals, so that listeners know the new chapters when an
  // index into them arrives.
  Q_EMIT BookChanged();
  if (m_chapters.isEmpty()) {
    Q_EMIT Message(Tr("This book has no chapters to play."));
    return;
  }
  const int playable = PlayableFrom(m_chapter, +1);
  // The saved position belongs to the saved chapter alone; if that one is skipped, the chapter
  // found after it starts at 0. Nothing plays yet, because m_wantPlaying was cleared above.
  LoadChapter(playable < 0 ? m_chapter : playable, playable == m_chapter ? positionMs : 0);
  if (playable < 0) Q_EMIT Message(Tr("No chapter of this book can be played now."));
  if (!m_hasOutput)
    Q_EMIT Message(Tr("No audio output is available: the book cannot be heard on this computer."));
  SavePosition();
}

bool BookPlayer::OpenLast() {
  // The record only has to identify the book: Open() looks the folder up in the store again and
  // takes the chapter and position from there.
  const auto last = m_store.Last();
  if (!last) return false;
  BookToPlay book;
  book.abookId = last->abookId;
  book.title = last->title;
  book.reader = last->reader;
  book.folder = last->folder;
  Open(book);
  return true;
}

qint64 BookPlayer::PositionMs() const {
  // A waiting seek is where the listener will be, though the media player has not got there yet.
  return m_pendingSeekMs >= 0 ? m_pendingSeekMs : m_lastPositionMs;
}

qint64 BookPlayer::ChapterDurationMs() const {
  return HasBook() ? m_chapters[m_chapter].durationMs : 0;
}

QString BookPlayer::ListenedSummary() const {
  QList<qint64> durations;
  for (const BookChapter& chapter : m_chapters) durations.append(chapter.durationMs);
  return ListenedText(ListenedMs(durations, m_chapter, PositionMs()), TotalMs(durations));
}

void BookPlayer::SetStatus(Status status) {
  if (status == Status::Playing) {
    // Comes before the check for an unchanged status, so setting Playing again restarts both
    // intervals from zero.
    m_saveTimer.start();
    m_tickTimer.start();
  } else {
    m_saveTimer.stop();
    m_tickTimer.stop();
  }
  if (m_status == status) return;
  m_status = status;
  Q_EMIT StatusChanged(status);
}

// Makes `index` the current chapter and remembers its position whether or not the file can be
// opened. It does not look for a playable chapter: callers pick one with PlayableFrom() first, and
// m_wantPlaying decides whether it sounds.
void BookPlayer::LoadChapter(int index, qint64 positionMs) {
  m_chapter = index;
  m_lastPositionMs = std::max<qint64>(positionMs, 0);
  m_pendingSeekMs = -1;
  m_dirty = true;
  const BookChapter& chapter = m_chapters[index];
  // Without an output the back end could not even open the file (and would call it damaged):
  // the place is kept, and the file opens once an output appears.
  if (m_hasOutput && chapter.state == ChapterState::Ready) {
    // The file loads asynchronously, so the position is parked here and OnMediaStatus() applies it
    // once the media is loaded. A start at 0 needs no seek and is marked by -1.
    m_pendingSeekMs = m_lastPositionMs > 0 ? m_lastPositionMs : -1;
    m_media->setSource(QUrl::fromLocalFile(chapter.filePath));
    // With a seek waiting, play() is left to OnMediaStatus(); otherwise the beginning of the
    // chapter could be heard before the jump.
    if (m_wantPlaying && m_pendingSeekMs < 0) m_media->play();
  } else {
    // An empty source tells Play() that the chapter still has to be loaded.
    m_media->setSource(QUrl());
  }
  Q_EMIT ChapterChanged(index);
  Q_EMIT DurationChanged(chapter.durationMs);
  Q_EMIT PositionChanged(m_lastPositionMs);
}

// Walks from `index` by `step` (+1 or -1) to the first chapter that is ready and returns its
// index, or -1 at either end of the list. On the way it refreshes the states from disk and sends
// one message for each chapter skipped, so a call is not a silent query.
int BookPlayer::PlayableFrom(int index, int step) {
  for (int i = index; i >= 0 && i < m_chapters.size(); i += step) {
    BookChapter& chapter = m_chapters[i];
    const ChapterState onDisk = FileState(chapter.filePath);
    // A file the back end refused stays refused until it changes on disk into another state.
    if (!(chapter.state == ChapterState::Damaged && onDisk == ChapterState::Ready))
      MarkChapter(i, onDisk);
    switch (chapter.state) {
      case ChapterState::Ready:
        return i;
      case ChapterState::Missing:
        Q_EMIT Message(Tr("\u201c%1\u201d is missing and was skipped.").arg(chapter.title));
        break;
      case ChapterState::Downloading:
        Q_EMIT Message(
            Tr("\u201c%1\u201d is still downloading and was skipped.").arg(chapter.title));
        break;
      case ChapterState::Damaged:
        Q_EMIT Message(Tr("\u201c%1\u201d cannot be played and was skipped.").arg(chapter.title));
        break;
    }
  }
  return -1;
}

void BookPlayer::MarkChapter(int index, ChapterState state) {
  if (m_chapters[index].state == state) return;
  m_chapters[index].state = state;
  Q_EMIT ChapterStateChanged(index);
}

void BookPlayer::Play() {
  if (!HasBook()) return;
  if (!m_hasOutput) {
    Q_EMIT Message(Tr("No audio output is available: the book cannot be heard on this computer."));
    return;
  }
  // Set before LoadChapter(), which reads it to decide whether to start the file.
  m_wantPlaying = true;
  // No file is open, for example because there was no output or the chapter was not ready when it
  // was loaded. The disk is looked at again, since a download may have finished meanwhile.
  if (m_media->source().isEmpty()) {
    const int playable = PlayableFrom(m_chapter, +1);
    if (playable < 0) {
      m_wantPlaying = false;
      Q_EMIT Message(Tr("No chapter of this book can be played now."));
      return;
    }
    LoadChapter(playable, playable == m_chapter ? m_lastPositionMs : 0);
  } else if (m_pendingSeekMs < 0) {
    m_media->play();
  }
  SetStatus(Status::Playing);
}

void BookPlayer::Pause() {
  // Also stops a start that is still to come: a file being loaded or the queued skip after an
  // error checks this flag before it plays.
  m_wantPlaying = false;
  if (m_media) m_media->pause();
  if (m_status == Status::Playing) SetStatus(Status::Paused);
  SavePosition();
}

void BookPlayer::PlayPause() {
  if (m_status == Status::Playing)
    Pause();
  else
    Play();
}

void BookPlayer::Stop() {
  m_wantPlaying = false;
  // pause() rather than stop(), which would set the media position back to 0; the listener's place
  // is kept for the next Play().
  if (m_media) m_media->pause();
  SetStatus(Status::Stopped);
  SavePosition();
}

// Going back past the start carries over into the previous chapter: from 10,000 ms by -30,000 the
// target is -20,000, which in a previous chapter of 600,000 ms is 580,000. If that chapter's
// length is unknown, the jump ends at 0 of the current one. Going forward past the end carries
// nothing over: the next chapter starts at 0.
void BookPlayer::SeekBy(qint64 deltaMs) {
  if (!HasBook()) return;
  const qint64 target = PositionMs() + deltaMs;
  const qint64 duration = ChapterDurationMs();
  if (target < 0) {
    const qint64 previous = m_chapter > 0 ? m_chapters[m_chapter - 1].durationMs : 0;
    if (previous > 0) {
      GoToChapter(m_chapter - 1, std::max<qint64>(0, previous + target));
      return;
    }
    SetPositionMs(0);
  } else if (duration > 0 && target >= duration) {
    if (m_chapter + 1 < m_chapters.size())
      NextChapter();
    else
      SetPositionMs(duration);
  } else {
    SetPositionMs(target);
  }
}

void BookPlayer::SetPositionMs(qint64 ms) {
  if (!HasBook()) return;
  const qint64 duration = ChapterDurationMs();
  // A length of 0 means unknown, so only the lower bound applies then.
  ms = std::max<qint64>(0, duration > 0 ? std::min(ms, duration) : ms);
  m_lastPositionMs = ms;
  m_dirty = true;
  // A file still loading gets the new target in place of the old one. Without a file the place is
  // only remembered in m_lastPositionMs, from where Play() picks it up.
  if (m_pendingSeekMs >= 0)
    m_pendingSeekMs = ms;
  else if (!m_media->source().isEmpty())
    m_media->setPosition(ms);
  Q_EMIT PositionChanged(ms);
}

void BookPlayer::NextChapter() {
  if (m_chapter + 1 >= m_chapters.size()) return;
  GoToChapter(m_chapter + 1);
}

void BookPlayer::PreviousChapter() {
  if (!HasBook()) return;
  // Well into a chapter, the first press returns to its start and only the next one leaves it.
  if (m_chapter == 0 || PositionMs() > kRestartChapterMs) {
    SetPositionMs(0);
    return;
  }
  // Searches backwards, so an unplayable chapter is passed over towards the start of the book. If
  // none is found, the current chapter stays as it is.
  const int playable = PlayableFrom(m_chapter - 1, -1);
  if (playable >= 0) {
    LoadChapter(playable, 0);
    SavePosition();
  }
}

void BookPlayer::GoToChapter(int index, qint64 positionMs) {
  if (index < 0 || index >= m_chapters.size()) return;
  // The search goes forward even when the caller came from a later chapter. It is done before
  // anything is changed, so a failure leaves the current chapter loaded.
  const int playable = PlayableFrom(index, +1);
  if (playable < 0) {
    Q_EMIT Message(Tr("No chapter of this book can be played now."));
    return;
  }
  LoadChapter(playable, playable == index ? positionMs : 0);
  SavePosition();
}

void BookPlayer::SetSpeed(double speed) {
  speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
  // Stops an unchanged speed from being announced again. The value is kept in m_speed even without
  // a media player, and EnsureMedia() applies it later.
  if (qFuzzyCompare(speed, m_speed)) return;
  m_speed = speed;
  if (m_media) m_media->setPlaybackRate(speed);
  Q_EMIT SpeedChanged(speed);
}

void BookPlayer::SetVolume(double volume) {
  volume = std::clamp(volume, 0.0, 1.0);
  m_volume = volume;
  if (m_output) m_output->setVolume(float(volume));
  Q_EMIT VolumeChanged(volume);
}

void BookPlayer::SleepAfterMinutes(int minutes) {
  m_sleep.AfterMinutes(minutes);
  Q_EMIT SleepChanged();
}

void BookPlayer::SleepAtEndOfChapter() {
  m_sleep.AtEndOfChapter();
  Q_EMIT SleepChanged();
}

void BookPlayer::SleepOff() {
  m_sleep.Off();
  Q_EMIT SleepChanged();
}

void BookPlayer::SavePosition() {
  if (!HasBook()) return;
  ListeningPosition position;
  position.folder = m_book.folder;
  position.abookId = m_book.abookId;
  position.title = m_book.title;
  position.reader = m_book.reader;
  position.chapter = m_chapter;
  // PositionMs() rather than m_lastPositionMs, so that a seek still waiting for its file is saved
  // as the place.
  position.positionMs = PositionMs();
  for (const BookChapter& chapter : std::as_const(m_chapters))
    position.durationsMs.append(chapter.durationMs);
  position.updated = QDateTime::currentDateTimeUtc();
  // Stored on each call, changed or not; m_dirty only decides whether a failure is reported.
  m_store.Put(position);
  QString errorText;
  if (!m_store.Save(&errorText)) {
    // Said once per trouble, not every few seconds.
    if (m_dirty) Q_EMIT Message(Tr("The listening position could not be saved: %1").arg(errorText));
  }
  m_dirty = false;
}

void BookPlayer::Tick() {
  if (m_sleep.CurrentMode() != SleepTimer::Mode::AfterTime) return;
  if (m_sleep.Expired()) {
    // Switched off before pausing, so that the expired timer cannot pause the book again after the
    // next Play().
    SleepOff();
    if (m_status == Status::Playing) {
      Pause();
      Q_EMIT Message(Tr("The sleep timer paused the book."));
    }
    return;
  }
  // Nothing has changed but the time left; the signal lets a display of it follow at each tick.
  Q_EMIT SleepChanged();
}

void BookPlayer::OnMediaStatus() {
  switch (m_media->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
      if (m_pendingSeekMs >= 0) {
        const qint64 target = m_pendingSeekMs;
        // Cleared before setPosition(), because the positionChanged handler ignores positions
        // while a seek waits, and because a later Buffered status must not seek again.
        m_pendingSeekMs = -1;
        m_media->setPosition(target);
        if (m_wantPlaying) m_media->play();
      }
      break;
    case QMediaPlayer::EndOfMedia:
      ReachedEndOfChapter();
      break;
    case QMediaPlayer::InvalidMedia:
      OnMediaError(m_media->errorString());
      break;
    default:
      break;
  }
}

void BookPlayer::OnMediaError(const QString& errorText) {
  // One failure can arrive both as an InvalidMedia status and as an error signal. The first report
  // marks the chapter Damaged, and the later ones end here.
  if (!HasBook() || m_chapters[m_chapter].state == ChapterState::Damaged) return;
  MarkChapter(m_chapter, ChapterState::Damaged);
  const QString title = m_chapters[m_chapter].title;
  Q_EMIT Message(
      errorText.isEmpty()
          ? Tr("\u201c%1\u201d cannot be played and was skipped.").arg(title)
          : Tr("\u201c%1\u201d cannot be played (%2) and was skipped.").arg(title, errorText));
  // The back end tells one failure more than once (a status, then errors of several of its
  // elements, some only later): a new media player takes the next chapter, so that nothing of
  // this failure is taken for the next file's.
  ReplaceMedia();
  const int failed = m_chapter;
  // Queued, so that the next file is loaded from the event loop and not inside the failed player's
  // signal.
  QMetaObject::invokeMethod(
      this,
      [this, failed] {
        // Between the error and this call the listener may have paused or chosen another chapter;
        // that choice stands.
        if (m_chapter != failed || !m_wantPlaying) return;
        const int next = failed + 1 < m_chapters.size() ? PlayableFrom(failed + 1, +1) : -1;
        if (next < 0) {
          Stop();
          return;
        }
        LoadChapter(next, 0);
      },
      Qt::QueuedConnection);
}

void BookPlayer::OnDuration(qint64 ms) {
  // An empty source or a duration of 0 says nothing about the chapter and must not wipe out a
  // known length.
  if (!HasBook() || ms <= 0 || m_media->source().isEmpty()) return;
  if (m_chapters[m_chapter].durationMs == ms) return;
  m_chapters[m_chapter].durationMs = ms;
  Q_EMIT DurationChanged(ms);
}

void BookPlayer::ReachedEndOfChapter() {
  // If the back end never told a length, the last position reached before the end stands in for
  // it, so the totals and SeekBy() have a value to work with.
  if (m_chapters[m_chapter].durationMs <= 0 && m_lastPositionMs > 0)
    m_chapters[m_chapter].durationMs = m_lastPositionMs;
  const int next = m_chapter + 1 < m_chapters.size() ? PlayableFrom(m_chapter + 1, +1) : -1;
  if (m_sleep.CurrentMode() == SleepTimer::Mode::EndOfChapter) {
    SleepOff();
    // With this cleared, LoadChapter() below still moves on to the next chapter but leaves it
    // silent, so the next Play() begins there.
    m_wantPlaying = false;
    SetStatus(Status::Paused);
    Q_EMIT Message(Tr("The sleep timer paused the book at the end of the chapter."));
  }
  if (next < 0) {
    m_wantPlaying = false;
    // The end counts as fully listened: the place is put at the chapter's whole length, even if
    // the last position reported was a little short of it.
    m_lastPositionMs = ChapterDurationMs();
    SetStatus(Status::Stopped);
    Q_EMIT PositionChanged(m_lastPositionMs);
    Q_EMIT Message(Tr("The end of the book."));
    SavePosition();
    return;
  }
  // m_wantPlaying is still set from Play() unless the sleep timer has just cleared it, so the next
  // chapter follows on by itself.
  LoadChapter(next, 0);
  SavePosition();
}

void BookPlayer::OnAudioOutputsChanged() {
  const bool available = !QMediaDevices::audioOutputs().isEmpty();
  // Follows the system's default device, also when one output merely takes over from another; that
  // case needs nothing more and returns at the next line.
  m_output->setDevice(QMediaDevices::defaultAudioOutput());
  if (available == m_hasOutput) return;
  m_hasOutput = available;
  if (!available) {
    // Pauses first, so the place is saved while the file is still open. When an output comes back,
    // nothing starts by itself: Play() finds the source empty and loads the chapter again at the
    // remembered position.
    if (m_status == Status::Playing) Pause();
    m_media->setSource(QUrl());
    Q_EMIT Message(Tr("No audio output is available: the book cannot be heard on this computer."));
  }
  Q_EMIT AudioOutputChanged(available);
}
