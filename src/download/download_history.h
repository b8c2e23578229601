// The books downloaded to the end, kept across sessions in a file of their own beside the INI
// file ("Downloads.json"), so that the list of downloads and the result list can tell what is
// on disk. The records of unfinished books (the INI file) are not touched here.
//
// Threads: one thread (the user-interface thread in the program, the main thread of a command).
// Several processes may add to the file: every change reads it again and replaces it whole.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One finished book in one format.
struct FinishedBook {
  qint64 AudiobookID = 0;
  qint64 FormatID = 0;
  QString AudiobookTitle;
  QString AudiobookURL;
  QString AudiobookFolder;  // ends in '/'
  QStringList Files;        // the bare names of its files, in list order
  qint64 Size = 0;          // its bytes when it finished
  QDateTime FinishedAt;     // UTC

  bool operator==(const FinishedBook&) const = default;
};

// What is left of a finished book on disk, as last checked.
enum class BookOnDisk {
  Complete,      // the folder and every file are there
  FilesMissing,  // the folder is there, some files are not
  FolderGone,    // the folder is not there
};

// A format of a book that is on disk, whole or in part.
struct FormatOnDisk {
  qint64 FormatID = 0;
  bool Complete = false;  // finished with every file there (else unfinished, or files gone)

  bool operator==(const FormatOnDisk&) const = default;
};

class DownloadHistory {
 public:
  // The history file that belongs with an INI file: "Downloads.json" in the same folder.
  static QString PathBeside(const QString& iniFilePath);

  // Empty until Load; an empty path keeps the history in memory only.
  explicit DownloadHistory(QString path = {});

  const QString& Path() const { return m_path; }

  // Reads the file again and checks what is on disk. A missing file is an empty history; an
  // unreadable or damaged one too (entries that make no sense are skipped), and it is left as it
  // is until the next change replaces it.
  void Load();
  // Load, when the file has changed since it was last read or written here (another process
  // added to it); false when it had not.
  bool LoadIfChanged();
  // Adds the book (replacing an entry of the same book and format) as the newest, and writes the
  // file. False when it could not be written; the entry is kept in memory all the same.
  bool Add(const FinishedBook& book);
  // Forgets the book in that format (its files stay); false when the file could not be written.
  bool Remove(qint64 audiobookId, qint64 formatId);

  // Newest first.
  const QList<FinishedBook>& Books() const { return m_books; }
  // What the last check found of Books()[index].
  BookOnDisk OnDisk(qsizetype index) const { return m_onDisk.value(index, BookOnDisk::FolderGone); }
  // Looks at the disk again for every book (a folder deleted or moved since).
  void Recheck();

  // The books being downloaded or kept unfinished (their book and format), which count as on
  // disk in part. Set by whoever runs them.
  void SetUnfinished(const QList<QPair<qint64, qint64>>& books) { m_unfinished = books; }

  // The formats of a book on disk, by format id ascending: finished with every file there
  // (Complete), or unfinished, or finished with files gone since. Cheap: nothing is read from
  // disk (see Recheck).
  QList<FormatOnDisk> FormatsOnDisk(qint64 audiobookId) const;

 private:
  static BookOnDisk Check(const FinishedBook& book);
  bool Save();

  // The file's modification time and size as last read or written here.
  QPair<QDateTime, qint64> FileStamp() const;

  QString m_path;
  QPair<QDateTime, qint64> m_stamp;
  QList<FinishedBook> m_books;
  QList<BookOnDisk> m_onDisk;
  QList<QPair<qint64, qint64>> m_unfinished;
};
