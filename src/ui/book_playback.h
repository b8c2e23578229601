// Playing a finished book: hands it to the Ovitone player when it is installed, else asks
// whether to fetch the player or to play the playlist with the desktop's own program.
//
// Threads: user-interface thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Plays the book in folder (ending in '/') whose files are localFiles, in list order. Boxes are
// owned by owner; a player or program that cannot be started is reported there.
void PlayBook(QWidget* owner, const QString& folder, const QStringList& localFiles);
