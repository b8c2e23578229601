// Building the main window: actions with their captions, hints and shortcuts, the menus, the
// search bar, the toolbar, the result list and the status bar, and the two layout handlers.
#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/preferences.h"
#include "search/search_result_model.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/main_window_texts.h"

namespace {

using T = MainWindowTexts;

constexpr int kSearchBarGap = 4;       // between the label, the box and the Go button
constexpr int kGoButtonMinWidth = 48;  // as designed
constexpr int kCountPanelWidth = 180;  // the status bar's right-most panel
constexpr int kToolBarIconSize = 24;

// A hint "short|long" gives the tooltip and the status-bar text; one without a bar gives both.
void SetHint(QAction* action, const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  action->setToolTip(bar < 0 ? hint : hint.left(bar));
  action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

QAction* MakeAction(QObject* owner, const char* name, const QString& caption,
                    const QString& hint = {}, const QIcon& icon = {}) {
  auto* action = new QAction(icon, caption, owner);
  action->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) SetHint(action, hint);
  return action;
}

QMenu* MakeFormatMenu(QWidget* parent, const char* name, const QList<QAction*>& formats) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QString::fromLatin1(name));
  menu->addActions(formats);
  return menu;
}

}  // namespace

void TfmMain::CreateActions() {
  actSuggestSearchQuery = MakeAction(this, "actSuggestSearchQuery", T::tr(T::kSuggestSearchQuery),
                                     T::tr(T::kSuggestSearchQueryHint));
  actOpenAudiobookPage = MakeAction(this, "actOpenAudiobookPage", T::tr(T::kOpenAudiobookPage),
                                    T::tr(T::kOpenAudiobookPageHint), OpenAudiobookPageIcon());
  actOpenAudiobookPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  actOpenAudiobookPage->setEnabled(false);
  actDownloadAudiobook = MakeAction(this, "actDownloadAudiobook", T::tr(T::kDownloadAudiobook),
                                    T::tr(T::kDownloadAudiobookHint), DownloadAudiobookIcon());
  actDownloadAudiobook->setEnabled(false);
  actDloadMP364 = MakeAction(this, "actDloadMP364", QString());
  actDloadMP3128 = MakeAction(this, "actDloadMP3128", QString());
  actDloadOGG = MakeAction(this, "actDloadOGG", QString());
  actSettings =
      MakeAction(this, "actSettings", T::tr(T::kSettings), T::tr(T::kSettingsHint), SettingsIcon());
  actAbout = MakeAction(this, "actAbout", T::tr(T::kAbout), T::tr(T::kAboutHint), AboutIcon());
  actListAllAudiobooks = MakeAction(this, "actListAllAudiobooks", T::tr(T::kListAllAudiobooks),
                                    T::tr(T::kListAllAudiobooksHint));
  actUpdateCatalogue = MakeAction(
      this, "actUpdateCatalogue", tr("&Update Catalogue\u2026"),
      tr("Update Catalogue|Add the books LibriVox has catalogued since the catalogue was made"));

  miExit = MakeAction(this, "miExit", T::tr(T::kExit), T::tr(T::kExitHint));
  miExit->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)});
  miCompanyHomePage = MakeAction(this, "miCompanyHomePage", T::tr(T::kCompanyHomePage),
                                 T::tr(T::kCompanyHomePageHint));
  miProgramHomePage = MakeAction(this, "miProgramHomePage", T::tr(T::kProgramHomePage),
                                 T::tr(T::kProgramHomePageHint));
  miLibriVox = MakeAction(this, "miLibriVox", T::tr(T::kLibriVox));
  miInternetArchive = MakeAction(this, "miInternetArchive", T::tr(T::kInternetArchive));
}

void TfmMain::CreateMenus() {
  const QList<QAction*> formats{actDloadMP364, actDloadMP3128, actDloadOGG};
  miDownloadAudiobook = MakeFormatMenu(this, "miDownloadAudiobook", formats);
  pmiDownloadAudiobook = MakeFormatMenu(this, "pmiDownloadAudiobook", formats);
  ddmDownloadAudiobook = MakeFormatMenu(this, "ddmDownloadAudiobook", formats);

  QMenuBar* mmMain = menuBar();
  miFile = mmMain->addMenu(T::tr(T::kFileMenu));
  miFile->addAction(actOpenAudiobookPage);
  miFile->addMenu(miDownloadAudiobook);
  miFile->addSeparator();
  miFile->addAction(miExit);

  miEdit = mmMain->addMenu(T::tr(T::kEditMenu));
  miEdit->addAction(actSuggestSearchQuery);
  miEdit->addAction(actListAllAudiobooks);
  miEdit->addAction(actUpdateCatalogue);
  miEdit->addSeparator();
  miEdit->addAction(actSettings);

  miHelp = mmMain->addMenu(T::tr(T::kHelpMenu));
  miHelp->addAction(miCompanyHomePage);
  miHelp->addAction(miProgramHomePage);
  miHelp->addSeparator();
  miHelp->addAction(miLibriVox);
  miHelp->addAction(miInternetArchive);
  miHelp->addSeparator();
  miHelp->addAction(actAbout);

  pmMain = new QMenu(this);
  pmMain->setObjectName(QStringLiteral("pmMain"));
  pmMain->addAction(actOpenAudiobookPage);
  pmMain->addMenu(pmiDownloadAudiobook);
}

