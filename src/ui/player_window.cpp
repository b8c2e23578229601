// The player window over the book player.
#include "ui/player_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "download/playlist.h"
#include "player/listening_time.h"
#include "player/mpris_player.h"
#include "ui/download_manager.h"
#include "ui/error_display.h"
#include "ui/message_box_texts.h"
#include "ui/player_handoff.h"
#include "ui/player_window_texts.h"

namespace {

using T = PlayerWindowTexts;

// The style's media picture in the colour of the button's text, so that it shows on dark themes
// as on light ones.
QIcon MediaIcon(const QWidget* widget, QStyle::StandardPixmap picture, int size) {
  const qreal scale = widget->devicePixelRatioF();
  const QPixmap plain = widget->style()->standardIcon(picture).pixmap(QSize(size, size), scale);
  const auto tinted = [&](const QColor& colour) {
    QPixmap pixmap = plain;
    QPainter painter(&pixmap);
    // SourceIn keeps the picture's own transparency and swaps only its colour, so the fill leaves
    // the shape behind. The rectangle is in logical units because the painter scales by the
    // pixmap's ratio: 24 by 24 covers 48 by 48 pixels at a ratio of 2.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), colour);
    return pixmap;
  };
  QIcon icon(tinted(widget->palette().color(QPalette::ButtonText)));
  icon.addPixmap(tinted(widget->palette().color(QPalette::Disabled, QPalette::ButtonText)),
                 QIcon::Disabled);
  return icon;
}

QToolButton* MakeButton(QWidget* parent, QStyle::StandardPixmap icon, const char* text,
                        const QKeySequence& shortcut) {
  auto* button = new QToolButton(parent);
  button->setIcon(MediaIcon(parent, icon, 24));
  button->setIconSize(QSize(24, 24));
  button->setText(T::tr(text));
  button->setToolTip(T::tr(text));
  button->setAccessibleName(T::tr(text));
  button->setAutoRaise(true);
  // Set after the text, since QAbstractButton::setText replaces the shortcut with the access key
  // found in the text, or with none.
  button->setShortcut(shortcut);
  return button;
}

QString StateMark(ChapterState state) {
  switch (state) {
    case ChapterState::Missing:
      return T::tr(T::kMissing);
    case ChapterState::Downloading:
      return T::tr(T::kDownloading);
    case ChapterState::Damaged:
      return T::tr(T::kDamaged);
    case ChapterState::Ready:
      break;
  }
  return {};
}

}  // namespace

const QList<double>& PlayerWindow::Speeds() {
  // Multiples of a quarter, which a double holds exactly, so the searches by equality in
  // BuildControls and ConnectPlayer find them. 1.0 has to stay in the list: BuildControls
  // preselects it by its index.
  static const QList<double> kSpeeds{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
  return kSpeeds;
}

const QList<int>& PlayerWindow::SleepMinutes() {
  // The position in this list fixes the row in sleepBox: row 0 is Off, rows 1 to 6 are these six
  // values and row 7 is the end of the chapter. onSleepChosen and ShowSleep both count on that
  // layout.
  static const QList<int> kMinutes{5, 15, 30, 45, 60, 90};
  return kMinutes;
}

// The order matters: the player has to exist before ConnectPlayer hooks up its signals, and the
// widgets before ShowBook fills them. ShowBook is called once by hand so that the window starts
// out matching the player, with its controls disabled while there is no book.
PlayerWindow::PlayerWindow(QWidget* parent, BookPlayer::Options options, bool withMpris)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("PlayerWindow"));
  setWindowTitle(T::tr(T::kCaption));
  m_player = new BookPlayer(std::move(options), this);
  if (withMpris) {
    m_mpris = new MprisPlayer(m_player, QDBusConnection::sessionBus(), this);
    connect(m_mpris, &MprisPlayer::RaiseRequested, this, [this] {
      show();
      raise();
      activateWindow();
    });
  }
  BuildControls();
  ConnectPlayer();
  ShowBook();
  resize(460, 520);
}

PlayerWindow::~PlayerWindow() {
  // Before the widgets go: the player saves the place as it goes, and MPRIS needs the player.
  delete m_mpris;
  delete m_player;
}

