// The main window's behaviour: start-up and shutdown steps, search, suggestions and the commands
// on the selected book.
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/catalogue_installation.h"
#include "app/common_helpers.h"
#include "app/data_files.h"
#include "app/preferences.h"
#include "app/termination_signals.h"
#include "catalogue/catalogue_database.h"
#include "search/search_query.h"
#include "search/search_result_model.h"
#include "ui/about_dialog.h"
#include "ui/catalogue_refresh_dialog.h"
#include "ui/download_manager.h"
#include "ui/error_display.h"
#include "ui/icons.h"
#include "ui/main_window_texts.h"
#include "ui/message_box_texts.h"
#include "ui/new_version_question.h"
#include "ui/settings_dialog.h"
#include "ui/web_links.h"
#include "ui/window_geometry.h"
#include "update/update_check.h"

namespace {

using T = MainWindowTexts;

constexpr int kUpdateCheckDelayMs = 7000;

}  // namespace

TfmMain::TfmMain(QWidget* parent)
    : QMainWindow(parent),
      SearchSuggestionsFileCandidates(
          ProgramDataFileCandidates(QString::fromLatin1(kSearchSuggestionsFileName))),
      m_searchResults(new SearchResultModel(this)),
      m_downloadManager(new DownloadManager(this)) {
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(T::tr(T::kCaption));
  setWindowIcon(ApplicationIcon());
  resize(800, 520);
  RestoreWindowGeometry(this, IniFilePath);

  CreateActions();
  CreateMenus();
  CreateSearchBar();
  CreateToolBar();
  CreateResultList();
  CreateStatusBar();
  SyncDownloadCommand();

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnSearchBar);
  layout->addWidget(tbMain);
  layout->addWidget(pnSearchResultsHeader);
  layout->addWidget(vstSearchResults, 1);
  setCentralWidget(central);
  setTabOrder(edSearchQuery, psbtGo);
  setTabOrder(psbtGo, vstSearchResults);

  tmrCheckForUpdates = new QTimer(this);
  tmrCheckForUpdates->setObjectName(QStringLiteral("tmrCheckForUpdates"));
  tmrCheckForUpdates->setInterval(kUpdateCheckDelayMs);

  const auto guarded = [this](void (TfmMain::*handler)()) {
    return [this, handler] { RunReportingErrors(this, [&] { (this->*handler)(); }); };
  };
  connect(edSearchQuery, &QLineEdit::textChanged, this, guarded(&TfmMain::edSearchQueryChange));
  connect(psbtGo, &QToolButton::clicked, this, guarded(&TfmMain::psbtGoClick));
  connect(actListAllAudiobooks, &QAction::triggered, this,
          guarded(&TfmMain::actListAllAudiobooksExecute));
  connect(actSuggestSearchQuery, &QAction::triggered, this,
          guarded(&TfmMain::actSuggestSearchQueryExecute));
  connect(htmlaSearchQuery, &QLabel::linkActivated, this,
          guarded(&TfmMain::htmlaSearchQueryAnchorClick));
  connect(htmlaSearchQuery, &QLabel::linkHovered, this, &TfmMain::htmlaSearchQueryAnchorHover);
  connect(actOpenAudiobookPage, &QAction::triggered, this,
          guarded(&TfmMain::actOpenAudiobookPageExecute));
  connect(actDownloadAudiobook, &QAction::triggered, this,
          guarded(&TfmMain::actDownloadAudiobookExecute));
  connect(actDownloadAudiobook, &QAction::changed, this, &TfmMain::SyncDownloadCommand);
  for (QMenu* menu : {miDownloadAudiobook, pmiDownloadAudiobook, ddmDownloadAudiobook}) {
    connect(menu, &QMenu::aboutToShow, this, &TfmMain::FormatMenuAboutToShow);
    connect(menu, &QMenu::aboutToHide, this, [this] {
      for (QAction* format : {actDloadMP364, actDloadMP3128, actDloadOGG}) format->setEnabled(true);
    });
  }
  connect(actDloadMP364, &QAction::triggered, this,
          [this] { RunReportingErrors(this, [this] { DownloadAudiobook(BookFormat::Mp3Low); }); });
  connect(actDloadMP3128, &QAction::triggered, this,
          [this] { RunReportingErrors(this, [this] { DownloadAudiobook(BookFormat::Mp3High); }); });
  connect(actDloadOGG, &QAction::triggered, this, [this] {
    RunReportingErrors(this, [this] { DownloadAudiobook(BookFormat::OggVorbis); });
  });
  connect(actSettings, &QAction::triggered, this, guarded(&TfmMain::actSettingsExecute));
  connect(actAbout, &QAction::triggered, this, guarded(&TfmMain::actAboutExecute));
  connect(actUpdateCatalogue, &QAction::triggered, this,
          guarded(&TfmMain::actUpdateCatalogueExecute));
  connect(miExit, &QAction::triggered, this, &TfmMain::close);
  connect(miCompanyHomePage, &QAction::triggered, this,
          [this] { OpenWebPage(MakerHomePageAddress(), this); });
  connect(miProgramHomePage, &QAction::triggered, this,
          [this] { OpenWebPage(ProgramHomePageAddress(), this); });
  connect(miLibriVox, &QAction::triggered, this,
          [this] { OpenWebPage(LibriVoxHomePageAddress(), this); });
  connect(miInternetArchive, &QAction::triggered, this,
          [this] { OpenWebPage(InternetArchiveAudioAddress(), this); });
  connect(vstSearchResults->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TfmMain::vstSearchResultsChange);
  connect(m_searchResults, &QAbstractItemModel::modelReset, this, &TfmMain::vstSearchResultsChange);
  connect(vstSearchResults, &QListView::doubleClicked, this,
          guarded(&TfmMain::vstSearchResultsDblClick));
  connect(vstSearchResults, &QListView::customContextMenuRequested, this, &TfmMain::ShowResultMenu);
  connect(tmrCheckForUpdates, &QTimer::timeout, this, &TfmMain::tmrCheckForUpdatesTimer);
  QCoreApplication::instance()->installEventFilter(this);
}

