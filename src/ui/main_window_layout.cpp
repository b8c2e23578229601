// Building the main window: actions with their captions, hints and shortcuts, the menus, the
// search bar with its filters, the toolbar, the result list with the details pane beside it and the
// status bar, and the two layout handlers.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/preferences.h"
#include "search/search_result_model.h"
#include "ui/book_details_pane.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/main_window_texts.h"

namespace {

using T = MainWindowTexts;

constexpr int kSearchBarGap = 4;       // between the label, the box and the Go button
constexpr int kGoButtonMinWidth = 48;  // as designed
constexpr int kCountPanelWidth = 180;  // the status bar's right-most panel
// Shared by the toolbar and the download button, which is built by hand, so that their icons come
// out the same size.
constexpr int kToolBarIconSize = 24;

// A hint "short|long" gives the tooltip and the status-bar text; one without a bar gives both.
void SetHint(QAction* action, const QString& hint) {
  // Only the first bar splits. "Update Catalogue|Add the books..." has it at index 16, so left(16)
  // is the tooltip "Update Catalogue" and mid(17) the status text, without the bar itself.
  const qsizetype bar = hint.indexOf(u'|');
  action->setToolTip(bar < 0 ? hint : hint.left(bar));
  action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

// The owner becomes the parent and deletes the action. Without a hint, Qt derives the tooltip from
// the caption and the status text stays empty.
QAction* MakeAction(QObject* owner, const char* name, const QString& caption,
                    const QString& hint = {}, const QIcon& icon = {}) {
  auto* action = new QAction(icon, caption, owner);
  action->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) SetHint(action, hint);
  return action;
}

// A menu does not own the actions added to it. The same three format actions go into each menu
// made here, so a new caption or enabled state on one of them shows in all the menus at once.
QMenu* MakeFormatMenu(QWidget* parent, const char* name, const QList<QAction*>& formats) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QString::fromLatin1(name));
  menu->addActions(formats);
  return menu;
}

}  // namespace

// Must run before CreateMenus and CreateToolBar, which use these pointers. A shortcut set here
// takes effect only once its action has been added to a widget, which for the ones below happens
// through the menus.
void MainWindow::CreateActions() {
  suggestQueryAction = MakeAction(this, "suggestQueryAction", T::tr(T::kSuggestSearchQuery),
                                  T::tr(T::kSuggestSearchQueryHint));
  openPageAction = MakeAction(this, "openPageAction", T::tr(T::kOpenAudiobookPage),
                              T::tr(T::kOpenAudiobookPageHint), OpenAudiobookPageIcon());
  openPageAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  // This action and downloadAction start disabled because a new list has no selected row to act
  // on.
  openPageAction->setEnabled(false);
  downloadAction = MakeAction(this, "downloadAction", T::tr(T::kDownloadAudiobook),
                              T::tr(T::kDownloadAudiobookHint), DownloadAudiobookIcon());
  downloadAction->setEnabled(false);
  // The captions stay empty here; they are filled in when a format menu is about to open
  // (FormatMenuAboutToShow).
  downloadMp364Action = MakeAction(this, "downloadMp364Action", QString());
  downloadMp3128Action = MakeAction(this, "downloadMp3128Action", QString());
  downloadOggAction = MakeAction(this, "downloadOggAction", QString());
  settingsAction = MakeAction(this, "settingsAction", T::tr(T::kSettings), T::tr(T::kSettingsHint),
                              SettingsIcon());
  aboutAction =
      MakeAction(this, "aboutAction", T::tr(T::kAbout), T::tr(T::kAboutHint), AboutIcon());
  listAllAction = MakeAction(this, "listAllAction", T::tr(T::kListAllAudiobooks),
                             T::tr(T::kListAllAudiobooksHint));
  updateCatalogueAction = MakeAction(
      this, "updateCatalogueAction", tr("&Update Catalogue\u2026"),
      tr("Update Catalogue|Add the books LibriVox has catalogued since the catalogue was made"));

  exitAction = MakeAction(this, "exitAction", T::tr(T::kExit), T::tr(T::kExitHint));
  // Both key combinations work; the menu shows the first one.
  exitAction->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)});
  companyHomePageAction = MakeAction(this, "companyHomePageAction", T::tr(T::kCompanyHomePage),
                                     T::tr(T::kCompanyHomePageHint));
  programHomePageAction = MakeAction(this, "programHomePageAction", T::tr(T::kProgramHomePage),
                                     T::tr(T::kProgramHomePageHint));
  libriVoxAction = MakeAction(this, "libriVoxAction", T::tr(T::kLibriVox));
  internetArchiveAction = MakeAction(this, "internetArchiveAction", T::tr(T::kInternetArchive));
}

