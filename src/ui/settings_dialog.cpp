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
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/preferences.h"
#include "search/search_query.h"

namespace {

constexpr int kDesignedWidth = 534;

}  // namespace

TfmSettings::TfmSettings(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmSettings"));
  setWindowTitle(QStringLiteral("Settings"));

  cbEnableInstantSearch = new QCheckBox(QStringLiteral("Enable instant &search"));
  cbEnableInstantSearch->setChecked(true);
  laDestinationFolder = new QLabel(QStringLiteral("Save &downloaded audiobooks to:"));
  edDestinationFolder = new QLineEdit;
  edDestinationFolder->setAccessibleName(QStringLiteral("Destination folder"));
  laDestinationFolder->setBuddy(edDestinationFolder);
  btBrowse = new QPushButton(QStringLiteral("Browse\u2026"));
  // Enter on a focused button presses that button (a button that does not take Enter would hand
  // it to OK); Enter anywhere else presses OK.
  btBrowse->setAutoDefault(true);
  laDoubleClickListItemAction = new QLabel(QStringLiteral("&When double-clicking list item:"));
  cmbDoubleClickListItemAction = new QComboBox;
  cmbDoubleClickListItemAction->addItems({
      QStringLiteral("Open audiobook page"),
      QStringLiteral("Download audiobook in MP3 @ 64 kbps format"),
      QStringLiteral("Download audiobook in MP3 @ 128 kbps format"),
      QStringLiteral("Download audiobook in Ogg Vorbis format"),
  });
  laDoubleClickListItemAction->setBuddy(cmbDoubleClickListItemAction);
  cbCheckForUpdates =
      new QCheckBox(QStringLiteral("Automatically &check for updates at program startup"));
  cbCheckForUpdates->setChecked(true);
  btOk = new QPushButton(QStringLiteral("OK"));
  btOk->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"));
  btCancel->setAutoDefault(true);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edDestinationFolder, 1);
  folderRow->addWidget(btBrowse);
  auto* actionRow = new QHBoxLayout;
  actionRow->addWidget(laDoubleClickListItemAction);
  actionRow->addWidget(cmbDoubleClickListItemAction, 1);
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
  layout->addSpacing(12);
  layout->addLayout(buttonRow);
  layout->addStrut(kDesignedWidth - 24);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(cbEnableInstantSearch, edDestinationFolder);
  setTabOrder(edDestinationFolder, btBrowse);
  setTabOrder(btBrowse, cmbDoubleClickListItemAction);
  setTabOrder(cmbDoubleClickListItemAction, cbCheckForUpdates);
  setTabOrder(cbCheckForUpdates, btOk);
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
}

void TfmSettings::btBrowseClick() {
  // The folder the text names as it would be saved (a relative text is under the home folder).
  const QString current =
      AbsoluteDestinationFolder(TrimBlanksAndControls(edDestinationFolder->text()));
  const QString start = QFileInfo(current).isDir()
                            ? current
                            : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("&Select folder for saving downloaded audiobooks:"), start,
      QFileDialog::ShowDirsOnly);
  if (!chosen.isEmpty()) edDestinationFolder->setText(QDir::toNativeSeparators(chosen));
}

void TfmSettings::btOkClick() {
  if (!TrimBlanksAndControls(edDestinationFolder->text()).isEmpty()) {
    accept();
    return;
  }
  QMessageBox::warning(this, QStringLiteral("Warning"),
                       QStringLiteral("Destination folder path cannot be empty. Please input a "
                                      "valid path (hint: use the Browse button)."));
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
