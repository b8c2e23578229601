// The Settings dialog.
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/preferences.h"
#include "engine/rate_limiter.h"
#include "search/search_query.h"
#include "ui/message_box_texts.h"
#include "ui/settings_texts.h"

namespace {

using T = SettingsTexts;

constexpr int kDefaultMaxDownloadRate = 1024;  // KB/s, offered when the limit is first ticked

// Width of the whole dialog, margins included; the strut in the constructor takes the margins off
// again.
constexpr int kDesignedWidth = 534;

// A text with an access key as a window title, where the '&' would show as it is.
QString DialogTitle(const QString& text) {
  QString title = text;
  return title.remove(QLatin1Char('&'));
}

}  // namespace

// Builds the dialog with default values only, so ApplyPreferences has to run before it is shown.
// The widgets are made without a parent and are taken over by the dialog once their rows are added
// to its layout.
SettingsDialog::SettingsDialog(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(T::tr(T::kCaption));

  instantSearchCheck = new QCheckBox(T::tr(T::kEnableInstantSearch));
  instantSearchCheck->setChecked(true);
  destinationFolderLabel = new QLabel(T::tr(T::kDestinationFolderLabel));
  destinationFolderEdit = new QLineEdit;
  destinationFolderEdit->setAccessibleName(T::tr(T::kDestinationFolderName));
  destinationFolderLabel->setBuddy(destinationFolderEdit);
  browseButton = new QPushButton(T::tr(T::kBrowse));
  // Enter on a focused button presses that button (a button that does not take Enter would hand
  // it to OK); Enter anywhere else presses OK.
  browseButton->setAutoDefault(true);
  doubleClickActionLabel = new QLabel(T::tr(T::kDoubleClickLabel));
  doubleClickActionCombo = new QComboBox;
  for (const char* action : T::kDoubleClickActions) doubleClickActionCombo->addItem(T::tr(action));
  doubleClickActionLabel->setBuddy(doubleClickActionCombo);
  checkForUpdatesCheck = new QCheckBox(T::tr(T::kCheckForUpdates));
  checkForUpdatesCheck->setChecked(true);
  limitDownloadRateCheck = new QCheckBox(T::tr(T::kLimitDownloadRate));
  seMaxDownloadRate = new QSpinBox;
  // The range comes before the value, since a new spin box ends at 99 and would cut 1024 down to
  // that. It starts at 1 because 0 is kept for no limit.
  seMaxDownloadRate->setRange(1, int(kMaxDownloadRateLimit));
  seMaxDownloadRate->setValue(kDefaultMaxDownloadRate);
  seMaxDownloadRate->setSuffix(QLatin1Char(' ') + T::tr(T::kDownloadRateUnit));
  seMaxDownloadRate->setAccessibleName(T::tr(T::kMaxDownloadRateName));
  // Matches the unticked box: toggled fires only on a change, so the first state has to be set by
  // hand.
  seMaxDownloadRate->setEnabled(false);
  connect(limitDownloadRateCheck, &QCheckBox::toggled, seMaxDownloadRate, &QWidget::setEnabled);
  openWindowForEachDownload = new QCheckBox(T::tr(T::kOpenWindowForEachDownload));
  openWindowForEachDownload->setChecked(true);
  okButton = new QPushButton(T::tr(T::kOk));
  okButton->setDefault(true);
  cancelButton = new QPushButton(T::tr(T::kCancel));
  cancelButton->setAutoDefault(true);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(destinationFolderEdit, 1);
  folderRow->addWidget(browseButton);
  auto* actionRow = new QHBoxLayout;
  actionRow->addWidget(doubleClickActionLabel);
  actionRow->addWidget(doubleClickActionCombo, 1);
  auto* rateRow = new QHBoxLayout;
  rateRow->addWidget(limitDownloadRateCheck);
  rateRow->addWidget(seMaxDownloadRate);
  rateRow->addStretch(1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  for (QPushButton* button : {okButton, cancelButton}) {
    button->setMinimumWidth(105);
    buttonRow->addWidget(button);
  }
  buttonRow->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(instantSearchCheck);
  layout->addSpacing(6);
  layout->addWidget(destinationFolderLabel);
  layout->addLayout(folderRow);
  layout->addSpacing(12);
  layout->addLayout(actionRow);
  layout->addSpacing(12);
  layout->addWidget(checkForUpdatesCheck);
  layout->addSpacing(6);
  layout->addLayout(rateRow);
  layout->addSpacing(6);
  layout->addWidget(openWindowForEachDownload);
  layout->addSpacing(12);
  layout->addLayout(buttonRow);
  // Margins of 12 on either side off 534 leave at least 510 for the rows. With SetFixedSize the
  // dialog then takes the size the layout asks for, and the user cannot change it.
  layout->addStrut(kDesignedWidth - 24);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Comes after the layout, as setTabOrder needs both widgets in the same window.
  setTabOrder(instantSearchCheck, destinationFolderEdit);
  setTabOrder(destinationFolderEdit, browseButton);
  setTabOrder(browseButton, doubleClickActionCombo);
  setTabOrder(doubleClickActionCombo, checkForUpdatesCheck);
  setTabOrder(checkForUpdatesCheck, limitDownloadRateCheck);
  setTabOrder(limitDownloadRateCheck, seMaxDownloadRate);
  setTabOrder(seMaxDownloadRate, openWindowForEachDownload);
  setTabOrder(openWindowForEachDownload, okButton);
  setTabOrder(okButton, cancelButton);

  connect(browseButton, &QPushButton::clicked, this, &SettingsDialog::onBrowseClicked);
  connect(okButton, &QPushButton::clicked, this, &SettingsDialog::onOkClicked);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void SettingsDialog::ApplyPreferences() {
  instantSearchCheck->setChecked(EnableInstantSearch);
  destinationFolderEdit->setText(DestinationFolderPath);
  // The stored number is the row itself, so reordering kDoubleClickActions would change what a
  // saved preference means.
  doubleClickActionCombo->setCurrentIndex(DoubleClickListItemAction);
  checkForUpdatesCheck->setChecked(CheckForUpdates);
  limitDownloadRateCheck->setChecked(MaxDownloadRate > 0);
  seMaxDownloadRate->setValue(MaxDownloadRate > 0 ? int(MaxDownloadRate) : kDefaultMaxDownloadRate);
  openWindowForEachDownload->setChecked(OpenWindowForEachDownload);
}

// Writes the widgets back into the preferences in memory; ShowSettingsDialog saves them
// afterwards.
void SettingsDialog::ChangePreferences(const std::function<void()>& searchBarRelayout) {
  if (instantSearchCheck->isChecked() != EnableInstantSearch) {
    // Stored before the callback, so that a search bar laid out anew can see the new setting. An
    // unchanged box skips the callback, and an empty callback is allowed.
    EnableInstantSearch = instantSearchCheck->isChecked();
    if (searchBarRelayout) searchBarRelayout();
  }
  DestinationFolderPath =
      AbsoluteDestinationFolder(TrimBlanksAndControls(destinationFolderEdit->text()));
  DoubleClickListItemAction = doubleClickActionCombo->currentIndex();
  CheckForUpdates = checkForUpdatesCheck->isChecked();
  // 0 stands for no limit, the same sign that ApplyPreferences turns back into an unticked box.
  MaxDownloadRate = limitDownloadRateCheck->isChecked() ? seMaxDownloadRate->value() : 0;
  OpenWindowForEachDownload = openWindowForEachDownload->isChecked();
  // Running books slow down or speed up at once.
  SharedRateLimiter().SetLimit(MaxDownloadRate * 1024);
}

void SettingsDialog::onBrowseClicked() {
  // The folder the text names as it would be saved (a relative text is under the home folder).
  const QString current =
      AbsoluteDestinationFolder(TrimBlanksAndControls(destinationFolderEdit->text()));
  // A folder that does not exist, perhaps a half-typed one, makes the picker start on the desktop
  // instead.
  const QString start = QFileInfo(current).isDir()
                            ? current
                            : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString chosen = QFileDialog::getExistingDirectory(this, DialogTitle(T::tr(T::kPickFolder)),
                                                           start, QFileDialog::ShowDirsOnly);
  // Cancelling the picker gives an empty text and leaves the edit as it was.
  if (!chosen.isEmpty()) destinationFolderEdit->setText(QDir::toNativeSeparators(chosen));
}

// Lets OK close the dialog only when a folder is named; a text of blanks alone counts as empty.
// Otherwise it warns, stays open and puts the cursor into the edit. Nothing is written to the
// preferences here.
void SettingsDialog::onOkClicked() {
  if (!TrimBlanksAndControls(destinationFolderEdit->text()).isEmpty()) {
    accept();
    return;
  }
  QMessageBox::warning(this, MessageBoxTexts::tr(MessageBoxTexts::kWarning),
                       MessageBoxTexts::tr(MessageBoxTexts::kEmptyDestinationFolder));
  destinationFolderEdit->setFocus();
}

// Fills the dialog, waits for the answer and takes the values over only on OK, so Cancel leaves
// the preferences as they were. The widgets can still be read after exec, which hides the dialog
// without deleting it.
int ShowSettingsDialog(QWidget* owner, const std::function<void()>& searchBarRelayout) {
  SettingsDialog dialog(owner);
  dialog.ApplyPreferences();
  const int result = dialog.exec();
  if (result == QDialog::Accepted) {
    dialog.ChangePreferences(searchBarRelayout);
    SavePreferences();
  }
  return result;
}
