// The update check's question box.
#include "ui/new_version_question.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

void ShowNewVersionQuestion(QWidget* owner) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Question"),
                  QStringLiteral("There is a new version of Talewick Pro available. Do you want to "
                                 "open the program page to download it?"),
                  QMessageBox::Yes | QMessageBox::No, owner);
  if (box.exec() == QMessageBox::Yes)
    QDesktopServices::openUrl(
        QUrl(QStringLiteral(TALEWICK_MAKER_SITE "/products/talewick-pro/#downloads")));
}
