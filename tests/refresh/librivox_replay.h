// A replay of the two services a catalogue refresh talks to, served by HttpTestServer: LibriVox's
// book list (api/feed/audiobooks, both shapes of "books", the 404 end), the Internet Archive's
// item metadata and the items' files. Faults are chosen per page and per item.
//
// Threads: built on the test's thread; answers on the server's connection threads.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "support/http_test_server.h"

struct ReplayFile {
  QString Name;
  QString Format;
  std::optional<qint64> Size;  // sent as a text; none: no "size"
  bool WithMd5 = true;
};

struct ReplayBook {
  enum class Item { Files, NotFound, Empty };
  qint64 Id = 0;
  QString Title;
  QString Language = QStringLiteral("English");
  QList<std::pair<QString, QString>> Authors;  // first, last
  QString ArchiveId;
  bool Unfinished = false;  // an empty url_librivox
  qint64 Catalogued = 0;    // seconds since 1970
  Item What = Item::Files;
  QList<ReplayFile> Files;
  // When set, the book's entry in the list as it stands (a recorded answer, a hostile one);
  // otherwise one is made from the fields above, with a description, genres and four sections.
  QByteArray Entry;
  int Sections = 4;           // in the made entry, one reader each
  QString LongerDescription;  // added to the made entry's description as it stands
};

class LibriVoxReplay {
 public:
  // Installs itself as the server's responder.
  LibriVoxReplay(HttpTestServer& server, QList<ReplayBook> books);

  // Answer faults, each for the first request of its page (offset) or item.
  QSet<qint64> HtmlErrorPages;
  QSet<qint64> TooManyRequestsPages;  // 429 with Retry-After: 1
  QSet<QString> TooManyRequestsItems;
  QSet<QString> ServiceUnavailableItems;  // 503 with Retry-After: 1
  int DelayMs = 0;                        // on every answer
  // Pages of the whole list (since=0) at these offsets are held unanswered until ReleaseHeld.
  QSet<qint64> HeldPages;

  void ReplaceBooks(QList<ReplayBook> books);
  // Holds every item's metadata answer after the first `count` until ReleaseHeld(): a client
  // stopped while some are held is stopped in the middle of its work, however fast it runs.
  // The held answers must be released before the server stops (it waits for its threads).
  void HoldMetadataAfter(int count);
  // How many answers (held pages and held metadata) are held now.
  int HeldCount() const;
  // Answers every held page and metadata answer, and holds none from now on.
  void ReleaseHeld();
  int MaxInFlight() const { return m_maxInFlight.load(); }
  // The request targets, in order, and the User-Agents they came with.
  QList<QByteArray> Targets() const;
  QSet<QByteArray> UserAgents() const;

  // The bytes of a file of an item, made from its name. Its "md5" in the metadata is their MD5
  // for files up to 64 KiB, the MD5 of the name for larger ones.
  static QByteArray FileContent(const ReplayFile& file);
  // count books from firstId up, 4 sections in each of the three formats plus a VBR MP3 file.
  static QList<ReplayBook> GeneratedBooks(qint64 count, qint64 firstId, qint64 catalogued);
  // The JSON entry of a book in LibriVox's list.
  static QByteArray BookJson(const ReplayBook& book);

 private:
  std::optional<HttpTestReply> Answer(const HttpLoggedRequest& request);
  HttpTestReply ListPage(const QByteArray& query);
  HttpTestReply Metadata(const QString& identifier);
  std::optional<HttpTestReply> Download(const QString& identifier, const QString& name);
  bool FirstTime(const QByteArray& key);

  mutable std::mutex m_mutex;
  QList<ReplayBook> m_books;
  QHash<QString, qsizetype> m_items;  // archive id -> index in m_books
  QSet<QByteArray> m_asked;
  QList<QByteArray> m_targets;
  QSet<QByteArray> m_agents;
  std::condition_variable m_released;
  bool m_releaseHeld = false;
  int m_held = 0;  // answers held now, pages and metadata
  std::atomic<int> m_inFlight{0};
  std::atomic<int> m_maxInFlight{0};
  std::condition_variable m_gate;
  int m_holdAfter = -1;  // -1: nothing held
  int m_metadataAsked = 0;
  bool m_metadataReleased = false;
};
