// Entry point: brings up the modules in their order, hands a second start over to the running
// one, runs the main window and takes everything down again in reverse.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <cstring>
#include <exception>

#include "app/application.h"
#include "app/data_folder_lock.h"
#include "app/preferences.h"
#include "app/termination_signals.h"
#include "cli/cli_main.h"
#include "cli/command_line.h"
#include "engine/rate_limiter.h"
#include "refresh/refresh_command.h"
#include "ui/error_display.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/message_box_texts.h"
#include "ui/single_instance.h"

namespace {

// The main window's life: built, prepared, shown, run until it closes, destroyed (which saves
// the unfinished downloads) before the modules shut down. Every way the loop ends (File > Exit,
// the close button, a termination signal, the session manager's quit) comes through here.
// The guard is declared first, so that it goes last: the lock on the data folder is held until
// the window's destruction has saved the records.
void RunMainWindow(QApplication& app, QPointer<MainWindow>& mainWindow, bool& running) {
  SingleInstanceGuard guard;
  if (guard.Acquire(QApplication::arguments()) != SingleInstanceGuard::Role::First) return;
  // The command line downloads with the same records under the same lock: the window and a
  // command-line download never fetch one book into one folder at once.
  DataFolderLock records;
  const QString recordsFolder = QFileInfo(IniFilePath).absolutePath();
  const DataFolderLock::Result locked = records.TryAcquire(recordsFolder);
  if (locked == DataFolderLock::Result::NotAFile) {
    QMessageBox::warning(
        nullptr, MessageBoxTexts::tr(MessageBoxTexts::kWarning),
        MessageBoxTexts::tr(MessageBoxTexts::kRecordsLockNotAFile)
            .arg(QDir(recordsFolder).filePath(QLatin1String(DataFolderLock::kFileName))));
    return;
  }
  if (locked == DataFolderLock::Result::Busy) {
    QMessageBox::warning(nullptr, MessageBoxTexts::tr(MessageBoxTexts::kWarning),
                         MessageBoxTexts::tr(MessageBoxTexts::kCommandLineHoldsRecords));
    return;
  }
  MainWindow window;
  mainWindow = &window;
  QObject::connect(&guard, &SingleInstanceGuard::NewInstanceLoad, &window,
                   &MainWindow::onNewInstanceStarted);
  // A download from the command line hands its book over while the window holds the records.
  QObject::connect(&guard, &SingleInstanceGuard::NewInstanceLoad, &window,
                   [&window](const QStringList& commandLine) {
                     const CommandLine line = ParseCommandLine(commandLine.mid(1));
                     if (!IsCommandLineRequest(commandLine.mid(1)) || !line.Error.isEmpty() ||
                         line.What != CommandLine::Command::Download || !line.Destination.isEmpty())
                       return;
                     try {
                       window.DownloadHandedOverBook(line.AudiobookID, line.Format);
                     } catch (const std::exception& error) {
                       ShowException(&window, error);
                     }
                   });
  // exit(), not quit(): quit() first asks every window to close, and a download window would ask
  // its own question; they are saved and destroyed with the main window instead.
  QObject::connect(
      &window, &MainWindow::Closed, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  window.StartUp();
  // A signal during the start-up (also one that closed a start-up message box) ends it here.
  if (!TerminationRequested()) {
    running = true;
    window.show();
    QApplication::exec();
    running = false;
  }
  SwallowTerminationSignals();
  // A start from now on waits for this one to finish instead of handing over to it.
  guard.BeginExit();
}

// Command-line sub-commands run without a display; the window is the program's normal start.
bool IsRefreshCommand(int argc, char** argv) {
  return argc == 2 && std::strcmp(argv[1], kRefreshCatalogueOption) == 0;
}

// A window of the program runs when its single-instance socket answers.
bool WindowIsRunning() {
  QLocalSocket socket;
  socket.connectToServer(SingleInstanceGuard::DefaultServerName());
  return socket.waitForConnected(1000);
}

// Hands a command line to the running window as a second start does; false when no window runs
// (this process was then the instance for a moment) or it did not take it.
bool HandToRunningWindow(const QStringList& commandLine) {
  SingleInstanceGuard guard;
  return guard.Acquire(commandLine) == SingleInstanceGuard::Role::HandedOver;
}

}  // namespace

int main(int argc, char** argv) {
  if (IsRefreshCommand(argc, argv)) {
    QCoreApplication app(argc, argv);
    return RunRefreshCommand(WindowIsRunning);
  }
  // The sub-commands (search, download, ...) run without a window and without a display.
  if (const std::optional<int> status = RunCommandLine(argc, argv, HandToRunningWindow))
    return *status;

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("talewick-pro"));
  QApplication::setWindowIcon(ApplicationIcon());
  // Download windows may outlive the main window by a moment; the main window alone ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);

  // From the start, whenever a signal comes, the program ends in order, once: while the window
  // runs it closes as File > Exit does; before that the start-up stops at its next step (exit()
  // ends the loop of a start-up message box) and the window is never shown.
  QPointer<MainWindow> mainWindow;
  bool running = false;
  InstallTerminationSignalHandlers([&mainWindow, &running] {
    if (running && mainWindow)
      mainWindow->close();
    else
      QCoreApplication::exit(0);
  });

  ApplicationModules modules;
  try {
    modules.Initialise();
  } catch (const std::exception& error) {
    ShowException(nullptr, error);
    return 1;
  }
  SharedRateLimiter().SetLimit(MaxDownloadRate * 1024);
  RunMainWindow(app, mainWindow, running);
  modules.Shutdown();
  return 0;
}
