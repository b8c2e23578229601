// The list of downloads.
#include "ui/downloads_view.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "download/download_planning.h"
#include "download/playlist.h"
#include "player/listening_time.h"
#include "ui/desktop_handoff.h"
#include "ui/download_manager.h"
#include "ui/download_window.h"
#include "ui/downloads_view_texts.h"
#include "ui/player_handoff.h"

namespace {

using T = DownloadsViewTexts;

// Milliseconds between two refreshes while the view is shown. With five ticks to a history check,
// the history file is looked at about every five seconds.
constexpr int kTickMs = 1000;
constexpr int kHistoryReloadTicks = 5;  // the history file is read again this often while shown

// Draws the progress column as a bar with its percent.
class ProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (index.column() != DownloadListModel::ProgressColumn) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The base item is drawn without its text, so the selection and row background still show; the
    // percent is drawn once, by the bar.
    item.text.clear();
    // A view can carry a style of its own, so that one is preferred; without a widget the
    // application's style draws the cell.
    QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
    QStyleOptionProgressBar bar;
    // Leaves a gap around the bar: a cell of 80 by 20 pixels gets a bar of 76 by 14.
    bar.rect = option.rect.adjusted(2, 3, -2, -3);
    bar.minimum = 0;
    // ProgressRole counts in thousandths, finer than the percent in the text: a value of 250 fills
    // a quarter of the bar.
    bar.maximum = 1000;
    bar.progress = index.data(DownloadListModel::ProgressRole).toInt();
    bar.text = index.data().toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    // Styles read the bar's direction from this flag; without it the bar would be drawn as a
    // vertical one.
    bar.state = option.state | QStyle::State_Horizontal;
    bar.palette = option.palette;
    bar.fontMetrics = option.fontMetrics;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
  }
};

// Takes caption and hint as untranslated texts and looks both up through T::tr. The button has no
// parent yet; it gets one when its layout is installed on the view.
QPushButton* MakeButton(const char* caption, const char* hint) {
  auto* button = new QPushButton(T::tr(caption));
  button->setToolTip(T::tr(hint));
  button->setStatusTip(T::tr(hint));
  return button;
}

}  // namespace

// Builds the widgets, wires them up and fills the list once, so the rows are there before the view
// is first shown. The order matters in places: the model is set before the selection model is
// used, and the layouts are filled before the tab order is set.
DownloadsView::DownloadsView(DownloadManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_model(new DownloadListModel(this)) {
  setObjectName(QStringLiteral("DownloadsView"));
  List = new QTreeView;
  List->setObjectName(QStringLiteral("DownloadsList"));
  // This call also creates the selection model that is connected below. Setting another model
  // later would replace it and leave that connection on the old one.
  List->setModel(m_model);
  List->setRootIsDecorated(false);
  List->setUniformRowHeights(true);
  List->setAlternatingRowColors(true);
  List->setSelectionMode(QAbstractItemView::SingleSelection);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  // The view does not take ownership of a delegate, so the delegate is made a child of List.
  List->setItemDelegate(new ProgressDelegate(List));
  List->setAccessibleName(T::tr(T::kListName));
  QHeaderView* header = List->header();
  // Keeps the last column at its own width, which leaves the spare room to the two stretching
  // columns.
  header->setStretchLastSection(false);
  // The title and the state's words (a retry wait, a failure) share what room is left; every
  // cell's whole text is its tooltip too.
  header->setSectionResizeMode(DownloadListModel::TitleColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(DownloadListModel::StateColumn, QHeaderView::Stretch);
  header->resizeSection(DownloadListModel::FormatColumn, 105);
  header->resizeSection(DownloadListModel::ProgressColumn, 80);
  header->resizeSection(DownloadListModel::SizeColumn, 125);
  header->resizeSection(DownloadListModel::SpeedColumn, 75);
  header->resizeSection(DownloadListModel::TimeLeftColumn, 125);
  header->resizeSection(DownloadListModel::ListenedColumn, 150);

  PauseResumeButton = MakeButton(T::kPause, T::kPauseHint);
  RetryButton = MakeButton(T::kRetry, T::kRetryHint);
  CancelButton = MakeButton(T::kCancel, T::kCancelHint);
  PlayButton = MakeButton(T::kPlay, T::kPlayHint);
  OpenFolderButton = MakeButton(T::kOpenFolder, T::kOpenFolderHint);
  RemoveButton = MakeButton(T::kRemove, T::kRemoveHint);
  ShowWindowButton = MakeButton(T::kShowWindow, T::kShowWindowHint);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {PauseResumeButton, RetryButton, CancelButton, PlayButton,
                              OpenFolderButton, RemoveButton, ShowWindowButton})
    buttons->addWidget(button);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(buttons);
  layout->addWidget(List, 1);
  // Both widgets must already be in the same window for this to work, so it follows the layout
  // calls that give them their parent.
  setTabOrder(List, PauseResumeButton);

  connect(PauseResumeButton, &QPushButton::clicked, this, &DownloadsView::PauseResumeSelected);
  connect(RetryButton, &QPushButton::clicked, this, &DownloadsView::RetrySelected);
  connect(CancelButton, &QPushButton::clicked, this, &DownloadsView::CancelSelected);
  connect(PlayButton, &QPushButton::clicked, this, &DownloadsView::PlaySelected);
  connect(OpenFolderButton, &QPushButton::clicked, this, &DownloadsView::OpenFolderSelected);
  connect(RemoveButton, &QPushButton::clicked, this, &DownloadsView::RemoveSelected);
  connect(ShowWindowButton, &QPushButton::clicked, this, &DownloadsView::ShowWindowSelected);
  connect(List->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { SyncButtons(); });
  // A reset clears the selection without emitting currentRowChanged, so the buttons need this
  // connection as well.
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] { SyncButtons(); });
  connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { SyncButtons(); });
  connect(List, &QTreeView::customContextMenuRequested, this, &DownloadsView::ShowMenu);
  connect(List, &QTreeView::activated, this, &DownloadsView::Activated);
  connect(m_manager, &DownloadManager::DownloadsChanged, this, &DownloadsView::Refresh);

  m_tick.setInterval(kTickMs);
  // The modulo test comes first, so the disk is checked only on ticks 5, 10, 15 and so on. When
  // the history has changed, emitting the signal also runs Refresh through the connection above,
  // which is why that branch does not call it.
  connect(&m_tick, &QTimer::timeout, this, [this] {
    // A command-line download may have added to the history.
    if (++m_ticks % kHistoryReloadTicks == 0 && m_manager->History().LoadIfChanged())
      Q_EMIT m_manager->DownloadsChanged();  // the result list's marks too
    else
      Refresh();
  });
  Refresh();
}

