// The texts of the Settings dialog, in one place and marked for translation (context
// "SettingsDialog").
#pragma once

#include <QCoreApplication>

// Holds the dialog's wording as compile-time source strings, not as translated text. QT_TR_NOOP
// only marks a literal for extraction and yields it unchanged, so code that shows a constant must
// pass it through tr() at run time. The literal is also the lookup key: after a change of wording
// here, existing translations no longer match.
class SettingsTexts {
  // Supplies a static tr() that looks up under "SettingsDialog" instead of this class's name.
  Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

 public:
  static constexpr const char* kCaption = QT_TR_NOOP("Settings");
  static constexpr const char* kEnableInstantSearch = QT_TR_NOOP("Enable instant &search");
  static constexpr const char* kDestinationFolderLabel =
      QT_TR_NOOP("Save &downloaded audiobooks to:");
  static constexpr const char* kDestinationFolderName = QT_TR_NOOP("Destination folder");
  static constexpr const char* kBrowse = QT_TR_NOOP("Browse\u2026");
  // The & key of a QLabel works only through a buddy widget, which then receives the focus.
  static constexpr const char* kDoubleClickLabel = QT_TR_NOOP("&When double-clicking list item:");
  // The double-click actions, by DoubleClickListItemAction.
  static constexpr const char* kDoubleClickActions[] = {
      QT_TR_NOOP("Open audiobook page"),
      QT_TR_NOOP("Download audiobook in MP3 @ 64 kbps format"),
      QT_TR_NOOP("Download audiobook in MP3 @ 128 kbps format"),
      QT_TR_NOOP("Download audiobook in Ogg Vorbis format"),
  };
  static constexpr const char* kCheckForUpdates =
      QT_TR_NOOP("Automatically &check for updates at program startup");
  // The speed limit of all downloads together, in KB/s.
  static constexpr const char* kLimitDownloadRate = QT_TR_NOOP("&Limit download speed to");
  static constexpr const char* kOpenWindowForEachDownload =
      QT_TR_NOOP("Open a &window for each download");
  static constexpr const char* kMaxDownloadRateName = QT_TR_NOOP("Download speed limit");
  static constexpr const char* kDownloadRateUnit = QT_TR_NOOP("KB/s");
  static constexpr const char* kOk = QT_TR_NOOP("OK");
  static constexpr const char* kCancel = QT_TR_NOOP("Cancel");
  // The folder picker's instruction.
  static constexpr const char* kPickFolder =
      QT_TR_NOOP("&Select folder for saving downloaded audiobooks:");
};
