// Entry point: brings up the modules in their order, hands a second start over to the running
// one, runs the main window and takes everything down again in reverse.
#include <QApplication>
#include <QPointer>
#include <exception>

#include "app/application.h"
#include "app/preferences.h"
#include "app/termination_signals.h"
#include "download/rate_limiter.h"
#include "ui/error_display.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/single_instance.h"

namespace {

// The main window's life: built, prepared, shown, run until it closes, destroyed (which saves
// the unfinished downloads) before the modules shut down. Every way the loop ends (File > Exit,
// the close button, a termination signal, the session manager's quit) comes through here.
void RunMainWindow(QApplication& app, QPointer<TfmMain>& mainWindow) {
  SingleInstanceGuard guard;
  if (guard.Acquire(QApplication::arguments()) != SingleInstanceGuard::Role::First) return;
  TfmMain window;
  mainWindow = &window;
  QObject::connect(&guard, &SingleInstanceGuard::NewInstanceLoad, &window,
                   &TfmMain::oiMainNewInstanceLoad);
  // exit(), not quit(): quit() first asks every window to close, and a download window would ask
  // its own question; they are saved and destroyed with the main window instead.
  QObject::connect(
      &window, &TfmMain::Closed, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  window.FormCreate();
  window.show();
  QApplication::exec();
  SwallowTerminationSignals();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("talewick-pro"));
  QApplication::setWindowIcon(ApplicationIcon());
  // Download windows may outlive the main window by a moment; the main window alone ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);

  // From the start: a signal that arrives while the modules start or the window is built is
  // delivered once the event loop runs, and then closes the window as File > Exit does.
  QPointer<TfmMain> mainWindow;
  InstallTerminationSignalHandlers([&mainWindow] {
    if (mainWindow)
      mainWindow->close();
    else
      QCoreApplication::quit();
  });

  ApplicationModules modules;
  try {
    modules.Initialise();
  } catch (const std::exception& error) {
    ShowException(nullptr, error);
    return 1;
  }
  SharedRateLimiter().SetLimit(MaxDownloadRate * 1024);
  RunMainWindow(app, mainWindow);
  modules.Shutdown();
  return 0;
}
