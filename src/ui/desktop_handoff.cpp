// Hand-offs to the desktop and the box that reports a failed one.
#include "ui/desktop_handoff.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include "desktop/desktop_launcher.h"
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
  const QPointer<QWidget> box(owner);
  const QString target = Target(url);
  const LaunchStart start = LaunchWithXdgOpen(url, [box, what, target] {
    if (box) ReportFailedHandOff(box, what, target);
  });
  if (start == LaunchStart::Started) return true;
  // No xdg-open: whatever else the platform offers (a portal), whose outcome is all we learn.
  if (QDesktopServices::openUrl(url)) return true;
  if (owner != nullptr) ReportFailedHandOff(owner, what, target);
  return false;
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
