// The list of downloads against the test server: the states of running books and the actions
// on them, the history of finished books across a restart, the mark of downloaded books in the
// result list, and books shown in the list alone.
#include "ui/downloads_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "download/download_history.h"
#include "download/overall_progress.h"
#include "player/position_store.h"
#include "search/search_result_model.h"
#include "support/catalogue_fixture.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "ui/download_manager.h"
#include "ui/download_window.h"
#include "ui/error_display.h"
#include "ui/main_window.h"
#include "ui_test_helpers.h"

namespace {

// Drives a download manager and its list view against a local HTTP server, so that running,
// paused, failed and finished books come from real transfers. SetUp builds a catalogue of three
// books whose file addresses point at that server, and Restart creates the manager and then the
// view that reads it. Tests start books from m_rows, poll through Row or WaitForState, which
// refresh the view before each look, and press the view's own buttons. Errors sent to the display
// sink collect in m_errors, which TearDown expects to be empty. The last test drops this view and
// works through a MainWindow instead.
struct NoDisplay : TaskbarProgressDisplay {
  void ShowProgress(bool, TaskbarProgressState, qint64, qint64) override {}
};

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
  return WaitWithEvents(condition, timeoutMs);
}

class DownloadsViewTest : public ::testing::Test {
 protected:
  // The order matters: the server must run before its address is written into the catalogue, and
  // the preferences, the error sink and the catalogue must be in place before Restart builds the
  // manager.
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    // The trailing slash is needed, because Folder joins the book's title directly onto this path.
    DestinationFolderPath = m_sandbox.Path(QStringLiteral("Books/"));
    IniFilePath = m_sandbox.Path(QStringLiteral("Mervath.ini"));
    OpenWindowForEachDownload = true;
    // An error would otherwise wait in a message box.
    SetErrorDisplaySink([this](QWidget*, const QString& text) { m_errors.append(text); });
    // Three books: 601 small, 602 slow, 603 with a chapter the server does not have (for now).
    QList<QByteArray> lines;
    // The size is that of one file, and each book gets two: 601 comes to 6,000 bytes in all, 602
    // to 4,000,000.
    const struct {
      qint64 id;
      const char* title;
      qint64 size;
    } books[] = {
        {601, "Quick Book", 3000}, {602, "Slow Book", 2000000}, {603, "Broken Book", 2000}};
    for (const auto& entry : books) {
      FixtureSourceBook book;
      book.Id = entry.id;
      book.Title = QString::fromLatin1(entry.title);
      book.Authors = {{QStringLiteral("Ann"), QStringLiteral("Author")}};
      book.Url = QStringLiteral("https://librivox.org/%1/").arg(entry.id);
      book.ArchiveId = QStringLiteral("bk%1").arg(entry.id);
      for (const char* name : {"a_64kb.mp3", "b_64kb.mp3"}) {
        book.Files.append({QString::fromLatin1(name), QStringLiteral("64Kbps MP3"), entry.size});
        HttpTestFile served;
        served.Body = HttpTestServer::MakeContent(entry.size, quint32(entry.id));
        m_server.AddFile(FilePath(entry.id, name), served);
      }
      lines.append(CatalogueSourceLine(book));
      // Kept in the order of the table, so m_rows[0] is 601, m_rows[1] is 602 and m_rows[2] is
      // 603; the tests rely on these positions.
      m_rows.append({entry.id, book.Title, book.Url});
    }
    HttpFault slow = HttpFault::Make(HttpFault::Kind::Slow);
    // A file of 2,000,000 bytes makes 1,954 chunks of 1,024; at 40 ms each that is about 78
    // seconds, longer than the default wait of 30, so 602 is still running when a test looks at
    // it.
    slow.SlowChunk = 1024;
    slow.DelayMs = 40;
    for (const char* name : {"a_64kb.mp3", "b_64kb.mp3"})
      m_server.SetDefaultFault(FilePath(602, name), slow);
    m_server.SetDefaultFault(FilePath(603, "b_64kb.mp3"), HttpFault::StatusCode(404));
    const QString db = BuildCatalogueFixture(m_sandbox.Path(QStringLiteral("cat")), lines);
    // Done on the file before the program opens it. Without this rewrite the downloads would go to
    // the public archive instead of the test server.
    ExecuteOnCatalogue(db, QStringLiteral("UPDATE Files SET FileURI = replace(FileURI, "
                                          "'https://archive.org', '%1')")
                               .arg(m_server.Url(QString())));
    OpenCatalogueDatabase(db);
    Restart();
  }
  // The view goes before the manager it points to, and both go before the catalogue closes and the
  // server stops. The sink captures this fixture, so it is cleared here, but only after the
  // manager is gone, so that errors from its shutdown are still collected.
  void TearDown() override {
    m_view.reset();
    m_manager.reset();
    OpenWindowForEachDownload = true;
    SetErrorDisplaySink({});
    EXPECT_EQ(m_errors, QStringList{});
    CloseCatalogueDatabase();
    m_server.Stop();
  }

  // A new manager and list, as after a restart of the program.
  void Restart() {
    // The view holds a plain pointer to the manager and must go first. On the first call, from
    // SetUp, there is no manager yet and nothing is saved. Saved downloads do not come back by
    // themselves: a test calls RestoreUnfinishedDownloads for that.
    m_view.reset();
    if (m_manager) m_manager->SaveUnfinishedDownloads();
    m_manager.reset();
    m_manager = std::make_unique<DownloadManager>(&m_main, &m_display);
    m_view = std::make_unique<DownloadsView>(m_manager.get());
    m_view->resize(1000, 300);
    m_view->show();
  }

  // Gives for example /download/bk602/a_64kb.mp3. The "bk" part must match the ArchiveId set in
  // SetUp, and a fault takes effect only under the same path as the served file.
  static QByteArray FilePath(qint64 id, const char* name) {
    return "/download/bk" + QByteArray::number(id) + "/" + name;
  }
  QString Folder(const QString& title) const {
    return DestinationFolderPath + title + QLatin1Char('/');
  }
  DownloadWindow* WindowOf(qint64 id) const {
    for (DownloadWindow* window : m_manager->ActiveDownloadWindows())
      if (window->AudiobookID == id) return window;
    return nullptr;
  }
  // The row of a book as the list shows it now (null when it is not listed).
  const DownloadRow* Row(qint64 id) {
    // The result points into the model's rows, so it may not outlive the next Refresh; ask again
    // rather than keep it. The 1 passed to Find is the number under which the history lists
    // BookFormat::Mp3Low, the format of all books started here.
    m_view->Refresh();
    const int row = m_view->Model().Find(id, 1);
    return row < 0 ? nullptr : &m_view->Model().Rows()[row];
  }
  // Looks at the state from time to time, so it suits states that last, such as Finished or a slow
  // Downloading; one that passes between two looks can be missed. A book that is not listed counts
  // as not there yet.
  bool WaitForState(qint64 id, RowState state, int timeoutMs = 30000) {
    return WaitUntil(
        [&] {
          const DownloadRow* row = Row(id);
          return row != nullptr && row->State == state;
        },
        timeoutMs);
  }
  // The book must be listed: the result of Find goes into the index without a check.
  QString Cell(qint64 id, int column) {
    m_view->Refresh();
    const int row = m_view->Model().Find(id, 1);
    return m_view->Model().data(m_view->Model().index(row, column)).toString();
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  QWidget m_main;
  NoDisplay m_display;
  // Declared after m_main and m_display, whose addresses it is given, and before the view that
  // points to it, so destruction in reverse order also suits these links.
  std::unique_ptr<DownloadManager> m_manager;
  std::unique_ptr<DownloadsView> m_view;
  QList<TSearchResultData> m_rows;
  QStringList m_errors;
};

