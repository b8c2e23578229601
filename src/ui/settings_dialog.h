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

class TfmSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TfmSettings(QWidget* owner);

  // Preferences to controls.
  void ApplyPreferences();
  // Controls to preferences. searchBarRelayout runs only when instant search changed, right
  // after the new value has been stored.
  void ChangePreferences(const std::function<void()>& searchBarRelayout);

  QCheckBox* cbEnableInstantSearch = nullptr;
  QLabel* laDestinationFolder = nullptr;
  QLineEdit* edDestinationFolder = nullptr;
  QPushButton* btBrowse = nullptr;
  QLabel* laDoubleClickListItemAction = nullptr;
  QComboBox* cmbDoubleClickListItemAction = nullptr;
  QCheckBox* cbCheckForUpdates = nullptr;
  QCheckBox* cbLimitDownloadRate = nullptr;
  QSpinBox* seMaxDownloadRate = nullptr;  // KB/s, enabled while the limit is ticked
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;

 private:
  void btBrowseClick();
  void btOkClick();
};

// Shows a fresh Settings dialog owned by owner; on OK calls ChangePreferences and then
// SavePreferences. The dialog is freed on every path. Returns the dialog's result.
int ShowSettingsDialog(QWidget* owner, const std::function<void()>& searchBarRelayout);
