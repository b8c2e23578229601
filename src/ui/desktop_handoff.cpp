// Hand-offs to the desktop and the box that reports a failed one.
#include "ui/desktop_handoff.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "ui/message_box_texts.h"

namespace {

using M = MessageBoxTexts;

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

}  // namespace

bool OpenOnDesktop(QWidget* owner, const QUrl& url, HandOff what) {
  if (QDesktopServices::openUrl(url)) return true;
  if (owner != nullptr)
    ReportFailedHandOff(owner, what, url.isLocalFile() ? url.toLocalFile() : url.toString());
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