// Needs the actions from CreateActions, and must itself run before CreateToolBar, which uses
// downloadButtonMenu, and before CreateBookChoice and CreateDownloadsView, which add to
// m_viewMenu.
void MainWindow::CreateMenus() {
  const QList<QAction*> formats{downloadMp364Action, downloadMp3128Action, downloadOggAction};
  downloadMenu = MakeFormatMenu(this, "downloadMenu", formats);
  contextDownloadMenu = MakeFormatMenu(this, "contextDownloadMenu", formats);
  downloadButtonMenu = MakeFormatMenu(this, "downloadButtonMenu", formats);

  QMenuBar* mainMenu = menuBar();
  fileMenu = mainMenu->addMenu(T::tr(T::kFileMenu));
  fileMenu->addAction(openPageAction);
  // The submenu has no title of its own yet. SyncDownloadCommand copies the text, icon and enabled
  // state of downloadAction onto it, and likewise onto the one in the context menu.
  fileMenu->addMenu(downloadMenu);
  fileMenu->addSeparator();
  fileMenu->addAction(exitAction);

  editMenu = mainMenu->addMenu(T::tr(T::kEditMenu));
  editMenu->addAction(suggestQueryAction);
  editMenu->addAction(listAllAction);
  editMenu->addAction(updateCatalogueAction);
  editMenu->addSeparator();
  editMenu->addAction(settingsAction);

  // Left empty here: CreateBookChoice adds Book Details and CreateDownloadsView adds Downloads.
  m_viewMenu = mainMenu->addMenu(T::tr(T::kViewMenu));
  m_viewMenu->setObjectName(QStringLiteral("ViewMenu"));

  helpMenu = mainMenu->addMenu(T::tr(T::kHelpMenu));
  helpMenu->addAction(companyHomePageAction);
  helpMenu->addAction(programHomePageAction);
  helpMenu->addSeparator();
  helpMenu->addAction(libriVoxAction);
  helpMenu->addAction(internetArchiveAction);
  helpMenu->addSeparator();
  helpMenu->addAction(aboutAction);

  contextMenu = new QMenu(this);
  contextMenu->setObjectName(QStringLiteral("contextMenu"));
  contextMenu->addAction(openPageAction);
  contextMenu->addMenu(contextDownloadMenu);
}

// The bar has no layout object. Its children get their places from onSearchBarResized, so a widget
// added here also needs a place and a share of the width there.
void MainWindow::CreateSearchBar() {
  searchBar = new QWidget;
  searchBar->setObjectName(QStringLiteral("searchBar"));
  searchBar->setContentsMargins(kSearchBarGap, 3, kSearchBarGap, 3);

  searchLabel = new QLabel(searchBar);
  searchLabel->setObjectName(QStringLiteral("searchLabel"));
  searchLabel->setTextFormat(Qt::RichText);
  searchLabel->setText(T::tr(T::kSearchLabel).arg(T::tr(T::kSuggestionLink)));
  // Without this flag the suggestion link in the label would not react to the mouse.
  searchLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  searchLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  searchEdit = new QLineEdit(searchBar);
  searchEdit->setObjectName(QStringLiteral("searchEdit"));
  searchEdit->setAccessibleName(T::tr(T::kSearchBoxName));
  searchEdit->setAccessibleDescription(T::tr(T::kSearchBoxDescription));
  searchEdit->setClearButtonEnabled(false);
  // The window sees the box's events in eventFilter before the box handles them.
  searchEdit->installEventFilter(this);
  searchLabel->setBuddy(searchEdit);

  goButton = new QToolButton(searchBar);
  goButton->setObjectName(QStringLiteral("goButton"));
  goButton->setText(T::tr(T::kGo));
  goButton->setIcon(SearchGoIcon());
  goButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  goButton->setAutoRaise(true);
  goButton->setAccessibleName(T::tr(T::kGoName));
  goButton->setToolTip(T::tr(T::kGoHint));
  goButton->setStatusTip(T::tr(T::kGoHint));

  // The label's access key: rich text carries no mnemonic of its own.
  auto* accessKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_S), this);
  // With the shortcut focus reason QLineEdit selects its whole text, so typing after Alt+S
  // replaces the old query.
  connect(accessKey, &QShortcut::activated, searchEdit,
          [this] { searchEdit->setFocus(Qt::ShortcutFocusReason); });

  // The filters have to exist before the row height is worked out, since the language drop-down's
  // size hint is part of it.
  CreateFilters();
  const int rowHeight = std::max({searchEdit->sizeHint().height(), goButton->sizeHint().height(),
                                  m_languageFilter->sizeHint().height()});
  // The tallest control sets the height, and the 6 covers the 3 pixel margins above and below.
  // Size hints of 22, 24 and 23 give a bar of 30 with 24 left inside for the controls.
  searchBar->setFixedHeight(rowHeight + 6);
  // Installed last, when every child that onSearchBarResized places has been created.
  searchBar->installEventFilter(this);
}