// Makes the widgets, lays them out and connects the user's actions to the player; the player's own
// changes come back through ConnectPlayer. Start values are set before the connections, so the
// volume slider's 100 is not sent to the player.
void PlayerWindow::BuildControls() {
  titleLabel = new QLabel(this);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  titleLabel->setFont(bold);
  titleLabel->setWordWrap(true);
  readerLabel = new QLabel(this);
  chapterLabel = new QLabel(this);
  chapterLabel->setWordWrap(true);

  positionSlider = new QSlider(Qt::Horizontal, this);
  positionSlider->setAccessibleName(T::tr(T::kPosition));
  positionSlider->setPageStep(int(BookPlayer::kSkipMs / 1000));
  positionLabel = new QLabel(QStringLiteral("0:00"), this);
  durationLabel = new QLabel(QStringLiteral("0:00"), this);
  auto* sliderRow = new QHBoxLayout;
  sliderRow->addWidget(positionLabel);
  sliderRow->addWidget(positionSlider, 1);
  sliderRow->addWidget(durationLabel);

  previousButton = MakeButton(this, QStyle::SP_MediaSkipBackward, T::kPreviousChapter,
                              QKeySequence(Qt::CTRL | Qt::Key_Left));
  backButton =
      MakeButton(this, QStyle::SP_MediaSeekBackward, T::kBack30, QKeySequence(Qt::Key_Left));
  playButton = MakeButton(this, QStyle::SP_MediaPlay, T::kPlay, QKeySequence(Qt::Key_Space));
  // Larger than the others; ShowStatus draws the play and pause pictures at the same 36, so the
  // two numbers have to change together.
  playButton->setIconSize(QSize(36, 36));
  forwardButton =
      MakeButton(this, QStyle::SP_MediaSeekForward, T::kForward30, QKeySequence(Qt::Key_Right));
  nextButton = MakeButton(this, QStyle::SP_MediaSkipForward, T::kNextChapter,
                          QKeySequence(Qt::CTRL | Qt::Key_Right));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QToolButton* button : {previousButton, backButton, playButton, forwardButton, nextButton})
    buttons->addWidget(button);
  buttons->addStretch(1);

  speedBox = new QComboBox(this);
  for (double speed : Speeds()) speedBox->addItem(T::tr(T::kSpeedValue).arg(speed), speed);
  speedBox->setCurrentIndex(int(Speeds().indexOf(1.0)));
  volumeSlider = new QSlider(Qt::Horizontal, this);
  volumeSlider->setRange(0, 100);
  volumeSlider->setValue(100);
  sleepBox = new QComboBox(this);
  sleepBox->addItem(T::tr(T::kSleepOff));
  for (int minutes : SleepMinutes()) sleepBox->addItem(T::tr(T::kSleepMinutes).arg(minutes));
  sleepBox->addItem(T::tr(T::kSleepEndOfChapter));
  sleepLabel = new QLabel(this);
  auto* sleepRow = new QHBoxLayout;
  sleepRow->addWidget(sleepBox, 1);
  sleepRow->addWidget(sleepLabel);
  auto* settings = new QFormLayout;
  // Sets the buddy by hand, because QFormLayout does so only for labels passed as plain text. With
  // row given, the label stands beside the whole row while its access key still goes to field: the
  // sleep row holds sleepBox and the time left.
  auto addRow = [&](const char* text, QWidget* field, QLayout* row = nullptr) {
    auto* label = new QLabel(T::tr(text), this);
    label->setBuddy(field);
    if (row)
      settings->addRow(label, row);
    else
      settings->addRow(label, field);
  };
  addRow(T::kSpeed, speedBox);
  addRow(T::kVolume, volumeSlider);
  addRow(T::kSleep, sleepBox, sleepRow);

  chapterList = new QListWidget(this);
  chapterList->setAccessibleName(T::tr(T::kChapters));
  chapterList->setUniformItemSizes(true);

  messageLabel = new QLabel(this);
  messageLabel->setWordWrap(true);
  messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  listenedLabel = new QLabel(this);
  otherPlayerButton = new QPushButton(T::tr(T::kOpenInAnotherPlayer), this);
  otherPlayerButton->setToolTip(T::tr(T::kOpenInAnotherPlayerHint));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(listenedLabel, 1);
  bottom->addWidget(otherPlayerButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(titleLabel);
  layout->addWidget(readerLabel);
  layout->addWidget(chapterLabel);
  layout->addLayout(sliderRow);
  layout->addLayout(buttons);
  layout->addLayout(settings);
  layout->addWidget(chapterList, 1);
  layout->addWidget(messageLabel);
  layout->addLayout(bottom);

  // Runs a handler through RunReportingErrors with this window as the owner. The handler is copied
  // into the returned lambda, which outlives this method.
  const auto guarded = [this](auto handler) {
    return [this, handler] { RunReportingErrors(this, handler); };
  };
  connect(playButton, &QToolButton::clicked, this, guarded([this] { m_player->PlayPause(); }));
  connect(backButton, &QToolButton::clicked, this,
          guarded([this] { m_player->SeekBy(-BookPlayer::kSkipMs); }));
  connect(forwardButton, &QToolButton::clicked, this,
          guarded([this] { m_player->SeekBy(BookPlayer::kSkipMs); }));
  connect(previousButton, &QToolButton::clicked, this,
          guarded([this] { m_player->PreviousChapter(); }));
  connect(nextButton, &QToolButton::clicked, this, guarded([this] { m_player->NextChapter(); }));
  // While the handle is held, ShowPosition leaves slider and clock alone, or playback would pull
  // them back from under the mouse.
  connect(positionSlider, &QSlider::sliderPressed, this, [this] { m_sliderHeld = true; });
  connect(positionSlider, &QSlider::sliderMoved, this,
          [this](int seconds) { positionLabel->setText(FormatClock(seconds * 1000LL)); });
  connect(positionSlider, &QSlider::sliderReleased, this, [this] {
    // Cleared before the seek, so that a position the player reports in answer is shown again.
    m_sliderHeld = false;
    m_player->SetPositionMs(positionSlider->value() * 1000LL);
  });
  // actionTriggered comes before the slider takes over its new value, hence sliderPosition, and a
  // queued call that runs once the slider has finished its step.
  connect(positionSlider, &QSlider::actionTriggered, this, [this](int action) {
    // Keyboard and page clicks move the place at once; dragging waits for the release.
    if (action != QAbstractSlider::SliderMove && !m_sliderHeld)
      QMetaObject::invokeMethod(
          this, [this] { m_player->SetPositionMs(positionSlider->sliderPosition() * 1000LL); },
          Qt::QueuedConnection);
  });
  // activated fires for the user's choice only, so setting the index from ConnectPlayer does not
  // send the speed back.
  connect(speedBox, &QComboBox::activated, this,
          [this](int index) { m_player->SetSpeed(speedBox->itemData(index).toDouble()); });
  connect(volumeSlider, &QSlider::valueChanged, this,
          [this](int value) { m_player->SetVolume(value / 100.0); });
  connect(sleepBox, &QComboBox::activated, this, &PlayerWindow::onSleepChosen);
  // Activating a row asks for playback even if the book was paused. ShowChapter selects a row
  // without activating it, so the two do not call each other in a loop.
  connect(chapterList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    m_player->GoToChapter(chapterList->row(item));
    m_player->Play();
  });
  connect(otherPlayerButton, &QPushButton::clicked, this,
          guarded([this] { onOtherPlayerClicked(); }));
}

