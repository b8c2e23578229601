// MPRIS 2 adaptors over the book player.
#include "player/mpris_player.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include "player/book_player.h"

namespace {

// Exposes the book player to the desktop through two D-Bus adaptors, one for the program and one
// for playback. Calls and property reads from the bus enter an adaptor, which passes them to
// BookPlayer or to the MprisPlayer that owns it. Changes travel the other way: BookPlayer's
// signals reach TellChanged, which broadcasts the new values once a service name is held. Times
// are milliseconds in the player and microseconds on the bus, so each crossing multiplies or
// divides by kMicrosPerMs.
constexpr const char* kDesktopEntry = "talewick-pro";
constexpr qint64 kMicrosPerMs = 1000;

// MPRIS wants track ids to be D-Bus object paths. The chapter index makes the id, so Metadata and
// SetPosition must both build it here for the comparison in SetPosition to work.
QDBusObjectPath TrackId(int chapter) {
  return QDBusObjectPath(QStringLiteral("/org/talewick_pro/chapter/%1").arg(chapter));
}

}  // namespace

// org.mpris.MediaPlayer2: who the player is.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit MprisRootAdaptor(MprisPlayer* owner) : QDBusAbstractAdaptor(owner), m_owner(owner) {}
  bool CanQuit() const { return false; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Talewick Pro"); }
  QString DesktopEntry() const { return QLatin1String(kDesktopEntry); }
  // Empty lists tell clients that no address or file type can be handed over, in keeping with
  // OpenUri, which does nothing.
  QStringList SupportedUriSchemes() const { return {}; }
  QStringList SupportedMimeTypes() const { return {}; }

 public Q_SLOTS:
  // Only passes the wish on as a signal; showing a window is left to whoever connects to it.
  void Raise() { Q_EMIT m_owner->RaiseRequested(); }
  // The program is quit from its own window only.
  void Quit() {}

 private:
  MprisPlayer* m_owner;
};

// org.mpris.MediaPlayer2.Player: the controls.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ MinimumRate)
  Q_PROPERTY(double MaximumRate READ MaximumRate)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanControl)
  Q_PROPERTY(bool CanPause READ CanControl)
  Q_PROPERTY(bool CanSeek READ CanControl)
  Q_PROPERTY(bool CanControl READ CanControl)

 public:
  explicit MprisPlayerAdaptor(MprisPlayer* owner)
      : QDBusAbstractAdaptor(owner), m_owner(owner), m_player(owner->Player()) {}

  QString PlaybackStatus() const { return m_owner->PlaybackStatusText(); }
  double Rate() const { return m_player->Speed(); }
  void SetRate(double rate) {
    // MPRIS clients ask for a rate of 0 to pause.
    if (rate <= 0)
      m_player->Pause();
    else
      m_player->SetSpeed(rate);
  }
  QVariantMap Metadata() const { return m_owner->Metadata(); }
  double Volume() const { return m_player->Volume(); }
  void SetVolume(double volume) { m_player->SetVolume(volume); }
  qlonglong Position() const { return m_player->PositionMs() * kMicrosPerMs; }
  // The same limits SetSpeed clamps to, so clients can offer a matching range.
  double MinimumRate() const { return BookPlayer::kMinSpeed; }
  double MaximumRate() const { return BookPlayer::kMaxSpeed; }
  // On the last of 5 chapters the index is 4, and 4 + 1 < 5 is false. The tellTrack lambda in
  // MprisPlayer's constructor repeats this test; change both together, or clients are told
  // something other than what they read.
  bool CanGoNext() const {
    return m_player->HasBook() && m_player->CurrentChapter() + 1 < m_player->Chapters().size();
  }
  // True on the first chapter too, because going back can also restart the current chapter.
  bool CanGoPrevious() const { return m_player->HasBook(); }
  bool CanControl() const { return true; }

 public Q_SLOTS:
  void Next() { m_player->NextChapter(); }
  void Previous() { m_player->PreviousChapter(); }
  void Pause() { m_player->Pause(); }
  void PlayPause() { m_player->PlayPause(); }
  void Stop() { m_player->Stop(); }
  void Play() { m_player->Play(); }
  // The offset is relative and may be negative. Division drops fractions of a millisecond towards
  // zero, so -1500 becomes -1.
  void Seek(qlonglong offset) {
    m_player->SeekBy(offset / kMicrosPerMs);
    // Clients work out the running position from the rate by themselves, and Position is not among
    // the values TellChanged sends, so a jump has to be announced with Seeked. The position is
    // read back from the player, since SeekBy may have ended in another chapter.
    Q_EMIT Seeked(Position());
  }
  void SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    // Requests for another chapter than the current one are stale and ignored, as MPRIS asks.
    if (trackId != TrackId(m_player->CurrentChapter()) || position < 0) return;
    const qint64 duration = m_player->ChapterDurationMs();
    // A place past the end is ignored and not clamped. With a 60,000 ms chapter, 60,001,000
    // microseconds is refused. A duration of 0 means the length is not known, and then no upper
    // limit applies.
    if (duration > 0 && position / kMicrosPerMs > duration) return;
    m_player->SetPositionMs(position / kMicrosPerMs);
    Q_EMIT Seeked(Position());
  }
  void OpenUri(const QString&) {}

 Q_SIGNALS:
  void Seeked(qlonglong position);

 private:
  MprisPlayer* m_owner;
  BookPlayer* m_player;
};

