// The main window's behaviour: start-up and shutdown steps, search, suggestions and the commands
// on the selected book.
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/catalogue_installation.h"
#include "app/common_helpers.h"
#include "app/data_files.h"
#include "app/preferences.h"
#include "app/termination_signals.h"
#include "catalogue/book_details.h"
#include "catalogue/catalogue_database.h"
#include "search/search_query.h"
#include "search/search_result_model.h"
#include "ui/about_dialog.h"
#include "ui/book_details_pane.h"
#include "ui/catalogue_refresh_dialog.h"
#include "ui/download_manager.h"
#include "ui/error_display.h"
#include "ui/icons.h"
#include "ui/main_window_texts.h"
#include "ui/message_box_texts.h"
#include "ui/new_version_question.h"
#include "ui/player_window.h"
#include "ui/settings_dialog.h"
#include "ui/web_links.h"
#include "ui/window_geometry.h"
#include "update/update_check.h"

namespace {

// Asks the window for the rest of a search after its first screenful has been drawn.
class RestOfSearchEvent : public QEvent {
 public:
  RestOfSearchEvent(QString query, quint64 generation)
      : QEvent(Kind()), Query(std::move(query)), Generation(generation) {}
  static QEvent::Type Kind() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  const QString Query;
  const quint64 Generation;
};

using T = MainWindowTexts;

constexpr int kUpdateCheckDelayMs = 7000;

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      SearchSuggestionsFileCandidates(
          ProgramDataFileCandidates(QString::fromLatin1(kSearchSuggestionsFileName))),
      m_searchResults(new SearchResultModel(this)),
      m_downloadManager(new DownloadManager(this)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(T::tr(T::kCaption));
  setWindowIcon(ApplicationIcon());
  resize(800, 520);
  RestoreWindowGeometry(this, IniFilePath);

  CreateActions();
  CreateMenus();
  InstallListening(this, fileMenu, exitAction, m_downloadManager);
  CreateSearchBar();
  CreateToolBar();
  CreateResultList();
  CreateStatusBar();
  CreateBookChoice();
  SyncDownloadCommand();
  RestoreDetailsPaneState(m_resultSplitter, m_detailsPane, IniFilePath);
  m_bookDetailsAction->setChecked(!m_detailsPane->isHidden());
  CreateDownloadsView();

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(searchBar);
  layout->addWidget(toolBar);
  layout->addWidget(resultsHeader);
  layout->addWidget(m_resultSplitter, 1);
  setCentralWidget(central);
  setTabOrder(searchEdit, goButton);
  setTabOrder(goButton, m_languageFilter);
  setTabOrder(m_languageFilter, m_genreFilter);
  setTabOrder(m_genreFilter, resultList);
  setTabOrder(resultList, m_detailsPane->Browser());
  setTabOrder(m_detailsPane->Browser(), m_detailsPane->Chapters());

  updateCheckTimer = new QTimer(this);
  updateCheckTimer->setObjectName(QStringLiteral("updateCheckTimer"));
  updateCheckTimer->setInterval(kUpdateCheckDelayMs);

  const auto guarded = [this](void (MainWindow::*handler)()) {
    return [this, handler] { RunReportingErrors(this, [&] { (this->*handler)(); }); };
  };
  connect(searchEdit, &QLineEdit::textChanged, this, guarded(&MainWindow::onSearchTextChanged));
  connect(goButton, &QToolButton::clicked, this, guarded(&MainWindow::onGoClicked));
  connect(listAllAction, &QAction::triggered, this, guarded(&MainWindow::onListAllTriggered));
  connect(suggestQueryAction, &QAction::triggered, this,
          guarded(&MainWindow::onSuggestQueryTriggered));
  connect(searchLabel, &QLabel::linkActivated, this, guarded(&MainWindow::onSearchLinkActivated));
  connect(searchLabel, &QLabel::linkHovered, this, &MainWindow::onSearchLinkHovered);
  connect(openPageAction, &QAction::triggered, this, guarded(&MainWindow::onOpenPageTriggered));
  connect(downloadAction, &QAction::triggered, this, guarded(&MainWindow::onDownloadTriggered));
  connect(downloadAction, &QAction::changed, this, &MainWindow::SyncDownloadCommand);
  for (QMenu* menu : {downloadMenu, contextDownloadMenu, downloadButtonMenu}) {
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::FormatMenuAboutToShow);
    connect(menu, &QMenu::aboutToHide, this, [this] {
      for (QAction* format : {downloadMp364Action, downloadMp3128Action, downloadOggAction})
        format->setEnabled(true);
    });
  }
  connect(downloadMp364Action, &QAction::triggered, this,
          [this] { RunReportingErrors(this, [this] { DownloadAudiobook(BookFormat::Mp3Low); }); });
  connect(downloadMp3128Action, &QAction::triggered, this,
          [this] { RunReportingErrors(this, [this] { DownloadAudiobook(BookFormat::Mp3High); }); });
  connect(downloadOggAction, &QAction::triggered, this, [this] {
    RunReportingErrors(this, [this] { DownloadAudiobook(BookFormat::OggVorbis); });
  });
  connect(settingsAction, &QAction::triggered, this, guarded(&MainWindow::onSettingsTriggered));
  connect(aboutAction, &QAction::triggered, this, guarded(&MainWindow::onAboutTriggered));
  connect(updateCatalogueAction, &QAction::triggered, this,
          guarded(&MainWindow::onUpdateCatalogueTriggered));
  connect(exitAction, &QAction::triggered, this, &MainWindow::close);
  connect(companyHomePageAction, &QAction::triggered, this,
          [this] { OpenWebPage(MakerHomePageAddress(), this); });
  connect(programHomePageAction, &QAction::triggered, this,
          [this] { OpenWebPage(ProgramHomePageAddress(), this); });
  connect(libriVoxAction, &QAction::triggered, this,
          [this] { OpenWebPage(LibriVoxHomePageAddress(), this); });
  connect(internetArchiveAction, &QAction::triggered, this,
          [this] { OpenWebPage(InternetArchiveAudioAddress(), this); });
  connect(resultList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::onResultSelectionChanged);
  connect(m_searchResults, &QAbstractItemModel::modelReset, this,
          &MainWindow::onResultSelectionChanged);
  connect(resultList, &QTreeView::doubleClicked, this, guarded(&MainWindow::onResultDoubleClicked));
  connect(resultList, &QTreeView::customContextMenuRequested, this, &MainWindow::ShowResultMenu);
  connect(m_bookDetailsAction, &QAction::toggled, this, [this](bool shown) {
    m_detailsPane->setVisible(shown);
    if (shown) RunReportingErrors(this, [this] { ShowSelectedBookDetails(); });
  });
  for (QComboBox* filter : {m_languageFilter, m_genreFilter})
    connect(filter, &QComboBox::currentIndexChanged, this, &MainWindow::ApplyFilters);
  connect(updateCheckTimer, &QTimer::timeout, this, &MainWindow::onUpdateCheckTimer);
  QCoreApplication::instance()->installEventFilter(this);
}

