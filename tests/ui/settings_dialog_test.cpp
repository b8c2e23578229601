// The Settings dialog on the offscreen platform: preferences in and out, OK, Cancel, the blank
// folder warning, the search bar re-laid when instant search changes, the file written on OK.
#include "ui/settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "app/ini_file.h"
#include "app/preferences.h"
#include "engine/rate_limiter.h"
#include "support/sandbox.h"
#include "ui/message_box_texts.h"
#include "ui_test_helpers.h"

namespace {

// Drives the real Settings dialog through scripted modal steps and checks what reaches the
// preference variables, the ini file and the shared rate limiter. Each test starts from the values
// SetUp puts into the global preferences. Run queues the steps, opens the dialog, which blocks
// until it closes, and returns its result; each step takes its turn on the modal widget then
// showing, so a box or picker opened on the way needs a step of its own. The ini file lies in the
// sandbox and SetUp doesn't create it, so its existence tells whether a dialog saved.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniFilePath = sandbox.Path(QStringLiteral("Mervath.ini"));
    EnableInstantSearch = true;
    DestinationFolderPath = QStringLiteral("/music/books/");
    DoubleClickListItemAction = 2;
    CheckForUpdates = false;
  }

  // Opens the dialog, runs the steps on it, and returns its result.
  int Run(std::deque<ModalSteps::Step> steps) {
    // The steps must be queued before the dialog opens, because the next call returns only once
    // the dialog is closed. Done then shows that no step was left over, for example because an
    // expected box never appeared.
    ModalSteps answers(std::move(steps));
    const int result = ShowSettingsDialog(&owner, [this] { ++relayouts; });
    EXPECT_TRUE(answers.Done());
    return result;
  }

  // Throws when a step meets another modal widget, such as a warning box, so a script out of turn
  // stops there instead of dereferencing null. An ASSERT macro can't be used here, as it needs a
  // function returning void.
  static SettingsDialog& Dialog(QWidget* modal) {
    auto* dialog = qobject_cast<SettingsDialog*>(modal);
    if (dialog == nullptr) throw std::runtime_error("not the settings dialog");
    return *dialog;
  }

  TestSandbox sandbox;
  QWidget owner;
  // Counts calls of the callback given to the dialog, which re-lays the search bar; it stays 0
  // unless instant search changes.
  int relayouts = 0;
};

TEST_F(SettingsDialogTest, ShowsThePreferencesAndCancelChangesNothing) {
  QStringList shown;
  const int result = Run({[&shown](QWidget* modal) {
    SettingsDialog& d = Dialog(modal);
    // The values are collected as text and compared after the dialog has closed; a checked box
    // gives "1" and an unchecked one "0", so SetUp's values read 2, 1, 0.
    shown << d.windowTitle() << d.destinationFolderEdit->text()
          << QString::number(d.doubleClickActionCombo->currentIndex())
          << QString::number(d.instantSearchCheck->isChecked())
          << QString::number(d.checkForUpdatesCheck->isChecked());
    EXPECT_EQ(d.doubleClickActionCombo->count(), 4);
    EXPECT_EQ(d.doubleClickActionCombo->itemText(3),
              QStringLiteral("Download audiobook in Ogg Vorbis format"));
    EXPECT_FALSE(d.doubleClickActionCombo->isEditable());
    EXPECT_EQ(d.destinationFolderLabel->buddy(), d.destinationFolderEdit);
    // Each edit differs from the stored value, so anything written despite Cancel would show in
    // the checks below.
    d.instantSearchCheck->setChecked(false);
    d.destinationFolderEdit->setText(QStringLiteral("/elsewhere"));
    d.doubleClickActionCombo->setCurrentIndex(0);
    QTest::mouseClick(d.cancelButton, Qt::LeftButton);
  }});
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Settings"), QStringLiteral("/music/books/"),
                                QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")}));
  EXPECT_TRUE(EnableInstantSearch);
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/music/books/"));
  EXPECT_EQ(DoubleClickListItemAction, 2);
  EXPECT_EQ(relayouts, 0);
  EXPECT_FALSE(QFileInfo::exists(IniFilePath));
}

