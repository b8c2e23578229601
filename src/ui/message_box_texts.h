// The captions and messages of the program's message boxes, in one place and marked for
// translation (context "MessageBox").
#pragma once

#include <QCoreApplication>

class MessageBoxTexts {
  Q_DECLARE_TR_FUNCTIONS(MessageBox)

 public:
  // The caption of the general error display.
  static constexpr const char* kApplicationTitle = QT_TR_NOOP("Talewick Pro");
  // Captions.
  static constexpr const char* kInformation = QT_TR_NOOP("Information");
  static constexpr const char* kConfirmation = QT_TR_NOOP("Confirmation");
  static constexpr const char* kQuestion = QT_TR_NOOP("Question");
  static constexpr const char* kWarning = QT_TR_NOOP("Warning");
  static constexpr const char* kError = QT_TR_NOOP("Error");

  // Closing a downloading or paused book.
  static constexpr const char* kConfirmCancelDownload = QT_TR_NOOP(
      "This operation will delete all downloaded files and parts of the unfinished "
      "book. Are you sure you want to continue?");
  // After Cancel, when files that the download did not make stay in the book folder. %1: the
  // folder; %2: their names, one a line.
  static constexpr const char* kCancelKeptFiles = QT_TR_NOOP(
      "These files in the folder '%1' were not made by this download and are kept:\n\n%2");
  // The records' lock file is a link, a folder or a FIFO. %1: its path.
  static constexpr const char* kRecordsLockNotAFile = QT_TR_NOOP(
      "'%1' is not a regular file, so the records of unfinished downloads cannot be "
      "locked. Remove it and start Talewick Pro again.");
  // Play without the Ovitone player.
  static constexpr const char* kOvitoneNotFound = QT_TR_NOOP(
      "Cannot find the Ovitone audiobook player installed. Do you want to download "
      "it?\n\nClick Yes to open the program's homepage.\nClick No to start playing "
      "using a default associated media player.\nClick Cancel to close this dialog "
      "window without any further actions.");
  // OK in Settings with a blank folder field.
  static constexpr const char* kEmptyDestinationFolder = QT_TR_NOOP(
      "Destination folder path cannot be empty. Please input a valid path (hint: use "
      "the Browse button).");
  // %1: the path of the suggestions file.
  static constexpr const char* kCannotLoadSuggestions =
      QT_TR_NOOP("Cannot load search suggestions from the file '%1'.");
  static constexpr const char* kNewVersionAvailable = QT_TR_NOOP(
      "There is a new version of Talewick Pro available. Do you want to open the "
      "program page to download it?");

  // A hand-off to the desktop that no program took; %1 is the address or path to copy.
  static constexpr const char* kNoProgramForPage = QT_TR_NOOP(
      "No web browser could be started for this page. You can copy its address and "
      "open it yourself:\n\n%1");
  static constexpr const char* kNoProgramForFolder = QT_TR_NOOP(
      "No file manager could be started for this folder. You can copy its path and "
      "open it yourself:\n\n%1");
  static constexpr const char* kNoProgramForPlaylist = QT_TR_NOOP(
      "No program could be started to play this playlist. You can copy its path and "
      "open it yourself:\n\n%1");
  static constexpr const char* kPlayerDidNotStart = QT_TR_NOOP(
      "The Ovitone player could not be started. You can copy the book's folder and "
      "open it yourself:\n\n%1");

  // Records of unfinished downloads the restore did not take up. %1: the records file.
  static constexpr const char* kRefusedRecords = QT_TR_NOOP(
      "These unfinished downloads were not resumed. Their records stay in the file "
      "'%1'.\n");
  // One refused record: %1 its title, %2 its folder.
  static constexpr const char* kRefusedRecordFolder =
      QT_TR_NOOP("%1: its folder '%2' is not a book folder this program would make.");
  // %1: how many refused records the list leaves out.
  static constexpr const char* kRefusedRecordsMore = QT_TR_NOOP("... and %1 more.");
  // The window does not start while a command-line download holds the same records.
  static constexpr const char* kCommandLineHoldsRecords = QT_TR_NOOP(
      "Talewick Pro is downloading from the command line with the same records. Start "
      "the window again when that download has ended.");
};
