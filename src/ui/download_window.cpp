// The download window of one book.
#include "ui/download_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>
#include <utility>

#include "app/common_helpers.h"
#include "desktop/desktop_notifications.h"
#include "download/download_planning.h"
#include "download/playlist.h"
#include "download/unfinished_downloads.h"
#include "ui/desktop_handoff.h"
#include "ui/download_window_texts.h"
#include "ui/error_display.h"
#include "ui/grow_to_fit.h"
#include "ui/icons.h"
#include "ui/link_label.h"
#include "ui/message_box_texts.h"
#include "ui/player_handoff.h"
#include "ui/player_window_texts.h"
#include "ui/web_links.h"

namespace {

using T = DownloadWindowTexts;
using M = MessageBoxTexts;

// The values serve as indexes, into the disc colours of StatusPicture and into m_statusIcons, so
// their order must match both. A new picture also needs a new colour and a higher bound in the
// constructor's loop.
enum StatusIcon { kIconDownloading, kIconPaused, kIconFinished, kIconError };

// The four status pictures, 16 x 16: a down arrow, two bars, a tick and a cross on a disc.
QPixmap StatusPicture(StatusIcon icon) {
  static const QColor kDiscs[] = {QColor(0x1f, 0x6f, 0xc0), QColor(0xe0, 0x9a, 0x10),
                                  QColor(0x2e, 0x9a, 0x3c), QColor(0xc8, 0x28, 0x28)};
  // Drawn at the screen's scale, so that it stays sharp on a HiDPI screen.
  const qreal scale = qApp->devicePixelRatio();
  // Rounded up so that a fractional scale does not cut the edge: at 1.25 the picture is 20 pixels
  // wide, at 1.1 it is 18 (17.6 rounded up).
  QPixmap pixmap(qCeil(16 * scale), qCeil(16 * scale));
  // Set before the painter is opened: from here on the drawing uses logical units, so the
  // coordinates below stay within 16 x 16 at each scale.
  pixmap.setDevicePixelRatio(scale);
  // A new pixmap has undefined contents; without this the corners around the disc could show
  // garbage.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kDiscs[icon]);
  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (icon) {
    case kIconDownloading:
      p.drawLine(QPointF(8, 4), QPointF(8, 11.5));
      p.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(8, 11.5), QPointF(11, 8.5)}));
      break;
    case kIconPaused:
      p.drawLine(QPointF(6, 5), QPointF(6, 11));
      p.drawLine(QPointF(10, 5), QPointF(10, 11));
      break;
    case kIconFinished:
      p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5.5)}));
      break;
    case kIconError:
      p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
      p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
      break;
  }
  return pixmap;
}

// The name for a format id, where id 1 takes the first entry of kFormatNames. An id that stands
// for no known format gives an empty text, which leaves the format label blank instead of reading
// outside the table.
QString FormatName(qint64 formatId) {
  const std::optional<BookFormat> format = BookFormatFromId(formatId);
  if (!format) return QString();
  return T::tr(T::kFormatNames[FormatId(*format) - 1]);
}

// An empty hint removes both texts, which is how the status line drops the details of an earlier
// wait or failure.
void SetHint(QWidget* widget, const QString& hint) {
  widget->setToolTip(hint);
  widget->setStatusTip(hint);
}

QLabel* MakeLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // titles and messages come from records and servers
  return label;
}

// A label whose text may be long (a title, a server's error): it wraps instead of being cut, and
// can be selected and copied.
QLabel* MakeWrappingLabel(QWidget* parent, bool selectable) {
  QLabel* label = MakeLabel(parent);
  label->setWordWrap(true);
  // The width of the text is ignored by the layout, so a long title wraps within the window's
  // width instead of forcing the window wider.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // By mouse (with the label's Copy menu): a keyboard selection would put an empty status into
  // the tab order.
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& hint,
                        int minimumWidth) {
  auto* button = new QPushButton(caption, parent);
  button->setMinimumSize(minimumWidth, 25);
  SetHint(button, hint);
  return button;
}

}  // namespace