TEST_F(SettingsDialogTest, EscapeAndTheCloseBoxCancelToo) {
  // One queue serves two dialogs in a row, one step each, which is why Run, with a queue per
  // dialog, isn't used.
  ModalSteps answers({[](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); },
                      [](QWidget* modal) { modal->close(); }});
  EXPECT_EQ(ShowSettingsDialog(&owner, {}), QDialog::Rejected);
  EXPECT_EQ(ShowSettingsDialog(&owner, {}), QDialog::Rejected);
  EXPECT_TRUE(answers.Done());
  EXPECT_FALSE(QFileInfo::exists(IniFilePath));
}

TEST_F(SettingsDialogTest, OkStoresTheTrimmedFolderAndSavesEvenWithoutChanges) {
  const int result = Run({[](QWidget* modal) {
    SettingsDialog& d = Dialog(modal);
    // Leading spaces and the trailing tab must go, while the space inside the name stays.
    d.destinationFolderEdit->setText(QStringLiteral("  /home/me/Audio Books\t"));
    d.doubleClickActionCombo->setCurrentIndex(3);
    d.checkForUpdatesCheck->setChecked(true);
    QTest::mouseClick(d.okButton, Qt::LeftButton);
  }});
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/home/me/Audio Books"));
  EXPECT_EQ(DoubleClickListItemAction, 3);
  EXPECT_TRUE(CheckForUpdates);
  EXPECT_EQ(relayouts, 0);  // instant search did not change
  ASSERT_TRUE(QFileInfo::exists(IniFilePath));
  // What was written reads back.
  DestinationFolderPath.clear();
  // Both variables are reset first, so the values checked next can only come from the file.
  DoubleClickListItemAction = 0;
  LoadPreferences();
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/home/me/Audio Books"));
  EXPECT_EQ(DoubleClickListItemAction, 3);

  // With the file gone and nothing edited, only a save on OK can bring it back.
  QFile::remove(IniFilePath);
  Run({[](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); }});
  EXPECT_TRUE(QFileInfo::exists(IniFilePath));
}

// Enter on a focused Cancel or Browse button presses that button, never OK: the edits are not
// saved; Enter in the folder field still presses OK.
TEST_F(SettingsDialogTest, EnterOnAFocusedButtonPressesThatButton) {
  // Builds a step for the button given as a member pointer: it edits two preferences, moves the
  // focus from the folder field to the button and presses Enter there. If OK were pressed instead,
  // both edits would be stored.
  const auto editThenEnterOn = [](QPushButton* SettingsDialog::*button) {
    return [button](QWidget* modal) {
      SettingsDialog& d = Dialog(modal);
      d.destinationFolderEdit->setText(QStringLiteral("/elsewhere"));
      d.checkForUpdatesCheck->setChecked(true);
      d.destinationFolderEdit->setFocus();
      (d.*button)->setFocus();
      QTest::keyClick(d.*button, Qt::Key_Return);
    };
  };
  EXPECT_EQ(Run({editThenEnterOn(&SettingsDialog::cancelButton)}), QDialog::Rejected);
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/music/books/"));
  EXPECT_FALSE(CheckForUpdates);
  EXPECT_FALSE(QFileInfo::exists(IniFilePath));

  QString picker;
  // Three turns: Enter on Browse opens the picker, the picker is rejected, and the settings dialog
  // is on top again with the typed folder untouched.
  const int result = Run({
      editThenEnterOn(&SettingsDialog::browseButton),
      [&picker](QWidget* modal) {
        picker = QString::fromLatin1(modal->metaObject()->className());
        qobject_cast<QDialog*>(modal)->reject();
      },
      [](QWidget* modal) {
        SettingsDialog& d = Dialog(modal);
        EXPECT_EQ(d.destinationFolderEdit->text(), QStringLiteral("/elsewhere"));
        QTest::keyClick(d.cancelButton, Qt::Key_Escape);
      },
  });
  EXPECT_EQ(picker, QStringLiteral("QFileDialog"));
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/music/books/"));
  EXPECT_FALSE(QFileInfo::exists(IniFilePath));

  EXPECT_EQ(Run({[](QWidget* modal) {
              SettingsDialog& d = Dialog(modal);
              d.destinationFolderEdit->setFocus();
              QTest::keyClick(d.destinationFolderEdit, Qt::Key_Return);
            }}),
            QDialog::Accepted);
  EXPECT_TRUE(QFileInfo::exists(IniFilePath));
}

