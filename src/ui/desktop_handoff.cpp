// Hand-offs to the desktop and the box that reports a failed one.
#include "ui/desktop_handoff.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "ui/message_box_texts.h"

namespace {

using M = MessageBoxTexts;

DesktopOpener& Opener() {
  static DesktopOpener opener;
  return opener;
}

const char* FailureText(HandOff what) {
  switch (what) {
    case HandOff::WebPage:
      return M::kNoProgramForPage;
    case HandOff::Folder:
      return M::kNoProgramForFolder;
    case HandOff::Playlist:
      return M::kNoProgramForPlaylist;
    case HandOff::Player:
      return M::kPlayerDidNotStart;
  }
  return M::kNoProgramForPage;
}

QString Target(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

}  // namespace

void SetDesktopOpener(DesktopOpener opener) { Opener() = std::move(opener); }

bool OpenOnDesktop(QWidget* owner, const QUrl& url, HandOff what) {
  if (Opener()) {
    if (Opener()(url)) return true;
    if (owner != nullptr) ReportFailedHandOff(owner, what, Target(url));
    return false;
  }
  const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (xdgOpen.isEmpty()) {
    // No xdg-open: whatever else the platform offers (a portal), whose outcome is all we learn.
    if (QDesktopServices::openUrl(url)) return true;
    if (owner != nullptr) ReportFailedHandOff(owner, what, Target(url));
    return false;
  }
  // xdg-open is run and watched: it starts whatever the desktop names and exits non-zero when
  // nothing could take the address ("no method available"), which starting it alone would not
  // tell. It may also stay as long as the program it started (a player run in the foreground);
  // it is left to run then, and only its failure is reported.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(xdgOpen);
  process->setArguments({QString::fromUtf8(url.toEncoded())});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  const QPointer<QWidget> box(owner);
  const QString target = Target(url);
  const auto failed = [process, box, what, target] {
    if (box) ReportFailedHandOff(box, what, target);
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process,
                   [process, failed](int exitCode, QProcess::ExitStatus status) {
                     if (exitCode != 0 || status != QProcess::NormalExit)
                       failed();
                     else
                       process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [failed](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) failed();
                   });
  process->start();
  return true;
}

void ReportFailedHandOff(QWidget* owner, HandOff what, const QString& target) {
  auto* box = new QMessageBox(QMessageBox::Warning, M::tr(M::kWarning),
                              M::tr(FailureText(what)).arg(target), QMessageBox::Ok, owner);
  box->setObjectName(QStringLiteral("HandOffFailedBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The address or path is there to be copied into a browser or a file manager by hand.
  box->setTextFormat(Qt::PlainText);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->open();
}
