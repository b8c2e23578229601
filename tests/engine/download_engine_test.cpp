// The download engine's list, queue, Start/Stop, events, resume from restored records and local
// file failures, against the scripted test server.
#include "engine/download_engine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <csignal>
#include <ostream>

#include "engine/download_engine_harness.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"

namespace {

using Kind = HttpFault::Kind;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_engine.SetLocalFolder(m_sandbox.Path(QStringLiteral("Books/Book")));
    m_engine.SetTryDelay(20);
    m_engine.SetTimeOut(1000);
    m_engine.SetMaxRetryAfter(1000);
  }

  // Serves `count` files of `size` bytes as /f<i>.mp3 and adds them to the engine.
  std::vector<QByteArray> AddFiles(int count, qint64 size, const HttpFault& fault = {}) {
    std::vector<QByteArray> bodies;
    for (int i = 0; i < count; ++i) {
      const QByteArray path = "/f" + QByteArray::number(i) + ".mp3";
      bodies.push_back(HttpTestServer::MakeContent(size, static_cast<quint32>(i + 10)));
      HttpTestFile file;
      file.Body = bodies.back();
      m_server.AddFile(path, file);
      m_server.SetDefaultFault(path, fault);
      DownloadItem* item = m_engine.Add();
      item->SetThreadCount(1);
      item->SetURL(m_server.Url(QString::fromLatin1(path)));
    }
    return bodies;
  }

  void ExpectAllComplete(const std::vector<QByteArray>& bodies) {
    for (int i = 0; i < static_cast<int>(bodies.size()); ++i) {
      EXPECT_TRUE(TestSandbox::ReadFile(m_engine.Item(i)->LocalFile()) ==
                  bodies[static_cast<size_t>(i)])
          << "file " << i;
    }
  }

  static HttpFault Slow(int chunk, int delayMs) {
    HttpFault f = HttpFault::Make(Kind::Slow);
    f.SlowChunk = chunk;
    f.DelayMs = delayMs;
    return f;
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  DownloadEngine m_engine;
};

