// Handing a finished book to a player outside the program: the Ovitone player when it is on
// PATH (the file names as its arguments, the book folder as its working folder), else a question
// that offers its home page or the desktop's player for playlists.
//
// Threads: user-interface thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Runs the hand-off for the book in folder (ending in '/') whose files are localFiles, in
// playing order, and whose playlist is playlist. Boxes are owned by owner. A hand-off that fails
// is reported.
void HandBookToAnotherPlayer(QWidget* owner, const QString& folder, const QStringList& localFiles,
                             const QString& playlist);
