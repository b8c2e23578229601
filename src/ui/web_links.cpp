// The web pages the program opens.
#include "ui/web_links.h"

#include <QUrl>

#include "ui/desktop_handoff.h"

QString MakerHomePageAddress() { return QStringLiteral(TALEWICK_MAKER_SITE "/"); }

QString ProgramHomePageAddress() {
  return QStringLiteral(TALEWICK_MAKER_SITE "/products/talewick-pro/");
}

QString LibriVoxHomePageAddress() { return QStringLiteral(TALEWICK_LIBRIVOX_HOME); }

QString InternetArchiveAudioAddress() {
  return QStringLiteral(TALEWICK_ARCHIVE_HOST "/details/audio/");
}

void OpenWebPage(const QString& address, QWidget* owner) {
  if (address.isEmpty()) return;
  // Only web pages: an address from the catalogue must not make the desktop open a local file
  // or start a program registered for some other scheme.
  const QUrl url(address, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && !url.host().isEmpty() &&
      (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")))
    OpenOnDesktop(owner, url, HandOff::WebPage);
}