TEST(DownloadItemTest, LocalFileNameFromAddressIsSafe) {
  struct Case {
    const char* Url;
    const char* Name;
  } const cases[] = {
      {"https://archive.org/download/book_1234_librivox/book_01_author_64kb.mp3",
       "book_01_author_64kb.mp3"},
      {"http://h/a/part%2001.mp3?x=1#y", "part 01.mp3"},
      {"http://h/a/..%2F..%2Fetc%2Fpasswd", ".._.._etc_passwd"},
      {"http://h/a/%2E%2E", "file"},
      {"http://h/a/.", "file"},
      {"http://h/a/", "file"},
      {"http://h", "file"},
      {"http://h/a/b%5Cc.ogg", "b_c.ogg"},
      {"http://h/a/%00x.mp3", "x.mp3"},
      {"http://h/a/%C3%A9t%C3%A9.mp3", "\xC3\xA9t\xC3\xA9.mp3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DownloadItem::FileNameFromURL(QString::fromUtf8(c.Url)), QString::fromUtf8(c.Name))
        << c.Url;

  DownloadEngine engine;
  engine.SetLocalFolder(QStringLiteral("/books/A Book"));
  DownloadItem* item = engine.Add();
  item->SetURL(QStringLiteral("http://h/x/..%2Fescape.mp3"));
  EXPECT_EQ(item->LocalFile(), QStringLiteral("/books/A Book/.._escape.mp3"));
}

TEST(ResourceStateTest, NegativeValuesLeaveZero) {
  ResourceStateItem item;
  item.SetResourcePos(-5);
  item.SetBytesToProceed(-1);
  item.SetBytesProceed(-100);
  EXPECT_EQ(item.ResourcePos(), 0);
  EXPECT_EQ(item.BytesToProceed(), 0);
  EXPECT_EQ(item.BytesProceed(), 0);
}

TEST_F(EngineTest, DefaultsAreTheProgramsSettings) {
  DownloadEngine engine;
  EXPECT_EQ(engine.TryCount(), 10);
  EXPECT_EQ(engine.TimeOut(), 30000);
  EXPECT_EQ(engine.TryDelay(), 5000);
  EXPECT_EQ(engine.MaxRetryAfter(), 60000);
  EXPECT_EQ(engine.MaxStartedItems(), 5);
  EXPECT_EQ(engine.InternetAgent(),
            QStringLiteral("Mozilla/4.0 (compatible; Corvanti Talewick 1.4; Win32)"));
}

TEST_F(EngineTest, AtMostFiveFilesAtOnceFirstInFirstOut) {
  const auto bodies = AddFiles(8, 40000);
  // The first five end one after another, well apart; the waiting three are fast. Which of the
  // first five reports first is up to the threads; the waiting ones follow in list order.
  for (int i = 0; i < 5; ++i)
    m_server.SetDefaultFault("/f" + QByteArray::number(i) + ".mp3", Slow(4096, 20 * (i + 1)));
  EngineRecorder events(m_engine);
  int running = 0, most = 0;
  std::vector<int> started;
  m_engine.OnStatusChanged = [&](DownloadItem* item, TclProcessStatus status) {
    if (status == psProcess) {
      started.push_back(item->Index());
      most = std::max(most, ++running);
    } else {
      --running;
    }
    events.Statuses.push_back({item->Index(), status});
  };
  m_engine.Start();
  EXPECT_TRUE(m_engine.IsBusy());
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  EXPECT_LE(most, 5);
  ASSERT_EQ(started.size(), 8u);
  std::sort(started.begin(), started.begin() + 5);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(events.StatusesOf(i), (std::vector{psProcess, psSuccess})) << i;
  ExpectAllComplete(bodies);
  EXPECT_FALSE(events.BadChunk);
  EXPECT_FALSE(events.OffThread);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(events.Received[i], 40000);
}

TEST_F(EngineTest, StartWhileBusyFailsAndStartsNothing) {
  AddFiles(2, 200000, Slow(8192, 20));
  EngineRecorder events(m_engine);
  m_engine.Start();
  try {
    m_engine.Start();
    ADD_FAILURE() << "no error";
  } catch (const EDownloadEngineError& e) {
    EXPECT_STREQ(e.what(), "Operation is in progress");
  }
  m_engine.Stop();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  for (int i = 0; i < 2; ++i)
    EXPECT_LE(m_server.RequestCount("/f" + QByteArray::number(i) + ".mp3"), 1);
}

TEST_F(EngineTest, StopEndsTransfersDropsWaitingFilesAndStartResumes) {
  const auto bodies = AddFiles(7, 100000, Slow(8192, 20));
  EngineRecorder events(m_engine);
  events.OnData = [&](DownloadItem*, int) {
    if (events.Received[0] >= 16384 && m_engine.Item(6)->IsBusy()) m_engine.Stop();
  };
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(events.StatusesOf(i).back(), psTerminated) << i;
  for (int i = 5; i < 7; ++i) {
    EXPECT_TRUE(events.StatusesOf(i).empty()) << "a waiting file reported events";
    EXPECT_FALSE(m_engine.Item(i)->IsBusy());
  }
  const qint64 kept = m_engine.Item(0)->ResourceState().Item(0).BytesProceed();
  EXPECT_GE(kept, 16384);
  EXPECT_EQ(QFileInfo(m_engine.Item(0)->LocalFile() + QStringLiteral(".part")).size(), kept);

  m_server.SetDefaultFault("/f0.mp3", {});
  events.OnData = nullptr;
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(events.StatusesOf(i).back(), psSuccess) << i;
  ExpectAllComplete(bodies);
  EXPECT_EQ(m_server.Requests("/f0.mp3").back().Header("Range"),
            "bytes=" + QByteArray::number(kept) + '-');
}

TEST_F(EngineTest, SuccessAgainAfterEachStartForACompleteFile) {
  const auto bodies = AddFiles(1, 30000);
  EngineRecorder events(m_engine);
  for (int run = 0; run < 3; ++run) {
    m_engine.Start();
    ASSERT_TRUE(WaitUntilIdle(m_engine));
  }
  EXPECT_EQ(events.StatusesOf(0), (std::vector{psProcess, psSuccess, psSuccess, psSuccess}));
  EXPECT_EQ(m_server.RequestCount("/f0.mp3"), 1);
  EXPECT_EQ(events.Received[0], 30000);
  ExpectAllComplete(bodies);
}

// A finished book whose window stays open keeps no idle threads: each worker is joined once it has
// delivered its last event, without waiting for another Start.
TEST_F(EngineTest, FinishedWorkersAreJoinedWithoutAnotherStart) {
  const auto bodies = AddFiles(3, 40000);
  EngineRecorder events(m_engine);
  for (int run = 0; run < 2; ++run) {
    m_engine.Start();
    EXPECT_EQ(m_engine.WorkerThreadCount(), 3) << "run " << run;
    ASSERT_TRUE(WaitUntilIdle(m_engine));
    EXPECT_TRUE(WaitFor([&] { return m_engine.WorkerThreadCount() == 0; }, 10000)) << "run " << run;
  }
  ExpectAllComplete(bodies);
  EXPECT_FALSE(events.OffThread);
}

TEST_F(EngineTest, HandlerMayRunANestedEventLoop) {
  const auto bodies = AddFiles(3, 50000);
  EngineRecorder events(m_engine);
  bool nested = false;
  events.OnData = [&](DownloadItem* item, int) {
    if (item->Index() != 0 || nested) return;
    nested = true;  // a modal box, or a wait for another engine, inside a handler
    WaitFor([&] { return !m_engine.Item(1)->IsBusy() && !m_engine.Item(2)->IsBusy(); });
  };
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  ExpectAllComplete(bodies);
  EXPECT_FALSE(events.OffThread);
}

// What an engine destroyed in the middle of its transfers leaves in `folder`: each file either
// finished (byte-exact under its final name) or a true prefix in its .part, and none of them is
// still held open by the process.
void ExpectLeftCleanly(const QString& folder, const std::vector<QByteArray>& bodies) {
  for (size_t i = 0; i < bodies.size(); ++i) {
    const QString file = folder + QStringLiteral("/f%1.mp3").arg(i);
    const QString part = file + QStringLiteral(".part");
    if (QFileInfo::exists(file)) {
      EXPECT_TRUE(TestSandbox::ReadFile(file) == bodies[i]) << "file " << i;
      EXPECT_FALSE(QFileInfo::exists(part)) << "file " << i;
    } else if (QFileInfo::exists(part)) {
      EXPECT_TRUE(bodies[i].startsWith(TestSandbox::ReadFile(part))) << "file " << i;
    }
  }
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  ASSERT_FALSE(canonical.isEmpty());
  const QDir descriptors(QStringLiteral("/proc/self/fd"));
  for (const QFileInfo& fd : descriptors.entryInfoList(QDir::Files | QDir::System)) {
    const QString target = fd.symLinkTarget();
    EXPECT_FALSE(target.startsWith(canonical + QLatin1Char('/')))
        << "still open: " << target.toStdString();
  }
}

TEST_F(EngineTest, DestroyedWhileTransferringEndsCleanly) {
  const auto bodies = AddFiles(6, 200000, Slow(4096, 10));
  auto engine = std::make_unique<DownloadEngine>();
  const QString folder = m_sandbox.Path(QStringLiteral("Other"));
  engine->SetLocalFolder(folder);
  for (int i = 0; i < 6; ++i) engine->Add()->SetURL(m_engine.Item(i)->URL());
  EngineRecorder events(*engine);
  engine->Start();
  ASSERT_TRUE(WaitFor([&] { return events.Received[0] > 0; }));
  engine.reset();
  QCoreApplication::processEvents();
  ExpectLeftCleanly(folder, bodies);
  EXPECT_GT(TestSandbox::ReadFile(folder + QStringLiteral("/f0.mp3.part")).size() +
                TestSandbox::ReadFile(folder + QStringLiteral("/f0.mp3")).size(),
            0)
      << "the bytes received before the end are kept";
}

TEST_F(EngineTest, DestroyedByItsOwnHandler) {
  const auto bodies = AddFiles(3, 200000, Slow(8192, 5));
  auto engine = std::make_unique<DownloadEngine>();
  const QString folder = m_sandbox.Path(QStringLiteral("Other"));
  engine->SetLocalFolder(folder);
  for (int i = 0; i < 3; ++i) engine->Add()->SetURL(m_engine.Item(i)->URL());
  bool destroyed = false;
  engine->OnDataItemProceed = [&destroyed, &engine](DownloadItem*, int) {
    destroyed = true;
    engine.reset();  // the window that owns the engine closes from inside the event
  };
  engine->Start();
  ASSERT_TRUE(WaitFor([&] { return destroyed; }));
  QCoreApplication::processEvents();
  ExpectLeftCleanly(folder, bodies);
}

// A record saved at exit: the segments and the validators of the earlier run.
struct RestoreCase {
  const char* Name;
  qint64 OnDisk;                                // bytes of the right content on disk (-1: no file)
  qint64 Garbage;                               // bytes of other content after them
  std::vector<std::array<qint64, 3>> Segments;  // ResourcePos, BytesToProceed, BytesProceed
  qint64 RecordedSize;
  bool WithETag;
  QByteArray Range;  // expected on the first request, empty: none
  int Requests;
  bool Learns;  // a full or partial answer came, with the server's validators
};

// Test names and failure messages show the case by its name, not as raw bytes.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.Name; }

const RestoreCase kRestoreCases[] = {
    {"ResumesFromRecord", 120000, 0, {{0, 300000, 120000}}, 300000, true, "bytes=120000-", 1, true},
    {"RecordWithoutValidators",
     120000,
     0,
     {{0, 300000, 120000}},
     300000,
     false,
     "bytes=120000-",
     1,
     true},
    {"DiskShorterThanRecord",
     80000,
     0,
     {{0, 300000, 120000}},
     300000,
     true,
     "bytes=80000-",
     1,
     true},
    {"UnrecordedBytesCutOff",
     120000,
     30000,
     {{0, 300000, 120000}},
     300000,
     true,
     "bytes=120000-",
     1,
     true},
    {"SeveralSegmentsResumeAfterPrefix",
     150000,
     0,
     {{0, 100000, 100000}, {100000, 200000, 50000}},
     300000,
     true,
     "bytes=150000-",
     1,
     true},
    {"SizeUnknown", 120000, 0, {{0, 0, 120000}}, 0, false, "bytes=120000-", 1, true},
    {"FileGoneStartsOver", -1, 0, {{0, 300000, 120000}}, 300000, true, {}, 1, true},
    {"CompleteOnDiskUnknownSizeBy416",
     300000,
     0,
     {{0, 0, 300000}},
     0,
     false,
     "bytes=300000-",
     1,
     false},
    {"CompleteOnDiskKnownSize", 300000, 0, {{0, 300000, 300000}}, 300000, true, {}, 0, false},
};

class EngineRestoreTest : public EngineTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(EngineRestoreTest, ResumesOnlyFromVerifiedBytes) {
  const RestoreCase& c = GetParam();
  const QByteArray body = HttpTestServer::MakeContent(300000, 7);
  m_server.AddFile("/book/a.mp3", {body, "\"abc\"", "Tue, 01 Dec 2026 10:00:00 GMT"});
  DownloadItem* item = m_engine.Add();
  item->SetURL(m_server.Url(QStringLiteral("/book/a.mp3")));
  // The part file an earlier run of this download made (its mark recorded).
  const QString part = item->LocalFile() + QStringLiteral(".part");
  if (c.OnDisk >= 0)
    TestSandbox::WriteFile(part, body.left(c.OnDisk) + HttpTestServer::MakeContent(c.Garbage, 99));
  ResourceState& state = item->ResourceState();
  state.Mark = MarkOfFile(part);
  state.ResourceSize = c.RecordedSize;
  if (c.WithETag) state.ETag = QStringLiteral("\"abc\"");
  for (const auto& s : c.Segments) {
    ResourceStateItem& segment = state.Add();
    segment.SetResourcePos(s[0]);
    segment.SetBytesToProceed(s[1]);
    segment.SetBytesProceed(s[2]);
  }
  EngineRecorder events(m_engine);
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  EXPECT_EQ(events.StatusesOf(0).back(), psSuccess);
  EXPECT_TRUE(TestSandbox::ReadFile(item->LocalFile()) == body);
  const auto requests = m_server.Requests("/book/a.mp3");
  ASSERT_EQ(static_cast<int>(requests.size()), c.Requests);
  if (!requests.empty()) {
    EXPECT_EQ(requests[0].Header("Range"), c.Range);
    const bool ifRange = c.WithETag && !c.Range.isEmpty();
    EXPECT_EQ(requests[0].Header("If-Range"), ifRange ? QByteArray("\"abc\"") : QByteArray());
  }
  EXPECT_EQ(item->ResourceState().ResourceSize, 300000);
  EXPECT_EQ(item->ResourceState().ETag,
            c.Learns || c.WithETag ? QStringLiteral("\"abc\"") : QString());
  EXPECT_EQ(item->ResourceState().LastModified.isEmpty(), !c.Learns);
}

INSTANTIATE_TEST_SUITE_P(Records, EngineRestoreTest, ::testing::ValuesIn(kRestoreCases),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) {
                           return std::string(info.param.Name);
                         });

// A folder that cannot be created, and a disk that is full: the file fails at once, with the
// system's reason in its error.
TEST_F(EngineTest, LocalFileFailuresAreClearAndNotRetried) {
  struct Case {
    const char* Name;
    const char* LocalFile;  // relative to the sandbox, or absolute
    const char* Error;
  } const cases[] = {
      {"folder below a plain file", "plain-file/Book/f0.mp3", "Cannot create the folder"},
  };
  TestSandbox::WriteFile(m_sandbox.Path(QStringLiteral("plain-file")), "x");
  AddFiles(1, 20000);
  for (const Case& c : cases) {
    const QString local = QString::fromUtf8(c.LocalFile);
    m_engine.Item(0)->SetLocalFile(local.startsWith(QLatin1Char('/')) ? local
                                                                      : m_sandbox.Path(local));
    const int before = m_server.RequestCount("/f0.mp3");
    EngineRecorder events(m_engine);
    m_engine.Start();
    ASSERT_TRUE(WaitUntilIdle(m_engine)) << c.Name;
    EXPECT_EQ(events.StatusesOf(0).back(), psFailed) << c.Name;
    ASSERT_EQ(events.Errors.size(), 1u) << c.Name;
    EXPECT_TRUE(events.Errors[0].Text.contains(QString::fromUtf8(c.Error)))
        << c.Name << ": " << events.Errors[0].Text.toStdString();
    EXPECT_EQ(m_server.RequestCount("/f0.mp3"), before + 1) << c.Name;
  }
}

// The file size limit makes writes fail as on a full disk, past the bytes already there.
TEST_F(EngineTest, WriteFailureKeepsWhatIsOnDiskAndResumesLater) {
  const auto bodies = AddFiles(1, 600000);
  DownloadItem* item = m_engine.Item(0);
  const QString part = item->LocalFile() + QStringLiteral(".part");
  TestSandbox::WriteFile(part, bodies[0].left(100000));
  item->ResourceState().Mark = MarkOfFile(part);
  item->ResourceState().ResourceSize = 600000;
  item->ResourceState().Add().SetBytesProceed(100000);

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 400000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EngineRecorder events(m_engine);
  m_engine.Start();
  const bool idle = WaitUntilIdle(m_engine);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(idle);

  EXPECT_EQ(events.StatusesOf(0).back(), psFailed);
  ASSERT_EQ(events.Errors.size(), 1u);
  EXPECT_TRUE(events.Errors[0].Text.startsWith(QStringLiteral("Cannot write the file")))
      << events.Errors[0].Text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(item->LocalFile()));  // not complete, not under its name
  const QByteArray partial = TestSandbox::ReadFile(part);
  EXPECT_GE(partial.size(), 100000);
  EXPECT_TRUE(bodies[0].startsWith(partial));
  EXPECT_EQ(item->ResourceState().Item(0).BytesProceed(), partial.size());

  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  EXPECT_EQ(events.StatusesOf(0).back(), psSuccess);
  ExpectAllComplete(bodies);
}