TEST_F(DownloadsViewTest, EachBookHasOneRowWithItsStateInWordsAndItsActions) {
  for (const TSearchResultData& row : m_rows) m_manager->DownloadAudiobook(row, BookFormat::Mp3Low);
  ASSERT_TRUE(WaitForState(601, RowState::Finished));
  ASSERT_TRUE(WaitForState(603, RowState::Failed));
  // Waited for last, when the other two have come to their end: one look then finds all three
  // states side by side.
  ASSERT_TRUE(WaitForState(602, RowState::Downloading));
  // Newest first: the three were started in order.
  ASSERT_EQ(m_view->Model().Rows().size(), 3);
  EXPECT_EQ(m_view->Model().Rows()[0].AudiobookID, 603);
  EXPECT_EQ(m_view->Model().Rows()[2].AudiobookID, 601);
  EXPECT_EQ(Cell(601, DownloadListModel::StateColumn), QStringLiteral("Finished"));
  EXPECT_EQ(Cell(601, DownloadListModel::ProgressColumn), QStringLiteral("100%"));
  // 2 x 3,000 = 6,000 bytes, and 6,000 / 1,024 = 5.859; the text is cut, not rounded, to 5.85.
  EXPECT_EQ(Cell(601, DownloadListModel::SizeColumn), QStringLiteral("5.85 KB"));
  EXPECT_TRUE(Cell(601, DownloadListModel::SpeedColumn).isEmpty());  // no stale speed
  EXPECT_EQ(Cell(603, DownloadListModel::StateColumn),
            QStringLiteral("Error: b_64kb.mp3: the server has no such file (HTTP 404)"));
  EXPECT_EQ(Cell(601, DownloadListModel::FormatColumn), QStringLiteral("MP3 @ 64 kbps"));

  struct Buttons {
    qint64 id;
    bool pause, retry, cancel, play, remove, show;
  };
  // Cancel goes with an unfinished book and Remove with a finished one, so no row has both. A
  // failed book offers Retry in place of Pause.
  const Buttons expected[] = {
      {601, false, false, false, true, true, true},
      {602, true, false, true, false, false, true},
      {603, false, true, true, false, false, true},
  };
  for (const Buttons& b : expected) {
    ASSERT_TRUE(m_view->Select(b.id, 1));
    EXPECT_EQ(m_view->PauseResumeButton->isEnabled(), b.pause) << b.id;
    EXPECT_EQ(m_view->RetryButton->isEnabled(), b.retry) << b.id;
    EXPECT_EQ(m_view->CancelButton->isEnabled(), b.cancel) << b.id;
    EXPECT_EQ(m_view->PlayButton->isEnabled(), b.play) << b.id;
    EXPECT_EQ(m_view->RemoveButton->isEnabled(), b.remove) << b.id;
    EXPECT_EQ(m_view->ShowWindowButton->isEnabled(), b.show) << b.id;
    EXPECT_TRUE(m_view->OpenFolderButton->isEnabled()) << b.id;
  }

  // Pause and Resume from the list.
  ASSERT_TRUE(m_view->Select(602, 1));
  m_view->PauseResumeButton->click();
  ASSERT_TRUE(WaitForState(602, RowState::Paused));
  EXPECT_EQ(m_view->PauseResumeButton->text(), QStringLiteral("&Resume"));
  // Resume is offered once the pause has wound down.
  ASSERT_TRUE(WaitUntil([this] {
    m_view->Refresh();
    return m_view->PauseResumeButton->isEnabled();
  }));
  // The list may offer Resume only when the engine has really stopped, and the book's own window
  // must show the same caption.
  EXPECT_FALSE(WindowOf(602)->engine.IsBusy());
  EXPECT_EQ(WindowOf(602)->pauseResumeButton->text(), QStringLiteral("&Resume"));
  m_view->PauseResumeButton->click();
  ASSERT_TRUE(WaitForState(602, RowState::Downloading));

  // Retry once the server has the chapter: the failed book finishes.
  m_server.SetDefaultFault(FilePath(603, "b_64kb.mp3"), HttpFault());
  ASSERT_TRUE(m_view->Select(603, 1));
  // The button may lag behind the Failed state, and a click on a disabled button would do nothing,
  // so the test waits for it.
  ASSERT_TRUE(WaitUntil([this] {
    m_view->Refresh();
    return m_view->RetryButton->isEnabled();
  }));
  m_view->RetryButton->click();
  ASSERT_TRUE(WaitForState(603, RowState::Finished));

  // Cancel asks as the window does; Yes deletes the unfinished book and its row goes.
  QStringList asked;
  // Set up before the click, because the question is modal and the click does not return until it
  // is answered.
  ModalSteps yes({[&asked](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    asked.append(box->text());
    box->done(QMessageBox::Yes);
  }});
  ASSERT_TRUE(m_view->Select(602, 1));
  m_view->CancelButton->click();
  ASSERT_TRUE(WaitUntil([&] { return Row(602) == nullptr; }));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains(QStringLiteral("delete all downloaded files")));
  EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("Slow Book"))));

  // Remove from List forgets a finished book and keeps its files; its window closes.
  ASSERT_TRUE(m_view->Select(601, 1));
  m_view->RemoveButton->click();
  EXPECT_EQ(Row(601), nullptr);
  EXPECT_EQ(WindowOf(601), nullptr);
  EXPECT_TRUE(
      QFileInfo::exists(Folder(QStringLiteral("Quick Book")) + QStringLiteral("a_64kb.mp3")));
  // A separate history read from the disk shows that the removal was saved, not just made in
  // memory. 601 was removed and 602 was cancelled before it finished, which leaves 603.
  DownloadHistory history(DownloadHistory::PathBeside(IniFilePath));
  history.Load();
  ASSERT_EQ(history.Books().size(), 1);
  EXPECT_EQ(history.Books()[0].AudiobookID, 603);
}

