// MPRIS 2 on the session bus: the desktop's media keys and media controls see the book player as
// "org.mpris.MediaPlayer2.talewick_pro" (title, chapter, reader, position) and drive it. Without
// a bus nothing is registered and nothing fails.
//
// Threads: user-interface thread only. Calls from the bus arrive through the event loop.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class BookPlayer;

class MprisPlayer : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.mpris.MediaPlayer2.talewick_pro";
  static constexpr const char* kPath = "/org/mpris/MediaPlayer2";
  static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
  static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

  // Registers on bus at once. player must outlive this object.
  MprisPlayer(BookPlayer* player, QDBusConnection bus, QObject* parent = nullptr);
  ~MprisPlayer() override;

  // The name taken on the bus: kService, or kService + ".instance<pid>" when another process
  // holds kService; empty when nothing could be registered.
  QString ServiceName() const { return m_serviceName; }

  // The values the desktop reads.
  QString PlaybackStatusText() const;
  QVariantMap Metadata() const;
  BookPlayer* Player() const { return m_player; }

 Q_SIGNALS:
  // The desktop asked to show the player.
  void RaiseRequested();

 private:
  void TellChanged(const QVariantMap& changed);

  BookPlayer* m_player;
  QDBusConnection m_bus;
  QString m_serviceName;
};
