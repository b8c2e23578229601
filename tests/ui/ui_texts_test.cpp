// Every user-visible text constant against its wording, written out here as the user reads it:
// the other tests may compare with tr(k...), and this table is what keeps those texts from
// drifting unnoticed (a changed wording is a change to make here too, on purpose).
#include <gtest/gtest.h>

#include <QString>
#include <cctype>
#include <ostream>
#include <string>

#include "ui/about_texts.h"
#include "ui/download_window_texts.h"
#include "ui/main_window_texts.h"
#include "ui/message_box_texts.h"
#include "ui/settings_texts.h"

namespace {

// Holds a second, literal copy of the interface texts declared in five headers and fails when a
// constant and its copy differ. Each table row becomes a test of its own: the instantiation hands
// the row to the parameterized body, which rejects a null pointer and then compares the two texts
// as QStrings. A separate plain test takes one constant from each header through tr() and expects
// the same wording back. The tests only read constant data, so they can run in any order.
struct TextCase {
  // The qualified name has to be spelled out, since the pointer next to it does not carry it.
  // Failure messages print it and the test's own name is derived from it, so it must stay unique
  // once its punctuation is removed: "A::kB[0]" and "A::kB0" would both become "AkB0".
  const char* Name;
  // Copying a row copies this pointer and not the characters, so it has to refer to text that
  // lives as long as the tests do.
  const char* Constant;
  // Typed as a literal and never initialized from the constant, because the comparison would then
  // hold whatever the header said. It is the raw text, before a widget or arg() has processed it,
  // so '&' marks, "%1" places, link markup and line breaks are part of what is compared.
  const char* Wording;
};

// GoogleTest finds this function through argument-dependent lookup, so it must stay in the
// namespace of TextCase. Without it, a failing case would show its parameter as the raw bytes of
// the struct, which are only pointer values.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.Name; }

const TextCase kTexts[] = {
    {"AboutTexts::kCaption", AboutTexts::kCaption, "About Talewick Pro"},
    {"AboutTexts::kProgramName", AboutTexts::kProgramName, "Talewick Pro v1.4.4.71"},
    {"AboutTexts::kWebSiteName", AboutTexts::kWebSiteName, "Maker's home page"},
    {"AboutTexts::kCredits", AboutTexts::kCredits,
     "The audiobooks are read by the volunteers of LibriVox (librivox.org) and kept by the "
     "Internet Archive (archive.org)."},
    {"AboutTexts::kWebSiteDescription", AboutTexts::kWebSiteDescription,
     "Opens the maker's home page in the web browser"},
    {"AboutTexts::kOk", AboutTexts::kOk, "OK"},
    {"DownloadWindowTexts::kCaption", DownloadWindowTexts::kCaption, "Downloading Audiobook"},
    {"DownloadWindowTexts::kDownloadingAudiobook", DownloadWindowTexts::kDownloadingAudiobook,
     "Downloading audiobook:"},
    {"DownloadWindowTexts::kPause", DownloadWindowTexts::kPause, "&Pause"},
    {"DownloadWindowTexts::kPauseHint", DownloadWindowTexts::kPauseHint, "Pause downloading"},
    {"DownloadWindowTexts::kResume", DownloadWindowTexts::kResume, "&Resume"},
    {"DownloadWindowTexts::kResumeHint", DownloadWindowTexts::kResumeHint, "Resume downloading"},
    {"DownloadWindowTexts::kCancel", DownloadWindowTexts::kCancel, "&Cancel"},
    {"DownloadWindowTexts::kCancelHint", DownloadWindowTexts::kCancelHint,
     "Cancel downloading of the audiobook"},
    {"DownloadWindowTexts::kClose", DownloadWindowTexts::kClose, "&Close"},
    {"DownloadWindowTexts::kCloseHint", DownloadWindowTexts::kCloseHint,
     "Close the download window"},
    {"DownloadWindowTexts::kPlay", DownloadWindowTexts::kPlay, "P&lay"},
    {"DownloadWindowTexts::kPlayHint", DownloadWindowTexts::kPlayHint,
     "Play the downloaded audiobook with the Ovitone player"},
    {"DownloadWindowTexts::kOpenFolder", DownloadWindowTexts::kOpenFolder, "&Open Folder"},
    {"DownloadWindowTexts::kOpenFolderHint", DownloadWindowTexts::kOpenFolderHint,
     "Open the audiobook folder in the file manager"},
    {"DownloadWindowTexts::kFormatNames[0]", DownloadWindowTexts::kFormatNames[0], "MP3 @ 64 kbps"},
    {"DownloadWindowTexts::kFormatNames[1]", DownloadWindowTexts::kFormatNames[1],
     "MP3 @ 128 kbps"},
    {"DownloadWindowTexts::kFormatNames[2]", DownloadWindowTexts::kFormatNames[2], "Ogg Vorbis"},
    {"DownloadWindowTexts::kTitleLinkDescription", DownloadWindowTexts::kTitleLinkDescription,
     "Opens the audiobook's page in the web browser"},
    {"DownloadWindowTexts::kProgressName", DownloadWindowTexts::kProgressName, "Download progress"},
    {"DownloadWindowTexts::kFormatName", DownloadWindowTexts::kFormatName, "Format"},
    {"DownloadWindowTexts::kTimeLeftName", DownloadWindowTexts::kTimeLeftName, "Time left"},
    {"DownloadWindowTexts::kDownloading", DownloadWindowTexts::kDownloading, "Downloading\u2026"},
    {"DownloadWindowTexts::kPaused", DownloadWindowTexts::kPaused, "Paused"},
    {"DownloadWindowTexts::kFinished", DownloadWindowTexts::kFinished, "Finished!"},
    {"DownloadWindowTexts::kError", DownloadWindowTexts::kError, "Error"},
    {"MainWindowTexts::kCaption", MainWindowTexts::kCaption, "Talewick Pro v1.4 by Corvanti"},
    {"MainWindowTexts::kSuggestSearchQuery", MainWindowTexts::kSuggestSearchQuery,
     "&Suggest Search Query"},
    {"MainWindowTexts::kSuggestSearchQueryHint", MainWindowTexts::kSuggestSearchQueryHint,
     "Suggest a new search query"},
    {"MainWindowTexts::kOpenAudiobookPage", MainWindowTexts::kOpenAudiobookPage,
     "&Open Audiobook Page"},
    {"MainWindowTexts::kOpenAudiobookPageHint", MainWindowTexts::kOpenAudiobookPageHint,
     "Open Audiobook Page|Open a web page of the selected audiobook"},
    {"MainWindowTexts::kDownloadAudiobook", MainWindowTexts::kDownloadAudiobook,
     "&Download Audiobook"},
    {"MainWindowTexts::kDownloadAudiobookHint", MainWindowTexts::kDownloadAudiobookHint,
     "Download Audiobook|Download the selected audiobook onto a disk"},
    {"MainWindowTexts::kDloadMP364", MainWindowTexts::kDloadMP364, "&1 MP3 @ 64 kbps, %1"},
    {"MainWindowTexts::kDloadMP3128", MainWindowTexts::kDloadMP3128, "&2 MP3 @ 128 kbps, %1"},
    {"MainWindowTexts::kDloadOGG", MainWindowTexts::kDloadOGG, "&3 Ogg Vorbis, %1"},
    {"MainWindowTexts::kSettings", MainWindowTexts::kSettings, "Se&ttings\u2026"},
    {"MainWindowTexts::kSettingsHint", MainWindowTexts::kSettingsHint,
     "Settings|Define the program settings"},
    {"MainWindowTexts::kAbout", MainWindowTexts::kAbout, "&About Talewick Pro"},
    {"MainWindowTexts::kAboutHint", MainWindowTexts::kAboutHint,
     "About Talewick Pro|Display the program information, version number, and copyright"},
    {"MainWindowTexts::kListAllAudiobooks", MainWindowTexts::kListAllAudiobooks,
     "&List All Audiobooks"},
    {"MainWindowTexts::kListAllAudiobooksHint", MainWindowTexts::kListAllAudiobooksHint,
     "List all available audiobooks"},
    {"MainWindowTexts::kExit", MainWindowTexts::kExit, "E&xit"},
    {"MainWindowTexts::kExitHint", MainWindowTexts::kExitHint, "Quit the application"},
    {"MainWindowTexts::kCompanyHomePage", MainWindowTexts::kCompanyHomePage,
     "&Corvanti Software Home Page"},
    {"MainWindowTexts::kCompanyHomePageHint", MainWindowTexts::kCompanyHomePageHint,
     "Visit the company's home page"},
    {"MainWindowTexts::kProgramHomePage", MainWindowTexts::kProgramHomePage,
     "Tale&wick Pro Home Page"},
    {"MainWindowTexts::kProgramHomePageHint", MainWindowTexts::kProgramHomePageHint,
     "Visit the program home page"},
    {"MainWindowTexts::kLibriVox", MainWindowTexts::kLibriVox, "&LibriVox"},
    {"MainWindowTexts::kInternetArchive", MainWindowTexts::kInternetArchive,
     "Au&dio Archive at Internet Archive"},
    {"MainWindowTexts::kFileMenu", MainWindowTexts::kFileMenu, "&File"},
    {"MainWindowTexts::kEditMenu", MainWindowTexts::kEditMenu, "&Edit"},
    {"MainWindowTexts::kHelpMenu", MainWindowTexts::kHelpMenu, "&Help"},
    {"MainWindowTexts::kSearchLabel", MainWindowTexts::kSearchLabel,
     "<u>S</u>earch (<a href=\"%1\">?</a>):"},
    {"MainWindowTexts::kSuggestionLink", MainWindowTexts::kSuggestionLink,
     "Click here for a new search suggestion"},
    {"MainWindowTexts::kSearchBoxName", MainWindowTexts::kSearchBoxName, "Search"},
    {"MainWindowTexts::kInstantSearchHint", MainWindowTexts::kInstantSearchHint,
     "Type-in here a query to search for free audiobooks"},
    {"MainWindowTexts::kEnterSearchHint", MainWindowTexts::kEnterSearchHint,
     "Type-in here a query and hit Enter to search for"},
    {"MainWindowTexts::kGo", MainWindowTexts::kGo, "&Go"},
    {"MainWindowTexts::kGoName", MainWindowTexts::kGoName, "Go"},
    {"MainWindowTexts::kGoHint", MainWindowTexts::kGoHint, "Search for the specified query"},
    {"MainWindowTexts::kToolbar", MainWindowTexts::kToolbar, "Toolbar"},
    {"MainWindowTexts::kSearchResultsDescription", MainWindowTexts::kSearchResultsDescription,
     "The books found. Enter runs the double-click action chosen in Settings; the context menu key "
     "or Shift+F10 offers the downloads."},
    {"MainWindowTexts::kSearchBoxDescription", MainWindowTexts::kSearchBoxDescription,
     "Words of the author, the title or the language. Down moves to the results."},
    {"MainWindowTexts::kMatchCountName", MainWindowTexts::kMatchCountName, "Search status"},
    {"MainWindowTexts::kSearchResults", MainWindowTexts::kSearchResults, "Search Results"},
    {"MessageBoxTexts::kApplicationTitle", MessageBoxTexts::kApplicationTitle, "Talewick Pro"},
    {"MessageBoxTexts::kInformation", MessageBoxTexts::kInformation, "Information"},
    {"MessageBoxTexts::kConfirmation", MessageBoxTexts::kConfirmation, "Confirmation"},
    {"MessageBoxTexts::kQuestion", MessageBoxTexts::kQuestion, "Question"},
    {"MessageBoxTexts::kWarning", MessageBoxTexts::kWarning, "Warning"},
    {"MessageBoxTexts::kError", MessageBoxTexts::kError, "Error"},
    {"MessageBoxTexts::kConfirmCancelDownload", MessageBoxTexts::kConfirmCancelDownload,
     "This operation will delete all downloaded files and parts of the unfinished book. Are you "
     "sure you want to continue?"},
    {"MessageBoxTexts::kOvitoneNotFound", MessageBoxTexts::kOvitoneNotFound,
     "Cannot find the Ovitone audiobook player installed. Do you want to download it?\n\nClick Yes "
     "to open the program's homepage.\nClick No to start playing using a default associated media "
     "player.\nClick Cancel to close this dialog window without any further actions."},
    {"MessageBoxTexts::kEmptyDestinationFolder", MessageBoxTexts::kEmptyDestinationFolder,
     "Destination folder path cannot be empty. Please input a valid path (hint: use the Browse "
     "button)."},
    {"MessageBoxTexts::kCannotLoadSuggestions", MessageBoxTexts::kCannotLoadSuggestions,
     "Cannot load search suggestions from the file '%1'."},
    {"MessageBoxTexts::kNewVersionAvailable", MessageBoxTexts::kNewVersionAvailable,
     "There is a new version of Talewick Pro available. Do you want to open the program page to "
     "download it?"},
    {"MessageBoxTexts::kNoProgramForPage", MessageBoxTexts::kNoProgramForPage,
     "No web browser could be started for this page. You can copy its address and open it "
     "yourself:\n\n%1"},
    {"MessageBoxTexts::kNoProgramForFolder", MessageBoxTexts::kNoProgramForFolder,
     "No file manager could be started for this folder. You can copy its path and open it "
     "yourself:\n\n%1"},
    {"MessageBoxTexts::kNoProgramForPlaylist", MessageBoxTexts::kNoProgramForPlaylist,
     "No program could be started to play this playlist. You can copy its path and open it "
     "yourself:\n\n%1"},
    {"MessageBoxTexts::kPlayerDidNotStart", MessageBoxTexts::kPlayerDidNotStart,
     "The Ovitone player could not be started. You can copy the book's folder and open it "
     "yourself:\n\n%1"},
    {"MessageBoxTexts::kRefusedRecords", MessageBoxTexts::kRefusedRecords,
     "These unfinished downloads were not resumed. Their records stay in the file '%1'.\n"},
    {"MessageBoxTexts::kRefusedRecordFolder", MessageBoxTexts::kRefusedRecordFolder,
     "%1: its folder '%2' is not a book folder this program would make."},
    {"MessageBoxTexts::kRefusedRecordsMore", MessageBoxTexts::kRefusedRecordsMore,
     "... and %1 more."},
    {"MessageBoxTexts::kCancelKeptFiles", MessageBoxTexts::kCancelKeptFiles,
     "These files in the folder '%1' were not made by this download and are kept:\n\n%2"},
    {"MessageBoxTexts::kRecordsLockNotAFile", MessageBoxTexts::kRecordsLockNotAFile,
     "'%1' is not a regular file, so the records of unfinished downloads cannot be locked. Remove "
     "it and start Talewick Pro again."},
    {"MessageBoxTexts::kCommandLineHoldsRecords", MessageBoxTexts::kCommandLineHoldsRecords,
     "Talewick Pro is downloading from the command line with the same records. Start the window "
     "again when that download has ended."},
    {"SettingsTexts::kCaption", SettingsTexts::kCaption, "Settings"},
    {"SettingsTexts::kEnableInstantSearch", SettingsTexts::kEnableInstantSearch,
     "Enable instant &search"},
    {"SettingsTexts::kDestinationFolderLabel", SettingsTexts::kDestinationFolderLabel,
     "Save &downloaded audiobooks to:"},
    {"SettingsTexts::kDestinationFolderName", SettingsTexts::kDestinationFolderName,
     "Destination folder"},
    {"SettingsTexts::kBrowse", SettingsTexts::kBrowse, "Browse\u2026"},
    {"SettingsTexts::kDoubleClickLabel", SettingsTexts::kDoubleClickLabel,
     "&When double-clicking list item:"},
    {"SettingsTexts::kDoubleClickActions[0]", SettingsTexts::kDoubleClickActions[0],
     "Open audiobook page"},
    {"SettingsTexts::kDoubleClickActions[1]", SettingsTexts::kDoubleClickActions[1],
     "Download audiobook in MP3 @ 64 kbps format"},
    {"SettingsTexts::kDoubleClickActions[2]", SettingsTexts::kDoubleClickActions[2],
     "Download audiobook in MP3 @ 128 kbps format"},
    {"SettingsTexts::kDoubleClickActions[3]", SettingsTexts::kDoubleClickActions[3],
     "Download audiobook in Ogg Vorbis format"},
    {"SettingsTexts::kCheckForUpdates", SettingsTexts::kCheckForUpdates,
     "Automatically &check for updates at program startup"},
    {"SettingsTexts::kLimitDownloadRate", SettingsTexts::kLimitDownloadRate,
     "&Limit download speed to"},
    {"SettingsTexts::kMaxDownloadRateName", SettingsTexts::kMaxDownloadRateName,
     "Download speed limit"},
    {"SettingsTexts::kDownloadRateUnit", SettingsTexts::kDownloadRateUnit, "KB/s"},
    {"SettingsTexts::kOk", SettingsTexts::kOk, "OK"},
    {"SettingsTexts::kCancel", SettingsTexts::kCancel, "Cancel"},
    {"SettingsTexts::kPickFolder", SettingsTexts::kPickFolder,
     "&Select folder for saving downloaded audiobooks:"},
};

// Empty because the cases need no set-up. TestWithParam supplies GetParam(), and the class name is
// what ties the test body to the instantiation below, so both have to use it.
class UiTextsTest : public ::testing::TestWithParam<TextCase> {};

// Runs once per row, so one changed text does not hide another. If the header's kPause became
// "Pause", the row expecting "&Pause" would fail under a name ending in DownloadWindowTextskPause
// while the other rows still gave their own results.
TEST_P(UiTextsTest, TheConstantHoldsItsWording) {
  const TextCase& c = GetParam();
  // QString::fromUtf8 turns a null pointer into a null QString, which compares equal to an empty
  // one. Without this check a null constant would pass against an empty wording. ASSERT rather
  // than EXPECT ends the case here, as there is no text left to compare.
  ASSERT_NE(c.Constant, nullptr);
  // Comparing the two char pointers directly would compare addresses. Decoding both sides as UTF-8
  // compares the characters and lets a failure be read as text. The match is exact: "OK" and "Ok"
  // differ, and so do texts that differ by one space or a final newline.
  EXPECT_EQ(QString::fromUtf8(c.Constant), QString::fromUtf8(c.Wording)) << c.Name;
}

// By default GoogleTest numbers the cases, and those numbers shift when a row is inserted in the
// middle. Names built from the constants stay the same, so a filter such as *kPauseHint keeps
// selecting the same row.
INSTANTIATE_TEST_SUITE_P(Texts, UiTextsTest, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           std::string name = info.param.Name;
                           // Collects the kept characters in their order:
                           // "DownloadWindowTexts::kFormatNames[1]" becomes
                           // "DownloadWindowTextskFormatNames1". The index digit survives, which
                           // keeps the elements of one array apart.
                           std::string out;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so the colons and brackets have to go. The cast is
                           // needed because std::isalnum is undefined for negative values other
                           // than EOF, and plain char may be signed.
                           for (const char ch : name)
                             if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                           // Names must be unique within the suite, or GoogleTest stops the
                           // program while registering the tests. Keeping the prefix ensures this
                           // for constants that share a short name, as in AboutTextskCaption and
                           // SettingsTextskCaption.
                           return out;
                         });