TEST_F(EngineTest, HandlerErrorOnSuccessFailsTheFile) {
  AddFiles(1, 1000);
  EngineRecorder events(m_engine);
  m_engine.OnStatusChanged = [&](DownloadItem* item, TclProcessStatus status) {
    events.Statuses.push_back({item->Index(), status});
    if (status == psSuccess) throw std::runtime_error("Cannot write the playlist");
  };
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  EXPECT_EQ(events.StatusesOf(0), (std::vector{psProcess, psSuccess, psFailed}));
  ASSERT_EQ(events.Errors.size(), 1u);
  EXPECT_EQ(events.Errors[0].Text, QStringLiteral("Cannot write the playlist"));
}

// Files of the book's folder that this download did not write: a file of the same name (a user's
// own, or what a hand-edited record points at) and a link are never written through, truncated
// or replaced; the download stays in its part file and the file fails with a clear reason.
TEST_F(EngineTest, AFileTheDownloadDidNotWriteIsNeverWrittenOrReplaced) {
  const auto bodies = AddFiles(3, 50000);
  const QString target = m_sandbox.Path(QStringLiteral("elsewhere/thesis.odt"));
  TestSandbox::WriteFile(target, "the thesis");
  TestSandbox::WriteFile(m_engine.Item(0)->LocalFile(), "the user's own file");
  // The same bytes already there (a book fetched again): kept, and the copy goes.
  TestSandbox::WriteFile(m_engine.Item(1)->LocalFile(), bodies[1]);
  ASSERT_EQ(
      ::symlink(
          QFile::encodeName(target).constData(),
          QFile::encodeName(m_engine.Item(2)->LocalFile() + QStringLiteral(".part")).constData()),
      0);
  EngineRecorder events(m_engine);
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));

  EXPECT_EQ(events.StatusesOf(0).back(), psFailed);
  EXPECT_EQ(TestSandbox::ReadFile(m_engine.Item(0)->LocalFile()),
            QByteArray("the user's own file"));
  EXPECT_EQ(TestSandbox::ReadFile(m_engine.Item(0)->LocalFile() + QStringLiteral(".part")),
            bodies[0]);
  EXPECT_EQ(events.StatusesOf(1).back(), psSuccess);
  EXPECT_EQ(TestSandbox::ReadFile(m_engine.Item(1)->LocalFile()), bodies[1]);
  EXPECT_FALSE(QFileInfo::exists(m_engine.Item(1)->LocalFile() + QStringLiteral(".part")));
  EXPECT_EQ(events.StatusesOf(2).back(), psFailed);
  EXPECT_EQ(TestSandbox::ReadFile(target), QByteArray("the thesis"));
  EXPECT_FALSE(QFileInfo::exists(m_engine.Item(2)->LocalFile()));
  ASSERT_EQ(events.Errors.size(), 2u);
  const QStringList texts = events.ErrorTexts();
  EXPECT_TRUE(texts.contains(
      QStringLiteral("A different file named 'f0.mp3' is already in the book folder")));
  EXPECT_TRUE(
      texts.contains(QStringLiteral("'f2.mp3.part' is already in the book folder and was "
                                    "not made by this download; it is left as it is")))
      << texts.join(u'\n').toStdString();
}

