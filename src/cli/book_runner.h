// Runs books without a window until each has finished or failed, or until Ctrl+C or SIGTERM
// stops them: shows their joint progress on standard error (a line redrawn in place on a
// terminal, plain lines otherwise), keeps their records in the INI file beside the records of
// other books, and tells the exit status.
//
// Threads: the thread of the QCoreApplication; Run() runs its event loop.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "cli/headless_book.h"
#include "download/time_left.h"
#include "download/unfinished_downloads.h"

class BookRunner {
 public:
  // records: the INI file; others: the records of books this run leaves alone, kept in front of
  // the records of its own books at every write.
  BookRunner(const QString& recordsPath, QList<UnfinishedBook> others);
  ~BookRunner();
  BookRunner(const BookRunner&) = delete;
  BookRunner& operator=(const BookRunner&) = delete;

  // Stops every book, keeping its bytes and record; the run then ends with kExitStopped (unless
  // every book had finished). Safe before Run: the books stop as soon as they have started.
  void RequestStop();

  // Starts the books and runs the event loop until the run ends: kExitOk when every book
  // finished, kExitStopped when stopped, kExitFailed (the reasons printed) when a book failed.
  int Run(const QList<BookPlan>& plans);

 private:
  void Tick();
  void BookDone(HeadlessBook& book);
  void WriteRecords();
  int Conclude();
  void ShowProgress();
  void ClearProgressLine();

  QString m_recordsPath;
  QList<UnfinishedBook> m_others;
  std::vector<std::unique_ptr<HeadlessBook>> m_books;
  QTimer m_tick;
  QTimer m_recordTimer;
  bool m_stopRequested = false;
  bool m_recordsWritten = true;  // the last write of the records reached the disk
  int m_markedFiles = 0;         // files made and marked, as last recorded
  bool m_terminal = false;
  QString m_drawn;         // the progress line on the terminal now
  qint64 m_lastStep = -1;  // the last tenth of the progress printed as a plain line
  QElapsedTimer m_sinceLine;
  // The joint rate, measured here over whole seconds so that no figure of a burst or of before
  // a stall lingers.
  TimeLeftEstimator m_rate;
  QElapsedTimer m_clock;
  QString m_lastRetry;  // the retry wait last printed as a plain line
};
