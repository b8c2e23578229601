// The update check's question: its texts, icon, buttons and owner, and the page that Yes opens.
#include "ui/new_version_question.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "support/sandbox.h"
#include "ui/message_box_texts.h"
#include "ui_test_helpers.h"

namespace {

// Each answer is tried against the real modal question by queuing a timer before the call that
// shows it. The timer fires while that call is still waiting, copies the box's state into a
// SeenBox and clicks a button, which lets the call return. The test then compares the copy with
// the expected texts, and after both answers checks the recorded URLs.
struct SeenBox {
  bool Shown = false;
  QString Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  QWidget* Owner = nullptr;
};

// Waits for the modal box, notes what it shows, and presses the answer.
void AnswerWhenShown(QMessageBox::StandardButton answer, SeenBox* seen) {
  QTimer::singleShot(10, [answer, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      // No modal message box is up yet, so another 10 ms wait is queued with the same answer and
      // target.
      AnswerWhenShown(answer, seen);
      return;
    }
    seen->Shown = true;
    seen->Caption = box->windowTitle();
    seen->Text = box->text();
    seen->Icon = box->icon();
    seen->Buttons = box->standardButtons();
    seen->Owner = box->parentWidget();
    // The click comes last because it dismisses the box whose properties are read above.
    box->button(answer)->click();
  });
}

TEST(NewVersionQuestionTest, AsksAndOpensTheDownloadPageOnlyOnYes) {
  TestSandbox sandbox;
  UrlRecorder recorder;
  QWidget owner;
  owner.show();

  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    SeenBox seen;
    // This must precede the question, which blocks until answered.
    AnswerWhenShown(answer, &seen);
    ShowNewVersionQuestion(&owner);
    ASSERT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Caption, MessageBoxTexts::tr(MessageBoxTexts::kQuestion));
    EXPECT_EQ(seen.Text, MessageBoxTexts::tr(MessageBoxTexts::kNewVersionAvailable));
    EXPECT_EQ(seen.Icon, QMessageBox::Question);
    EXPECT_EQ(seen.Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.Owner, &owner);
  }
  // The recorder spans both passes: none from No plus one from Yes gives 1.
  ASSERT_EQ(recorder.Opened.size(), 1);
  EXPECT_EQ(recorder.Opened.front(),
            QUrl(QStringLiteral(TALEWICK_MAKER_SITE "/products/talewick-pro/#downloads")));
  EXPECT_EQ(recorder.Opened.front().fragment(), QStringLiteral("downloads"));
}

}  // namespace