// The timer stands still while the view is hidden, so the history is read at once here instead of
// waiting for the fifth tick.
void DownloadsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ReloadHistory();
  m_tick.start();
}

// Only the periodic refresh ends here; DownloadsChanged still updates the rows of a hidden view.
void DownloadsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_tick.stop();
}

DownloadRow DownloadsView::RunningRow(DownloadWindow* window) const {
  DownloadRow row;
  row.AudiobookID = window->AudiobookID;
  row.FormatID = window->FormatID;
  row.Title = window->AudiobookTitle;
  row.Folder = window->AudiobookFolder;
  row.Running = true;
  row.When = m_manager->StartedAt(window);
  const bool waiting = WaitingItem(window->engine) != nullptr;
  // The pause flag is passed on as false in the error state, so a failed book whose flag is still
  // 1 is not reported as paused.
  row.State = RunningRowState(
      window->DownloadState, window->PauseFlag() == 1 && window->DownloadState != dsError, waiting);
  // The window's own words where they say more than the state (the retry wait, the error).
  row.StateText = row.State == RowState::Retrying || row.State == RowState::Failed
                      ? window->StatusText()
                      : RowStateText(row.State);
  row.Downloaded = window->DownloadedBytes;
  // A finished book's size is what was really downloaded, so both figures agree: with an
  // OverallSize of 100 and 98 bytes fetched, the row gets 98 of 98.
  row.Size = window->DownloadState == dsFinished ? window->DownloadedBytes : window->OverallSize;
  row.Rate = window->CurrentRate();
  row.SecondsLeft = window->SecondsLeft();
  return row;
}

// Rebuilds the whole list from the open windows and the history, then restores the selection by
// book and format, since row numbers shift when a new download comes in on top.
void DownloadsView::Refresh() {
  // Newest first, also among books started in the same instant (in creation order).
  QList<DownloadRow> running;
  const QList<DownloadWindow*>& windows = m_manager->ActiveDownloadWindows();
  for (auto window = windows.crbegin(); window != windows.crend(); ++window) {
    // A closing window no longer counts as running, here as in WindowOf, so its book can appear
    // only through the history.
    if (!(*window)->IsClosing()) running.append(RunningRow(*window));
  }
  const DownloadRow* selected = Selected();
  // The key is copied because selected points into the model's rows, which SetRows replaces; the
  // pointer must not be used after that call. The pair -1, -1 stands for no selection.
  const QPair<qint64, qint64> key = selected != nullptr
                                        ? qMakePair(selected->AudiobookID, selected->FormatID)
                                        : qMakePair(qint64(-1), qint64(-1));
  QList<DownloadRow> rows = MergeRows(running, m_manager->History());
  FillListened(rows);
  m_model->SetRows(std::move(rows));
  // Needed only when the new rows cost the selection. If the book is no longer listed, Select
  // returns false and nothing is selected.
  if (key.first >= 0 && Selected() == nullptr) Select(key.first, key.second);
  SyncButtons();
}