void TfmMain::CreateSearchBar() {
  pnSearchBar = new QWidget;
  pnSearchBar->setObjectName(QStringLiteral("pnSearchBar"));
  pnSearchBar->setContentsMargins(kSearchBarGap, 3, kSearchBarGap, 3);

  htmlaSearchQuery = new QLabel(pnSearchBar);
  htmlaSearchQuery->setObjectName(QStringLiteral("htmlaSearchQuery"));
  htmlaSearchQuery->setTextFormat(Qt::RichText);
  htmlaSearchQuery->setText(T::tr(T::kSearchLabel).arg(T::tr(T::kSuggestionLink)));
  htmlaSearchQuery->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  htmlaSearchQuery->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  edSearchQuery = new QLineEdit(pnSearchBar);
  edSearchQuery->setObjectName(QStringLiteral("edSearchQuery"));
  edSearchQuery->setAccessibleName(T::tr(T::kSearchBoxName));
  edSearchQuery->setAccessibleDescription(T::tr(T::kSearchBoxDescription));
  edSearchQuery->setClearButtonEnabled(false);
  edSearchQuery->installEventFilter(this);
  htmlaSearchQuery->setBuddy(edSearchQuery);

  psbtGo = new QToolButton(pnSearchBar);
  psbtGo->setObjectName(QStringLiteral("psbtGo"));
  psbtGo->setText(T::tr(T::kGo));
  psbtGo->setIcon(SearchGoIcon());
  psbtGo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  psbtGo->setAutoRaise(true);
  psbtGo->setAccessibleName(T::tr(T::kGoName));
  psbtGo->setToolTip(T::tr(T::kGoHint));
  psbtGo->setStatusTip(T::tr(T::kGoHint));

  // The label's access key: rich text carries no mnemonic of its own.
  auto* accessKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_S), this);
  connect(accessKey, &QShortcut::activated, edSearchQuery,
          [this] { edSearchQuery->setFocus(Qt::ShortcutFocusReason); });

  const int rowHeight = qMax(edSearchQuery->sizeHint().height(), psbtGo->sizeHint().height());
  pnSearchBar->setFixedHeight(rowHeight + 6);
  pnSearchBar->installEventFilter(this);
}

void TfmMain::CreateToolBar() {
  tbMain = new QToolBar(T::tr(T::kToolbar));
  tbMain->setObjectName(QStringLiteral("tbMain"));
  tbMain->setMovable(false);
  tbMain->setFloatable(false);
  tbMain->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
  tbMain->setToolButtonStyle(Qt::ToolButtonIconOnly);

  tbMain->addAction(actOpenAudiobookPage);
  tbtOpenAudiobookPage = qobject_cast<QToolButton*>(tbMain->widgetForAction(actOpenAudiobookPage));

  // Not bound to actDownloadAudiobook: a click on its face pops the format menu up at the pointer
  // (FormCreate connects it) instead of running the action; it mirrors the action's look.
  tbtDownloadAudiobook = new QToolButton;
  tbtDownloadAudiobook->setObjectName(QStringLiteral("tbtDownloadAudiobook"));
  tbtDownloadAudiobook->setPopupMode(QToolButton::MenuButtonPopup);
  tbtDownloadAudiobook->setMenu(ddmDownloadAudiobook);
  tbtDownloadAudiobook->setAutoRaise(true);
  tbtDownloadAudiobook->setToolButtonStyle(Qt::ToolButtonIconOnly);
  tbtDownloadAudiobook->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
  tbMain->addWidget(tbtDownloadAudiobook);

  tbMain->addSeparator();
  tbMain->addAction(actSettings);
  tbtSettings = qobject_cast<QToolButton*>(tbMain->widgetForAction(actSettings));
  tbMain->addAction(actAbout);
  tbtAbout = qobject_cast<QToolButton*>(tbMain->widgetForAction(actAbout));
  for (QToolButton* button : {tbtOpenAudiobookPage, tbtSettings, tbtAbout})
    button->setAccessibleName(button->defaultAction()->iconText());
}

