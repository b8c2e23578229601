// The download window of one book.
#include "ui/download_progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QtMath>
#include <utility>

#include "app/common_helpers.h"
#include "download/desktop_notifications.h"
#include "download/download_planning.h"
#include "download/playlist.h"
#include "download/unfinished_downloads.h"
#include "ui/desktop_handoff.h"
#include "ui/download_window_texts.h"
#include "ui/error_display.h"
#include "ui/icons.h"
#include "ui/link_label.h"
#include "ui/message_box_texts.h"
#include "ui/web_links.h"

namespace {

using T = DownloadWindowTexts;
using M = MessageBoxTexts;

// Shows one book's download in a fixed-size window and drives the engine clmdlMain that fetches
// its files. Load hands the book to the engine and StartDownload sets it going; from then on the
// engine's three callbacks carry the news back, with CountBytes turning item progress into
// DownloadedBytes and clmdlMainStatusChanged moving DownloadState. The buttons mostly ask the
// engine to start or stop, and the shown status follows when its events arrive. StopAndWait runs a
// nested event loop, so flags such as m_closing and m_keptAtExit have to be set before it is
// called. Closing goes through FormClose, which may ask first and deletes the files of an
// unfinished book.
enum StatusIcon { kIconDownloading, kIconPaused, kIconFinished, kIconError };

// The four status pictures, 16 x 16: a down arrow, two bars, a tick and a cross on a disc.
QPixmap StatusPicture(StatusIcon icon) {
  // Indexed by StatusIcon, so the colours stand in the order of the enum: blue, amber, green, red.
  static const QColor kDiscs[] = {QColor(0x1f, 0x6f, 0xc0), QColor(0xe0, 0x9a, 0x10),
                                  QColor(0x2e, 0x9a, 0x3c), QColor(0xc8, 0x28, 0x28)};
  // Drawn at the screen's scale, so that it stays sharp on a HiDPI screen.
  const qreal scale = qApp->devicePixelRatio();
  // Rounded up so that a fractional scale cuts nothing off: at 1.25 the pixmap is 20 pixels wide,
  // at 1.1 it is 18 (17.6 rounded up). With the ratio set on the pixmap, the drawing below keeps
  // using 16 x 16 coordinates.
  QPixmap pixmap(qCeil(16 * scale), qCeil(16 * scale));
  pixmap.setDevicePixelRatio(scale);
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

// Gives an empty string for an id that BookFormatFromId does not know. Format ids count from 1 and
// the name table from 0, so id 1 reads kFormatNames[0].
QString FormatName(qint64 formatId) {
  const std::optional<BookFormat> format = BookFormatFromId(formatId);
  if (!format) return QString();
  return T::tr(T::kFormatNames[FormatId(*format) - 1]);
}

void SetHint(QWidget* widget, const QString& hint) {
  widget->setToolTip(hint);
  widget->setStatusTip(hint);
}

QLabel* MakeLabel(QWidget* parent, int left, int top, int width, int height) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // titles and messages come from records and servers
  label->setGeometry(left, top, width, height);
  return label;
}

// All buttons share one row at y 152. The callers' positions leave 15 pixels within each pair (16
// + 97 = 113, then 128) and end at 391 + 112 = 503, the same 16-pixel margin as on the left of the
// 519-pixel window.
QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& hint, int left,
                        int width) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(left, 152, width, 25);
  SetHint(button, hint);
  return button;
}

}  // namespace

// CustomizeWindowHint turns off the default title bar buttons, so the ones wanted are listed and
// maximise is left out to suit the fixed size. The window has no parent, and the manager's main
// window does not own it through Qt.
TfmDownloadProgress::TfmDownloadProgress()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
  // An accepted close deletes the window, so it must be created with new, and pointers to it have
  // to be dropped when Closing or Destroying is emitted.
  setAttribute(Qt::WA_DeleteOnClose);
  // Without this, closing a download window could end the program when no other window is visible.
  setAttribute(Qt::WA_QuitOnClose, false);
  // Filled in enum order, since ShowStatus uses the StatusIcon value as the index.
  for (int i = 0; i < 4; ++i) ilStatusIcons[i] = StatusPicture(static_cast<StatusIcon>(i));
  BuildControls();
  SetCaption(T::tr(T::kCaption));

  m_clock.start();
  m_timeLeftTick.setInterval(1000);
  connect(&m_timeLeftTick, &QTimer::timeout, this, [this] { ShowTimeLeft(); });

  ConfigureBookEngine(clmdlMain);
  // The callbacks capture a bare this and change widgets, so they have to arrive on the
  // user-interface thread and must be cleared before the window's members go, as the destructor
  // does.
  clmdlMain.OnStatusChanged = [this](DownloadItem* item, TclProcessStatus status) {
    clmdlMainStatusChanged(item, status);
  };
  clmdlMain.OnDataItemProceed = [this](DownloadItem* item, int size) {
    clmdlMainDataItemProceed(item, size);
  };
  clmdlMain.OnError = [this](DownloadItem* item, const QString& error, int code) {
    clmdlMainError(item, error, code);
  };
}