// The widgets follow the player's signals and not the clicks, so they also keep up with changes
// that come from the desktop through MPRIS or from the player itself.
void PlayerWindow::ConnectPlayer() {
  connect(m_player, &BookPlayer::BookChanged, this, &PlayerWindow::ShowBook);
  connect(m_player, &BookPlayer::ChapterChanged, this, &PlayerWindow::ShowChapter);
  connect(m_player, &BookPlayer::ChapterStateChanged, this, &PlayerWindow::ShowChapterRow);
  connect(m_player, &BookPlayer::PositionChanged, this, &PlayerWindow::ShowPosition);
  connect(m_player, &BookPlayer::DurationChanged, this, [this] {
    ShowChapter();
    ShowChapterRow(m_player->CurrentChapter());
  });
  connect(m_player, &BookPlayer::StatusChanged, this, &PlayerWindow::ShowStatus);
  connect(m_player, &BookPlayer::SleepChanged, this, &PlayerWindow::ShowSleep);
  connect(m_player, &BookPlayer::SpeedChanged, this, [this](double speed) {
    // A speed that is not on offer, such as 1.1, gives -1 and leaves the box as it was.
    const int index = int(Speeds().indexOf(speed));
    if (index >= 0) speedBox->setCurrentIndex(index);
  });
  connect(m_player, &BookPlayer::VolumeChanged, this, [this](double volume) {
    // Without the blocker the rounded value would go back to the player: 0.333 shows as 33, and
    // valueChanged would then set the volume to 0.33.
    const QSignalBlocker block(volumeSlider);
    volumeSlider->setValue(qRound(volume * 100));
  });
  connect(m_player, &BookPlayer::Message, this, &PlayerWindow::ShowMessage);
}

