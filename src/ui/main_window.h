// The main window: the search bar, the result list with its commands, the menus, the toolbar
// and the status bar, and the window's part of start-up (StartUp) and shutdown (ShutDown).
// Everything here runs on the user-interface thread.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include "catalogue/book_format.h"
#include "search/search_results.h"
#include "search/search_suggestions.h"

class BookDetailsPane;
class DownloadManager;
class DownloadsView;
class QAction;
class QComboBox;
class QDockWidget;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class SearchResultModel;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  // Runs ShutDown: the unfinished downloads are saved before any child is destroyed.
  ~MainWindow() override;

  // The window's preparation after it is built, in start-up order: the download button's click,
  // the suggestions, the catalogue upgrade, the counts, the unfinished downloads and the update
  // timer. An error in any step shows one error box and skips the remaining steps.
  void StartUp();

  // Downloads the first selected row's book in the format; no selected row: nothing.
  void DownloadAudiobook(BookFormat format);

  // Lays out the search bar for the current EnableInstantSearch: Go button shown only when it is
  // off, the matching hint, the search box's width.
  void onSearchBarResized();
  // Panel 0 (hints) takes the status bar's width less 180 pixels; panel 1 keeps the rest.
  void onStatusBarResized();
  // A later start of the program handed over: the window comes to the front unless minimised.
  void onNewInstanceStarted();
  // A book that a download from the command line handed over while this window holds the
  // records: it downloads into the destination folder as if chosen in the list. A number that is
  // not in the catalogue is ignored.
  void DownloadHandedOverBook(qint64 audiobookId, BookFormat format);

  // The places the suggestions file is looked for, in order; the warning names the first.
  // Defaults to the program's read-only data file candidates.
  QStringList SearchSuggestionsFileCandidates;

  // The texts of the status bar's two panels and the width of panel 0, as shown.
  QString StatusPanelText(int panel) const;
  int StatusPanelWidth(int panel) const;
  // The model behind resultList.
  const SearchResultModel& SearchResults() const { return *m_searchResults; }
  const QStringList& Suggestions() const { return SearchSuggestions; }
  // The downloads of this window, their history, and the list that shows them.
  DownloadManager& Downloads() const { return *m_downloadManager; }
  DownloadsView* DownloadsList() const { return m_downloadsView; }
  QDockWidget* DownloadsDock() const { return m_downloadsDock; }
  // View > Downloads (Ctrl+J): shows or hides the list.
  QAction* ShowDownloadsAction() const { return m_showDownloads; }

  // Choosing a book: the details pane beside the result list, the splitter between them, the
  // command that shows and hides the pane (View > Book Details, F9), and the language and genre
  // filters of the search bar (the first entry of each, "All", lets every book through).
  BookDetailsPane* DetailsPane() const { return m_detailsPane; }
  QSplitter* ResultSplitter() const { return m_resultSplitter; }
  QAction* BookDetailsAction() const { return m_bookDetailsAction; }
  QComboBox* LanguageFilter() const { return m_languageFilter; }
  QComboBox* GenreFilter() const { return m_genreFilter; }
  // Reads every book's summary (the result list's columns, the filters' entries) from the
  // catalogue again; runs after the catalogue opens and after a refresh.
  void LoadBookSummaries();

  // Controls and commands, owned by the window.
  QWidget* searchBar = nullptr;
  QLabel* searchLabel = nullptr;
  QLineEdit* searchEdit = nullptr;
  QToolButton* goButton = nullptr;
  QToolBar* toolBar = nullptr;
  QToolButton* openPageButton = nullptr;
  QToolButton* downloadButton = nullptr;
  QToolButton* settingsButton = nullptr;
  QToolButton* aboutButton = nullptr;
  QLabel* resultsHeader = nullptr;
  QTreeView* resultList = nullptr;
  QStatusBar* mainStatusBar = nullptr;
  QTimer* updateCheckTimer = nullptr;

  QAction* suggestQueryAction = nullptr;
  QAction* openPageAction = nullptr;
  QAction* downloadAction = nullptr;
  QAction* downloadMp364Action = nullptr;
  QAction* downloadMp3128Action = nullptr;
  QAction* downloadOggAction = nullptr;
  QAction* settingsAction = nullptr;
  QAction* aboutAction = nullptr;
  QAction* listAllAction = nullptr;
  QAction* updateCatalogueAction = nullptr;

  QMenu* fileMenu = nullptr;
  QMenu* downloadMenu = nullptr;
  QAction* exitAction = nullptr;
  QMenu* editMenu = nullptr;
  QMenu* m_viewMenu = nullptr;
  QMenu* helpMenu = nullptr;
  QAction* companyHomePageAction = nullptr;
  QAction* programHomePageAction = nullptr;
  QAction* libriVoxAction = nullptr;
  QAction* internetArchiveAction = nullptr;
  QMenu* contextMenu = nullptr;
  QMenu* contextDownloadMenu = nullptr;
  QMenu* downloadButtonMenu = nullptr;

 Q_SIGNALS:
  // The window has been closed (File > Exit, its close button, the system, a request to quit the
  // application such as the session manager's at logout); the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The rest of a search after its first screenful (RestOfSearchEvent, main_window.cpp).
  void customEvent(QEvent* event) override;

 private:
  // Building the window (main_window_layout.cpp).
  void CreateActions();
  void CreateMenus();
  void CreateSearchBar();
  void CreateToolBar();
  void CreateResultList();
  void CreateStatusBar();
  void CreateFilters();
  void CreateBookChoice();
  int FilterBarWidth() const;
  void SyncDownloadCommand();
  // The list of downloads in a dock, View > Downloads, and the result list's mark of books
  // already downloaded (main_window_downloads.cpp).
  void CreateDownloadsView();
  // Tells the details pane which formats of the book are on disk and how far it was listened to.
  void MarkShownBook(qint64 abookId);
  // Without a window for each download, the list comes up with the book selected.
  void RevealDownload(qint64 abookId, BookFormat format);

  void ShutDown();
  void LoadSuggestionsFile();

  // Search and result list.
  void onGoClicked();
  void onSearchTextChanged();
  bool onSearchKeyPressed(int key);
  // Enter and Shift+F10 on the result list; true when the key was taken.
  bool onResultListKeyPressed(const QKeyEvent& key);
  void ShowResultMenu(QPoint viewportPos);
  void onListAllTriggered();
  // The books of a search after its first screenful, unless another search or list came since.
  void ShowRestOfSearch(const QString& query, quint64 generation);
  void onResultSelectionChanged();
  void ReportMatchCount();
  const TSearchResultData* SelectedRow() const;
  // The pane shows the selected book (when the pane is shown).
  void ShowSelectedBookDetails();
  void ApplyFilters();

  // Suggestions.
  void onSuggestQueryTriggered();
  void onSearchLinkActivated();
  void onSearchLinkHovered(const QString& link);

  // Result actions.
  void onOpenPageTriggered();
  void onResultDoubleClicked();
  void onDownloadTriggered();
  // A format menu opens: its captions are refreshed; when that fails, the formats are greyed out
  // until the menu closes and the error is shown after it.
  void FormatMenuAboutToShow();
  void ShowErrorOnceMenusClosed(const QString& message);
  void onDownloadButtonClicked();

  void onSettingsTriggered();
  // Runs the Update Catalogue dialog, then shows the catalogue as it is afterwards.
  void onUpdateCatalogueTriggered();
  void ShowRefreshedCatalogue();
  void onAboutTriggered();
  void onUpdateCheckTimer();

  QStringList SearchSuggestions;
  SuggestionPicker m_suggestionPicker;
  SearchResultModel* m_searchResults = nullptr;
  DownloadManager* m_downloadManager = nullptr;
  DownloadsView* m_downloadsView = nullptr;
  QDockWidget* m_downloadsDock = nullptr;
  QAction* m_showDownloads = nullptr;
  QLabel* m_statusCounts = nullptr;
  int m_statusPanel0Width = 0;
  bool m_queryFailed = false;  // the last instant search failed; its error is in panel 1
  // Counts the searches and lists; the rest of a search is appended only while it is current.
  quint64 m_searchGeneration = 0;
  BookDetailsPane* m_detailsPane = nullptr;
  QSplitter* m_resultSplitter = nullptr;
  QAction* m_bookDetailsAction = nullptr;
  QLabel* m_languageLabel = nullptr;
  QComboBox* m_languageFilter = nullptr;
  QLabel* m_genreLabel = nullptr;
  QComboBox* m_genreFilter = nullptr;
};
