// Handing pages, folders and files to the desktop's own programs (xdg-open through
// QDesktopServices), and telling the user when no program took them.
//
// Threads: user-interface thread only.
#pragma once

#include <QString>

class QUrl;
class QWidget;

// What was handed over, for the message when it fails.
enum class HandOff { WebPage, Folder, Playlist, Player };

// Opens url with the desktop's default program. When the desktop takes nothing, and owner is
// not null, shows a box owned by owner (window-modal, not waiting) naming the address or path in
// a form that can be selected and copied. Returns whether the desktop took it.
bool OpenOnDesktop(QWidget* owner, const QUrl& url, HandOff what);

// Shows the box of a failed hand-off of target (an address or a path) without waiting for it.
void ReportFailedHandOff(QWidget* owner, HandOff what, const QString& target);
