// The About box: the program's picture, name and version, and a link to the maker's home page
// that turns red under the pointer. User-interface thread only.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TfmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfmAbout(QWidget* owner);

  QLabel* imgMain = nullptr;
  QLabel* laProgramName = nullptr;
  QLabel* laWebSiteAddress = nullptr;
  QLabel* laCredits = nullptr;
  QPushButton* btOk = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void laWebSiteAddressClick();
  void laWebSiteAddressMouseEnter();
  void laWebSiteAddressMouseLeave();
  void SetLinkColour(const QColor& colour);
};
