// The download window of one book.
#include "ui/download_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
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
#include "ui/icons.h"
#include "ui/link_label.h"
#include "ui/message_box_texts.h"
#include "ui/player_handoff.h"
#include "ui/player_window_texts.h"
#include "ui/web_links.h"

namespace {

using T = DownloadWindowTexts;
using M = MessageBoxTexts;

enum StatusIcon { kIconDownloading, kIconPaused, kIconFinished, kIconError };

// The four status pictures, 16 x 16: a down arrow, two bars, a tick and a cross on a disc.
QPixmap StatusPicture(StatusIcon icon) {
  static const QColor kDiscs[] = {QColor(0x1f, 0x6f, 0xc0), QColor(0xe0, 0x9a, 0x10),
                                  QColor(0x2e, 0x9a, 0x3c), QColor(0xc8, 0x28, 0x28)};
  // Drawn at the screen's scale, so that it stays sharp on a HiDPI screen.
  const qreal scale = qApp->devicePixelRatio();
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

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& hint, int left,
                        int width) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(left, 152, width, 25);
  SetHint(button, hint);
  return button;
}

}  // namespace

DownloadWindow::DownloadWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);
  for (int i = 0; i < 4; ++i) m_statusIcons[i] = StatusPicture(static_cast<StatusIcon>(i));
  BuildControls();
  SetCaption(T::tr(T::kCaption));

  m_clock.start();
  m_timeLeftTick.setInterval(1000);
  connect(&m_timeLeftTick, &QTimer::timeout, this, [this] { ShowTimeLeft(); });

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
}

DownloadWindow::~DownloadWindow() {
  // The engine stops and joins its workers in its own destructor; nothing may call back here.
  engine.OnStatusChanged = nullptr;
  engine.OnDataItemProceed = nullptr;
  engine.OnError = nullptr;
  Q_EMIT Destroying(this);
}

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
  m_bytes.Reset(engine);
}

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
  setFixedSize(519, 191);
  bookIcon = MakeLabel(this, 16, 16, 32, 32);
  bookIcon->setPixmap(DownloadAudiobookIcon().pixmap(32, 32));
  downloadingLabel = MakeLabel(this, 52, 16, 251, 16);
  downloadingLabel->setText(T::tr(T::kDownloadingAudiobook));
  formatLabel = MakeLabel(this, 303, 16, 200, 16);
  formatLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  formatLabel->setAccessibleDescription(T::tr(T::kFormatName));
  titleLabel = MakeLabel(this, 52, 32, 451, 18);
  titleLabel->setCursor(Qt::PointingHandCursor);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  SetAudiobookNameColour(LinkColour(palette(), false));
  MakeKeyboardLink(titleLabel, QString(), T::tr(T::kTitleLinkDescription));
  titleLabel->installEventFilter(this);
  progressBar = new QProgressBar(this);
  progressBar->setGeometry(16, 60, 487, 16);
  progressBar->setRange(0, 1000);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  progressBar->setAccessibleName(T::tr(T::kProgressName));
  downloadedLabel = MakeLabel(this, 16, 88, 487, 16);
  transferRateLabel = MakeLabel(this, 16, 107, 487, 16);
  timeLeftLabel = MakeLabel(this, 263, 107, 240, 16);
  timeLeftLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  timeLeftLabel->setAccessibleDescription(T::tr(T::kTimeLeftName));
  statusIcon = MakeLabel(this, 16, 125, 16, 16);
  statusLabel = MakeLabel(this, 36, 126, 467, 16);
  statusLabel->setFont(bold);
  pauseResumeButton = MakeButton(this, T::tr(T::kPause), T::tr(T::kPauseHint), 16, 97);
  cancelCloseButton = MakeButton(this, T::tr(T::kCancel), T::tr(T::kCancelHint), 128, 97);
  playButton = MakeButton(this, T::tr(T::kPlay), T::tr(T::kPlayHint), 264, 112);
  playButton->setEnabled(false);
  openFolderButton = MakeButton(this, T::tr(T::kOpenFolder), T::tr(T::kOpenFolderHint), 391, 112);
  setTabOrder(titleLabel, pauseResumeButton);
  setTabOrder(pauseResumeButton, cancelCloseButton);
  setTabOrder(cancelCloseButton, playButton);
  setTabOrder(playButton, openFolderButton);
  // The window opens with Pause focused: a stray Enter or Space must not open the book's page.
  pauseResumeButton->setFocus();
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
  const int percent = static_cast<int>(position / 10);
  downloadedLabel->setText(DownloadedText(DownloadedBytes, OverallSize, percent));
  SetCaption(DownloadCaption(percent, AudiobookTitle));
}