// Needs the actions and downloadButtonMenu. The download button gets no icon, text or enabled
// state here; those come from SyncDownloadCommand.
void MainWindow::CreateToolBar() {
  toolBar = new QToolBar(T::tr(T::kToolbar));
  toolBar->setObjectName(QStringLiteral("toolBar"));
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  toolBar->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
  toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);

  toolBar->addAction(openPageAction);
  // For a plain action the toolbar makes a QToolButton and owns it; the pointer is only borrowed.
  openPageButton = qobject_cast<QToolButton*>(toolBar->widgetForAction(openPageAction));

  // Not bound to downloadAction: a click on its face pops the format menu up at the pointer
  // (StartUp connects it) instead of running the action; it mirrors the action's look.
  downloadButton = new QToolButton;
  downloadButton->setObjectName(QStringLiteral("downloadButton"));
  // In this mode the arrow beside the face opens the menu by itself, while the face still sends an
  // ordinary click.
  downloadButton->setPopupMode(QToolButton::MenuButtonPopup);
  downloadButton->setMenu(downloadButtonMenu);
  downloadButton->setAutoRaise(true);
  downloadButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  downloadButton->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
  toolBar->addWidget(downloadButton);

  toolBar->addSeparator();
  toolBar->addAction(settingsAction);
  settingsButton = qobject_cast<QToolButton*>(toolBar->widgetForAction(settingsAction));
  toolBar->addAction(aboutAction);
  aboutButton = qobject_cast<QToolButton*>(toolBar->widgetForAction(aboutAction));
  // The download button is left out because it has no default action to read from, so
  // defaultAction() would be null; SyncDownloadCommand names it instead.
  for (QToolButton* button : {openPageButton, settingsButton, aboutButton})
    button->setAccessibleName(button->defaultAction()->iconText());
}

// m_searchResults has to exist already. The list is created without a parent and is taken over by
// the splitter in CreateBookChoice, which therefore runs later.
void MainWindow::CreateResultList() {
  resultsHeader = new QLabel(T::tr(T::kSearchResults));
  resultsHeader->setObjectName(QStringLiteral("resultsHeader"));
  resultsHeader->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  resultsHeader->setAlignment(Qt::AlignCenter);
  resultsHeader->setMinimumHeight(25);

  resultList = new QTreeView;
  resultList->setObjectName(QStringLiteral("resultList"));
  resultList->setAccessibleName(T::tr(T::kSearchResults));
  resultList->setAccessibleDescription(T::tr(T::kSearchResultsDescription));
  // A flat list: rows of one height, no expanders, text asked for only when a row is drawn.
  resultList->setRootIsDecorated(false);
  resultList->setItemsExpandable(false);
  // The view measures one row and uses that height for all, which keeps long lists fast. Anything
  // that makes single rows taller, such as a bigger icon, breaks this assumption.
  resultList->setUniformRowHeights(true);
  resultList->setAllColumnsShowFocus(true);
  resultList->setSelectionMode(QAbstractItemView::SingleSelection);
  resultList->setSelectionBehavior(QAbstractItemView::SelectRows);
  resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The list opens no menu by itself but emits customContextMenuRequested.
  resultList->setContextMenuPolicy(Qt::CustomContextMenu);
  // The model comes before the header settings, because the header has no sections to size until
  // it is set. Setting a model also replaces the selection model, so connections to that belong
  // after this line.
  resultList->setModel(m_searchResults);
  QHeaderView* header = resultList->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  // The title column alone takes up the spare width; the others keep the width that fit or the
  // user gives them.
  header->setSectionResizeMode(SearchResultModel::TitleColumn, QHeaderView::Stretch);
  const int em = resultList->fontMetrics().horizontalAdvance(QLatin1Char('M'));
  // Wide enough for the header's caption and its sort arrow, and for a typical entry.
  const auto fit = [&](int column, int ems) {
    // With an M 10 pixels wide, a column of 4 and a caption of 45 gets max(40, 45 + 30) = 75, and
    // a column of 11 with a caption of 50 gets max(110, 80) = 110.
    const QString caption = m_searchResults->headerData(column, Qt::Horizontal).toString();
    header->resizeSection(
        column, std::max(ems * em, header->fontMetrics().horizontalAdvance(caption) + 3 * em));
  };
  fit(SearchResultModel::AuthorsColumn, 11);
  fit(SearchResultModel::LanguageColumn, 6);
  fit(SearchResultModel::LengthColumn, 4);
  fit(SearchResultModel::ReadByColumn, 9);
  header->setMinimumSectionSize(3 * em);
  // The query's own order until a header is clicked; a third click goes back to it.
  header->setSortIndicatorClearable(true);
  // setSortingEnabled sorts at once by the column the indicator names. Without the -1 set first,
  // that would be column 0 and the query's order would be lost.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  resultList->setSortingEnabled(true);
}