void PlayerWindow::OpenBook(const BookToPlay& book) {
  // Cleared before Open, so that a message the player sends while opening stays on the label.
  messageLabel->clear();
  show();
  raise();
  activateWindow();
  m_player->Open(book);
  m_player->Play();
}

bool PlayerWindow::ContinueListening() {
  messageLabel->clear();
  if (!m_player->OpenLast()) {
    using M = MessageBoxTexts;
    // Belongs to this window's parent, since this window may still be hidden. The box is shown
    // without waiting: the method returns false at once, and the box deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Information, M::tr(M::kInformation),
                                T::tr(T::kNothingToContinue), QMessageBox::Ok, parentWidget());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->show();
    return false;
  }
  show();
  raise();
  activateWindow();
  m_player->Play();
  return true;
}

// Redraws the whole window from the player, for a new book as for none. Rows are added empty and
// then filled by ShowChapterRow, so a row number in the list equals the chapter's index, which the
// other methods rely on.
void PlayerWindow::ShowBook() {
  const bool hasBook = m_player->HasBook();
  const BookToPlay& book = m_player->Book();
  titleLabel->setText(hasBook || !book.title.isEmpty() ? book.title : T::tr(T::kNoBook));
  readerLabel->setText(book.reader.isEmpty() ? QString() : T::tr(T::kReadBy).arg(book.reader));
  readerLabel->setVisible(!book.reader.isEmpty());
  if (!book.title.isEmpty())
    setWindowTitle(book.title + QStringLiteral(" \u2013 ") + T::tr(T::kCaption));
  chapterList->clear();
  for (int i = 0; i < m_player->Chapters().size(); ++i) {
    chapterList->addItem(QString());
    ShowChapterRow(i);
  }
  for (QWidget* control :
       std::initializer_list<QWidget*>{positionSlider, previousButton, backButton, playButton,
                                       forwardButton, nextButton, otherPlayerButton})
    control->setEnabled(hasBook);
  ShowChapter();
  ShowStatus();
  ShowSleep();
}

void PlayerWindow::ShowChapterRow(int index) {
  QListWidgetItem* item = chapterList->item(index);
  // No row means no such chapter: the return also keeps an index outside the list, as while no
  // book is open, away from Chapters().
  if (!item) return;
  const BookChapter& chapter = m_player->Chapters()[index];
  QString text = QStringLiteral("%1. %2").arg(index + 1).arg(chapter.title);
  if (chapter.durationMs > 0) text += QStringLiteral("  (%1)").arg(FormatClock(chapter.durationMs));
  const QString mark = StateMark(chapter.state);
  if (!mark.isEmpty()) text += QStringLiteral(" \u2013 ") + mark;
  item->setText(text);
  item->setForeground(chapter.state == ChapterState::Ready
                          ? palette().color(QPalette::Text)
                          : palette().color(QPalette::Disabled, QPalette::Text));
  QFont font = item->font();
  font.setBold(index == m_player->CurrentChapter());
  item->setFont(font);
}

void PlayerWindow::ShowChapter() {
  if (!m_player->HasBook()) {
    chapterLabel->clear();
    positionSlider->setRange(0, 0);
    durationLabel->setText(QStringLiteral("0:00"));
    listenedLabel->clear();
    return;
  }
  const int index = m_player->CurrentChapter();
  chapterLabel->setText(T::tr(T::kChapterOf)
                            .arg(index + 1)
                            .arg(m_player->Chapters().size())
                            .arg(m_player->Chapters()[index].title));
  const qint64 duration = m_player->ChapterDurationMs();
  // An unknown length, 0 here, gives the empty range 0 to 0 and dashes for the clock; 754,500 ms
  // gives 0 to 754, as the slider counts whole seconds.
  positionSlider->setRange(0, int(duration / 1000));
  durationLabel->setText(duration > 0 ? FormatClock(duration) : QStringLiteral("\u2013:\u2013"));
  for (int i = 0; i < chapterList->count(); ++i) {
    QFont font = chapterList->item(i)->font();
    font.setBold(i == index);
    chapterList->item(i)->setFont(font);
  }
  chapterList->setCurrentRow(index);
  // Comes last, since setRange may have clamped the slider to the new chapter's length: the place
  // is set again from the player.
  ShowPosition(m_player->PositionMs());
}