void DownloadWindow::BringToFront() {
  if (isMinimized()) return;
  raise();
  activateWindow();
}

void DownloadWindow::StartDownload() {
  if (engine.Count() == 0) return;
  engine.Start();
  m_startedWithoutEvent = true;
}

void DownloadWindow::StopAndWait() {
  if (!engine.IsBusy()) return;
  engine.Stop();
  // The tick wakes the loop even if the last event went by before the wait began.
  QTimer tick;
  tick.start(20);
  while (engine.IsBusy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void DownloadWindow::StopForExit() {
  m_keptAtExit = KeepsRecord();
  StopAndWait();
}

bool DownloadWindow::KeepsRecord() const {
  const bool startPending = (m_startedWithoutEvent && engine.Count() > 0) || m_keptAtExit;
  return ::KeepsRecord(DownloadState, startPending, m_closing);
}

QStringList DownloadWindow::LocalFiles() const { return BookLocalFiles(engine); }

UnfinishedBook DownloadWindow::Record() const { return RecordRunningBook(Book(), engine); }

void DownloadWindow::ShowStatus(int icon, const QString& text) {
  if (icon < 0)
    statusIcon->clear();
  else
    statusIcon->setPixmap(m_statusIcons[static_cast<size_t>(icon)]);
  statusLabel->setText(text);
}

void DownloadWindow::EnterErrorState(const QString& reason) {
  const bool failedBefore = DownloadState == dsError;
  // The bytes stay: Resume tries again, and the book keeps its record until it finishes.
  engine.Stop();
  ShowStatus(kIconError, reason.isEmpty() ? T::tr(T::kError)
                                          : QStringLiteral("%1: %2").arg(T::tr(T::kError), reason));
  SetHint(statusLabel, reason);
  pauseResumeButton->setText(T::tr(T::kResume));
  SetHint(pauseResumeButton, T::tr(T::kResumeHint));
  m_pauseFlag = 1;
  DownloadState = dsError;
  StopTimeLeft();
  if (!failedBefore) NotifyDesktop(false, reason.isEmpty() ? T::tr(T::kError) : reason);
}

void DownloadWindow::NotifyDesktop(bool finished, const QString& reason) {
  if (m_notifications == nullptr) return;
  // The notification may outlive the window: then its folder and playlist open on the desktop.
  const QPointer<DownloadWindow> window(this);
  const QString folder = AudiobookFolder;
  const QString playlist = PlaylistFile();
  auto onAction = [window, folder, playlist](const QString& action) {
    const bool play = action == QLatin1String(DesktopNotifications::kPlayAction);
    if (!play && action != QLatin1String(DesktopNotifications::kOpenFolderAction)) return;
    if (window) {
      RunReportingErrors(window,
                         [&] { play ? window->onPlayClicked() : window->onOpenFolderClicked(); });
      return;
    }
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
  m_timeLeft.Sample(now, DownloadedBytes);
  timeLeftLabel->setText(TimeLeftText(m_timeLeft.SecondsLeft(now, OverallSize - DownloadedBytes)));
}

void DownloadWindow::StartTimeLeft() {
  if (m_timeLeftTick.isActive()) return;
  m_timeLeft.Reset();
  m_timeLeftTick.start();
}

void DownloadWindow::StopTimeLeft() {
  m_timeLeftTick.stop();
  m_timeLeft.Reset();
  timeLeftLabel->clear();
}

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

void DownloadWindow::onEngineStatusChanged(DownloadItem* item, TclProcessStatus status) {
  m_startedWithoutEvent = false;
  if (status == psSuccess && item->ResourceState().Renewed) {
    item->ResourceState().Renewed = false;
    Q_EMIT ChecksumRenewed(item->URL(), item->ResourceState().Expected);
  }
  CountBytes(*item);  // a try that started over took the file's bytes back
  const TDownloadState before = DownloadState;
  const StatusReaction reaction = ReactToStatus(DownloadState, FinishedCnt, engine.Count(), status);
  switch (reaction) {
    case StatusReaction::Nothing:
      return;
    case StatusReaction::ClearStatus:
      ShowStatus(-1, QString());
      break;
    case StatusReaction::Finish: {
      m_playlistPath = WriteFinishedBookPlaylist(AudiobookFolder, engine);
      const BookCheck check = CheckOfFiles();
      ShowStatus(kIconFinished, FinishedText(check));
      SetHint(statusLabel, FinishedHint(check));
      playButton->setEnabled(true);
      pauseResumeButton->setEnabled(false);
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
  if (reaction != StatusReaction::Downloading) Q_EMIT ActivityChanged();
}

void DownloadWindow::onEngineError(DownloadItem* item, const QString& error, int errorCode) {
  m_startedWithoutEvent = false;
  if (DownloadState == dsError) return;  // the first failure tells
  EnterErrorState(FileFailureText(BareFileName(item->LocalFile()), error, errorCode));
  Q_EMIT ActivityChanged();
}

void DownloadWindow::CountBytes(const DownloadItem& item) {
  const qint64 change = m_bytes.Update(item);
  if (change == 0) return;
  DownloadedBytes += change;
  ShowProgress();
  Q_EMIT DataReceived(change);
}

void DownloadWindow::onEngineDataReceived(DownloadItem* item, int currentDataSize) {
  Q_UNUSED(currentDataSize);
  CountBytes(*item);
  transferRateLabel->setText(TransferRateText(BookTransferRate(engine)));
  ShowTimeLeft();
}

void DownloadWindow::onPauseResumeClicked() {
  if (m_closing) return;
  if (m_pauseFlag == 0) {
    engine.Stop();
    pauseResumeButton->setText(T::tr(T::kResume));
    SetHint(pauseResumeButton, T::tr(T::kResumeHint));
    m_pauseFlag = 1;
  } else {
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
  bool accepted = false;
  RunReportingErrors(this, [this, &accepted] { accepted = FormClose(); });
  event->setAccepted(accepted);
}

bool DownloadWindow::FormClose() {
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
  m_closing = true;
  StopAndWait();
  if (DownloadState != dsFinished) DeleteUnfinishedFiles();
  Q_EMIT Closing(this);
  return true;
}

void DownloadWindow::DeleteUnfinishedFiles() {
  const QStringList kept = DeleteWrittenBookFiles(engine, AudiobookFolder);
  if (!kept.isEmpty()) Q_EMIT FilesKept(AudiobookFolder, kept);
}

QString DownloadWindow::PlaylistFile() const {
  return m_playlistPath.isEmpty() ? PlaylistPath(AudiobookFolder) : m_playlistPath;
}

void DownloadWindow::onOpenFolderClicked() {
  OpenOnDesktop(this, QUrl::fromLocalFile(AudiobookFolder), HandOff::Folder);
}

void DownloadWindow::onTitleClicked() { OpenWebPage(AudiobookURL, this); }

void DownloadWindow::SetAudiobookNameColour(const QColor& colour) {
  QPalette palette = titleLabel->palette();
  palette.setColor(QPalette::WindowText, colour);
  titleLabel->setPalette(palette);
}

bool DownloadWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == titleLabel) {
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