// A top-level window without a parent: it is created with new and deletes itself once a close is
// accepted. The engine's handlers are set last, because they write to labels and buttons that
// BuildControls has to make first.
DownloadWindow::DownloadWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Closing the last download window must not count as closing the program's last window, which
  // would end the application.
  setAttribute(Qt::WA_QuitOnClose, false);
  for (int i = 0; i < 4; ++i) m_statusIcons[i] = StatusPicture(static_cast<StatusIcon>(i));
  BuildControls();
  SetCaption(T::tr(T::kCaption));

  m_clock.start();
  // Once a second, but just while the book downloads: StartTimeLeft and StopTimeLeft switch the
  // timer with the state.
  m_timeLeftTick.setInterval(1000);
  connect(&m_timeLeftTick, &QTimer::timeout, this, [this] {
    ShowTimeLeft();
    if (WaitingItem(engine) != nullptr) ShowRetryWait();  // the countdown
  });

  ConfigureBookEngine(engine);
  engine.OnStatusChanged = [this](DownloadItem* item, TclProcessStatus status) {
    onEngineStatusChanged(item, status);
  };
  engine.OnDataItemProceed = [this](DownloadItem* item, int size) {
    onEngineDataReceived(item, size);
  };
  engine.OnError = [this](DownloadItem* item, const QString& error, int code) {
    onEngineError(item, error, code);
  };
  engine.OnRetryWait = [this](DownloadItem*) { ShowRetryWait(); };
}

DownloadWindow::~DownloadWindow() {
  // The engine stops and joins its workers in its own destructor; nothing may call back here.
  engine.OnStatusChanged = nullptr;
  // All four handlers capture this and touch the controls, so each one set in the constructor has
  // to be cleared here too.
  engine.OnDataItemProceed = nullptr;
  engine.OnError = nullptr;
  engine.OnRetryWait = nullptr;
  // Sent from the destructor, so receivers may use the pointer as a key but not call into the
  // window. The manager drops it from its list and its tables this way, including for windows that
  // never went through ConfirmClose.
  Q_EMIT Destroying(this);
}

// Takes over a planned or a recorded book; nothing is started. The caption begins at 0 percent
// even for a restored book, whose recorded progress appears when the manager calls ShowProgress
// afterwards.
void DownloadWindow::Load(const BookPlan& book) {
  AudiobookID = book.AudiobookID;
  FormatID = book.FormatID;
  AudiobookTitle = book.AudiobookTitle;
  AudiobookURL = book.AudiobookURL;
  AudiobookFolder = book.AudiobookFolder;
  OverallSize = book.OverallSize;
  DownloadedBytes = book.DownloadedBytes;
  SetCaption(DownloadCaption(0, book.AudiobookTitle));
  titleLabel->setText(book.AudiobookTitle);
  formatLabel->setText(FormatName(book.FormatID));
  LoadBookIntoEngine(book, engine);
  // After the engine has its items, since the byte counter starts from them: bytes already
  // contained in DownloadedBytes must not be added again by CountBytes.
  m_bytes.Reset(engine);
}

// The reverse of Load for the book's own fields. The files are not filled in here; Record passes
// the engine along with this plan for them.
BookPlan DownloadWindow::Book() const {
  BookPlan book;
  book.AudiobookID = AudiobookID;
  book.FormatID = FormatID;
  book.AudiobookTitle = AudiobookTitle;
  book.AudiobookURL = AudiobookURL;
  book.AudiobookFolder = AudiobookFolder;
  book.OverallSize = OverallSize;
  book.DownloadedBytes = DownloadedBytes;
  return book;
}