void TfmMain::CreateResultList() {
  pnSearchResultsHeader = new QLabel(T::tr(T::kSearchResults));
  pnSearchResultsHeader->setObjectName(QStringLiteral("pnSearchResultsHeader"));
  pnSearchResultsHeader->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  pnSearchResultsHeader->setAlignment(Qt::AlignCenter);
  pnSearchResultsHeader->setMinimumHeight(25);

  vstSearchResults = new QListView;
  vstSearchResults->setObjectName(QStringLiteral("vstSearchResults"));
  vstSearchResults->setAccessibleName(T::tr(T::kSearchResults));
  vstSearchResults->setAccessibleDescription(T::tr(T::kSearchResultsDescription));
  vstSearchResults->setUniformItemSizes(true);
  vstSearchResults->setSelectionMode(QAbstractItemView::SingleSelection);
  vstSearchResults->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstSearchResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstSearchResults->setContextMenuPolicy(Qt::CustomContextMenu);
  vstSearchResults->setModel(m_searchResults);
}

void TfmMain::CreateStatusBar() {
  stbMain = statusBar();
  stbMain->setObjectName(QStringLiteral("stbMain"));
  m_statusCounts = new QLabel;
  m_statusCounts->setObjectName(QStringLiteral("stbMainPanel1"));
  m_statusCounts->setAccessibleName(T::tr(T::kMatchCountName));
  stbMain->addPermanentWidget(m_statusCounts);
  stbMain->installEventFilter(this);
}

void TfmMain::SyncDownloadCommand() {
  const QList<QAction*> mirrors{miDownloadAudiobook->menuAction(),
                                pmiDownloadAudiobook->menuAction()};
  for (QAction* mirror : mirrors) {
    mirror->setText(actDownloadAudiobook->text());
    mirror->setIcon(actDownloadAudiobook->icon());
    mirror->setStatusTip(actDownloadAudiobook->statusTip());
    mirror->setEnabled(actDownloadAudiobook->isEnabled());
  }
  tbtDownloadAudiobook->setIcon(actDownloadAudiobook->icon());
  tbtDownloadAudiobook->setText(actDownloadAudiobook->text());
  tbtDownloadAudiobook->setAccessibleName(actDownloadAudiobook->iconText());
  tbtDownloadAudiobook->setToolTip(actDownloadAudiobook->toolTip());
  tbtDownloadAudiobook->setStatusTip(actDownloadAudiobook->statusTip());
  tbtDownloadAudiobook->setEnabled(actDownloadAudiobook->isEnabled());
}

void TfmMain::pnSearchBarResize() {
  const bool instant = EnableInstantSearch;
  psbtGo->setVisible(!instant);
  const QString hint = instant ? T::tr(T::kInstantSearchHint) : T::tr(T::kEnterSearchHint);
  edSearchQuery->setToolTip(hint);
  edSearchQuery->setStatusTip(hint);

  const QRect inner = pnSearchBar->contentsRect();
  const int labelWidth = htmlaSearchQuery->sizeHint().width() + kSearchBarGap;
  const int goWidth = qMax(kGoButtonMinWidth, psbtGo->sizeHint().width()) + kSearchBarGap;
  const int boxWidth = qMax(0, inner.width() - labelWidth - (instant ? 0 : goWidth));
  htmlaSearchQuery->setGeometry(inner.left(), inner.top(), labelWidth - kSearchBarGap,
                                inner.height());
  edSearchQuery->setGeometry(inner.left() + labelWidth, inner.top(), boxWidth, inner.height());
  psbtGo->setGeometry(edSearchQuery->geometry().right() + 1 + kSearchBarGap, inner.top(),
                      goWidth - kSearchBarGap, inner.height());
}

void TfmMain::stbMainResize() {
  const int width = stbMain->contentsRect().width();
  m_statusPanel0Width = qMax(0, width - kCountPanelWidth);
  m_statusCounts->setFixedWidth(width - m_statusPanel0Width);
}

QString TfmMain::StatusPanelText(int panel) const {
  return panel == 0 ? stbMain->currentMessage() : m_statusCounts->text();
}

int TfmMain::StatusPanelWidth(int panel) const {
  return panel == 0 ? m_statusPanel0Width : m_statusCounts->width();
}