TEST_F(DownloadsViewTest, FinishedBooksStayListedAfterARestartAndSayWhenTheirFilesAreGone) {
  // 601 must finish and 602 must still be running at the restart, so that one comes back from the
  // history and the other from the saved unfinished downloads.
  m_manager->DownloadAudiobook(m_rows[0], BookFormat::Mp3Low);
  ASSERT_TRUE(WaitForState(601, RowState::Finished));
  m_manager->DownloadAudiobook(m_rows[1], BookFormat::Mp3Low);
  ASSERT_TRUE(WaitForState(602, RowState::Downloading));

  // The next start: the finished book from the history, the unfinished one restored.
  Restart();
  m_manager->RestoreUnfinishedDownloads();
  const DownloadRow* finished = Row(601);
  ASSERT_NE(finished, nullptr);
  EXPECT_FALSE(finished->Running);
  EXPECT_EQ(finished->State, RowState::Finished);
  EXPECT_EQ(finished->Title, QStringLiteral("Quick Book"));
  ASSERT_NE(Row(602), nullptr);
  EXPECT_TRUE(Row(602)->Running);
  ASSERT_TRUE(m_view->Select(601, 1));
  EXPECT_TRUE(m_view->PlayButton->isEnabled());
  EXPECT_FALSE(m_view->ShowWindowButton->isEnabled());
  // Catches file addresses, so that the folder is recorded here instead of opening in a file
  // manager.
  UrlRecorder urls({QStringLiteral("file")});
  m_view->OpenFolderButton->click();
  ASSERT_EQ(urls.Opened.size(), 1);
  EXPECT_EQ(urls.Opened[0], QUrl::fromLocalFile(Folder(QStringLiteral("Quick Book"))));

  // The disk changes without the program's knowledge, so the history is reloaded before the state
  // is read again. One of two files missing still counts as finished with a note; a missing folder
  // is a state of its own.
  QFile::remove(Folder(QStringLiteral("Quick Book")) + QStringLiteral("b_64kb.mp3"));
  m_view->ReloadHistory();
  EXPECT_EQ(Cell(601, DownloadListModel::StateColumn),
            QStringLiteral("Finished \u2013 some files are no longer in its folder"));
  QDir(Folder(QStringLiteral("Quick Book"))).removeRecursively();
  m_view->ReloadHistory();
  EXPECT_EQ(Row(601)->State, RowState::FolderGone);
  ASSERT_TRUE(m_view->Select(601, 1));
  EXPECT_FALSE(m_view->OpenFolderButton->isEnabled());
  EXPECT_FALSE(m_view->PlayButton->isEnabled());
  EXPECT_TRUE(m_view->RemoveButton->isEnabled());
}