TEST_F(SettingsDialogTest, ARelativeFolderIsStoredUnderTheHomeFolder) {
  const QString home = QDir::homePath();
  const struct {
    // A lone "~" or a leading "~/" stands for the home folder; other relative text is put under it
    // as typed. So "~user/x" isn't taken as another user's home, ".." isn't resolved, and a
    // trailing slash stays.
    QString typed;
    QString stored;
  } cases[] = {
      {QStringLiteral("/srv/books/"), QStringLiteral("/srv/books/")},
      {QStringLiteral("~"), home},
      {QStringLiteral("~/Audio Books/"), home + QStringLiteral("/Audio Books/")},
      {QStringLiteral("Audio Books"), home + QStringLiteral("/Audio Books")},
      {QStringLiteral("../elsewhere"), home + QStringLiteral("/../elsewhere")},
      {QStringLiteral("~user/x"), home + QStringLiteral("/~user/x")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbsoluteDestinationFolder(c.typed), c.stored) << c.typed.toStdString();
  }
  Run({[](QWidget* modal) {
    SettingsDialog& d = Dialog(modal);
    // Trimming comes before the home folder is added: " My Audiobooks/ " becomes "My Audiobooks/"
    // and then home + "/My Audiobooks/".
    d.destinationFolderEdit->setText(QStringLiteral(" My Audiobooks/ "));
    QTest::mouseClick(d.okButton, Qt::LeftButton);
  }});
  EXPECT_EQ(DestinationFolderPath, home + QStringLiteral("/My Audiobooks/"));
}

