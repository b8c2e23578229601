// The web pages the program opens, built from the build-time host settings, and the one way it
// opens a page: the desktop's default handler, outcome not examined. User-interface thread.
#pragma once

#include <QString>

class QWidget;

QString MakerHomePageAddress();         // the root of the maker's site
QString ProgramHomePageAddress();       // the maker's site + "/products/talewick-pro/"
QString LibriVoxHomePageAddress();      // the LibriVox home page
QString InternetArchiveAudioAddress();  // the Internet Archive host + "/details/audio/"

// Hands an http or https address to the desktop (QDesktopServices::openUrl); an empty or unusable
// address, or one of another scheme (file:, a program's own scheme), opens nothing and reports
// nothing. When the desktop has no browser for it, a box owned by owner shows the address to
// copy (nothing is shown without an owner).
void OpenWebPage(const QString& address, QWidget* owner = nullptr);
