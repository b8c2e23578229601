// The texts of the player window and of the listening commands elsewhere, in one place and
// marked for translation (context "PlayerWindow").
#pragma once

#include <QCoreApplication>

// Keeps the player's wording as untranslated literals that become text only at the point of use.
// QT_TR_NOOP merely marks a literal for the translation tools; the caller passes the constant to
// tr(), which looks it up in the translation loaded at that moment. Numbered places such as %1 are
// then filled with arg(), so a translation may put them in another order.
class PlayerWindowTexts {
  Q_DECLARE_TR_FUNCTIONS(PlayerWindow)

 public:
  static constexpr const char* kCaption = QT_TR_NOOP("Talewick Pro Player");
  static constexpr const char* kNoBook = QT_TR_NOOP("No book is open.");
  static constexpr const char* kChapterOf = QT_TR_NOOP("Chapter %1 of %2: %3");
  static constexpr const char* kReadBy = QT_TR_NOOP("Read by %1");

  // The button texts serve as tooltip and accessible name as well, so they carry no '&', which
  // would show there as it is.
  static constexpr const char* kPlay = QT_TR_NOOP("Play");
  static constexpr const char* kPause = QT_TR_NOOP("Pause");
  static constexpr const char* kBack30 = QT_TR_NOOP("30 s back");
  static constexpr const char* kForward30 = QT_TR_NOOP("30 s forward");
  static constexpr const char* kPreviousChapter = QT_TR_NOOP("Previous chapter");
  static constexpr const char* kNextChapter = QT_TR_NOOP("Next chapter");
  static constexpr const char* kPosition = QT_TR_NOOP("Position in the chapter");
  static constexpr const char* kChapters = QT_TR_NOOP("Chapters");

  // The access keys of the three settings have to differ within the window: Speed takes S and
  // Volume V, so Sleep uses L.
  static constexpr const char* kSpeed = QT_TR_NOOP("&Speed:");
  static constexpr const char* kSpeedValue = QT_TR_NOOP("%1\u00d7");
  static constexpr const char* kVolume = QT_TR_NOOP("&Volume:");
  static constexpr const char* kSleep = QT_TR_NOOP("S&leep:");
  static constexpr const char* kSleepOff = QT_TR_NOOP("Off");
  static constexpr const char* kSleepMinutes = QT_TR_NOOP("After %1 min");
  static constexpr const char* kSleepEndOfChapter = QT_TR_NOOP("At the end of the chapter");
  static constexpr const char* kSleepLeft = QT_TR_NOOP("Sleep in %1");

  // Marks after a chapter's title in the list.
  static constexpr const char* kMissing = QT_TR_NOOP("missing");
  static constexpr const char* kDownloading = QT_TR_NOOP("still downloading");
  static constexpr const char* kDamaged = QT_TR_NOOP("cannot be played");

  static constexpr const char* kOpenInAnotherPlayer = QT_TR_NOOP("Open in Another Player\u2026");
  static constexpr const char* kOpenInAnotherPlayerHint =
      QT_TR_NOOP("Hand the book to the Ovitone player or the desktop's player for playlists");
  static constexpr const char* kContinueListening = QT_TR_NOOP("Continue &Listening");
  static constexpr const char* kContinueListeningHint =
      QT_TR_NOOP("Open the book listened to last at its place");
  static constexpr const char* kNothingToContinue = QT_TR_NOOP(
      "No book has been listened to yet. Play a downloaded book from its download "
      "window.");
};
