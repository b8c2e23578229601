// Edit > Update Catalogue in the main window over a real catalogue file, against a replay of
// LibriVox and the Internet Archive on 127.0.0.1: the summary and the list and counts after it,
// Cancel in the middle of a refresh, and a failure shown in the dialog.
#include "ui/catalogue_refresh_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/application.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "refresh/librivox_replay.h"
#include "search/search_result_model.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "ui/error_display.h"
#include "ui/main_window.h"
#include "ui_test_helpers.h"

namespace {

constexpr qint64 kNewBooks = 8;
constexpr qint64 kFirstId = 30001;
constexpr int kWaitMs = 60000;

// What the dialog showed, read by the step that closes it.
struct DialogSeen {
  QString Caption;
  QString Phase;
  QString Button;
  bool ButtonEnabled = false;
  int Progress = -1;
  bool Cancelled = false;
  QString Failure;
};

class CatalogueRefreshDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    BuildCatalogueFixture(m_sandbox.Root());
    m_modules.Initialise();
    EnableInstantSearch = true;
    CheckForUpdates = false;
    SetErrorDisplaySink([this](QWidget*, const QString& text) { m_errors.append(text); });
    qputenv("TALEWICK_LIBRIVOX_API_URL", m_server.Url(QString()).toUtf8());
    qputenv("TALEWICK_ARCHIVE_URL", m_server.Url(QStringLiteral("/")).toUtf8());
    m_window = std::make_unique<MainWindow>();
    m_window->StartUp();
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  }
  void TearDown() override {
    m_replay.ReleaseHeld();
    m_window.reset();
    m_modules.Shutdown();
    SetErrorDisplaySink({});
    qunsetenv("TALEWICK_LIBRIVOX_API_URL");
    qunsetenv("TALEWICK_ARCHIVE_URL");
    m_server.Stop();
  }

  QList<qint64> ListedIds() const {
    QList<qint64> ids;
    for (int row = 0; row < m_window->SearchResults().Count(); ++row)
      ids.append(m_window->SearchResults().Row(row)->AbookID);
    return ids;
  }

  // Runs Edit > Update Catalogue; `during` acts on the dialog while the refresh runs. The dialog
  // is closed with its button once the refresh has ended; returns what it showed then.
  DialogSeen UpdateCatalogue(const std::function<void(CatalogueRefreshDialog*)>& during = {}) {
    DialogSeen seen;
    ModalSteps steps({[&](QWidget* modal) {
      auto* dialog = qobject_cast<CatalogueRefreshDialog*>(modal);
      if (dialog == nullptr) {
        ADD_FAILURE() << "not the Update Catalogue dialog: " << modal->metaObject()->className();
        modal->close();
        return;
      }
      if (during) during(dialog);
      EXPECT_TRUE(WaitWithEvents([dialog] { return dialog->Finished(); }, kWaitMs));
      seen.Caption = dialog->windowTitle();
      seen.Phase = dialog->phaseLabel->text();
      seen.Button = dialog->cancelButton->text();
      seen.ButtonEnabled = dialog->cancelButton->isEnabled();
      seen.Progress = dialog->progressBar->value();
      seen.Cancelled = dialog->Summary().Cancelled;
      seen.Failure = dialog->Failure();
      dialog->cancelButton->click();
    }});
    m_window->updateCatalogueAction->trigger();
    EXPECT_TRUE(steps.Done()) << "no dialog came up";
    return seen;
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  LibriVoxReplay m_replay{m_server,
                          LibriVoxReplay::GeneratedBooks(kNewBooks, kFirstId, 1472688000 + 86400)};
  ApplicationModules m_modules;
  QStringList m_errors;
  std::unique_ptr<MainWindow> m_window;
};