TfmMain::~TfmMain() {
  RunReportingErrors(nullptr, [this] { FormDestroy(); });
}

void TfmMain::FormCreate() {
  RunReportingErrors(this, [this] {
    // 1. The download button's face pops the format menu up at the pointer.
    connect(tbtDownloadAudiobook, &QToolButton::clicked, this,
            [this] { RunReportingErrors(this, [this] { tbtDownloadAudiobookClick(); }); });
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
    // 7.
    m_statusCounts->setText(CatalogueCountText(GetBookCount(), GetFileCount()));
    // 8.
    if (TerminationRequested()) return;
    m_downloadManager->RestoreUnfinishedDownloads();
    // 9. The update check runs once, a little after the window has appeared.
    if (CheckForUpdates) tmrCheckForUpdates->start();
  });
}

void TfmMain::FormDestroy() {
  SaveWindowGeometry(this, IniFilePath);
  m_downloadManager->SaveUnfinishedDownloads();
  SearchSuggestions.clear();
}

void TfmMain::LoadSuggestionsFile() {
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

void TfmMain::DownloadAudiobook(BookFormat format) {
  const TSearchResultData* selected = SelectedRow();
  if (selected == nullptr) return;
  const TSearchResultData row = *selected;
  m_downloadManager->DownloadAudiobook(row, format);
}

void TfmMain::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) Q_EMIT Closed();
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
    // The session manager's logout (and any other request to quit) closes the main window as
    // File > Exit does, rather than asking every window to close.
    close();
    return true;
  }
  if (event->type() == QEvent::Resize) {
    if (watched == pnSearchBar)
      pnSearchBarResize();
    else if (watched == stbMain)
      stbMainResize();
  } else if (watched == edSearchQuery && event->type() == QEvent::KeyPress) {
    if (edSearchQueryKeyPress(static_cast<QKeyEvent*>(event)->key())) return true;
  } else if (watched == vstSearchResults && event->type() == QEvent::KeyPress) {
    if (vstSearchResultsKeyPress(*static_cast<QKeyEvent*>(event))) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- Search and result list ----

void TfmMain::psbtGoClick() {
  const QString query = TrimBlanksAndControls(edSearchQuery->text());
  if (!query.isEmpty()) {
    SearchIntoModel(query, *m_searchResults);
    ReportMatchCount();
  } else if (EnableInstantSearch) {
    m_searchResults->Clear();
    ReportMatchCount();
  }
}

void TfmMain::edSearchQueryChange() {
  if (!EnableInstantSearch) return;
  // A query still being typed is often not whole yet (an opening quote without its partner): its
  // error takes the match count's place rather than a box at every keystroke; Enter shows the box.
  m_queryFailed = false;
  try {
    psbtGoClick();
  } catch (const std::exception& error) {
    m_queryFailed = true;
    m_searchResults->Clear();
    const QString message = ErrorDisplayText(QString::fromUtf8(error.what()));
    m_statusCounts->setText(message);
    m_statusCounts->setToolTip(message);
  }
}

bool TfmMain::edSearchQueryKeyPress(int key) {
  if (key == Qt::Key_Down) {
    // Down moves on into the results, onto the first row when none is current.
    if (m_searchResults->Count() == 0) return false;
    if (!vstSearchResults->currentIndex().isValid())
      vstSearchResults->setCurrentIndex(m_searchResults->index(0, 0));
    vstSearchResults->setFocus(Qt::TabFocusReason);
    return true;
  }
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  // With instant search Enter only tells why the query fails, in the box a search shows.
  if (EnableInstantSearch && !m_queryFailed) return false;
  RunReportingErrors(this, [this] { psbtGoClick(); });
  return true;
}

bool TfmMain::vstSearchResultsKeyPress(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    RunReportingErrors(this, [this] { vstSearchResultsDblClick(); });
    return true;
  }
  if (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier) {
    const QRect row = vstSearchResults->visualRect(vstSearchResults->currentIndex());
    ShowResultMenu(row.isValid() ? row.bottomLeft() : QPoint(0, 0));
    return true;
  }
  return false;
}

void TfmMain::ShowResultMenu(QPoint viewportPos) {
  pmMain->popup(vstSearchResults->viewport()->mapToGlobal(viewportPos));
}