TfmDownloadProgress::~TfmDownloadProgress() {
  // The engine stops and joins its workers in its own destructor; nothing may call back here.
  clmdlMain.OnStatusChanged = nullptr;
  clmdlMain.OnDataItemProceed = nullptr;
  clmdlMain.OnError = nullptr;
  // Emitted while this destructor runs: anything a derived class added is already gone, so
  // receivers should use the pointer to forget the window, not to call into it.
  Q_EMIT Destroying(this);
}

// Call before StartDownload, which does nothing while the engine has no files. The caption starts
// at 0 percent even if the plan brings bytes from an earlier session; ShowProgress has to run for
// the recorded count to appear.
void TfmDownloadProgress::Load(const BookPlan& book) {
  AudiobookID = book.AudiobookID;
  FormatID = book.FormatID;
  AudiobookTitle = book.AudiobookTitle;
  AudiobookURL = book.AudiobookURL;
  AudiobookFolder = book.AudiobookFolder;
  OverallSize = book.OverallSize;
  DownloadedBytes = book.DownloadedBytes;
  SetCaption(DownloadCaption(0, book.AudiobookTitle));
  laAudiobookName->setText(book.AudiobookTitle);
  laFormat->setText(FormatName(book.FormatID));
  LoadBookIntoEngine(book, clmdlMain);
  // Takes its starting point from the engine's items, so it must follow LoadBookIntoEngine.
  // Otherwise the first CountBytes would compare against the wrong base.
  m_bytes.Reset(clmdlMain);
}

