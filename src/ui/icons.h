// The program's pictures: the four toolbar pictures, the Go button's and the application's own.
// Each comes from the desktop's icon theme when it has one and is otherwise drawn here at every
// size the toolbar may ask for. User-interface thread only (needs a QGuiApplication).
#pragma once

#include <QIcon>
#include <QPixmap>

QIcon OpenAudiobookPageIcon();
QIcon DownloadAudiobookIcon();
QIcon SettingsIcon();
QIcon AboutIcon();
QIcon SearchGoIcon();

// The application's picture (window icon, About box): the packaged icon, else a drawing.
QIcon ApplicationIcon();
QPixmap ApplicationPicture(int size);