// A file its record holds complete is the book's as it is now: longer or shorter (a tag editor),
// it is neither cut back nor extended, and nothing is asked of the server.
TEST_F(EngineTest, AFileRecordedCompleteIsNotTouchedWhenTheBookResumes) {
  const auto bodies = AddFiles(2, 40000);
  const QByteArray longer = bodies[0] + "TAG+edited";
  const QByteArray shorter = bodies[1].left(30000);
  TestSandbox::WriteFile(m_engine.Item(0)->LocalFile(), longer);
  TestSandbox::WriteFile(m_engine.Item(1)->LocalFile(), shorter);
  for (int i = 0; i < 2; ++i) {
    ResourceState& state = m_engine.Item(i)->ResourceState();
    state.Mark = MarkOfFile(m_engine.Item(i)->LocalFile());  // the files this download made
    state.ResourceSize = 40000;
    ResourceStateItem& segment = state.Add();
    segment.SetBytesToProceed(40000);
    segment.SetBytesProceed(40000);
  }
  EngineRecorder events(m_engine);
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  EXPECT_EQ(events.StatusesOf(0), (std::vector{psSuccess}));
  EXPECT_EQ(events.StatusesOf(1), (std::vector{psSuccess}));
  EXPECT_EQ(TestSandbox::ReadFile(m_engine.Item(0)->LocalFile()), longer);
  EXPECT_EQ(TestSandbox::ReadFile(m_engine.Item(1)->LocalFile()), shorter);
  EXPECT_EQ(m_server.RequestCount("/f0.mp3") + m_server.RequestCount("/f1.mp3"), 0);
}

