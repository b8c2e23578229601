// The update check's question box.
#include "ui/new_version_question.h"

#include <QMessageBox>
#include <QUrl>

#include "ui/desktop_handoff.h"
#include "ui/message_box_texts.h"

// Blocks in the box's own event loop until it is answered and opens the download page only on Yes;
// Escape and closing the box count as No.
void ShowNewVersionQuestion(QWidget* owner) {
  using M = MessageBoxTexts;
  QMessageBox box(QMessageBox::Question, M::tr(M::kQuestion), M::tr(M::kNewVersionAvailable),
                  QMessageBox::Yes | QMessageBox::No, owner);
  if (box.exec() == QMessageBox::Yes)
    OpenOnDesktop(owner,
                  QUrl(QStringLiteral(TALEWICK_MAKER_SITE "/products/talewick-pro/#downloads")),
                  HandOff::WebPage);
}
