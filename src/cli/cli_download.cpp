// download and resume: a book from the catalogue, or every recorded book, through BookRunner.
#include <QDir>
#include <QFileInfo>
#include <optional>

#include "app/data_folder_lock.h"
#include "app/ini_file.h"
#include "app/preferences.h"
#include "app/termination_signals.h"
#include "catalogue/catalogue_database.h"
#include "cli/book_runner.h"
#include "cli/cli_commands.h"
#include "cli/cli_modules.h"
#include "cli/cli_output.h"
#include "cli/command_line.h"
#include "download/book_plan.h"
#include "download/download_planning.h"

namespace {

// Takes the lock of the records' folder; false (the reason printed) when another process holds
// it. A folder where no lock file can be made is not guarded: its records cannot be written
// either.
bool LockRecords(DataFolderLock& lock) {
  const QString folder = QFileInfo(IniFilePath).absolutePath();
  if (lock.TryAcquire(folder) != DataFolderLock::Result::Busy) return true;
  PrintError(QStringLiteral("another Talewick Pro (the window or a download from the command "
                            "line) is downloading with the records in %1; try again once it "
                            "has ended")
                 .arg(folder));
  return false;
}

QList<UnfinishedBook> ReadRecords() {
  if (!QFileInfo::exists(IniFilePath)) return {};
  return ReadUnfinishedDownloads(IniFile(IniFilePath));
}

// Whether a record is this book in this format, in a folder right under the destination.
bool IsRecordOf(const UnfinishedBook& record, qint64 audiobookId, BookFormat format,
                const QString& destination) {
  if (record.AudiobookID != audiobookId || record.FormatID != FormatId(format)) return false;
  const QString folder = QDir::cleanPath(record.AudiobookFolder);
  return QFileInfo(folder).path() == QDir::cleanPath(destination);
}

// The book planned fresh from the catalogue into its folder (created), or nothing with the reason
// printed.
std::optional<BookPlan> PlanFromCatalogue(const CommandLine& line, const QString& title,
                                          const QString& url, const QString& destination,
                                          const QList<UnfinishedBook>& others) {
  const qint64 id = line.AudiobookID;
  const QStringList uris = GetBookFileURIs(id, FormatId(line.Format));
  if (uris.isEmpty()) {
    PrintError(
        QStringLiteral("book %1 has no files in %2").arg(id).arg(BookFormatName(line.Format)));
    return std::nullopt;
  }
  // The other recorded books are the ones the window would have open.
  QList<FolderInUse> inUse;
  for (const UnfinishedBook& other : others)
    inUse.append({other.AudiobookID, other.AudiobookFolder});
  const QString folder = UniqueBookFolder(destination, title, id, inUse);
  if (!CreateBookFolder(destination, folder)) {
    PrintError(line.Destination.isEmpty()
                   ? CouldNotCreateDirectoryText(folder)
                   : QStringLiteral("Couldn't create directory '%1'.").arg(folder));
    return std::nullopt;
  }
  return PlanCatalogueBook(id, line.Format, title, url, folder,
                           GetBookFormatSize(id, FormatId(line.Format)), uris);
}

// Ctrl+C, SIGTERM and SIGHUP stop the target's books, from the moment this exists: they are
// delivered from the event loop, which only the target runs, so an early one waits for it.
struct StopSignals {
  StopSignals() {
    InstallTerminationSignalHandlers([this] {
      if (Target != nullptr) Target->RequestStop();
    });
  }
  ~StopSignals() { SwallowTerminationSignals(); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  BookRunner* Target = nullptr;
};

}  // namespace

int RunDownload(const CommandLine& line) {
  StopSignals stop;
  return RunWithModules(CliModules::Catalogue, [&line, &stop]() -> int {
    DataFolderLock lock;
    if (!LockRecords(lock)) return kExitFailed;
    QString title;
    QString url;
    if (!GetBookTitleAndURL(line.AudiobookID, title, url)) {
      PrintError(NoSuchBookText(line.AudiobookID));
      return kExitFailed;
    }
    const QString destination = line.Destination.isEmpty()
                                    ? DestinationFolderPath
                                    : QFileInfo(line.Destination).absoluteFilePath();
    QList<UnfinishedBook> others = ReadRecords();
    std::optional<BookPlan> plan;
    // The same book, format and destination recorded as unfinished: continued from its record.
    for (qsizetype i = 0; i < others.size(); ++i) {
      if (!IsRecordOf(others.at(i), line.AudiobookID, line.Format, destination)) continue;
      plan = PlanRecordedBook(others.takeAt(i));
      break;
    }
    if (!plan) plan = PlanFromCatalogue(line, title, url, destination, others);
    if (!plan) return kExitFailed;
    BookRunner runner(IniFilePath, others);
    stop.Target = &runner;
    return runner.Run({*plan});
  });
}

int RunResume() {
  StopSignals stop;
  return RunWithModules(CliModules::Preferences, [&stop]() -> int {
    DataFolderLock lock;
    if (!LockRecords(lock)) return kExitFailed;
    // The books the window would restore; a record it would drop is dropped here too.
    QList<BookPlan> plans;
    for (const UnfinishedBook& record : ReadRecords()) {
      const std::optional<BookPlan> plan = PlanRecordedBook(record);
      if (plan && !plan->Files.isEmpty()) plans.append(*plan);
    }
    if (plans.isEmpty()) {
      PrintOut(QStringLiteral("No unfinished downloads.\n"));
      return kExitOk;
    }
    BookRunner runner(IniFilePath, {});
    stop.Target = &runner;
    return runner.Run(plans);
  });
}
