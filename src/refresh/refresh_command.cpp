// The headless catalogue refresh.
#include "refresh/refresh_command.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>

#include "app/application.h"
#include "app/catalogue_installation.h"
#include "refresh/catalogue_refresh.h"

namespace {

// Nothing here sets the flag back to false, so a cancel request holds for the rest of the process.
std::atomic<bool> g_cancel{false};

// Only stores an atomic flag, because a signal handler may not print, allocate or throw;
// RefreshCatalogue receives the flag and ends the run in the ordinary way.
extern "C" void CancelOnSignal(int) { g_cancel.store(true); }

void PrintLine(std::FILE* stream, const QString& text) {
  std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
  // Output into a pipe or file is buffered in blocks, so without the flush a reader would see the
  // progress lines late and in bursts.
  std::fflush(stream);
}

}  // namespace

int RunRefreshCommand(const std::function<bool()>& windowIsRunning) {
  const auto fail = [](const QString& reason) {
    PrintLine(stderr, QStringLiteral("talewick-pro: %1").arg(reason));
  };
  // An empty function is skipped, since calling it would throw; the refresh then goes ahead as if
  // no window ran.
  if (windowIsRunning && windowIsRunning()) {
    fail(QCoreApplication::translate(
        "CatalogueRefresh",
        "Talewick Pro is running; update the catalogue from its window (Edit > Update "
        "Catalogue...)."));
    return 2;
  }
  QString path;
  {
    // The modules live only inside this block and are gone before the refresh starts; path is
    // declared outside because it alone must outlive them.
    ApplicationModules modules;
    try {
      modules.Initialise();
      UpgradeCatalogue();
      path = DatabasePath();
    } catch (const std::exception& error) {
      fail(QString::fromUtf8(error.what()));
      return 1;
    }
  }
  std::signal(SIGINT, CancelOnSignal);
  std::signal(SIGTERM, CancelOnSignal);
  std::signal(SIGPIPE, SIG_IGN);  // a reader gone early does not cut the catalogue's update short
  CatalogueRefreshOptions options;
  QElapsedTimer sinceLine;
  sinceLine.start();
  QString lastLine;
  options.Progress = [&](const RefreshProgress& progress) {
    const QString line = RefreshPhaseText(progress);
    // While files are fetched, a changed line is held back until 1000 ms after the last one
    // printed. The line where Done reaches Total is exempt, so the count does not stop short: with
    // 500 books, "500 of 500" comes out even 10 ms after the line before it. Other phases print
    // whenever their text changes.
    const bool last =
        progress.What == RefreshProgress::Phase::FetchingFiles && progress.Done == progress.Total;
    if (line == lastLine || (!last && lastLine.size() > 0 && sinceLine.elapsed() < 1000 &&
                             progress.What == RefreshProgress::Phase::FetchingFiles))
      return;
    PrintLine(stdout, line);
    lastLine = line;
    sinceLine.restart();
  };
  options.Notice = [](const QString& notice) { PrintLine(stderr, notice); };
  try {
    const RefreshSummary summary = RefreshCatalogue(path, options, g_cancel);
    PrintLine(stdout, RefreshSummaryText(summary));
    // The summary is already on standard output by now, so a cancelled run still tells what it did
    // before it returns 3.
    if (summary.Cancelled) {
      fail(QCoreApplication::translate("CatalogueRefresh", "the refresh was cancelled"));
      return 3;
    }
    PrintLine(stdout,
              QCoreApplication::translate("CatalogueRefresh", "Books: %1").arg(summary.Books));
    return 0;
  } catch (const RefreshError& error) {
    fail(QString::fromUtf8(error.what()));
    return 1;
  }
}