TEST_F(CatalogueRefreshDialogTest, TheSummaryThenTheListAndCountsWithTheNewBooks) {
  m_window->listAllAction->trigger();
  ASSERT_EQ(ListedIds().size(), 6);

  const DialogSeen seen = UpdateCatalogue();
  EXPECT_EQ(seen.Caption, QStringLiteral("Update Catalogue"));
  EXPECT_TRUE(seen.Phase.startsWith(QStringLiteral("8 books added, 0 updated.")))
      << seen.Phase.toStdString();
  EXPECT_EQ(seen.Button, QStringLiteral("Close"));
  EXPECT_TRUE(seen.ButtonEnabled);
  EXPECT_EQ(seen.Progress, 1000);
  EXPECT_TRUE(seen.Failure.isEmpty());

  // The list that was shown is listed again, with the new books in it.
  const QList<qint64> listed = ListedIds();
  EXPECT_EQ(listed.size(), 14);
  for (qint64 id = kFirstId; id < kFirstId + kNewBooks; ++id)
    EXPECT_TRUE(listed.contains(id)) << id;
  EXPECT_EQ(m_window->StatusPanelText(1), QStringLiteral("14 matches found"));

  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'\n').toStdString();
}

TEST_F(CatalogueRefreshDialogTest, CancelInTheMiddleStopsTheRefreshAndKeepsASoundCatalogue) {
  // The archive's answers after the first two are held: the refresh is caught in its middle.
  m_replay.HoldMetadataAfter(2);
  QString cancelling;
  bool cancelEnabled = true;
  const DialogSeen seen = UpdateCatalogue([&](CatalogueRefreshDialog* dialog) {
    ASSERT_TRUE(WaitWithEvents([this] { return m_replay.HeldCount() > 0; }, kWaitMs));
    EXPECT_EQ(dialog->cancelButton->text(), QStringLiteral("Cancel"));
    dialog->cancelButton->click();
    cancelling = dialog->phaseLabel->text();
    cancelEnabled = dialog->cancelButton->isEnabled();
    EXPECT_FALSE(dialog->Finished());
    m_replay.ReleaseHeld();
  });
  EXPECT_EQ(cancelling, QStringLiteral("Cancelling..."));
  EXPECT_FALSE(cancelEnabled) << "a second Cancel while the first is under way";
  EXPECT_TRUE(seen.Cancelled);
  EXPECT_TRUE(seen.Phase.startsWith(QStringLiteral("Cancelled. "))) << seen.Phase.toStdString();
  EXPECT_EQ(seen.Button, QStringLiteral("Close"));
  EXPECT_TRUE(seen.ButtonEnabled);
  EXPECT_TRUE(seen.Failure.isEmpty());

  // Whatever was written is whole: the catalogue reads, fewer than all the new books are in, and
  // the status bar (nothing was listed) counts them, each new book with its 12 files.
  const qint64 books = GetBookCount();
  EXPECT_GE(books, 6);
  EXPECT_LT(books, 14);
  EXPECT_EQ(m_window->StatusPanelText(1), QStringLiteral("Books: %1  Files: %2")
                                              .arg(books)
                                              .arg(kDefaultCatalogueFileCount + (books - 6) * 12));
  m_window->listAllAction->trigger();
  EXPECT_EQ(ListedIds().size(), books);
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'\n').toStdString();
}

TEST_F(CatalogueRefreshDialogTest, AFailureIsShownInTheDialogAndTheCatalogueStaysAsItWas) {
  // LibriVox answers with something that is not a book list: no use asking again.
  m_server.SetResponder([](const HttpLoggedRequest&) {
    return std::optional<HttpTestReply>(
        HttpTestReply{200, {"Content-Type: text/plain"}, "no books today", 0});
  });
  m_window->listAllAction->trigger();
  const DialogSeen seen = UpdateCatalogue();
  EXPECT_TRUE(
      seen.Phase.startsWith(QStringLiteral("LibriVox's list of new books could not be read")))
      << seen.Phase.toStdString();
  EXPECT_EQ(seen.Phase, seen.Failure);
  EXPECT_FALSE(seen.Cancelled);
  EXPECT_EQ(seen.Button, QStringLiteral("Close"));
  EXPECT_TRUE(seen.ButtonEnabled);
  EXPECT_EQ(GetBookCount(), 6);
  EXPECT_EQ(ListedIds().size(), 6);
  // Said in the dialog, not once more in a box.
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'\n').toStdString();
}

}  // namespace
