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
#include "engine/rate_limiter.h"

namespace {

enum class Lock { Taken, Held, Refused };

// Takes the lock of the records' folder. Held: another process holds it (nothing printed);
// Refused (the reason printed): its name is taken by something else than a file. A folder where
// no lock file can be made is not guarded: its records cannot be written either.
Lock LockRecordsOrSay(DataFolderLock& lock) {
  const QString folder = QFileInfo(IniFilePath).absolutePath();
  switch (lock.TryAcquire(folder)) {
    case DataFolderLock::Result::Acquired:
    case DataFolderLock::Result::Unavailable:
      return Lock::Taken;
    case DataFolderLock::Result::Busy:
      return Lock::Held;
    case DataFolderLock::Result::NotAFile:
      PrintError(QStringLiteral("'%1' is not a regular file, so the records in %2 cannot be "
                                "locked; remove it and try again")
                     .arg(QDir(folder).filePath(QLatin1String(DataFolderLock::kFileName)), folder));
      return Lock::Refused;
  }
  return Lock::Refused;
}

void SayRecordsHeld() {
  PrintError(QStringLiteral("the records of unfinished downloads in %1 are in use by another "
                            "Talewick Pro (the window, or a download from the command line); try "
                            "again once it has ended")
                 .arg(QFileInfo(IniFilePath).absolutePath()));
}

// Takes the lock of the records' folder; false (the reason printed) when that cannot be done.
bool LockRecords(DataFolderLock& lock) {
  switch (LockRecordsOrSay(lock)) {
    case Lock::Taken:
      return true;
    case Lock::Held:
      SayRecordsHeld();
      return false;
    case Lock::Refused:
      return false;
  }
  return false;
}

// A book for the window's own destination folder, handed to the running window: true when it
// took it (said on standard output).
bool HandToWindow(const CommandLine& line, const QString& title, const WindowHandOff& handOff) {
  if (!handOff || !line.Destination.isEmpty()) return false;
  const QStringList commandLine = {QStringLiteral("talewick-pro"), QStringLiteral("download"),
                                   QString::number(line.AudiobookID), QStringLiteral("--format"),
                                   QString::number(FormatId(line.Format))};
  if (!handOff(commandLine)) return false;
  PrintOut(QStringLiteral("Handed %1 to the Talewick Pro window, which downloads it\n").arg(title));
  return true;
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
  // What the catalogue knows of each file, checked before it takes its final name (as in the
  // window).
  QHash<QString, PublishedFile> published;
  for (const CatalogueFileCheck& file : GetBookFileChecks(id, FormatId(line.Format)))
    published.insert(file.URI, {file.Size, file.MD5});
  return PlanCatalogueBook(id, line.Format, title, url, folder,
                           GetBookFormatSize(id, FormatId(line.Format)), uris, published);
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

int RunDownload(const CommandLine& line, const WindowHandOff& handOff) {
  StopSignals stop;
  return RunWithModules(CliModules::Catalogue, [&line, &stop, &handOff]() -> int {
    DataFolderLock lock;
    const Lock locked = LockRecordsOrSay(lock);
    if (locked == Lock::Refused) return kExitFailed;
    QString title;
    QString url;
    if (!GetBookTitleAndURL(line.AudiobookID, title, url)) {
      PrintError(NoSuchBookText(line.AudiobookID));
      return kExitFailed;
    }
    // The window holds the records while it is open: it takes the book as a second start's.
    if (locked == Lock::Held) {
      if (HandToWindow(line, title, handOff)) return kExitOk;
      SayRecordsHeld();
      return kExitFailed;
    }
    SharedRateLimiter().SetLimit(MaxDownloadRate * 1024);  // the speed limit of the settings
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
    SharedRateLimiter().SetLimit(MaxDownloadRate * 1024);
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