TEST_F(SettingsDialogTest, ABlankFolderWarnsAndKeepsTheDialogOpenAsTheUserLeftIt) {
  QStringList boxes;
  bool focusInFolder = false;
  const int result = Run({
      [](QWidget* modal) {
        SettingsDialog& d = Dialog(modal);
        d.instantSearchCheck->setChecked(false);
        // Spaces and a tab trim to nothing, so OK brings up the warning, answered by the second
        // step, instead of closing the dialog.
        d.destinationFolderEdit->setText(QStringLiteral(" \t "));
        QTest::mouseClick(d.okButton, Qt::LeftButton);
      },
      ModalSteps::AnswerMessageBox(boxes),
      [&focusInFolder](QWidget* modal) {
        SettingsDialog& d = Dialog(modal);
        focusInFolder = d.focusWidget() == d.destinationFolderEdit;
        // The field keeps its untrimmed text and the box stays unticked; the warning resets no
        // edit.
        EXPECT_EQ(d.destinationFolderEdit->text(), QStringLiteral(" \t "));
        EXPECT_FALSE(d.instantSearchCheck->isChecked());
        QTest::mouseClick(d.cancelButton, Qt::LeftButton);
      },
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(boxes,
            QStringList{MessageBoxTexts::tr(MessageBoxTexts::kWarning) + QStringLiteral(" | ") +
                        MessageBoxTexts::tr(MessageBoxTexts::kEmptyDestinationFolder)});
  EXPECT_TRUE(focusInFolder);
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/music/books/"));
  // OK was pressed with instant search unticked, yet nothing is stored: the blank folder holds
  // back the other preferences too.
  EXPECT_TRUE(EnableInstantSearch);
  EXPECT_FALSE(QFileInfo::exists(IniFilePath));
}

TEST_F(SettingsDialogTest, SwitchingInstantSearchReLaysTheSearchBarRightAfterStoringIt) {
  bool storedBeforeRelayout = false;
  ModalSteps answers({[](QWidget* modal) {
    SettingsDialog& d = Dialog(modal);
    d.instantSearchCheck->setChecked(false);
    QTest::mouseClick(d.okButton, Qt::LeftButton);
  }});
  ShowSettingsDialog(&owner, [&] {
    // SetUp leaves instant search on, so this is true only if the new value was stored before the
    // callback ran. The callback needs that order to lay out the bar by the new setting.
    storedBeforeRelayout = !EnableInstantSearch;
    ++relayouts;
  });
  EXPECT_EQ(relayouts, 1);
  EXPECT_TRUE(storedBeforeRelayout);
  EXPECT_FALSE(EnableInstantSearch);
}

TEST_F(SettingsDialogTest, TheSpeedLimitIsOffByDefaultAndActsAtOnceOnOk) {
  // SetUp covers neither the rate nor the shared limiter, so both are set here; 0 means no limit.
  MaxDownloadRate = 0;
  SharedRateLimiter().SetLimit(0);
  Run({[](QWidget* modal) {
    SettingsDialog& d = Dialog(modal);
    EXPECT_FALSE(d.limitDownloadRateCheck->isChecked());
    EXPECT_FALSE(d.seMaxDownloadRate->isEnabled());
    EXPECT_EQ(d.seMaxDownloadRate->suffix(), QStringLiteral(" KB/s"));
    QTest::mouseClick(d.limitDownloadRateCheck, Qt::LeftButton);
    EXPECT_TRUE(d.seMaxDownloadRate->isEnabled());
    d.seMaxDownloadRate->setValue(2048);
    QTest::mouseClick(d.okButton, Qt::LeftButton);
  }});
  EXPECT_EQ(MaxDownloadRate, 2048);
  // The preference counts in KB and the limiter in bytes: 2048 * 1024 = 2097152 bytes a second.
  EXPECT_EQ(SharedRateLimiter().Limit(), 2048 * 1024);
  // The default of -1 tells a missing key from a stored 0, which matters for the same check after
  // the limit is lifted.
  EXPECT_EQ(IniFile(IniFilePath)
                .ReadInteger(QStringLiteral("Preferences"), QStringLiteral("MaxDownloadRate"), -1),
            2048);

  // Shown as stored; unticking lifts the limit, also for the books running now.
  Run({[](QWidget* modal) {
    SettingsDialog& d = Dialog(modal);
    EXPECT_TRUE(d.limitDownloadRateCheck->isChecked());
    EXPECT_EQ(d.seMaxDownloadRate->value(), 2048);
    QTest::mouseClick(d.limitDownloadRateCheck, Qt::LeftButton);
    QTest::mouseClick(d.okButton, Qt::LeftButton);
  }});
  EXPECT_EQ(MaxDownloadRate, 0);
  EXPECT_EQ(SharedRateLimiter().Limit(), 0);
  EXPECT_EQ(IniFile(IniFilePath)
                .ReadInteger(QStringLiteral("Preferences"), QStringLiteral("MaxDownloadRate"), -1),
            0);

  // Cancel keeps the limit as it was.
  Run({[](QWidget* modal) {
    SettingsDialog& d = Dialog(modal);
    // The box is ticked but not confirmed, so neither the preference nor the running limiter may
    // change.
    d.limitDownloadRateCheck->setChecked(true);
    QTest::mouseClick(d.cancelButton, Qt::LeftButton);
  }});
  EXPECT_EQ(MaxDownloadRate, 0);
  EXPECT_EQ(SharedRateLimiter().Limit(), 0);
}

TEST_F(SettingsDialogTest, TheFolderPickersTitleShowsNoAmpersand) {
  QString title;
  // The middle step reads the title while the picker is open, then rejects it so that the settings
  // dialog can be cancelled in the third.
  Run({[](QWidget* modal) { QTest::mouseClick(Dialog(modal).browseButton, Qt::LeftButton); },
       [&title](QWidget* modal) {
         title = modal->windowTitle();
         static_cast<QDialog*>(modal)->reject();
       },
       [](QWidget* modal) { QTest::mouseClick(Dialog(modal).cancelButton, Qt::LeftButton); }});
  EXPECT_EQ(title, QStringLiteral("Select folder for saving downloaded audiobooks:"));
}

}  // namespace