// Without a translation loaded, tr() gives the wording itself, in each context.
TEST(UiTextsTranslationTest, WithoutATranslationTrGivesTheWording) {
  // The expected text is written out again, since comparing with the constant would not show which
  // wording came back. These checks rely on no translator with an entry for these texts being
  // installed in the test process.
  EXPECT_EQ(AboutTexts::tr(AboutTexts::kCaption), QStringLiteral("About Talewick Pro"));
  // The '&' has to come through tr() unchanged, because it is the widget that later turns it into
  // a keyboard mnemonic.
  EXPECT_EQ(DownloadWindowTexts::tr(DownloadWindowTexts::kPause), QStringLiteral("&Pause"));
  EXPECT_EQ(MainWindowTexts::tr(MainWindowTexts::kExit), QStringLiteral("E&xit"));
  // With a context per header, one English word can be translated differently in two places:
  // "Error" stands in the table above for both the download window and the message boxes. With no
  // translation loaded the context makes no difference.
  EXPECT_EQ(MessageBoxTexts::tr(MessageBoxTexts::kWarning), QStringLiteral("Warning"));
  // The ellipsis makes this the one check here with text outside ASCII. It is three bytes in UTF-8
  // (E2 80 A6) but one QChar in the expected string, so reading the bytes as Latin-1 would give
  // three characters and fail.
  EXPECT_EQ(SettingsTexts::tr(SettingsTexts::kBrowse), QStringLiteral("Browse\u2026"));
}

}  // namespace
