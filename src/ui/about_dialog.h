// The About box: the program's picture, name and version, and a link to the maker's home page
// that turns red under the pointer. User-interface thread only.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* owner);

  QLabel* iconLabel = nullptr;
  QLabel* programNameLabel = nullptr;
  QLabel* webSiteLabel = nullptr;
  QLabel* creditsLabel = nullptr;
  QPushButton* okButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onWebSiteClicked();
  void onWebSiteEntered();
  void onWebSiteLeft();
  void SetLinkColour(const QColor& colour);
};