void DownloadWindow::BuildControls() {
  // Laid out rather than placed, so that the window can be widened and grows when a long title
  // or error wraps; it opens at its designed size.
  bookIcon = MakeLabel(this);
  bookIcon->setFixedSize(32, 32);
  bookIcon->setPixmap(DownloadAudiobookIcon().pixmap(32, 32));
  downloadingLabel = MakeLabel(this);
  downloadingLabel->setText(T::tr(T::kDownloadingAudiobook));
  formatLabel = MakeLabel(this);
  formatLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  formatLabel->setAccessibleDescription(T::tr(T::kFormatName));
  titleLabel = MakeWrappingLabel(this, false);
  titleLabel->setCursor(Qt::PointingHandCursor);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  SetAudiobookNameColour(LinkColour(palette(), false));
  MakeKeyboardLink(titleLabel, QString(), T::tr(T::kTitleLinkDescription));
  // The title is a label, not a button: its clicks, its keys and the pointer entering or leaving
  // it are handled in eventFilter.
  titleLabel->installEventFilter(this);
  progressBar = new QProgressBar(this);
  progressBar->setFixedHeight(16);
  // Tenths of a percent, so the bar moves more finely than the percentage in the text;
  // ShowProgress relies on this range.
  progressBar->setRange(0, 1000);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  progressBar->setAccessibleName(T::tr(T::kProgressName));
  downloadedLabel = MakeLabel(this);
  transferRateLabel = MakeLabel(this);
  timeLeftLabel = MakeLabel(this);
  timeLeftLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  timeLeftLabel->setAccessibleDescription(T::tr(T::kTimeLeftName));
  statusIcon = MakeLabel(this);
  statusIcon->setFixedSize(16, 16);
  statusLabel = MakeWrappingLabel(this, true);
  statusLabel->setFont(bold);
  pauseResumeButton = MakeButton(this, T::tr(T::kPause), T::tr(T::kPauseHint), 97);
  cancelCloseButton = MakeButton(this, T::tr(T::kCancel), T::tr(T::kCancelHint), 97);
  playButton = MakeButton(this, T::tr(T::kPlay), T::tr(T::kPlayHint), 112);
  // Play stays off until the Finish reaction has written the playlist.
  playButton->setEnabled(false);
  openFolderButton = MakeButton(this, T::tr(T::kOpenFolder), T::tr(T::kOpenFolderHint), 112);

  auto* heading = new QHBoxLayout;
  heading->addWidget(downloadingLabel, 1);
  heading->addWidget(formatLabel);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  titles->addLayout(heading);
  titles->addWidget(titleLabel);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  top->addWidget(bookIcon, 0, Qt::AlignTop);
  top->addLayout(titles, 1);
  auto* rate = new QHBoxLayout;
  rate->addWidget(transferRateLabel, 1);
  rate->addWidget(timeLeftLabel);
  auto* status = new QHBoxLayout;
  status->setSpacing(4);
  status->addWidget(statusIcon, 0, Qt::AlignTop);
  status->addWidget(statusLabel, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(pauseResumeButton);
  buttons->addWidget(cancelCloseButton);
  buttons->addStretch(1);
  buttons->addWidget(playButton);
  buttons->addWidget(openFolderButton);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(3);
  root->addLayout(top);
  root->addSpacing(4);
  root->addWidget(progressBar);
  root->addSpacing(4);
  root->addWidget(downloadedLabel);
  root->addLayout(rate);
  root->addLayout(status);
  // Takes up the spare height, so the buttons stay at the bottom when the window is made taller.
  root->addStretch(1);
  root->addSpacing(4);
  root->addLayout(buttons);
  resize(519, 191);
  setTabOrder(titleLabel, pauseResumeButton);
  setTabOrder(pauseResumeButton, cancelCloseButton);
  setTabOrder(cancelCloseButton, playButton);
  setTabOrder(playButton, openFolderButton);
  // The window opens with Pause focused: a stray Enter or Space must not open the book's page.
  pauseResumeButton->setFocus();
  // Wraps a click handler so that an exception is shown in a box owned by this window; it must not
  // escape into Qt's event loop. A new button should be connected through this as well.
  const auto guarded = [this](void (DownloadWindow::*handler)()) {
    return [this, handler] { RunReportingErrors(this, [this, handler] { (this->*handler)(); }); };
  };
  connect(pauseResumeButton, &QPushButton::clicked, this,
          guarded(&DownloadWindow::onPauseResumeClicked));
  connect(cancelCloseButton, &QPushButton::clicked, this,
          guarded(&DownloadWindow::onCancelCloseClicked));
  connect(playButton, &QPushButton::clicked, this, guarded(&DownloadWindow::onPlayClicked));
  openInAnotherPlayerAction =
      new QAction(PlayerWindowTexts::tr(PlayerWindowTexts::kOpenInAnotherPlayer), playButton);
  playButton->addAction(openInAnotherPlayerAction);
  // Qt builds the button's context menu from its actions, so the other player is offered on a
  // right click.
  playButton->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(openInAnotherPlayerAction, &QAction::triggered, this,
          guarded(&DownloadWindow::onOpenInAnotherPlayerTriggered));
  connect(openFolderButton, &QPushButton::clicked, this,
          guarded(&DownloadWindow::onOpenFolderClicked));
}

void DownloadWindow::SetCaption(const QString& caption) {
  // Set only on a change: the caption goes to the window manager on every set.
  if (caption != m_caption) {
    m_caption = caption;
    setWindowTitle(caption);
  }
}

void DownloadWindow::ShowProgress() {
  const qint64 position = ProgressPosition(DownloadedBytes, OverallSize);
  if (progressBar->value() != position) progressBar->setValue(static_cast<int>(position));
  // Cut, not rounded: position 437 shows 43 percent, and 999 still shows 99, so 100 appears only
  // when the bar is full.
  const int percent = static_cast<int>(position / 10);
  downloadedLabel->setText(DownloadedText(DownloadedBytes, OverallSize, percent));
  SetCaption(DownloadCaption(percent, AudiobookTitle));
}

// A minimized window is left where the user put it. ShowWindow of the manager restores it first
// when it was asked for by name.
void DownloadWindow::BringToFront() {
  if (isMinimized()) return;
  raise();
  activateWindow();
}

// Starts or resumes the book; a book without files does nothing and sets no flag.
void DownloadWindow::StartDownload() {
  if (engine.Count() == 0) return;
  engine.Start();
  // Until the engine's first status or error, DownloadState does not yet show that the book runs.
  // KeepsRecord uses this flag to count it as started, so that a record written in between does
  // not lose the book.
  m_startedWithoutEvent = true;
}

// Blocks the caller but not the user interface: events are handled during the wait, so buttons,
// closes and engine callbacks can run before this returns. Callers have to set their guards first,
// as ConfirmClose does with m_closing.
void DownloadWindow::StopAndWait() {
  if (!engine.IsBusy()) return;
  engine.Stop();
  // The tick wakes the loop even if the last event went by before the wait began.
  QTimer tick;
  tick.start(20);
  while (engine.IsBusy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void DownloadWindow::StopForExit() {
  // Decided before the stop, because the callbacks handled during the wait may change
  // DownloadState. The manager asks KeepsRecord again afterwards, and this remembered answer then
  // counts like a pending start.
  m_keptAtExit = KeepsRecord();
  StopAndWait();
}

bool DownloadWindow::KeepsRecord() const {
  const bool startPending = (m_startedWithoutEvent && engine.Count() > 0) || m_keptAtExit;
  // The leading :: picks the free function, which the member of the same name hides. It gets
  // m_closing too, as a book the user is cancelling must not come back at the next start.
  return ::KeepsRecord(DownloadState, startPending, m_closing);
}

QStringList DownloadWindow::LocalFiles() const { return BookLocalFiles(engine); }

UnfinishedBook DownloadWindow::Record() const { return RecordRunningBook(Book(), engine); }

// Shows a picture and a text; a negative icon, as passed for ClearStatus, removes the picture.
void DownloadWindow::ShowStatus(int icon, const QString& text) {
  if (icon < 0)
    statusIcon->clear();
  else
    statusIcon->setPixmap(m_statusIcons[static_cast<size_t>(icon)]);
  // The same text needs no new layout. The picture has been set already, since it can change while
  // the words stay the same.
  if (statusLabel->text() == text) return;
  statusLabel->setText(text);
  FitHeight();
}

void DownloadWindow::FitHeight() { GrowToFit(this); }

void DownloadWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Narrower: the wrapped texts take more lines.
  if (event->size().width() < event->oldSize().width())
    QTimer::singleShot(0, this, [this] { FitHeight(); });
}

void DownloadWindow::ShowRetryWait() {
  // dsUnknown is let through because a file can start waiting before any status has moved the book
  // to dsDownloading.
  if (DownloadState != dsDownloading && DownloadState != dsUnknown) return;
  // After Pause was clicked the state may still be dsDownloading while the engine winds down; a
  // countdown would then hide that the book is pausing.
  if (m_pauseFlag != 0) return;
  const DownloadItem* waiting = WaitingItem(engine);
  if (waiting == nullptr) {
    // The wait is over, so the countdown text gives way to the normal one. ShowStatus makes
    // repeated calls cheap.
    if (DownloadState == dsDownloading) {
      ShowStatus(kIconDownloading, T::tr(T::kDownloading));
      SetHint(statusLabel, QString());
    }
    return;
  }
  const RetryWait& wait = waiting->ResourceState().Retry;
  ShowStatus(kIconDownloading, RetryWaitText(wait));
  // The file and the engine's own words, for whoever wants to know more.
  SetHint(statusLabel,
          FileFailureText(BareFileName(waiting->LocalFile()), wait.ErrorText, wait.ErrorCode));
}

QString DownloadWindow::StatusText() const { return statusLabel->text(); }

double DownloadWindow::CurrentRate() const {
  return DownloadState == dsDownloading ? m_timeLeft.CurrentRate(m_clock.elapsed()) : 0;
}

std::optional<qint64> DownloadWindow::SecondsLeft() const {
  if (DownloadState != dsDownloading) return std::nullopt;
  return m_timeLeft.SecondsLeft(m_clock.elapsed(), OverallSize - DownloadedBytes);
}

void DownloadWindow::EnterErrorState(const QString& reason) {
  // Read before the state is overwritten: a book already in the error state gets its texts renewed
  // but no second desktop notification.
  const bool failedBefore = DownloadState == dsError;
  // The bytes stay: Resume tries again, and the book keeps its record until it finishes.
  engine.Stop();
  ShowStatus(kIconError, reason.isEmpty() ? T::tr(T::kError)
                                          : QStringLiteral("%1: %2").arg(T::tr(T::kError), reason));
  SetHint(statusLabel, reason);
  pauseResumeButton->setText(T::tr(T::kResume));
  SetHint(pauseResumeButton, T::tr(T::kResumeHint));
  // Makes the next click on the button take the resume branch of onPauseResumeClicked.
  m_pauseFlag = 1;
  DownloadState = dsError;
  StopTimeLeft();
  if (!failedBefore) NotifyDesktop(false, reason.isEmpty() ? T::tr(T::kError) : reason);
}

void DownloadWindow::NotifyDesktop(bool finished, const QString& reason) {
  if (m_notifications == nullptr) return;
  // The notification may outlive the window: then its folder and playlist open on the desktop.
  const QPointer<DownloadWindow> window(this);
  // Copied now, since the action may be chosen after the window and its fields are gone.
  const QString folder = AudiobookFolder;
  const QString playlist = PlaylistFile();
  auto onAction = [window, folder, playlist](const QString& action) {
    const bool play = action == QLatin1String(DesktopNotifications::kPlayAction);
    // An action other than Play or Open Folder does nothing.
    if (!play && action != QLatin1String(DesktopNotifications::kOpenFolderAction)) return;
    if (window) {
      RunReportingErrors(window,
                         [&] { play ? window->onPlayClicked() : window->onOpenFolderClicked(); });
      return;
    }
    // Without an owner OpenOnDesktop shows no box, so a failure here stays silent.
    OpenOnDesktop(nullptr, QUrl::fromLocalFile(play ? playlist : folder),
                  play ? HandOff::Playlist : HandOff::Folder);
  };
  if (finished)
    m_notifications->NotifyFinished(AudiobookTitle, onAction);
  else
    m_notifications->NotifyFailed(AudiobookTitle, reason, onAction);
}

void DownloadWindow::ShowTimeLeft() {
  // Chunks still arriving while a pause winds down leave the line empty.
  if (DownloadState != dsDownloading) return;
  const qint64 now = m_clock.elapsed();
  // The sample goes in before the rate and the time left are asked for, so both include the bytes
  // just received.
  m_timeLeft.Sample(now, DownloadedBytes);
  // The rate is the book's own, measured here over whole seconds: the engine's figure of the
  // first instants (a burst before a speed limit bites) or of before a pause never shows.
  SetText(transferRateLabel, TransferRateText(m_timeLeft.CurrentRate(now)));
  SetText(timeLeftLabel, TimeLeftText(m_timeLeft.SecondsLeft(now, OverallSize - DownloadedBytes)));
}

void DownloadWindow::SetText(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

void DownloadWindow::StartTimeLeft() {
  // Each file that begins to download leads here. Starting over would throw away the measurements
  // of the files already running, so a ticking timer is left alone.
  if (m_timeLeftTick.isActive()) return;
  m_timeLeft.Reset();
  m_timeLeftTick.start();
}

void DownloadWindow::StopTimeLeft() {
  m_timeLeftTick.stop();
  // The pause itself must not enter the next measurement: 10 minutes without bytes would pull the
  // rate down after Resume.
  m_timeLeft.Reset();
  timeLeftLabel->clear();
  // Nothing is moving: no figure from before stays.
  SetText(transferRateLabel, TransferRateText(0));
}

// Sorts the book's files by how they were verified, for the finished text and its hint: of 12
// files, 10 may match by MD5 and 2 by size alone.
BookCheck DownloadWindow::CheckOfFiles() const {
  BookCheck check;
  for (int i = 0; i < engine.Count(); ++i) {
    switch (engine.Item(i)->ResourceState().Check) {
      case FileCheck::MD5:
        ++check.ByChecksum;
        break;
      case FileCheck::Size:
        ++check.BySize;
        break;
      case FileCheck::None:
        ++check.Unchecked;
        break;
    }
  }
  return check;
}

// Turns the status of one file into the state of the book. ReactToStatus chooses the reaction, the
// switch updates the controls, and the new state, the timer and the signal follow in that order.
void DownloadWindow::onEngineStatusChanged(DownloadItem* item, TclProcessStatus status) {
  m_startedWithoutEvent = false;
  if (status == psSuccess && item->ResourceState().Renewed) {
    // Cleared before the signal goes out, so one renewed checksum is announced once even if the
    // file reports success again.
    item->ResourceState().Renewed = false;
    Q_EMIT ChecksumRenewed(item->URL(), item->ResourceState().Expected);
  }
  CountBytes(*item);  // a try that started over took the file's bytes back
  // Kept because EnterErrorState changes DownloadState during the switch, while StateAfter needs
  // the state from before the reaction.
  const TDownloadState before = DownloadState;
  const StatusReaction reaction = ReactToStatus(DownloadState, FinishedCnt, engine.Count(), status);
  switch (reaction) {
    case StatusReaction::Nothing:
      // Leaves the state, the timer and the records as they are.
      return;
    case StatusReaction::ClearStatus:
      ShowStatus(-1, QString());
      break;
    case StatusReaction::Finish: {
      // Written first: the notification below and the Play button take the playlist's path from
      // m_playlistPath.
      m_playlistPath = WriteFinishedBookPlaylist(AudiobookFolder, engine);
      const BookCheck check = CheckOfFiles();
      ShowStatus(kIconFinished, FinishedText(check));
      SetHint(statusLabel, FinishedHint(check));
      playButton->setEnabled(true);
      pauseResumeButton->setEnabled(false);
      // With the book finished, ConfirmClose neither asks nor deletes, so the button now says
      // Close.
      cancelCloseButton->setText(T::tr(T::kClose));
      SetHint(cancelCloseButton, T::tr(T::kCloseHint));
      NotifyDesktop(true, QString());
      break;
    }
    case StatusReaction::Fail:
      EnterErrorState(QString());
      break;
    case StatusReaction::Downloading:
      ShowStatus(kIconDownloading, T::tr(T::kDownloading));
      SetHint(statusLabel, QString());
      break;
    case StatusReaction::Paused:
      ShowStatus(kIconPaused, T::tr(T::kPaused));
      SetHint(statusLabel, QString());
      break;
  }
  // Set before ActivityChanged: the manager reads DownloadState in its handler, where dsFinished
  // puts the book into the history.
  DownloadState = StateAfter(reaction, before);
  if (DownloadState == dsDownloading)
    StartTimeLeft();
  else
    StopTimeLeft();
  // The manager answers this signal by writing the records, which is not wanted for each file that
  // begins. The start and Resume report themselves, in DownloadAudiobook and onPauseResumeClicked.
  if (reaction != StatusReaction::Downloading) Q_EMIT ActivityChanged();
}

void DownloadWindow::onEngineError(DownloadItem* item, const QString& error, int errorCode) {
  m_startedWithoutEvent = false;
  if (DownloadState == dsError) return;  // the first failure tells
  EnterErrorState(FileFailureText(BareFileName(item->LocalFile()), error, errorCode));
  Q_EMIT ActivityChanged();
}

// Adds what has changed for this file since it was last counted. The change can be negative: a
// file counted with 3,000,000 bytes that starts over at 0 gives -3,000,000, and the bar and the
// manager's total go back by as much.
void DownloadWindow::CountBytes(const DownloadItem& item) {
  const qint64 change = m_bytes.Update(item);
  if (change == 0) return;
  DownloadedBytes += change;
  ShowProgress();
  Q_EMIT DataReceived(change);
}

void DownloadWindow::onEngineDataReceived(DownloadItem* item, int currentDataSize) {
  // The size of the chunk is not added up; CountBytes works from the item, so a restarted file is
  // not counted twice.
  Q_UNUSED(currentDataSize);
  CountBytes(*item);
  ShowTimeLeft();
  // A file the download has just made is recorded with its mark at once: after a crash only a
  // recorded mark lets the next start continue the file instead of leaving it alone.
  const FileMark mark = item->ResourceState().Mark;
  // Chunks arrive often and each signal makes the manager write its file, so a mark is reported
  // once.
  if (mark.IsSet() && !m_recordedMarks.contains(mark.ToText())) {
    m_recordedMarks.insert(mark.ToText());
    Q_EMIT ActivityChanged();
  }
}

void DownloadWindow::onPauseResumeClicked() {
  // While ConfirmClose waits for the engine, a click on Resume would start the download again
  // under it.
  if (m_closing) return;
  // The flag decides, not DownloadState, which changes only when the engine reports back. Two
  // quick clicks therefore pause and resume as expected.
  if (m_pauseFlag == 0) {
    engine.Stop();
    pauseResumeButton->setText(T::tr(T::kResume));
    SetHint(pauseResumeButton, T::tr(T::kResumeHint));
    m_pauseFlag = 1;
  } else {
    // The count of finished files belongs to one run of the engine; kept from the last run, it
    // could make the book look finished too early.
    FinishedCnt = 0;
    // A failed book starts again as a paused one resumes.
    if (DownloadState == dsError) DownloadState = dsPaused;
    StartDownload();
    pauseResumeButton->setText(T::tr(T::kPause));
    SetHint(pauseResumeButton, T::tr(T::kPauseHint));
    m_pauseFlag = 0;
  }
  Q_EMIT ActivityChanged();
}

void DownloadWindow::onCancelCloseClicked() { close(); }

void DownloadWindow::closeEvent(QCloseEvent* event) {
  // Stays false if ConfirmClose throws, so the window remains open and the error is shown. An
  // accepted event leads to deletion through WA_DeleteOnClose.
  bool accepted = false;
  RunReportingErrors(this, [this, &accepted] { accepted = ConfirmClose(); });
  event->setAccepted(accepted);
}

// Returns whether the window may close. The order matters: ask, mark as closing, stop the engine,
// delete the files, then tell the manager.
bool DownloadWindow::ConfirmClose() {
  // A second close while this one waits for the engine: the first one finishes the job.
  if (m_closing) return false;
  if (DownloadState == dsDownloading || DownloadState == dsPaused || DownloadState == dsError) {
    // Enter and Escape both keep the files: only a deliberate Yes deletes them.
    QMessageBox question(QMessageBox::Question, M::tr(M::kConfirmation),
                         M::tr(M::kConfirmCancelDownload), QMessageBox::Yes | QMessageBox::No,
                         this);
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    // The download goes on behind the question, since exec runs its own event loop.
    if (question.exec() != QMessageBox::Yes) return false;
  }
  // Set before the wait, whose event handling could otherwise let in a second close or a Resume.
  m_closing = true;
  StopAndWait();
  // The state is read again here: a book that finished while the question or the wait was on keeps
  // its files. Deleting comes after the stop, when no worker is writing to them any more.
  if (DownloadState != dsFinished) DeleteUnfinishedFiles();
  // The window still exists at this point, and the manager reads its byte counts to correct the
  // joint progress.
  Q_EMIT Closing(this);
  return true;
}

void DownloadWindow::DeleteUnfinishedFiles() {
  const QStringList kept = DeleteWrittenBookFiles(engine, AudiobookFolder);
  // The manager shows the message, because a box owned by this window would go away with it.
  if (!kept.isEmpty()) Q_EMIT FilesKept(AudiobookFolder, kept);
}

QString DownloadWindow::PlaylistFile() const {
  // The path that was actually written comes first; before the book has finished there is none,
  // and the folder's usual playlist path stands in.
  return m_playlistPath.isEmpty() ? PlaylistPath(AudiobookFolder) : m_playlistPath;
}

void DownloadWindow::onOpenFolderClicked() {
  OpenOnDesktop(this, QUrl::fromLocalFile(AudiobookFolder), HandOff::Folder);
}

void DownloadWindow::onTitleClicked() { OpenWebPage(AudiobookURL, this); }

void DownloadWindow::SetAudiobookNameColour(const QColor& colour) {
  // Works on a copy of the label's palette and changes one role, so its other colours stay.
  QPalette palette = titleLabel->palette();
  palette.setColor(QPalette::WindowText, colour);
  titleLabel->setPalette(palette);
}

bool DownloadWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == titleLabel) {
    // Activation by keyboard is consumed here, while the mouse events below still reach the label
    // afterwards.
    if (IsLinkActivation(titleLabel, event)) {
      RunReportingErrors(this, [this] { onTitleClicked(); });
      return true;
    }
    switch (event->type()) {
      case QEvent::Enter:
        SetAudiobookNameColour(LinkColour(palette(), true));
        break;
      case QEvent::Leave:
        SetAudiobookNameColour(LinkColour(palette(), false));
        break;
      case QEvent::MouseButtonPress:
        m_titlePressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        break;
      case QEvent::MouseButtonRelease: {
        // A click is a left press and a left release both on the title; a right click or a
        // drag that ends here (or leaves it) opens nothing.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Read and cleared in one step, so a press counts for one release however that release
        // ends.
        const bool pressed = std::exchange(m_titlePressed, false);
        if (pressed && mouse->button() == Qt::LeftButton &&
            titleLabel->rect().contains(mouse->position().toPoint()))
          RunReportingErrors(this, [this] { onTitleClicked(); });
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DownloadWindow::onOpenInAnotherPlayerTriggered() {
  HandBookToAnotherPlayer(this, AudiobookFolder, LocalFiles(), PlaylistFile());
}

void DownloadWindow::onPlayClicked() {
  // Asked at each click: the manager passes this signal on only if its own ListenRequested had a
  // listener when the window was opened. With no listener the book goes to another player.
  if (!isSignalConnected(QMetaMethod::fromSignal(&DownloadWindow::ListenRequested))) {
    onOpenInAnotherPlayerTriggered();
    return;
  }
  BookToPlay book;
  book.abookId = AudiobookID;
  book.title = AudiobookTitle;
  book.folder = AudiobookFolder;
  book.files = LocalFiles();
  Q_EMIT ListenRequested(book);
}