void PlayerWindow::ShowPosition(qint64 ms) {
  if (!m_sliderHeld) {
    const QSignalBlocker block(positionSlider);
    positionSlider->setValue(int(ms / 1000));
    positionLabel->setText(FormatClock(ms));
  }
  if (m_player->HasBook()) listenedLabel->setText(m_player->ListenedSummary());
}

void PlayerWindow::ShowStatus() {
  const bool playing = m_player->PlaybackStatus() == BookPlayer::Status::Playing;
  playButton->setIcon(MediaIcon(this, playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay, 36));
  const QString text = T::tr(playing ? T::kPause : T::kPlay);
  playButton->setText(text);
  playButton->setToolTip(text);
  playButton->setAccessibleName(text);
}

void PlayerWindow::ShowSleep() {
  const SleepTimer& sleep = m_player->Sleep();
  switch (sleep.CurrentMode()) {
    case SleepTimer::Mode::Off:
      sleepBox->setCurrentIndex(0);
      sleepLabel->clear();
      break;
    case SleepTimer::Mode::EndOfChapter:
      sleepBox->setCurrentIndex(sleepBox->count() - 1);
      sleepLabel->clear();
      break;
    case SleepTimer::Mode::AfterTime:
      // Minutes that are not among the choices leave the box as it was. The + 1 skips the Off row:
      // 30 minutes is found at 2 and selects row 3.
      if (const qsizetype at = SleepMinutes().indexOf(sleep.Minutes()); at >= 0)
        sleepBox->setCurrentIndex(int(at) + 1);
      // Rounded up: "0:00" shows only when the book stops.
      sleepLabel->setText(T::tr(T::kSleepLeft).arg(FormatClock(sleep.RemainingMs() + 999)));
      break;
  }
}

void PlayerWindow::ShowMessage(const QString& text) { messageLabel->setText(text); }

// The reverse of ShowSleep's mapping: with six entries in SleepMinutes, row 3 gives entry 2, which
// is 30 minutes, and row 7 is above 6 and so means the end of the chapter.
void PlayerWindow::onSleepChosen(int index) {
  if (index <= 0)
    m_player->SleepOff();
  else if (index > SleepMinutes().size())
    m_player->SleepAtEndOfChapter();
  else
    m_player->SleepAfterMinutes(SleepMinutes()[index - 1]);
}

void PlayerWindow::onOtherPlayerClicked() {
  if (!m_player->HasBook()) return;
  // Paused first, so that the two players do not sound together.
  m_player->Pause();
  QStringList files;
  for (const BookChapter& chapter : m_player->Chapters()) files.append(chapter.filePath);
  HandBookToAnotherPlayer(this, m_player->Book().folder, files,
                          PlaylistPath(m_player->Book().folder));
}

// Closing only hides the window and does not delete it, so OpenBook and ContinueListening can show
// it again later.
void PlayerWindow::closeEvent(QCloseEvent* event) {
  // The window is the player: closing it stops the sound, keeping the place.
  if (m_player->PlaybackStatus() == BookPlayer::Status::Playing) m_player->Pause();
  QWidget::closeEvent(event);
}

PlayerWindow* InstallListening(QWidget* mainWindow, QMenu* fileMenu, QAction* before,
                               DownloadManager* downloads) {
  auto* player = new PlayerWindow(mainWindow);
  auto* action = new QAction(T::tr(T::kContinueListening), mainWindow);
  action->setObjectName(QStringLiteral("actContinueListening"));
  action->setStatusTip(T::tr(T::kContinueListeningHint));
  action->setToolTip(T::tr(T::kContinueListeningHint));
  // Beside the book commands, above the separator that sets Exit apart.
  const QList<QAction*> actions = fileMenu->actions();
  // With Open, Settings, a separator and Exit in the menu, and Exit passed as before, at is 3 and
  // the entry goes in above the separator. If before is not in the menu, at is -1 and insertAction
  // appends the entry at the end.
  const qsizetype at = actions.indexOf(before);
  if (at > 0 && actions[at - 1]->isSeparator()) before = actions[at - 1];
  fileMenu->insertAction(before, action);
  QObject::connect(action, &QAction::triggered, player, [player] {
    RunReportingErrors(player, [player] { player->ContinueListening(); });
  });
  QObject::connect(downloads, &DownloadManager::ListenRequested, player, &PlayerWindow::OpenBook);
  return player;
}