// The reverse of Load, with DownloadedBytes as counted so far. A field added to one of the two
// must be added to the other, or it is lost when Record builds the book's saved entry. The state
// of the files is not copied here; Record passes the engine along for that.
BookPlan TfmDownloadProgress::Book() const {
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

void TfmDownloadProgress::BuildControls() {
  setFixedSize(519, 191);
  imgIcon = MakeLabel(this, 16, 16, 32, 32);
  imgIcon->setPixmap(DownloadAudiobookIcon().pixmap(32, 32));
  laDownloadingAudiobook = MakeLabel(this, 52, 16, 251, 16);
  laDownloadingAudiobook->setText(T::tr(T::kDownloadingAudiobook));
  laFormat = MakeLabel(this, 303, 16, 200, 16);
  laFormat->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  laFormat->setAccessibleDescription(T::tr(T::kFormatName));
  laAudiobookName = MakeLabel(this, 52, 32, 451, 18);
  laAudiobookName->setCursor(Qt::PointingHandCursor);
  QFont bold = laAudiobookName->font();
  bold.setBold(true);
  laAudiobookName->setFont(bold);
  SetAudiobookNameColour(LinkColour(palette(), false));
  MakeKeyboardLink(laAudiobookName, QString(), T::tr(T::kTitleLinkDescription));
  laAudiobookName->installEventFilter(this);
  prbMain = new QProgressBar(this);
  prbMain->setGeometry(16, 60, 487, 16);
  // The bar counts in thousandths, the unit of ProgressPosition, so it moves ten times as finely
  // as the percentage in the text.
  prbMain->setRange(0, 1000);
  prbMain->setValue(0);
  prbMain->setTextVisible(false);
  prbMain->setAccessibleName(T::tr(T::kProgressName));
  laDownloaded = MakeLabel(this, 16, 88, 487, 16);
  laTransferRate = MakeLabel(this, 16, 107, 487, 16);
  laTimeLeft = MakeLabel(this, 263, 107, 240, 16);
  laTimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  laTimeLeft->setAccessibleDescription(T::tr(T::kTimeLeftName));
  imgStatus = MakeLabel(this, 16, 125, 16, 16);
  laStatus = MakeLabel(this, 36, 126, 467, 16);
  laStatus->setFont(bold);
  btPauseResume = MakeButton(this, T::tr(T::kPause), T::tr(T::kPauseHint), 16, 97);
  btCancelClose = MakeButton(this, T::tr(T::kCancel), T::tr(T::kCancelHint), 128, 97);
  btPlay = MakeButton(this, T::tr(T::kPlay), T::tr(T::kPlayHint), 264, 112);
  btPlay->setEnabled(false);
  btOpenFolder = MakeButton(this, T::tr(T::kOpenFolder), T::tr(T::kOpenFolderHint), 391, 112);
  setTabOrder(laAudiobookName, btPauseResume);
  setTabOrder(btPauseResume, btCancelClose);
  setTabOrder(btCancelClose, btPlay);
  setTabOrder(btPlay, btOpenFolder);
  // The window opens with Pause focused: a stray Enter or Space must not open the book's page.
  btPauseResume->setFocus();
  // Wraps a button's handler in RunReportingErrors, because Qt does not support exceptions leaving
  // a slot. Connect new buttons the same way.
  const auto guarded = [this](void (TfmDownloadProgress::*handler)()) {
    return [this, handler] { RunReportingErrors(this, [this, handler] { (this->*handler)(); }); };
  };
  connect(btPauseResume, &QPushButton::clicked, this,
          guarded(&TfmDownloadProgress::btPauseResumeClick));
  connect(btCancelClose, &QPushButton::clicked, this,
          guarded(&TfmDownloadProgress::btCancelCloseClick));
  connect(btPlay, &QPushButton::clicked, this, guarded(&TfmDownloadProgress::btPlayClick));
  connect(btOpenFolder, &QPushButton::clicked, this,
          guarded(&TfmDownloadProgress::btOpenFolderClick));
}

void TfmDownloadProgress::SetCaption(const QString& caption) {
  // Set only on a change: the caption goes to the window manager on every set.
  if (caption != m_caption) {
    m_caption = caption;
    setWindowTitle(caption);
  }
}

// The percentage is the bar position cut down to whole tens: position 437 shows 43 percent, and
// 999 still shows 99, so 100 appears only at the full 1000.
void TfmDownloadProgress::ShowProgress() {
  const qint64 position = ProgressPosition(DownloadedBytes, OverallSize);
  if (prbMain->value() != position) prbMain->setValue(static_cast<int>(position));
  const int percent = static_cast<int>(position / 10);
  laDownloaded->setText(DownloadedText(DownloadedBytes, OverallSize, percent));
  SetCaption(DownloadCaption(percent, AudiobookTitle));
}

// A window the user has minimised is left as it is.
void TfmDownloadProgress::BringToFront() {
  if (isMinimized()) return;
  raise();
  activateWindow();
}

// DownloadState does not change here; it waits for the engine's first event. m_startedWithoutEvent
// covers that gap, so that KeepsRecord can count a book whose start is still pending.
void TfmDownloadProgress::StartDownload() {
  if (clmdlMain.Count() == 0) return;
  clmdlMain.Start();
  m_startedWithoutEvent = true;
}

// Returns once the engine is idle. Events are handled meanwhile, so clicks, timers, closes and the
// engine's own callbacks can run inside this call, and DownloadState may differ afterwards.
// Callers must set their guards first and read the state again.
void TfmDownloadProgress::StopAndWait() {
  if (!clmdlMain.IsBusy()) return;
  clmdlMain.Stop();
  // The tick wakes the loop even if the last event went by before the wait began.
  QTimer tick;
  tick.start(20);
  while (clmdlMain.IsBusy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TfmDownloadProgress::StopForExit() {
  // Asked before the stop, because the events that arrive during the wait clear
  // m_startedWithoutEvent and can change DownloadState. The answer is kept so that a later
  // KeepsRecord still counts the book.
  m_keptAtExit = KeepsRecord();
  StopAndWait();
}

bool TfmDownloadProgress::KeepsRecord() const {
  const bool startPending = (m_startedWithoutEvent && clmdlMain.Count() > 0) || m_keptAtExit;
  // The leading :: is needed: without it the name would find this member function instead of the
  // free one that decides.
  return ::KeepsRecord(DownloadState, startPending, m_closing);
}

QStringList TfmDownloadProgress::LocalFiles() const { return BookLocalFiles(clmdlMain); }

UnfinishedBook TfmDownloadProgress::Record() const { return RecordRunningBook(Book(), clmdlMain); }

// A negative icon clears the picture; other values must be a StatusIcon, as the array is not
// range-checked.
void TfmDownloadProgress::ShowStatus(int icon, const QString& text) {
  if (icon < 0)
    imgStatus->clear();
  else
    imgStatus->setPixmap(ilStatusIcons[static_cast<size_t>(icon)]);
  laStatus->setText(text);
}

// Reached from clmdlMainError with a reason and from a Fail reaction with an empty one, which
// shows the bare error text. The earlier state is read first because DownloadState is overwritten
// below, and the desktop is told only on entering the error state, not again while it lasts.
void TfmDownloadProgress::EnterErrorState(const QString& reason) {
  const bool failedBefore = DownloadState == dsError;
  // The bytes stay: Resume tries again, and the book keeps its record until it finishes.
  clmdlMain.Stop();
  // Both texts go in through a single arg call, so a "%1" inside a server's message stays as it is
  // instead of being replaced.
  ShowStatus(kIconError, reason.isEmpty() ? T::tr(T::kError)
                                          : QStringLiteral("%1: %2").arg(T::tr(T::kError), reason));
  SetHint(laStatus, reason);
  btPauseResume->setText(T::tr(T::kResume));
  SetHint(btPauseResume, T::tr(T::kResumeHint));
  // Makes the next click on the button resume; with 0 it would stop the engine once more.
  m_pauseFlag = 1;
  DownloadState = dsError;
  StopTimeLeft();
  if (!failedBefore) NotifyDesktop(false, reason.isEmpty() ? T::tr(T::kError) : reason);
}

// Does nothing when no notifier is set. The action handler may run much later, so it holds copies:
// the folder by value and the window through a QPointer, which turns null when the window is
// destroyed. While the window lives, the actions take the same path as its buttons.
void TfmDownloadProgress::NotifyDesktop(bool finished, const QString& reason) {
  if (m_notifications == nullptr) return;
  // The notification may outlive the window: then its folder and playlist open on the desktop.
  const QPointer<TfmDownloadProgress> window(this);
  const QString folder = AudiobookFolder;
  auto onAction = [window, folder](const QString& action) {
    const bool play = action == QLatin1String(DesktopNotifications::kPlayAction);
    if (!play && action != QLatin1String(DesktopNotifications::kOpenFolderAction)) return;
    if (window) {
      RunReportingErrors(window,
                         [&] { play ? window->btPlayClick() : window->btOpenFolderClick(); });
      return;
    }
    OpenOnDesktop(nullptr, QUrl::fromLocalFile(play ? PlaylistPath(folder) : folder),
                  play ? HandOff::Playlist : HandOff::Folder);
  };
  if (finished)
    m_notifications->NotifyFinished(AudiobookTitle, onAction);
  else
    m_notifications->NotifyFailed(AudiobookTitle, reason, onAction);
}

// Runs on the one-second tick as well as on arriving data, so the estimate keeps being renewed
// when a connection stalls and no data event comes.
void TfmDownloadProgress::ShowTimeLeft() {
  // Chunks still arriving while a pause winds down leave the line empty.
  if (DownloadState != dsDownloading) return;
  const qint64 now = m_clock.elapsed();
  m_timeLeft.Sample(now, DownloadedBytes);
  laTimeLeft->setText(TimeLeftText(m_timeLeft.SecondsLeft(now, OverallSize - DownloadedBytes)));
}

// Called on each status that leaves the book downloading, for instance when another file starts. A
// running tick means the samples are still good and are kept; after a pause they start afresh, so
// that the idle time does not drag the estimate.
void TfmDownloadProgress::StartTimeLeft() {
  if (m_timeLeftTick.isActive()) return;
  m_timeLeft.Reset();
  m_timeLeftTick.start();
}

void TfmDownloadProgress::StopTimeLeft() {
  m_timeLeftTick.stop();
  m_timeLeft.Reset();
  laTimeLeft->clear();
}

// Puts each file in one of three tallies, so their sum is the number of files. Ten files with
// seven checked by MD5, two by size and one not at all give 7, 2 and 1.
BookCheck TfmDownloadProgress::CheckOfFiles() const {
  BookCheck check;
  for (int i = 0; i < clmdlMain.Count(); ++i) {
    switch (clmdlMain.Item(i)->ResourceState().Check) {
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

// The order matters: the bytes are brought up to date before the reaction is chosen, since even a
// status that leads to Nothing may have changed a file's count. Nothing then returns without
// touching the state, the time left or the listeners.
void TfmDownloadProgress::clmdlMainStatusChanged(DownloadItem* item, TclProcessStatus status) {
  m_startedWithoutEvent = false;
  if (status == psSuccess && item->ResourceState().Renewed) {
    // Cleared before the signal so that one renewed checksum is announced once.
    item->ResourceState().Renewed = false;
    Q_EMIT ChecksumRenewed(item->URL(), item->ResourceState().Expected);
  }
  CountBytes(*item);  // a try that started over took the file's bytes back
  // Kept because EnterErrorState already sets DownloadState in the Fail case, while StateAfter
  // needs the state from before the reaction.
  const TDownloadState before = DownloadState;
  const StatusReaction reaction =
      ReactToStatus(DownloadState, FinishedCnt, clmdlMain.Count(), status);
  switch (reaction) {
    case StatusReaction::Nothing:
      return;
    case StatusReaction::ClearStatus:
      ShowStatus(-1, QString());
      break;
    case StatusReaction::Finish: {
      // Written before Play is enabled and the notification goes out, as both can lead to the
      // playlist being opened.
      WriteFinishedBookPlaylist(AudiobookFolder, clmdlMain);
      const BookCheck check = CheckOfFiles();
      ShowStatus(kIconFinished, FinishedText(check));
      SetHint(laStatus, FinishedHint(check));
      btPlay->setEnabled(true);
      btPauseResume->setEnabled(false);
      btCancelClose->setText(T::tr(T::kClose));
      SetHint(btCancelClose, T::tr(T::kCloseHint));
      NotifyDesktop(true, QString());
      break;
    }
    case StatusReaction::Fail:
      EnterErrorState(QString());
      break;
    case StatusReaction::Downloading:
      ShowStatus(kIconDownloading, T::tr(T::kDownloading));
      break;
    case StatusReaction::Paused:
      ShowStatus(kIconPaused, T::tr(T::kPaused));
      break;
  }
  DownloadState = StateAfter(reaction, before);
  if (DownloadState == dsDownloading)
    StartTimeLeft();
  else
    StopTimeLeft();
  // Downloading is left out because it need not be a change for the book; a resume is announced by
  // btPauseResumeClick.
  if (reaction != StatusReaction::Downloading) Q_EMIT ActivityChanged();
}

// Shows the failed file's name with the engine's message. Once the book is in the error state,
// further files' errors are dropped until a resume leaves that state.
void TfmDownloadProgress::clmdlMainError(DownloadItem* item, const QString& error, int errorCode) {
  m_startedWithoutEvent = false;
  if (DownloadState == dsError) return;  // the first failure tells
  EnterErrorState(FileFailureText(BareFileName(item->LocalFile()), error, errorCode));
  Q_EMIT ActivityChanged();
}

// Update gives the difference since the item was last counted, and it can be negative: a file
// counted at 500 bytes that starts over from 0 gives -500. DataReceived passes on the same signed
// change, so a listener adding them up stays in step with DownloadedBytes.
void TfmDownloadProgress::CountBytes(const DownloadItem& item) {
  const qint64 change = m_bytes.Update(item);
  if (change == 0) return;
  DownloadedBytes += change;
  ShowProgress();
  Q_EMIT DataReceived(change);
}

// The chunk size is ignored on purpose: CountBytes reads the item itself, and since status changes
// count the same way, adding chunk sizes as well would count bytes twice.
void TfmDownloadProgress::clmdlMainDataItemProceed(DownloadItem* item, int currentDataSize) {
  Q_UNUSED(currentDataSize);
  CountBytes(*item);
  laTransferRate->setText(TransferRateText(BookTransferRate(clmdlMain)));
  ShowTimeLeft();
}

// Ignored while the window is closing, because a click handled during StopAndWait could start the
// engine again. A pause only asks the engine to stop: the button turns to Resume at once, while
// the status line changes when the engine reports.
void TfmDownloadProgress::btPauseResumeClick() {
  if (m_closing) return;
  if (m_pauseFlag == 0) {
    clmdlMain.Stop();
    btPauseResume->setText(T::tr(T::kResume));
    SetHint(btPauseResume, T::tr(T::kResumeHint));
    m_pauseFlag = 1;
  } else {
    // ReactToStatus weighs this count against the number of files, so a new run must not carry
    // over the count of the last one.
    FinishedCnt = 0;
    // A failed book starts again as a paused one resumes.
    if (DownloadState == dsError) DownloadState = dsPaused;
    StartDownload();
    btPauseResume->setText(T::tr(T::kPause));
    SetHint(btPauseResume, T::tr(T::kPauseHint));
    m_pauseFlag = 0;
  }
  Q_EMIT ActivityChanged();
}

// Cancel, Close and the title bar's button share one path through closeEvent; FormClose tells the
// cases apart by DownloadState, not by the button's caption.
void TfmDownloadProgress::btCancelCloseClick() { close(); }

// Accepting the event destroys the window, so it starts out as refused and is accepted only when
// FormClose returns true. A No to the question leaves the window open and the download running.
void TfmDownloadProgress::closeEvent(QCloseEvent* event) {
  bool accepted = false;
  RunReportingErrors(this, [this, &accepted] { accepted = FormClose(); });
  event->setAccepted(accepted);
}

bool TfmDownloadProgress::FormClose() {
  // A second close while this one waits for the engine: the first one finishes the job.
  if (m_closing) return false;
  if (DownloadState == dsDownloading || DownloadState == dsPaused || DownloadState == dsError) {
    // Enter and Escape both keep the files: only a deliberate Yes deletes them.
    QMessageBox question(QMessageBox::Question, M::tr(M::kConfirmation),
                         M::tr(M::kConfirmCancelDownload), QMessageBox::Yes | QMessageBox::No,
                         this);
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes) return false;
  }
  // Set before the wait, whose event loop can deliver another close or a Pause click. It is also
  // passed on by KeepsRecord, where a book being closed is told apart from one still wanted.
  m_closing = true;
  StopAndWait();
  // The state is read again here because the download goes on behind the question and during the
  // wait: a book that finished meanwhile keeps its files, even after a Yes.
  if (DownloadState != dsFinished) DeleteUnfinishedFiles();
  Q_EMIT Closing(this);
  return true;
}

void TfmDownloadProgress::DeleteUnfinishedFiles() {
  for (const QString& file : WrittenBookFiles(clmdlMain)) QFile::remove(file);
  // rmdir removes an empty folder only, so files that the download did not write stay, and the
  // folder with them.
  QDir().rmdir(AudiobookFolder);
}

void TfmDownloadProgress::btOpenFolderClick() {
  OpenOnDesktop(this, QUrl::fromLocalFile(AudiobookFolder), HandOff::Folder);
}

void TfmDownloadProgress::laAudiobookNameClick() { OpenWebPage(AudiobookURL, this); }

// Works on a copy of the label's palette and changes the text colour alone, leaving its other
// colours as they were.
void TfmDownloadProgress::SetAudiobookNameColour(const QColor& colour) {
  QPalette palette = laAudiobookName->palette();
  palette.setColor(QPalette::WindowText, colour);
  laAudiobookName->setPalette(palette);
}

// Keyboard activation is consumed here; mouse and hover events are noted and still passed on to
// the label.
bool TfmDownloadProgress::eventFilter(QObject* watched, QEvent* event) {
  if (watched == laAudiobookName) {
    if (IsLinkActivation(laAudiobookName, event)) {
      RunReportingErrors(this, [this] { laAudiobookNameClick(); });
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
        // A press of another button stores false, so a right press during a left one cancels the
        // click.
        m_titlePressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        break;
      case QEvent::MouseButtonRelease: {
        // A click is a left press and a left release both on the title; a right click or a
        // drag that ends here (or leaves it) opens nothing.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Read and cleared in one step, so that a release without a new press on the title cannot
        // open the page.
        const bool pressed = std::exchange(m_titlePressed, false);
        if (pressed && mouse->button() == Qt::LeftButton &&
            laAudiobookName->rect().contains(mouse->position().toPoint()))
          RunReportingErrors(this, [this] { laAudiobookNameClick(); });
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfmDownloadProgress::btPlayClick() {
  QString player;
  if (GetOvitonePath(player)) {
    // The player gets bare file names and the book folder as its working directory, so the names
    // resolve there. Started detached, it keeps running after this program ends.
    if (!QProcess::startDetached(player, BareFileNames(LocalFiles()), AudiobookFolder))
      ReportFailedHandOff(this, HandOff::Player, AudiobookFolder);
    return;
  }
  const auto answer =
      QMessageBox::question(this, M::tr(M::kQuestion), M::tr(M::kOvitoneNotFound),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Yes opens the player's web page and No hands the playlist to the desktop; Cancel, or closing
  // the question, does nothing.
  if (answer == QMessageBox::Yes)
    OpenWebPage(MakerHomePageAddress() + QStringLiteral("products/ovitone/"), this);
  else if (answer == QMessageBox::No)
    OpenOnDesktop(this, QUrl::fromLocalFile(PlaylistPath(AudiobookFolder)), HandOff::Playlist);
}
