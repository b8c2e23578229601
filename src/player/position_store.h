// The listening position of every book played (chapter and place in it), kept in the user's data
// folder in "Listening.json" beside the INI file, so that a book goes on where it stopped, also
// after a crash. Qt Core only.
//
// Threads: one thread at a time (the user-interface thread in the program).
// Errors: a file that cannot be read or understood is reported by Load and moved aside to
// "Listening.json.damaged" at the next save, never silently overwritten; a failed save leaves the
// previous file whole.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

struct ListeningPosition {
  QString folder;  // the book folder, ending in '/'; the key
  qint64 abookId = 0;
  QString title;
  QString reader;
  int chapter = 0;
  qint64 positionMs = 0;
  QList<qint64> durationsMs;  // per chapter, 0 where not known
  QDateTime updated;          // UTC
};

class PositionStore {
 public:
  // The store's file in the per-user data folder.
  static QString DefaultPath();
  // The number of books remembered; the least recently played are forgotten first.
  static constexpr int kMaxBooks = 1000;

  explicit PositionStore(QString filePath);

  // Reads the file; a missing file is an empty store. False with errorText on a damaged file.
  bool Load(QString* errorText = nullptr);
  // Writes every position through a temporary file renamed over the old one, making the folder
  // when it is missing.
  bool Save(QString* errorText = nullptr);

  std::optional<ListeningPosition> Find(const QString& folder) const;
  // The book played last.
  std::optional<ListeningPosition> Last() const;
  // Adds or replaces the position of position.folder.
  void Put(const ListeningPosition& position);

  QString FilePath() const { return m_filePath; }

 private:
  QString m_filePath;
  QHash<QString, ListeningPosition> m_positions;
  bool m_damaged = false;  // the file on disk could not be read: keep it before the next save
};