// A download that does not finish leaves its bytes in the part file only; the final name appears
// when the file is complete.
TEST_F(EngineTest, BytesGoToThePartFileUntilTheFileIsComplete) {
  const auto bodies = AddFiles(1, 300000, Slow(4096, 10));
  DownloadItem* item = m_engine.Item(0);
  EngineRecorder events(m_engine);
  m_engine.Start();
  ASSERT_TRUE(WaitFor([&] { return events.Received[0] > 50000; }));
  EXPECT_FALSE(QFileInfo::exists(item->LocalFile()));
  m_engine.Stop();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  EXPECT_FALSE(QFileInfo::exists(item->LocalFile()));
  const QByteArray partial = TestSandbox::ReadFile(item->LocalFile() + QStringLiteral(".part"));
  EXPECT_GT(partial.size(), 0);
  EXPECT_TRUE(bodies[0].startsWith(partial));
  m_server.SetDefaultFault("/f0.mp3", HttpFault());
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  ExpectAllComplete(bodies);
  EXPECT_FALSE(QFileInfo::exists(item->LocalFile() + QStringLiteral(".part")));
  EXPECT_EQ(m_server.Requests("/f0.mp3").back().Header("Range"),
            "bytes=" + QByteArray::number(partial.size()) + "-");
}

}  // namespace
