// The texts of the list of downloads, in one place and marked for translation (context
// "DownloadsView"). The states' words live in download/download_list.cpp.
#pragma once

#include <QCoreApplication>

// Holds the captions, hints and marks as plain literals that QT_TR_NOOP merely marks for
// extraction. Whoever shows one must pass it through tr of this class at that moment, which looks
// it up in the "DownloadsView" context; used directly, it stays English.
class DownloadsViewTexts {
  Q_DECLARE_TR_FUNCTIONS(DownloadsView)

 public:
  static constexpr const char* kTitle = QT_TR_NOOP("Downloads");
  // The list's name for screen readers. It has the same source text and context as kTitle, so the
  // two share one translation.
  static constexpr const char* kListName = QT_TR_NOOP("Downloads");
  static constexpr const char* kPause = QT_TR_NOOP("&Pause");
  // Covers both actions, because the button's hint stays while its caption changes to kResume.
  static constexpr const char* kPauseHint = QT_TR_NOOP("Pause or resume the selected book");
  static constexpr const char* kResume = QT_TR_NOOP("&Resume");
  // The mnemonic is T because R belongs to Resume; the button captions use P, R, T, C, L, O, M and
  // W, without a clash.
  static constexpr const char* kRetry = QT_TR_NOOP("Re&try");
  static constexpr const char* kRetryHint = QT_TR_NOOP("Try the failed book's files again");
  static constexpr const char* kCancel = QT_TR_NOOP("&Cancel");
  static constexpr const char* kCancelHint =
      QT_TR_NOOP("Cancel downloading the selected book (its files are deleted)");
  static constexpr const char* kPlay = QT_TR_NOOP("P&lay");
  static constexpr const char* kPlayHint = QT_TR_NOOP("Play the downloaded audiobook");
  static constexpr const char* kOpenFolder = QT_TR_NOOP("&Open Folder");
  static constexpr const char* kOpenFolderHint =
      QT_TR_NOOP("Open the audiobook folder in the file manager");
  static constexpr const char* kRemove = QT_TR_NOOP("Re&move from List");
  static constexpr const char* kRemoveHint =
      QT_TR_NOOP("Remove the finished book from the list; its files stay");
  static constexpr const char* kShowWindow = QT_TR_NOOP("Show &Window");
  static constexpr const char* kShowWindowHint = QT_TR_NOOP("Show the book's download window");
  // View menu.
  static constexpr const char* kShowDownloads = QT_TR_NOOP("&Downloads");
  // Beside a format in the details pane.
  static constexpr const char* kFormatDownloaded = QT_TR_NOOP("downloaded");
  static constexpr const char* kFormatPartlyDownloaded = QT_TR_NOOP("partly downloaded");
  static constexpr const char* kShowDownloadsHint =
      QT_TR_NOOP("Downloads|Show or hide the list of downloads");
  // The result list's mark of a book on disk.
  static constexpr const char* kDownloadedMark = QT_TR_NOOP("Downloaded: %1");
  // A translation must keep %1, the place where the text is filled in.
  static constexpr const char* kPartlyMark = QT_TR_NOOP("%1 (not complete)");
};
