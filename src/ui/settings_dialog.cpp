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
#include "download/rate_limiter.h"
#include "search/search_query.h"
#include "ui/message_box_texts.h"
#include "ui/settings_texts.h"

namespace {

using T = SettingsTexts;

constexpr int kDefaultMaxDownloadRate = 1024;  // KB/s, offered when the limit is first ticked

constexpr int kDesignedWidth = 534;

// A text with an access key as a window title, where the '&' would show as it is.
QString DialogTitle(const QString& text) {
  QString title = text;
  return title.remove(QLatin1Char('&'));
}

}  // namespace

TfmSettings::TfmSettings(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmSettings"));
  setWindowTitle(T::tr(T::kCaption));

  cbEnableInstantSearch = new QCheckBox(T::tr(T::kEnableInstantSearch));
  cbEnableInstantSearch->setChecked(true);
  laDestinationFolder = new QLabel(T::tr(T::kDestinationFolderLabel));
  edDestinationFolder = new QLineEdit;
  edDestinationFolder->setAccessibleName(T::tr(T::kDestinationFolderName));
  laDestinationFolder->setBuddy(edDestinationFolder);
  btBrowse = new QPushButton(T::tr(T::kBrowse));
  // Enter on a focused button presses that button (a button that does not take Enter would hand
  // it to OK); Enter anywhere else presses OK.
  btBrowse->setAutoDefault(true);
  laDoubleClickListItemAction = new QLabel(T::tr(T::kDoubleClickLabel));
  cmbDoubleClickListItemAction = new QComboBox;
  for (const char* action : T::kDoubleClickActions)
    cmbDoubleClickListItemAction->addItem(T::tr(action));
  laDoubleClickListItemAction->setBuddy(cmbDoubleClickListItemAction);
  cbCheckForUpdates = new QCheckBox(T::tr(T::kCheckForUpdates));
  cbCheckForUpdates->setChecked(true);
  cbLimitDownloadRate = new QCheckBox(T::tr(T::kLimitDownloadRate));
  seMaxDownloadRate = new QSpinBox;
  seMaxDownloadRate->setRange(1, int(kMaxDownloadRateLimit));
  seMaxDownloadRate->setValue(kDefaultMaxDownloadRate);
  seMaxDownloadRate->setSuffix(QLatin1Char(' ') + T::tr(T::kDownloadRateUnit));
  seMaxDownloadRate->setAccessibleName(T::tr(T::kMaxDownloadRateName));
  seMaxDownloadRate->setEnabled(false);
  connect(cbLimitDownloadRate, &QCheckBox::toggled, seMaxDownloadRate, &QWidget::setEnabled);
  btOk = new QPushButton(T::tr(T::kOk));
  btOk->setDefault(true);
  btCancel = new QPushButton(T::tr(T::kCancel));
  btCancel->setAutoDefault(true);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edDestinationFolder, 1);
  folderRow->addWidget(btBrowse);
  auto* actionRow = new QHBoxLayout;
  actionRow->addWidget(laDoubleClickListItemAction);
  actionRow->addWidget(cmbDoubleClickListItemAction, 1);
  auto* rateRow = new QHBoxLayout;
  rateRow->addWidget(cbLimitDownloadRate);
  rateRow->addWidget(seMaxDownloadRate);
  rateRow->addStretch(1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  for (QPushButton* button : {btOk, btCancel}) {
    button->setMinimumWidth(105);
    buttonRow->addWidget(button);
  }
  buttonRow->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(cbEnableInstantSearch);
  layout->addSpacing(6);
  layout->addWidget(laDestinationFolder);
  layout->addLayout(folderRow);
  layout->addSpacing(12);
  layout->addLayout(actionRow);
  layout->addSpacing(12);
  layout->addWidget(cbCheckForUpdates);
  layout->addSpacing(6);
  layout->addLayout(rateRow);
  layout->addSpacing(12);
  layout->addLayout(buttonRow);
  layout->addStrut(kDesignedWidth - 24);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(cbEnableInstantSearch, edDestinationFolder);
  setTabOrder(edDestinationFolder, btBrowse);
  setTabOrder(btBrowse, cmbDoubleClickListItemAction);
  setTabOrder(cmbDoubleClickListItemAction, cbCheckForUpdates);
  setTabOrder(cbCheckForUpdates, cbLimitDownloadRate);
  setTabOrder(cbLimitDownloadRate, seMaxDownloadRate);
  setTabOrder(seMaxDownloadRate, btOk);
  setTabOrder(btOk, btCancel);

  connect(btBrowse, &QPushButton::clicked, this, &TfmSettings::btBrowseClick);
  connect(btOk, &QPushButton::clicked, this, &TfmSettings::btOkClick);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmSettings::ApplyPreferences() {
  cbEnableInstantSearch->setChecked(EnableInstantSearch);
  edDestinationFolder->setText(DestinationFolderPath);
  cmbDoubleClickListItemAction->setCurrentIndex(DoubleClickListItemAction);
  cbCheckForUpdates->setChecked(CheckForUpdates);
  cbLimitDownloadRate->setChecked(MaxDownloadRate > 0);
  seMaxDownloadRate->setValue(MaxDownloadRate > 0 ? int(MaxDownloadRate) : kDefaultMaxDownloadRate);
}

void TfmSettings::ChangePreferences(const std::function<void()>& searchBarRelayout) {
  if (cbEnableInstantSearch->isChecked() != EnableInstantSearch) {
    EnableInstantSearch = cbEnableInstantSearch->isChecked();
    if (searchBarRelayout) searchBarRelayout();
  }
  DestinationFolderPath =
      AbsoluteDestinationFolder(TrimBlanksAndControls(edDestinationFolder->text()));
  DoubleClickListItemAction = cmbDoubleClickListItemAction->currentIndex();
  CheckForUpdates = cbCheckForUpdates->isChecked();
  MaxDownloadRate = cbLimitDownloadRate->isChecked() ? seMaxDownloadRate->value() : 0;
  // Running books slow down or speed up at once.
  SharedRateLimiter().SetLimit(MaxDownloadRate * 1024);
}

void TfmSettings::btBrowseClick() {
  // The folder the text names as it would be saved (a relative text is under the home folder).
  const QString current =
      AbsoluteDestinationFolder(TrimBlanksAndControls(edDestinationFolder->text()));
  const QString start = QFileInfo(current).isDir()
                            ? current
                            : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString chosen = QFileDialog::getExistingDirectory(this, DialogTitle(T::tr(T::kPickFolder)),
                                                           start, QFileDialog::ShowDirsOnly);
  if (!chosen.isEmpty()) edDestinationFolder->setText(QDir::toNativeSeparators(chosen));
}

void TfmSettings::btOkClick() {
  if (!TrimBlanksAndControls(edDestinationFolder->text()).isEmpty()) {
    accept();
    return;
  }
  QMessageBox::warning(this, MessageBoxTexts::tr(MessageBoxTexts::kWarning),
                       MessageBoxTexts::tr(MessageBoxTexts::kEmptyDestinationFolder));
  edDestinationFolder->setFocus();
}

int ShowSettingsDialog(QWidget* owner, const std::function<void()>& searchBarRelayout) {
  TfmSettings dialog(owner);
  dialog.ApplyPreferences();
  const int result = dialog.exec();
  if (result == QDialog::Accepted) {
    dialog.ChangePreferences(searchBarRelayout);
    SavePreferences();
  }
  return result;
}