// The player's places show in the list: how far each book was listened to, updated when the
// player writes a new place.
TEST_F(DownloadsViewTest, TheListSaysHowFarEachBookWasListenedTo) {
  m_manager->DownloadAudiobook(m_rows[0], BookFormat::Mp3Low);
  ASSERT_TRUE(WaitForState(601, RowState::Finished));
  EXPECT_EQ(Cell(601, DownloadListModel::ListenedColumn), QString());

  constexpr qint64 kMin = 60 * 1000;
  PositionStore places(PositionStore::DefaultPath());
  ListeningPosition place;
  place.folder = Folder(QStringLiteral("Quick Book"));
  place.abookId = 601;
  place.chapter = 1;
  place.positionMs = 10 * kMin;
  place.durationsMs = {120 * kMin, 303 * kMin};
  place.updated = QDateTime::currentDateTimeUtc();
  places.Put(place);
  ASSERT_TRUE(places.Save());
  EXPECT_EQ(Cell(601, DownloadListModel::ListenedColumn),
            QStringLiteral("2 h 10 min of 7 h 3 min"));

  // A chapter of unknown length: the time listened alone.
  place.positionMs = 11 * kMin;
  place.durationsMs = {120 * kMin, 0};
  places.Put(place);
  ASSERT_TRUE(places.Save());
  EXPECT_EQ(Cell(601, DownloadListModel::ListenedColumn), QStringLiteral("2 h 11 min"));
  // After a restart too; a book never played says nothing.
  Restart();
  EXPECT_EQ(Cell(601, DownloadListModel::ListenedColumn), QStringLiteral("2 h 11 min"));
  m_manager->DownloadAudiobook(m_rows[1], BookFormat::Mp3Low);
  ASSERT_TRUE(WaitForState(602, RowState::Downloading));
  EXPECT_EQ(Cell(602, DownloadListModel::ListenedColumn), QString());
}