void TfmMain::actListAllAudiobooksExecute() {
  ListAllIntoModel(*m_searchResults);
  ReportMatchCount();
}

void TfmMain::vstSearchResultsChange() {
  const bool one = vstSearchResults->selectionModel()->selectedRows().size() == 1;
  actOpenAudiobookPage->setEnabled(one);
  actDownloadAudiobook->setEnabled(one);
}

void TfmMain::ReportMatchCount() {
  m_statusCounts->setText(MatchCountText(m_searchResults->Count()));
  m_statusCounts->setToolTip(QString());
}

const TSearchResultData* TfmMain::SelectedRow() const {
  const QModelIndexList rows = vstSearchResults->selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : m_searchResults->Row(rows.constFirst().row());
}

// ---- Suggestions ----

void TfmMain::actSuggestSearchQueryExecute() {
  const std::optional<QString> suggestion = m_suggestionPicker.Pick(SearchSuggestions);
  if (suggestion && *suggestion != edSearchQuery->text()) edSearchQuery->setText(*suggestion);
}

void TfmMain::htmlaSearchQueryAnchorClick() { actSuggestSearchQuery->trigger(); }

void TfmMain::htmlaSearchQueryAnchorHover(const QString& link) {
  if (link.isEmpty()) {
    QToolTip::hideText();
    stbMain->clearMessage();
    return;
  }
  QToolTip::showText(QCursor::pos(), link, htmlaSearchQuery);
  stbMain->showMessage(link);
}

// ---- Result actions ----

void TfmMain::actOpenAudiobookPageExecute() {
  if (const TSearchResultData* row = SelectedRow()) OpenWebPage(row->URL, this);
}

void TfmMain::vstSearchResultsDblClick() {
  if (vstSearchResults->selectionModel()->selectedRows().size() != 1) return;
  QAction* const commands[] = {actOpenAudiobookPage, actDloadMP364, actDloadMP3128, actDloadOGG};
  if (DoubleClickListItemAction >= 0 && DoubleClickListItemAction <= 3)
    commands[DoubleClickListItemAction]->trigger();
}

void TfmMain::actDownloadAudiobookExecute() {
  const TSearchResultData* row = SelectedRow();
  if (row == nullptr) return;
  QAction* const commands[] = {actDloadMP364, actDloadMP3128, actDloadOGG};
  const char* const captions[] = {T::kDloadMP364, T::kDloadMP3128, T::kDloadOGG};
  for (const BookFormat format : kBookFormats) {
    const auto index = static_cast<size_t>(FormatId(format) - 1);
    commands[index]->setText(
        T::tr(captions[index])
            .arg(FormatByteSize(GetBookFormatSize(row->AbookID, FormatId(format)))));
  }
}

void TfmMain::FormatMenuAboutToShow() {
  try {
    actDownloadAudiobookExecute();
  } catch (const std::exception& error) {
    // No box may open from inside a menu's show handler (the half-shown menu would pop up over a
    // gone modal loop and crash): this showing offers no format, and the error comes once every
    // menu has closed.
    for (QAction* format : {actDloadMP364, actDloadMP3128, actDloadOGG}) format->setEnabled(false);
    ShowErrorOnceMenusClosed(QString::fromUtf8(error.what()));
  }
}

void TfmMain::ShowErrorOnceMenusClosed(const QString& message) {
  QTimer::singleShot(50, this, [this, message] {
    if (QApplication::activePopupWidget() != nullptr)
      ShowErrorOnceMenusClosed(message);
    else
      ShowErrorMessage(this, message);
  });
}

void TfmMain::tbtDownloadAudiobookClick() { ddmDownloadAudiobook->popup(QCursor::pos()); }

void TfmMain::actSettingsExecute() {
  ShowSettingsDialog(this, [this] { pnSearchBarResize(); });
}

void TfmMain::actUpdateCatalogueExecute() {
  TfmCatalogueRefresh dialog(DatabasePath(), CatalogueRefreshOptions(), this);
  connect(&dialog, &TfmCatalogueRefresh::RefreshEnded, this,
          [this] { RunReportingErrors(this, [this] { ShowRefreshedCatalogue(); }); });
  dialog.exec();
}

void TfmMain::ShowRefreshedCatalogue() {
  if (!TrimBlanksAndControls(edSearchQuery->text()).isEmpty()) {
    psbtGoClick();
  } else if (m_searchResults->Count() > 0) {
    actListAllAudiobooksExecute();
  } else {
    m_statusCounts->setText(CatalogueCountText(GetBookCount(), GetFileCount()));
  }
}

void TfmMain::actAboutExecute() {
  TfmAbout about(this);
  about.exec();
}

// ---- Single instance and update check ----

void TfmMain::oiMainNewInstanceLoad() {
  if (isMinimized()) {
    QApplication::alert(this);
    return;
  }
  raise();
  activateWindow();
}

void TfmMain::tmrCheckForUpdatesTimer() {
  tmrCheckForUpdates->stop();
  StartUpdateCheck(this, [this] { ShowNewVersionQuestion(this); });
}
