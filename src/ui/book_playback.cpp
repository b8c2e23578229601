// Playing a finished book.
#include "ui/book_playback.h"

#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "app/common_helpers.h"
#include "download/playlist.h"
#include "ui/desktop_handoff.h"
#include "ui/message_box_texts.h"
#include "ui/web_links.h"

// Tries the installed player first and asks the user only when none is found. A player that fails
// to start is reported and ends the call, without going on to the question. Cancelling the
// question does nothing.
void PlayBook(QWidget* owner, const QString& folder, const QStringList& localFiles) {
  using M = MessageBoxTexts;
  QString player;
  if (GetOvitonePath(player)) {
    // Started detached, so the player outlives this program. The book's folder is its working
    // directory, which is where the bare file names resolve.
    if (!QProcess::startDetached(player, BareFileNames(localFiles), folder))
      ReportFailedHandOff(owner, HandOff::Player, folder);
    return;
  }
  const auto answer =
      QMessageBox::question(owner, M::tr(M::kQuestion), M::tr(M::kOvitoneNotFound),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Yes)
    OpenWebPage(MakerHomePageAddress() + QStringLiteral("products/ovitone/"), owner);
  else if (answer == QMessageBox::No)
    OpenOnDesktop(owner, QUrl::fromLocalFile(PlaylistPath(folder)), HandOff::Playlist);
}