// Refresh may run every second, so the places are loaded again only when the file's time or size
// differs from the last reading. A missing file counts as an invalid time and size -1, the fields'
// starting values: no load happens until a file appears, and a file that is deleted later causes
// one more.
void DownloadsView::FillListened(QList<DownloadRow>& rows) {
  const QFileInfo file(m_places.FilePath());
  const QDateTime modified = file.exists() ? file.lastModified() : QDateTime();
  const qint64 size = file.exists() ? file.size() : -1;
  if (modified != m_placesModified || size != m_placesSize) {
    // The stamps are taken before the load, so a write that comes in between shows up as a
    // difference on the next call.
    m_placesModified = modified;
    m_placesSize = size;
    m_places.Load();  // a damaged file reads as no places; the player reports it
  }
  // Places are found by folder, not by book number. A row without one gets an empty text.
  for (DownloadRow& row : rows) {
    const std::optional<ListeningPosition> place = m_places.Find(row.Folder);
    row.Listened =
        place ? ListenedAmount(ListenedMs(place->durationsMs, place->chapter, place->positionMs),
                               TotalMs(place->durationsMs))
              : QString();
  }
}

// Unlike the timer's check, this loads without asking whether the file has changed, and it always
// announces DownloadsChanged.
void DownloadsView::ReloadHistory() {
  m_manager->History().Load();  // also looks at the disk again
  Refresh();
  Q_EMIT m_manager->DownloadsChanged();
}