TEST_F(DownloadsViewTest, WithoutAWindowForEachDownloadTheListAloneShowsTheBook) {
  OpenWindowForEachDownload = false;
  m_manager->DownloadAudiobook(m_rows[1], BookFormat::Mp3Low);
  // The window exists although it is hidden, and Show Window later reveals this same one.
  DownloadWindow* window = WindowOf(602);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible());
  ASSERT_TRUE(WaitForState(602, RowState::Downloading));
  // Choosing the book again does not open its window either; Show Window does.
  m_manager->DownloadAudiobook(m_rows[1], BookFormat::Mp3Low);
  EXPECT_FALSE(window->isVisible());
  ASSERT_TRUE(m_view->Select(602, 1));
  m_view->ShowWindowButton->click();
  EXPECT_TRUE(window->isVisible());
}

TEST_F(DownloadsViewTest, TheResultListMarksDownloadedBooksByFormat) {
  m_view.reset();
  MainWindow main;
  main.listAllAction->trigger();
  const SearchResultModel& results = main.SearchResults();
  ASSERT_EQ(results.Count(), 3);
  // Gives an invalid index for a book that is not listed; title needs a listed one, as it uses the
  // row without a check.
  const auto rowOf = [&results](qint64 id) {
    for (int row = 0; row < results.Count(); ++row)
      if (results.Row(row)->AbookID == id) return results.index(row);
    return QModelIndex();
  };
  const auto title = [&](qint64 id) { return results.Row(rowOf(id).row())->Title; };
  EXPECT_FALSE(results.data(rowOf(601), Qt::DecorationRole).isValid());
  EXPECT_EQ(results.data(rowOf(601), Qt::ToolTipRole).toString(), title(601));

  main.Downloads().DownloadAudiobook(m_rows[0], BookFormat::Mp3Low);
  main.Downloads().DownloadAudiobook(m_rows[1], BookFormat::Mp3Low);
  ASSERT_TRUE(WaitUntil([&main] {
    for (DownloadWindow* window : main.Downloads().ActiveDownloadWindows())
      if (window->AudiobookID == 601) return window->DownloadState == dsFinished;
    return false;
  }));
  EXPECT_TRUE(results.data(rowOf(601), Qt::DecorationRole).isValid());
  EXPECT_EQ(results.data(rowOf(601), Qt::ToolTipRole).toString(),
            title(601) + QStringLiteral("\nDownloaded: MP3 @ 64 kbps"));
  EXPECT_EQ(results.data(rowOf(602), Qt::AccessibleTextRole).toString(),
            title(602) + QStringLiteral("\nDownloaded: MP3 @ 64 kbps (not complete)"));
  EXPECT_FALSE(results.data(rowOf(603), Qt::DecorationRole).isValid());
  EXPECT_EQ(results.data(rowOf(601)).toString(), title(601));  // the text itself is unchanged
  // The same for the details of a book: the formats on disk.
  EXPECT_EQ(main.Downloads().History().FormatsOnDisk(601), (QList<FormatOnDisk>{{1, true}}));

  // View > Downloads (Ctrl+J) shows the list with both books.
  main.show();
  // A dock in a hidden window is never visible, so the main window is shown first; the next check
  // then tells something about the dock itself.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  EXPECT_FALSE(main.DownloadsDock()->isVisible());
  EXPECT_EQ(main.ShowDownloadsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
  main.ShowDownloadsAction()->trigger();
  EXPECT_TRUE(main.DownloadsDock()->isVisible());
  main.DownloadsList()->Refresh();
  EXPECT_EQ(main.DownloadsList()->Model().Rows().size(), 2);
}

}  // namespace