MainWindow::~MainWindow() {
  RunReportingErrors(nullptr, [this] { ShutDown(); });
}

void MainWindow::StartUp() {
  RunReportingErrors(this, [this] {
    // 1. The download button's face pops the format menu up at the pointer.
    connect(downloadButton, &QToolButton::clicked, this,
            [this] { RunReportingErrors(this, [this] { onDownloadButtonClicked(); }); });
    // 2-3. The download list and the result list's records belong to their owners already.
    // 4. The suggestion picker draws from a generator seeded from the clock.
    m_suggestionPicker = SuggestionPicker();
    // 5. A missing suggestions file is reported and start-up goes on.
    LoadSuggestionsFile();
    // A termination signal (perhaps while the warning was shown) stops the start-up here; the
    // records in the file stay for the next start.
    if (TerminationRequested()) return;
    // 6. Replaces an outdated catalogue and reopens it.
    UpgradeCatalogue();
    // The columns and filters are a help, not a condition: a catalogue whose facts cannot be read
    // shows its error and start-up goes on with empty columns. A catalogue too damaged to count
    // its books says so in one box, the counts' own.
    std::exception_ptr factsFailure;
    try {
      LoadBookSummaries();
    } catch (const std::exception&) {
      factsFailure = std::current_exception();
    }
    // 7.
    m_statusCounts->setText(CatalogueCountText(GetBookCount(), GetFileCount()));
    if (factsFailure) RunReportingErrors(this, [&] { std::rethrow_exception(factsFailure); });
    // 8.
    if (TerminationRequested()) return;
    m_downloadManager->RestoreUnfinishedDownloads();
    // 9. The update check runs once, a little after the window has appeared.
    if (CheckForUpdates) updateCheckTimer->start();
  });
}