bool DownloadsView::Select(qint64 audiobookId, qint64 formatId) {
  const int row = m_model->Find(audiobookId, formatId);
  if (row < 0) return false;
  // Sets the current index and selects every column of the row, because Selected requires both.
  // When the book is not found, the earlier selection stays.
  List->selectionModel()->setCurrentIndex(
      m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  SyncButtons();
  return true;
}

// The pointer leads into the model's rows and holds only until the next SetRows. Copy what is
// needed before anything that may refresh the list.
const DownloadRow* DownloadsView::Selected() const {
  const QModelIndex current = List->currentIndex();
  // A row can stay current after it has been deselected, for example with Ctrl and a click; that
  // counts as no selection.
  if (!current.isValid() || !List->selectionModel()->isRowSelected(current.row(), {}))
    return nullptr;
  return &m_model->Rows()[current.row()];
}

// Compares book and format together, because the same book in two formats makes two rows. Null
// means that the row has no open window, or only one that is closing.
DownloadWindow* DownloadsView::WindowOf(const DownloadRow& row) const {
  for (DownloadWindow* window : m_manager->ActiveDownloadWindows()) {
    if (window->AudiobookID == row.AudiobookID && window->FormatID == row.FormatID &&
        !window->IsClosing())
      return window;
  }
  return nullptr;
}

void DownloadsView::SyncButtons() {
  const DownloadRow* row = Selected();
  DownloadWindow* window = row != nullptr ? WindowOf(*row) : nullptr;
  const bool running = window != nullptr;
  // Without a selected row the state falls back to one that enables none of the buttons.
  const RowState state = row != nullptr ? row->State : RowState::FolderGone;
  const bool paused = state == RowState::Paused;
  const bool active = running && (state == RowState::Starting || state == RowState::Downloading ||
                                  state == RowState::Retrying || paused);
  PauseResumeButton->setText(T::tr(paused ? T::kResume : T::kPause));
  // Resume waits until the pause has wound down (the engine refuses to start a busy file).
  PauseResumeButton->setEnabled(active && !(paused && window->engine.IsBusy()));
  RetryButton->setEnabled(running && state == RowState::Failed && !window->engine.IsBusy());
  // running implies that row is not null, so the dereference needs no test of its own. Cancel and
  // Remove ask IsUnfinished in opposite ways and are never enabled together.
  CancelButton->setEnabled(running && row->IsUnfinished());
  PlayButton->setEnabled(row != nullptr && state == RowState::Finished);
  OpenFolderButton->setEnabled(row != nullptr && state != RowState::FolderGone);
  RemoveButton->setEnabled(row != nullptr && !row->IsUnfinished());
  ShowWindowButton->setEnabled(running);
}

// Works by clicking the window's own button, so pausing has one implementation. The conditions are
// tested again because this can be called without the view's button; a busy engine blocks only a
// resume, as the pause flag is not yet 1 when pausing.
void DownloadsView::PauseResumeSelected() {
  const DownloadRow* row = Selected();
  DownloadWindow* window = row != nullptr ? WindowOf(*row) : nullptr;
  if (window != nullptr && window->pauseResumeButton->isEnabled() &&
      !(window->PauseFlag() == 1 && window->engine.IsBusy()))
    window->pauseResumeButton->click();
  Refresh();
}

// Asks the window for its state rather than the row, whose state dates from the last refresh.
void DownloadsView::RetrySelected() {
  const DownloadRow* row = Selected();
  DownloadWindow* window = row != nullptr ? WindowOf(*row) : nullptr;
  // A failed book's window offers Resume, which tries its files again.
  if (window != nullptr && window->DownloadState == dsError && !window->engine.IsBusy())
    window->pauseResumeButton->click();
  Refresh();
}

void DownloadsView::CancelSelected() {
  const DownloadRow* row = Selected();
  DownloadWindow* window = row != nullptr ? WindowOf(*row) : nullptr;
  // The window asks first, as its own Cancel does.
  if (window != nullptr) window->close();
  Refresh();
}

// A book with an open window is played through that window's button; any other is looked up in the
// history for its folder and files. If the history does not hold it, nothing happens.
void DownloadsView::PlaySelected() {
  const DownloadRow* row = Selected();
  if (row == nullptr || row->State != RowState::Finished) return;
  if (DownloadWindow* window = WindowOf(*row)) {
    window->playButton->click();
    return;
  }
  const QList<FinishedBook>& books = m_manager->History().Books();
  for (const FinishedBook& book : books) {
    if (book.AudiobookID != row->AudiobookID || book.FormatID != row->FormatID) continue;
    BookToPlay play;
    play.abookId = book.AudiobookID;
    play.title = book.AudiobookTitle;
    play.folder = book.AudiobookFolder;
    // Folder and name are joined as they are, so the folder must end with a separator: "books/a/"
    // and "01.mp3" give "books/a/01.mp3".
    for (const QString& name : book.Files) play.files.append(book.AudiobookFolder + name);
    // The program's own player when the main window runs one, else the hand-off.
    if (!m_manager->PlayInProgram(play))
      HandBookToAnotherPlayer(this, play.folder, play.files, PlaylistPath(play.folder));
    return;
  }
}

void DownloadsView::OpenFolderSelected() {
  const DownloadRow* row = Selected();
  // fromLocalFile takes the text as a path, so characters such as # in a folder's name are not
  // read as parts of a URL.
  if (row != nullptr) OpenOnDesktop(this, QUrl::fromLocalFile(row->Folder), HandOff::Folder);
}

void DownloadsView::RemoveSelected() {
  const DownloadRow* row = Selected();
  if (row == nullptr || row->IsUnfinished()) return;
  // Copied before the window closes, since that may refresh the list and leave row pointing at
  // replaced data.
  const qint64 id = row->AudiobookID;
  const qint64 format = row->FormatID;
  // A finished book's window closes without asking and keeps its files.
  if (DownloadWindow* window = WindowOf(*row)) window->close();
  // The window is closed before this, because a book with an open window would be listed again
  // from the running downloads.
  m_manager->History().Remove(id, format);
  Refresh();
  Q_EMIT m_manager->DownloadsChanged();
}

void DownloadsView::ShowWindowSelected() {
  const DownloadRow* row = Selected();
  if (DownloadWindow* window = row != nullptr ? WindowOf(*row) : nullptr)
    DownloadManager::ShowWindow(window);
}

// An open window comes first, so a finished book whose window is still open shows that window
// instead of playing.
void DownloadsView::Activated() {
  const DownloadRow* row = Selected();
  if (row == nullptr) return;
  if (WindowOf(*row) != nullptr)
    ShowWindowSelected();
  else if (row->State == RowState::Finished)
    PlaySelected();
  else
    OpenFolderSelected();
}

// Builds the menu from the buttons' present texts and enabled states, so the rules stay in
// SyncButtons alone. Choosing an entry clicks the button, which does nothing if it has been
// disabled since the menu opened.
void DownloadsView::ShowMenu(const QPoint& viewportPos) {
  if (Selected() == nullptr) return;
  QMenu menu(this);
  for (QPushButton* button : {PauseResumeButton, RetryButton, CancelButton, PlayButton,
                              OpenFolderButton, RemoveButton, ShowWindowButton}) {
    QAction* action = menu.addAction(button->text(), button, &QPushButton::click);
    action->setEnabled(button->isEnabled());
  }
  // The position is relative to the viewport, below the header, so the viewport has to map it.
  // exec blocks until the menu closes, which lets the menu live on the stack.
  menu.exec(List->viewport()->mapToGlobal(viewportPos));
}
