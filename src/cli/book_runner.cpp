// Running books without a window.
#include "cli/book_runner.h"

#include <QCoreApplication>
#include <utility>

#include "cli/cli_output.h"
#include "cli/command_line.h"
#include "download/download_history.h"
#include "download/download_planning.h"
#include "download/playlist.h"

namespace {

constexpr int kTickMs = 100;                 // progress redraw and end check
constexpr qint64 kPlainLineEveryMs = 30000;  // a plain progress line at least this often

}  // namespace

BookRunner::BookRunner(const QString& recordsPath, QList<UnfinishedBook> others)
    : m_recordsPath(recordsPath), m_others(std::move(others)), m_terminal(ErrorIsTerminal()) {
  m_tick.setInterval(kTickMs);
  QObject::connect(&m_tick, &QTimer::timeout, [this] { Tick(); });
  m_recordTimer.setInterval(kRecordSaveIntervalMs);
  QObject::connect(&m_recordTimer, &QTimer::timeout, [this] { WriteRecords(); });
}

BookRunner::~BookRunner() = default;

void BookRunner::RequestStop() {
  m_stopRequested = true;
  for (const auto& book : m_books) book->Stop();
}

int BookRunner::Run(const QList<BookPlan>& plans) {
  for (const BookPlan& plan : plans) {
    auto& book = m_books.emplace_back(std::make_unique<HeadlessBook>(plan));
    book->OnDone = [this](HeadlessBook& done) { BookDone(done); };
    PrintOut(
        QStringLiteral("Downloading %1 into %2\n").arg(plan.AudiobookTitle, plan.AudiobookFolder));
  }
  for (const auto& book : m_books) book->Start();
  WriteRecords();
  if (m_stopRequested) RequestStop();
  m_sinceLine.start();
  m_clock.start();
  m_tick.start();
  m_recordTimer.start();
  return QCoreApplication::exec();
}

void BookRunner::BookDone(HeadlessBook& book) {
  if (book.State() == dsFinished) {
    // A log shows how far the books had come; a terminal's line makes room.
    if (!m_terminal) ShowProgress();
    ClearProgressLine();
    PrintOut(QStringLiteral("Finished %1 in %2\n")
                 .arg(book.Book().AudiobookTitle, book.Book().AudiobookFolder));
    // The window's list of downloads shows it too (a history that cannot be written is skipped).
    FinishedBook finished;
    finished.AudiobookID = book.Book().AudiobookID;
    finished.FormatID = book.Book().FormatID;
    finished.AudiobookTitle = book.Book().AudiobookTitle;
    finished.AudiobookURL = book.Book().AudiobookURL;
    finished.AudiobookFolder = book.Book().AudiobookFolder;
    finished.Files = BareFileNames(book.LocalFiles());
    finished.Size = book.Book().DownloadedBytes;
    finished.FinishedAt = QDateTime::currentDateTimeUtc();
    DownloadHistory(DownloadHistory::PathBeside(m_recordsPath)).Add(finished);
  }
  WriteRecords();
}

void BookRunner::WriteRecords() {
  QList<UnfinishedBook> records = m_others;
  for (const auto& book : m_books) {
    if (book->KeepsRecord()) records.append(book->Record());
  }
  m_recordsWritten = SaveUnfinishedDownloadsFile(m_recordsPath, records);
}

void BookRunner::Tick() {
  bool settled = true;
  bool busy = false;
  for (const auto& book : m_books) {
    settled = settled && (book->IsDone() || m_stopRequested);
    busy = busy || book->IsBusy();
  }
  // Waits for the engines to wind down, so that the records hold what is on disk.
  if (settled && !busy) {
    m_tick.stop();
    m_recordTimer.stop();
    QCoreApplication::exit(Conclude());
    return;
  }
  // A file the download has just made is recorded with its mark at once: after a crash only a
  // recorded mark lets the next run continue the file instead of leaving it alone.
  int marked = 0;
  for (const auto& book : m_books) marked += book->MarkedFileCount();
  if (marked > m_markedFiles) {
    m_markedFiles = marked;
    WriteRecords();
  }
  ShowProgress();
}

int BookRunner::Conclude() {
  if (!m_terminal) ShowProgress();
  ClearProgressLine();
  WriteRecords();
  bool failed = false;
  bool unfinished = false;
  for (const auto& book : m_books) {
    unfinished = unfinished || book->State() != dsFinished;
    if (book->State() != dsError) continue;
    failed = true;
    const QString reason =
        book->ErrorText().isEmpty() ? QStringLiteral("Error") : book->ErrorText();
    PrintError(QStringLiteral("%1 failed: %2").arg(book->Book().AudiobookTitle, reason));
  }
  if (m_stopRequested && unfinished) {
    if (m_recordsWritten) {
      PrintError(QStringLiteral(
          "stopped; what has arrived is kept, and the same command (or 'talewick-pro resume') "
          "continues it"));
    } else {
      // Without its record, the next run cannot show that the part files are its own, so it
      // will not touch them.
      QStringList folders;
      for (const auto& book : m_books)
        if (book->State() != dsFinished) folders.append(book->Book().AudiobookFolder);
      PrintError(QStringLiteral("stopped; what has arrived is kept in %1, but the record of it "
                                "could not be written to %2, so it cannot be continued: remove "
                                "the folder's .part files to start over")
                     .arg(folders.join(QStringLiteral(", ")), m_recordsPath));
    }
    return kExitStopped;
  }
  return failed ? kExitFailed : kExitOk;
}

void BookRunner::ShowProgress() {
  qint64 downloaded = 0;
  qint64 overall = 0;
  QString retry;
  for (const auto& book : m_books) {
    downloaded += book->Book().DownloadedBytes;
    overall += book->Book().OverallSize;
    if (retry.isEmpty()) retry = book->RetryText();
  }
  const qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
  m_rate.Sample(now, downloaded);
  QString text = ProgressLineText(downloaded, overall, m_rate.CurrentRate(now));
  if (!retry.isEmpty()) text += QStringLiteral("  ") + retry;
  // A log gets a line when a wait begins ("(try 3 of 10)" is new), not one for every second of
  // its countdown.
  const QString tryOf = retry.section(QLatin1Char('('), -1);
  const qint64 step = ProgressPosition(downloaded, overall) / 100;
  if (!m_terminal && !retry.isEmpty() && tryOf != m_lastRetry) {
    m_lastRetry = tryOf;
    m_lastStep = step;
    m_sinceLine.restart();
    PrintErrorText(text + QLatin1Char('\n'));
    return;
  }
  if (m_terminal) {
    if (text == m_drawn) return;
    m_drawn = text;
    PrintErrorText(QStringLiteral("\r") + text + QStringLiteral("\x1b[K"));
    return;
  }
  if (step == m_lastStep && !m_sinceLine.hasExpired(kPlainLineEveryMs)) return;
  m_lastStep = step;
  m_sinceLine.restart();
  PrintErrorText(text + QLatin1Char('\n'));
}

void BookRunner::ClearProgressLine() {
  if (!m_terminal || m_drawn.isEmpty()) return;
  PrintErrorText(QStringLiteral("\r\x1b[K"));
  m_drawn.clear();
}
