// Handing pages, folders and files to the desktop's own programs (desktop/desktop_launcher.h),
// and telling the user in a box when no program took them.
//
// Threads: user-interface thread only.
#pragma once

#include <QString>
#include <functional>

class QUrl;
class QWidget;

// What was handed over, for the message when it fails.
enum class HandOff { WebPage, Folder, Playlist, Player };

// Opens url with the desktop's default program: xdg-open when it is on PATH, else what the
// platform offers. When the desktop takes nothing (xdg-open cannot be started or exits with a
// failure, which may be seconds later), and owner is still there, shows a box owned by owner
// (window-modal, not waiting) naming the address or path in a form that can be selected and
// copied. Returns false when the failure is known at once.
bool OpenOnDesktop(QWidget* owner, const QUrl& url, HandOff what);

// Takes the place of the desktop for OpenOnDesktop while set (tests record the addresses this
// way); returns whether the address was taken. An empty function restores the desktop.
using DesktopOpener = std::function<bool(const QUrl& url)>;
void SetDesktopOpener(DesktopOpener opener);

// Shows the box of a failed hand-off of target (an address or a path) without waiting for it.
void ReportFailedHandOff(QWidget* owner, HandOff what, const QString& target);