MprisPlayer::MprisPlayer(BookPlayer* player, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_player(player), m_bus(std::move(bus)) {
  // Both adaptors are children of this object, which is how ExportAdaptors finds them and how they
  // get deleted. They are made before registerObject, so both interfaces are there as soon as the
  // path is visible.
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);
  connect(m_player, &BookPlayer::StatusChanged, this, [this] {
    TellChanged({{QStringLiteral("PlaybackStatus"), PlaybackStatusText()}});
  });
  // Title, track id, length and the two navigation flags depend on the book and chapter together,
  // so any of the three signals below sends them as one set.
  auto tellTrack = [this] {
    TellChanged(
        {{QStringLiteral("Metadata"), Metadata()},
         {QStringLiteral("CanGoNext"),
          m_player->HasBook() && m_player->CurrentChapter() + 1 < m_player->Chapters().size()},
         {QStringLiteral("CanGoPrevious"), m_player->HasBook()}});
  };
  connect(m_player, &BookPlayer::BookChanged, this, tellTrack);
  connect(m_player, &BookPlayer::ChapterChanged, this, tellTrack);
  connect(m_player, &BookPlayer::DurationChanged, this, tellTrack);
  connect(m_player, &BookPlayer::SpeedChanged, this, [this](double speed) {
    TellChanged({{QStringLiteral("Rate"), speed}});
  });
  connect(m_player, &BookPlayer::VolumeChanged, this, [this](double volume) {
    TellChanged({{QStringLiteral("Volume"), volume}});
  });

  if (!m_bus.isConnected()) return;
  // The object is registered before the name is taken, so a client that sees the name appear can
  // already call the path.
  if (!m_bus.registerObject(QLatin1String(kPath), this, QDBusConnection::ExportAdaptors)) return;
  const QString name = QLatin1String(kService);
  if (m_bus.registerService(name)) {
    m_serviceName = name;
    return;
  }
  // A second running process with id 4242 gets kService followed by ".instance4242", the form
  // MPRIS lays down for further instances. If that fails too, m_serviceName stays empty and
  // TellChanged sends nothing.
  const QString instance =
      name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
  if (m_bus.registerService(instance)) m_serviceName = instance;
}

MprisPlayer::~MprisPlayer() {
  // The name goes first, so clients see the player leave before its object disappears.
  if (!m_serviceName.isEmpty()) m_bus.unregisterService(m_serviceName);
  if (m_bus.isConnected()) m_bus.unregisterObject(QLatin1String(kPath));
}

QString MprisPlayer::PlaybackStatusText() const {
  switch (m_player->PlaybackStatus()) {
    case BookPlayer::Status::Playing:
      return QStringLiteral("Playing");
    case BookPlayer::Status::Paused:
      return QStringLiteral("Paused");
    case BookPlayer::Status::Stopped:
      break;
  }
  return QStringLiteral("Stopped");
}

QVariantMap MprisPlayer::Metadata() const {
  // Without a book the chapter list is empty, and indexing it below would be out of range.
  if (!m_player->HasBook()) return {};
  const int chapter = m_player->CurrentChapter();
  const BookToPlay& book = m_player->Book();
  QVariantMap metadata{
      {QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(chapter))},
      {QStringLiteral("xesam:title"), m_player->Chapters()[chapter].title},
      {QStringLiteral("xesam:album"), book.title},
      {QStringLiteral("xesam:trackNumber"), chapter + 1},
  };
  // MPRIS defines the artist as a list of strings, so a single reader is wrapped in a list.
  if (!book.reader.isEmpty())
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{book.reader});
  // The length is left out while unknown, so clients are not shown a track of zero length.
  // DurationChanged sends the metadata again.
  if (const qint64 duration = m_player->ChapterDurationMs(); duration > 0)
    metadata.insert(QStringLiteral("mpris:length"), qlonglong(duration * kMicrosPerMs));
  return metadata;
}

void MprisPlayer::TellChanged(const QVariantMap& changed) {
  if (m_serviceName.isEmpty()) return;
  // Qt's adaptors do not send PropertiesChanged by themselves, so the standard signal is built by
  // hand.
  QDBusMessage signal = QDBusMessage::createSignal(
      QLatin1String(kPath), QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("PropertiesChanged"));
  // The arguments follow the signal's fixed order: interface, changed values, then names of
  // properties to be read again. The last list is empty because the new values are sent along.
  signal << QLatin1String(kPlayerInterface) << changed << QStringList();
  m_bus.send(signal);
}

#include "mpris_player.moc"
