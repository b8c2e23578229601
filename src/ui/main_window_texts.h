// The texts of the main window, in one place and marked for translation (context "MainWindow").
// Hints of the form "short|long" give the tooltip and the status-bar text.
#pragma once

#include <QCoreApplication>

// Holds the window's texts as plain English literals and translates none of them itself.
// QT_TR_NOOP only marks a literal for the translation tools; the lookup happens when the window
// passes the constant to tr(), which the macro below ties to the "MainWindow" context. A constant
// used without tr() therefore stays English, and a translator has to be installed before the
// widgets are built. Each English text is also the lookup key, so rewording one detaches its
// existing translations.
class MainWindowTexts {
  Q_DECLARE_TR_FUNCTIONS(MainWindow)

 public:
  // The version number is part of the translated text, so a new number needs its translations
  // renewed too.
  static constexpr const char* kCaption = QT_TR_NOOP("Talewick Pro v1.4 by Corvanti");

  // Commands.
  static constexpr const char* kSuggestSearchQuery = QT_TR_NOOP("&Suggest Search Query");
  // Has no bar, so SetHint uses the whole sentence for both the tooltip and the status bar.
  static constexpr const char* kSuggestSearchQueryHint = QT_TR_NOOP("Suggest a new search query");
  static constexpr const char* kOpenAudiobookPage = QT_TR_NOOP("&Open Audiobook Page");
  static constexpr const char* kOpenAudiobookPageHint =
      QT_TR_NOOP("Open Audiobook Page|Open a web page of the selected audiobook");
  static constexpr const char* kDownloadAudiobook = QT_TR_NOOP("&Download Audiobook");
  static constexpr const char* kDownloadAudiobookHint =
      QT_TR_NOOP("Download Audiobook|Download the selected audiobook onto a disk");
  // The format commands; %1 is the book's size in that format.
  static constexpr const char* kDloadMP364 = QT_TR_NOOP("&1 MP3 @ 64 kbps, %1");
  // &2 is the access key and %1 the only placeholder: a size of "120 MB" gives "2 MP3 @ 128 kbps,
  // 120 MB" with the 2 underlined.
  static constexpr const char* kDloadMP3128 = QT_TR_NOOP("&2 MP3 @ 128 kbps, %1");
  static constexpr const char* kDloadOGG = QT_TR_NOOP("&3 Ogg Vorbis, %1");
  // The key is T because "&Suggest Search Query" has S in the same Edit menu.
  static constexpr const char* kSettings = QT_TR_NOOP("Se&ttings\u2026");
  static constexpr const char* kSettingsHint = QT_TR_NOOP("Settings|Define the program settings");
  static constexpr const char* kAbout = QT_TR_NOOP("&About Talewick Pro");
  static constexpr const char* kAboutHint = QT_TR_NOOP(
      "About Talewick Pro|Display the program information, version number, and copyright");
  static constexpr const char* kListAllAudiobooks = QT_TR_NOOP("&List All Audiobooks");
  static constexpr const char* kListAllAudiobooksHint = QT_TR_NOOP("List all available audiobooks");
  static constexpr const char* kExit = QT_TR_NOOP("E&xit");
  static constexpr const char* kExitHint = QT_TR_NOOP("Quit the application");
  static constexpr const char* kCompanyHomePage = QT_TR_NOOP("&Corvanti Software Home Page");
  static constexpr const char* kCompanyHomePageHint = QT_TR_NOOP("Visit the company's home page");
  static constexpr const char* kProgramHomePage = QT_TR_NOOP("Tale&wick Pro Home Page");
  static constexpr const char* kProgramHomePageHint = QT_TR_NOOP("Visit the program home page");
  static constexpr const char* kLibriVox = QT_TR_NOOP("&LibriVox");
  // The key is D because "&About" in the same Help menu has A; the entries of one menu need
  // different letters.
  static constexpr const char* kInternetArchive = QT_TR_NOOP("Au&dio Archive at Internet Archive");

  // Menus.
  static constexpr const char* kFileMenu = QT_TR_NOOP("&File");
  // The menu titles share the Alt keys with the search bar, so F, E, H and V must stay clear of
  // its S, G, N and R, in translations as well.
  static constexpr const char* kEditMenu = QT_TR_NOOP("&Edit");
  static constexpr const char* kHelpMenu = QT_TR_NOOP("&Help");
  static constexpr const char* kViewMenu = QT_TR_NOOP("&View");

  // Choosing a book.
  static constexpr const char* kBookDetails = QT_TR_NOOP("Book &Details");
  static constexpr const char* kBookDetailsHint =
      QT_TR_NOOP("Book Details|Show or hide the selected book's details beside the results");
  static constexpr const char* kAllFilter = QT_TR_NOOP("All");
  static constexpr const char* kLanguageFilterLabel = QT_TR_NOOP("La&nguage:");
  // The filter names are for screen readers and so, unlike the labels, carry neither ampersand nor
  // colon.
  static constexpr const char* kLanguageFilterName = QT_TR_NOOP("Language filter");
  static constexpr const char* kLanguageFilterHint =
      QT_TR_NOOP("Show only the books in this language");
  static constexpr const char* kGenreFilterLabel = QT_TR_NOOP("Gen&re:");
  static constexpr const char* kGenreFilterName = QT_TR_NOOP("Genre filter");
  static constexpr const char* kGenreFilterHint = QT_TR_NOOP("Show only the books of this genre");

  // Search bar; %1 in the label is the suggestion link's target text, shown as its hint.
  static constexpr const char* kSearchLabel = QT_TR_NOOP("<u>S</u>earch (<a href=\"%1\">?</a>):");
  // Goes between the double quotes of the label's href, so a translation must not contain a double
  // quote, which would end the attribute early. The underlined S in the label is only drawn; the
  // key itself is fixed as Alt+S in CreateSearchBar and does not follow a translated letter.
  static constexpr const char* kSuggestionLink =
      QT_TR_NOOP("Click here for a new search suggestion");
  static constexpr const char* kSearchBoxName = QT_TR_NOOP("Search");
  static constexpr const char* kInstantSearchHint =
      QT_TR_NOOP("Type-in here a query to search for free audiobooks");
  // Used while instant search is off and the Go button is visible; the text above it takes its
  // place when instant search is on.
  static constexpr const char* kEnterSearchHint =
      QT_TR_NOOP("Type-in here a query and hit Enter to search for");
  static constexpr const char* kGo = QT_TR_NOOP("&Go");
  // The accessible name, without the ampersand that gives the visible caption its Alt+G.
  static constexpr const char* kGoName = QT_TR_NOOP("Go");
  static constexpr const char* kGoHint = QT_TR_NOOP("Search for the specified query");

  static constexpr const char* kToolbar = QT_TR_NOOP("Toolbar");
  // For screen readers.
  static constexpr const char* kSearchResultsDescription = QT_TR_NOOP(
      "The books found. Enter runs the double-click action chosen in Settings; the "
      "context menu key or Shift+F10 offers the downloads.");
  // Tells the user that Down moves to the results, so it has to change together with the key
  // handling of the search box.
  static constexpr const char* kSearchBoxDescription =
      QT_TR_NOOP("Words of the author, the title or the language. Down moves to the results.");
  static constexpr const char* kMatchCountName = QT_TR_NOOP("Search status");
  // Serves twice: as the heading above the list and as the list's accessible name.
  static constexpr const char* kSearchResults = QT_TR_NOOP("Search Results");
};