// Needs searchBar as the parent. The lambda returns the drop-down and stores its label through the
// reference parameter, so one call fills two members.
void MainWindow::CreateFilters() {
  const auto makeFilter = [this](const char* name, const char* label, const char* accessible,
                                 const char* hint, QLabel*& caption) {
    auto* combo = new QComboBox(searchBar);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setAccessibleName(T::tr(accessible));
    // The opened list is a widget of its own and needs the name too for screen readers.
    combo->view()->setAccessibleName(T::tr(accessible));
    combo->setToolTip(T::tr(hint));
    combo->setStatusTip(T::tr(hint));
    // The size hint depends on the 10 characters set below and not on the entries, so
    // FilterBarWidth does not change when the languages and genres are loaded.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(10);
    // The first entry added to an empty drop-down becomes the current one, so each filter starts
    // at "All".
    combo->addItem(T::tr(T::kAllFilter));
    caption = new QLabel(T::tr(label), searchBar);
    caption->setBuddy(combo);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return combo;
  };
  m_languageFilter = makeFilter("LanguageFilter", T::kLanguageFilterLabel, T::kLanguageFilterName,
                                T::kLanguageFilterHint, m_languageLabel);
  m_genreFilter = makeFilter("GenreFilter", T::kGenreFilterLabel, T::kGenreFilterName,
                             T::kGenreFilterHint, m_genreLabel);
}

// Runs after CreateResultList and CreateMenus. The splitter becomes the parent of both the list
// and the pane.
void MainWindow::CreateBookChoice() {
  m_detailsPane = new BookDetailsPane;
  m_resultSplitter = new QSplitter(Qt::Horizontal);
  m_resultSplitter->setObjectName(QStringLiteral("ResultSplitter"));
  // Dragging the handle cannot squeeze either side down to nothing.
  m_resultSplitter->setChildrenCollapsible(false);
  m_resultSplitter->addWidget(resultList);
  m_resultSplitter->addWidget(m_detailsPane);
  // These are weights and not the final ratio: QSplitter multiplies each by the widget's initial
  // size. Initial widths of 600 and 300 weigh 1800 to 600, or 3 to 1.
  m_resultSplitter->setStretchFactor(0, 3);
  m_resultSplitter->setStretchFactor(1, 2);

  m_bookDetailsAction =
      MakeAction(this, "actBookDetails", T::tr(T::kBookDetails), T::tr(T::kBookDetailsHint));
  m_bookDetailsAction->setCheckable(true);
  m_bookDetailsAction->setChecked(true);
  m_bookDetailsAction->setShortcut(QKeySequence(Qt::Key_F9));
  m_viewMenu->addAction(m_bookDetailsAction);
}

// One gap is counted for each of the four widgets. Size hints of 60, 100, 45 and 100 give 305 + 16
// = 321. onSearchBarResized places the widgets by the same hints, so the two must change together.
int MainWindow::FilterBarWidth() const {
  return m_languageLabel->sizeHint().width() + m_languageFilter->sizeHint().width() +
         m_genreLabel->sizeHint().width() + m_genreFilter->sizeHint().width() + 4 * kSearchBarGap;
}

void MainWindow::CreateStatusBar() {
  mainStatusBar = statusBar();
  mainStatusBar->setObjectName(QStringLiteral("mainStatusBar"));
  m_statusCounts = new QLabel;
  m_statusCounts->setObjectName(QStringLiteral("statusCounts"));
  m_statusCounts->setAccessibleName(T::tr(T::kMatchCountName));
  // A permanent widget sits at the right end and is not covered by temporary messages. Panel 0 is
  // the message area itself and has no widget.
  mainStatusBar->addPermanentWidget(m_statusCounts);
  mainStatusBar->installEventFilter(this);
}

