// The texts of the download window, in one place and marked for translation (context
// "DownloadWindow"). The progress texts shared with the records live in
// download/download_planning.h.
#pragma once

#include <QCoreApplication>

class DownloadWindowTexts {
  Q_DECLARE_TR_FUNCTIONS(DownloadWindow)

 public:
  // The caption until the book is loaded.
  static constexpr const char* kCaption = QT_TR_NOOP("Downloading Audiobook");
  static constexpr const char* kDownloadingAudiobook = QT_TR_NOOP("Downloading audiobook:");

  static constexpr const char* kPause = QT_TR_NOOP("&Pause");
  static constexpr const char* kPauseHint = QT_TR_NOOP("Pause downloading");
  static constexpr const char* kResume = QT_TR_NOOP("&Resume");
  static constexpr const char* kResumeHint = QT_TR_NOOP("Resume downloading");
  static constexpr const char* kCancel = QT_TR_NOOP("&Cancel");
  static constexpr const char* kCancelHint = QT_TR_NOOP("Cancel downloading of the audiobook");
  static constexpr const char* kClose = QT_TR_NOOP("&Close");
  static constexpr const char* kCloseHint = QT_TR_NOOP("Close the download window");
  static constexpr const char* kPlay = QT_TR_NOOP("P&lay");
  static constexpr const char* kPlayHint =
      QT_TR_NOOP("Play the downloaded audiobook with the Ovitone player");
  static constexpr const char* kOpenFolder = QT_TR_NOOP("&Open Folder");
  static constexpr const char* kOpenFolderHint =
      QT_TR_NOOP("Open the audiobook folder in the file manager");

  // The format line at the top right, by format (MP3 64 kbps, MP3 128 kbps, Ogg Vorbis).
  static constexpr const char* kFormatNames[] = {
      QT_TR_NOOP("MP3 @ 64 kbps"),
      QT_TR_NOOP("MP3 @ 128 kbps"),
      QT_TR_NOOP("Ogg Vorbis"),
  };

  // For screen readers.
  static constexpr const char* kTitleLinkDescription =
      QT_TR_NOOP("Opens the audiobook's page in the web browser");
  static constexpr const char* kProgressName = QT_TR_NOOP("Download progress");
  static constexpr const char* kFormatName = QT_TR_NOOP("Format");
  static constexpr const char* kTimeLeftName = QT_TR_NOOP("Time left");

  // Status line.
  static constexpr const char* kDownloading = QT_TR_NOOP("Downloading\u2026");
  static constexpr const char* kPaused = QT_TR_NOOP("Paused");
  static constexpr const char* kFinished = QT_TR_NOOP("Finished!");
  static constexpr const char* kError = QT_TR_NOOP("Error");
};
