// The texts of the About box, in one place and marked for translation (context "AboutDialog").
#pragma once

#include <QCoreApplication>

class AboutTexts {
  Q_DECLARE_TR_FUNCTIONS(AboutDialog)

 public:
  static constexpr const char* kCaption = QT_TR_NOOP("About Talewick Pro");
  static constexpr const char* kProgramName = QT_TR_NOOP("Talewick Pro v1.4.4.71");
  static constexpr const char* kWebSiteName = QT_TR_NOOP("Maker's home page");
  // Where the books come from.
  static constexpr const char* kCredits = QT_TR_NOOP(
      "The audiobooks are read by the volunteers of LibriVox (librivox.org) and kept "
      "by the Internet Archive (archive.org).");
  static constexpr const char* kWebSiteDescription =
      QT_TR_NOOP("Opens the maker's home page in the web browser");
  static constexpr const char* kOk = QT_TR_NOOP("OK");
};
