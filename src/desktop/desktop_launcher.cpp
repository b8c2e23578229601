// xdg-open, started and watched.
#include "desktop/desktop_launcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <memory>
#include <utility>

// Starts xdg-open for one address and returns without waiting for it. The process object belongs
// to the application and stays until its signals tell the outcome: both failure paths meet in one
// shared callback, and each ending schedules the object's deletion. The signals need a running
// event loop.
LaunchStart LaunchWithXdgOpen(const QUrl& url, std::function<void()> failed) {
  const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (xdgOpen.isEmpty()) return LaunchStart::NoLauncher;
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(xdgOpen);
  process->setArguments({QString::fromUtf8(url.toEncoded())});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // Both signals may come for one failure; the caller hears of it once.
  auto report = std::make_shared<std::function<void()>>(std::move(failed));
  const auto fail = [process, report] {
    // The stored function is emptied before it is called, so a second signal finds nothing to run.
    if (*report) std::exchange(*report, nullptr)();
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process,
                   [process, fail](int exitCode, QProcess::ExitStatus status) {
                     if (exitCode != 0 || status != QProcess::NormalExit)
                       fail();
                     else
                       process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [fail](QProcess::ProcessError error) {
                     // A crash is left to the finished handler, which sees it as an exit status
                     // other than NormalExit.
                     if (error == QProcess::FailedToStart) fail();
                   });
  process->start();
  return LaunchStart::Started;
}
