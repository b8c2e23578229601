// The Settings dialog: shows the four preferences, checks the destination folder on OK, and on
// OK takes the values back and saves them. User-interface thread only.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SettingsDialog(QWidget* owner);

  // Preferences to controls.
  void ApplyPreferences();
  // Controls to preferences. searchBarRelayout runs only when instant search changed, right
  // after the new value has been stored.
  void ChangePreferences(const std::function<void()>& searchBarRelayout);

  QCheckBox* instantSearchCheck = nullptr;
  QLabel* destinationFolderLabel = nullptr;
  QLineEdit* destinationFolderEdit = nullptr;
  QPushButton* browseButton = nullptr;
  QLabel* doubleClickActionLabel = nullptr;
  QComboBox* doubleClickActionCombo = nullptr;
  QCheckBox* checkForUpdatesCheck = nullptr;
  QCheckBox* limitDownloadRateCheck = nullptr;
  QSpinBox* seMaxDownloadRate = nullptr;  // KB/s, enabled while the limit is ticked
  // Off: books are shown in the list of downloads alone.
  QCheckBox* openWindowForEachDownload = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;

 private:
  void onBrowseClicked();
  void onOkClicked();
};

// Shows a fresh Settings dialog owned by owner; on OK calls ChangePreferences and then
// SavePreferences. The dialog is freed on every path. Returns the dialog's result.
int ShowSettingsDialog(QWidget* owner, const std::function<void()>& searchBarRelayout);