// A one-way copy made at the moment of the call. It has to be called again after each change to
// downloadAction, and only once the menus and the toolbar exist.
void MainWindow::SyncDownloadCommand() {
  const QList<QAction*> mirrors{downloadMenu->menuAction(), contextDownloadMenu->menuAction()};
  for (QAction* mirror : mirrors) {
    mirror->setText(downloadAction->text());
    mirror->setIcon(downloadAction->icon());
    mirror->setStatusTip(downloadAction->statusTip());
    // Disabling a menu's action greys out the whole submenu, while the format actions inside keep
    // their own state.
    mirror->setEnabled(downloadAction->isEnabled());
  }
  downloadButton->setIcon(downloadAction->icon());
  downloadButton->setText(downloadAction->text());
  downloadButton->setAccessibleName(downloadAction->iconText());
  downloadButton->setToolTip(downloadAction->toolTip());
  downloadButton->setStatusTip(downloadAction->statusTip());
  downloadButton->setEnabled(downloadAction->isEnabled());
}

void MainWindow::onSearchBarResized() {
  const bool instant = EnableInstantSearch;
  goButton->setVisible(!instant);
  const QString hint = instant ? T::tr(T::kInstantSearchHint) : T::tr(T::kEnterSearchHint);
  searchEdit->setToolTip(hint);
  searchEdit->setStatusTip(hint);

  const QRect inner = searchBar->contentsRect();
  const int labelWidth = searchLabel->sizeHint().width() + kSearchBarGap;
  const int goWidth = qMax(kGoButtonMinWidth, goButton->sizeHint().width()) + kSearchBarGap;
  const int filtersWidth = FilterBarWidth();
  // For a bar 800 wide with margins of 4, inner is 792. With a label hint of 96, a Go button of 48
  // and filters of 321, the box gets 792 - 100 - 52 - 321 = 319, or 371 with instant search. It
  // never goes below 0.
  const int boxWidth = qMax(0, inner.width() - labelWidth - (instant ? 0 : goWidth) - filtersWidth);
  searchLabel->setGeometry(inner.left(), inner.top(), labelWidth - kSearchBarGap, inner.height());
  searchEdit->setGeometry(inner.left() + labelWidth, inner.top(), boxWidth, inner.height());
  // QRect::right() is the last pixel inside, hence the + 1. A box at 104 that is 319 wide has
  // right() 422, so the button starts at 427.
  goButton->setGeometry(searchEdit->geometry().right() + 1 + kSearchBarGap, inner.top(),
                        goWidth - kSearchBarGap, inner.height());
  // The filters at the right end: a label and its drop-down, twice.
  int x = inner.right() + 1 - filtersWidth + kSearchBarGap;
  // With the same numbers x starts at 796 - 321 + 4 = 479, and the widgets stand at 479, 543, 647
  // and 696. The last ends at 796, flush with the inner edge.
  for (QWidget* widget :
       {static_cast<QWidget*>(m_languageLabel), static_cast<QWidget*>(m_languageFilter),
        static_cast<QWidget*>(m_genreLabel), static_cast<QWidget*>(m_genreFilter)}) {
    const int width = widget->sizeHint().width();
    widget->setGeometry(x, inner.top(), width, inner.height());
    x += width + kSearchBarGap;
  }
}

void MainWindow::onStatusBarResized() {
  const int width = mainStatusBar->contentsRect().width();
  // A width of 1000 gives 820 and 180. A width of 150 gives 0 and 150, so the count panel shrinks
  // only once panel 0 has nothing left.
  m_statusPanel0Width = qMax(0, width - kCountPanelWidth);
  m_statusCounts->setFixedWidth(width - m_statusPanel0Width);
}

// Panel 0 is whatever message shows at the moment, including the status tip of a hovered command,
// and is empty when there is none. Any other number means the count panel.
QString MainWindow::StatusPanelText(int panel) const {
  return panel == 0 ? mainStatusBar->currentMessage() : m_statusCounts->text();
}

// The message area is no widget to measure, so its width is the one stored by the last
// onStatusBarResized, and 0 before the first.
int MainWindow::StatusPanelWidth(int panel) const {
  return panel == 0 ? m_statusPanel0Width : m_statusCounts->width();
}
