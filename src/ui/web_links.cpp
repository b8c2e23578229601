// The web pages the program opens.
#include "ui/web_links.h"

#include <QDesktopServices>
#include <QUrl>

QString MakerHomePageAddress() { return QStringLiteral(TALEWICK_MAKER_SITE "/"); }

QString ProgramHomePageAddress() {
  return QStringLiteral(TALEWICK_MAKER_SITE "/products/talewick-pro/");
}

QString LibriVoxHomePageAddress() { return QStringLiteral(TALEWICK_LIBRIVOX_HOME); }

QString InternetArchiveAudioAddress() {
  return QStringLiteral(TALEWICK_ARCHIVE_HOST "/details/audio/");
}

void OpenWebPage(const QString& address) {
  if (address.isEmpty())
    return;
  const QUrl url(address, QUrl::TolerantMode);
  if (url.isValid() && !url.scheme().isEmpty())
    QDesktopServices::openUrl(url);
}