void MainWindow::ShutDown() {
  SaveWindowGeometry(this, IniFilePath);
  SaveDetailsPaneState(m_resultSplitter, m_detailsPane, IniFilePath);
  m_downloadManager->SaveUnfinishedDownloads();
  SearchSuggestions.clear();
}

void MainWindow::LoadSuggestionsFile() {
  SearchSuggestions.clear();
  QString path;
  for (const QString& candidate : SearchSuggestionsFileCandidates) {
    if (QFileInfo::exists(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.isEmpty() && !SearchSuggestionsFileCandidates.isEmpty())
    path = SearchSuggestionsFileCandidates.constFirst();
  if (LoadSearchSuggestions(path, SearchSuggestions)) return;
  QMessageBox::warning(nullptr, MessageBoxTexts::tr(MessageBoxTexts::kWarning),
                       MessageBoxTexts::tr(MessageBoxTexts::kCannotLoadSuggestions).arg(path));
}

void MainWindow::DownloadAudiobook(BookFormat format) {
  const TSearchResultData* selected = SelectedRow();
  if (selected == nullptr) return;
  const TSearchResultData row = *selected;
  m_downloadManager->DownloadAudiobook(row, format);
  RevealDownload(row.AbookID, format);
}

void MainWindow::DownloadHandedOverBook(qint64 audiobookId, BookFormat format) {
  TSearchResultData row;
  row.AbookID = audiobookId;
  if (!GetBookTitleAndURL(audiobookId, row.Title, row.URL)) return;
  m_downloadManager->DownloadAudiobook(row, format);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) Q_EMIT Closed();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
    // The session manager's logout (and any other request to quit) closes the main window as
    // File > Exit does, rather than asking every window to close.
    close();
    return true;
  }
  if (event->type() == QEvent::Resize) {
    if (watched == searchBar)
      onSearchBarResized();
    else if (watched == mainStatusBar)
      onStatusBarResized();
  } else if (watched == searchEdit && event->type() == QEvent::KeyPress) {
    if (onSearchKeyPressed(static_cast<QKeyEvent*>(event)->key())) return true;
  } else if (watched == resultList && event->type() == QEvent::KeyPress) {
    if (onResultListKeyPressed(*static_cast<QKeyEvent*>(event))) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- Search and result list ----

void MainWindow::onGoClicked() {
  const QString query = TrimBlanksAndControls(searchEdit->text());
  if (!query.isEmpty()) {
    ++m_searchGeneration;
    if (SearchFirstScreenfulIntoModel(query, *m_searchResults)) {
      // Thousands of books: the first screenful is drawn with the next frame, and the rest
      // follows it. The window's repaint is posted at low priority; the rest goes below it.
      QCoreApplication::postEvent(this, new RestOfSearchEvent(query, m_searchGeneration),
                                  Qt::LowEventPriority - 1);
      return;
    }
    ReportMatchCount();
  } else if (EnableInstantSearch) {
    ++m_searchGeneration;
    m_searchResults->Clear();
    ReportMatchCount();
  }
}

void MainWindow::customEvent(QEvent* event) {
  if (event->type() == RestOfSearchEvent::Kind()) {
    const auto* rest = static_cast<RestOfSearchEvent*>(event);
    ShowRestOfSearch(rest->Query, rest->Generation);
  }
}

void MainWindow::ShowRestOfSearch(const QString& query, quint64 generation) {
  if (generation != m_searchGeneration) return;  // another search or list replaced it
  try {
    AppendRestOfSearch(query, *m_searchResults);
    ReportMatchCount();
  } catch (const std::exception& error) {
    const QString message = ErrorDisplayText(QString::fromUtf8(error.what()));
    m_statusCounts->setText(message);
    m_statusCounts->setToolTip(message);
  }
}

void MainWindow::onSearchTextChanged() {
  if (!EnableInstantSearch) return;
  // A query still being typed is often not whole yet (an opening quote without its partner): its
  // error takes the match count's place rather than a box at every keystroke; Enter shows the box.
  m_queryFailed = false;
  try {
    onGoClicked();
  } catch (const std::exception& error) {
    m_queryFailed = true;
    ++m_searchGeneration;
    m_searchResults->Clear();
    const QString message = ErrorDisplayText(QString::fromUtf8(error.what()));
    m_statusCounts->setText(message);
    m_statusCounts->setToolTip(message);
  }
}

bool MainWindow::onSearchKeyPressed(int key) {
  if (key == Qt::Key_Down) {
    // Down moves on into the results, onto the first row when none is current.
    if (m_searchResults->Count() == 0) return false;
    if (!resultList->currentIndex().isValid())
      resultList->setCurrentIndex(m_searchResults->index(0, 0));
    resultList->setFocus(Qt::TabFocusReason);
    return true;
  }
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  // With instant search Enter only tells why the query fails, in the box a search shows.
  if (EnableInstantSearch && !m_queryFailed) return false;
  RunReportingErrors(this, [this] { onGoClicked(); });
  return true;
}

bool MainWindow::onResultListKeyPressed(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    RunReportingErrors(this, [this] { onResultDoubleClicked(); });
    return true;
  }
  if (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier) {
    const QRect row = resultList->visualRect(resultList->currentIndex());
    ShowResultMenu(row.isValid() ? row.bottomLeft() : QPoint(0, 0));
    return true;
  }
  return false;
}

void MainWindow::ShowResultMenu(QPoint viewportPos) {
  contextMenu->popup(resultList->viewport()->mapToGlobal(viewportPos));
}

void MainWindow::onListAllTriggered() {
  ++m_searchGeneration;
  ListAllIntoModel(*m_searchResults);
  ReportMatchCount();
}

void MainWindow::onResultSelectionChanged() {
  const bool one = resultList->selectionModel()->selectedRows().size() == 1;
  openPageAction->setEnabled(one);
  downloadAction->setEnabled(one);
  RunReportingErrors(this, [this] { ShowSelectedBookDetails(); });
}

void MainWindow::ShowSelectedBookDetails() {
  if (m_detailsPane->isHidden()) return;
  const TSearchResultData* row = SelectedRow();
  if ((row == nullptr ? 0 : row->AbookID) == m_detailsPane->BookId()) return;
  try {
    m_detailsPane->ShowBook(row);
  } catch (...) {
    m_detailsPane->ShowBook(nullptr);
    throw;
  }
}

void MainWindow::LoadBookSummaries() {
  TSQLiteDatabase& db = CatalogueDatabase();
  QStringList languages = ReadBookLanguages(db);
  QStringList genres = ReadBookGenres(db);
  m_searchResults->SetSummaries(ReadBookSummaries(db));
  // The entries change without narrowing the list on the way; the choice stays when it is still
  // offered.
  for (auto [filter, entries] :
       {std::pair{m_languageFilter, &languages}, std::pair{m_genreFilter, &genres}}) {
    const QString chosen = filter->currentIndex() > 0 ? filter->currentText() : QString();
    const QSignalBlocker quiet(filter);
    while (filter->count() > 1) filter->removeItem(1);
    filter->addItems(*entries);
    filter->setCurrentIndex(qMax(0, filter->findText(chosen)));
  }
  ApplyFilters();
}

void MainWindow::ApplyFilters() {
  const auto chosen = [](const QComboBox* filter) {
    return filter->currentIndex() > 0 ? filter->currentText() : QString();
  };
  const int before = m_searchResults->Count();
  m_searchResults->SetFilter(chosen(m_languageFilter), chosen(m_genreFilter));
  // The count follows the list once a search or List All has filled it.
  if (m_searchResults->UnfilteredCount() > 0 || before != m_searchResults->Count())
    ReportMatchCount();
}

void MainWindow::ReportMatchCount() {
  m_statusCounts->setText(MatchCountText(m_searchResults->Count()));
  m_statusCounts->setToolTip(QString());
}

const TSearchResultData* MainWindow::SelectedRow() const {
  const QModelIndexList rows = resultList->selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : m_searchResults->Row(rows.constFirst().row());
}

// ---- Suggestions ----

void MainWindow::onSuggestQueryTriggered() {
  const std::optional<QString> suggestion = m_suggestionPicker.Pick(SearchSuggestions);
  if (suggestion && *suggestion != searchEdit->text()) searchEdit->setText(*suggestion);
}

void MainWindow::onSearchLinkActivated() { suggestQueryAction->trigger(); }

void MainWindow::onSearchLinkHovered(const QString& link) {
  if (link.isEmpty()) {
    QToolTip::hideText();
    mainStatusBar->clearMessage();
    return;
  }
  QToolTip::showText(QCursor::pos(), link, searchLabel);
  mainStatusBar->showMessage(link);
}

// ---- Result actions ----

void MainWindow::onOpenPageTriggered() {
  if (const TSearchResultData* row = SelectedRow()) OpenWebPage(row->URL, this);
}

void MainWindow::onResultDoubleClicked() {
  if (resultList->selectionModel()->selectedRows().size() != 1) return;
  QAction* const commands[] = {openPageAction, downloadMp364Action, downloadMp3128Action,
                               downloadOggAction};
  if (DoubleClickListItemAction >= 0 && DoubleClickListItemAction <= 3)
    commands[DoubleClickListItemAction]->trigger();
}

void MainWindow::onDownloadTriggered() {
  const TSearchResultData* row = SelectedRow();
  if (row == nullptr) return;
  QAction* const commands[] = {downloadMp364Action, downloadMp3128Action, downloadOggAction};
  const char* const captions[] = {T::kDloadMP364, T::kDloadMP3128, T::kDloadOGG};
  for (const BookFormat format : kBookFormats) {
    const auto index = static_cast<size_t>(FormatId(format) - 1);
    commands[index]->setText(
        T::tr(captions[index])
            .arg(FormatByteSize(GetBookFormatSize(row->AbookID, FormatId(format)))));
  }
}

void MainWindow::FormatMenuAboutToShow() {
  try {
    onDownloadTriggered();
  } catch (const std::exception& error) {
    // No box may open from inside a menu's show handler (the half-shown menu would pop up over a
    // gone modal loop and crash): this showing offers no format, and the error comes once every
    // menu has closed.
    for (QAction* format : {downloadMp364Action, downloadMp3128Action, downloadOggAction})
      format->setEnabled(false);
    ShowErrorOnceMenusClosed(QString::fromUtf8(error.what()));
  }
}

void MainWindow::ShowErrorOnceMenusClosed(const QString& message) {
  QTimer::singleShot(50, this, [this, message] {
    if (QApplication::activePopupWidget() != nullptr)
      ShowErrorOnceMenusClosed(message);
    else
      ShowErrorMessage(this, message);
  });
}

void MainWindow::onDownloadButtonClicked() { downloadButtonMenu->popup(QCursor::pos()); }

void MainWindow::onSettingsTriggered() {
  ShowSettingsDialog(this, [this] { onSearchBarResized(); });
}

void MainWindow::onUpdateCatalogueTriggered() {
  CatalogueRefreshDialog dialog(DatabasePath(), CatalogueRefreshOptions(), this);
  connect(&dialog, &CatalogueRefreshDialog::RefreshEnded, this,
          [this] { RunReportingErrors(this, [this] { ShowRefreshedCatalogue(); }); });
  dialog.exec();
}

void MainWindow::ShowRefreshedCatalogue() {
  LoadBookSummaries();
  if (!TrimBlanksAndControls(searchEdit->text()).isEmpty()) {
    onGoClicked();
  } else if (m_searchResults->Count() > 0) {
    onListAllTriggered();
  } else {
    m_statusCounts->setText(CatalogueCountText(GetBookCount(), GetFileCount()));
  }
}

void MainWindow::onAboutTriggered() {
  AboutDialog about(this);
  about.exec();
}

// ---- Single instance and update check ----

void MainWindow::onNewInstanceStarted() {
  if (isMinimized()) {
    QApplication::alert(this);
    return;
  }
  raise();
  activateWindow();
}

void MainWindow::onUpdateCheckTimer() {
  updateCheckTimer->stop();
  StartUpdateCheck(this, [this] { ShowNewVersionQuestion(this); });
}
