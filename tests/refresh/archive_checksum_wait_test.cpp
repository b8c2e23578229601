// Tests that asking the archive about a mismatched file never holds a book: the question ends at
// once when the file is stopped, and by itself within its time limit when the archive's answer
// trickles in one byte at a time (a server on 127.0.0.1 in place of the archive).
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "engine/download_engine.h"
#include "engine/download_engine_harness.h"
#include "refresh/archive_checksum.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"

namespace {

struct TrickleCase {
  const char* Name;
  bool StopWhileAsking;  // else: the time limit ends the question
  int AnswerTimeMs;
};

void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.Name; }

const TrickleCase kCases[] = {
    {.Name = "StopEndsTheQuestionAtOnce", .StopWhileAsking = true, .AnswerTimeMs = 600000},
    {.Name = "TimeLimitEndsATrickle", .StopWhileAsking = false, .AnswerTimeMs = 1500},
};

class ArchiveQuestionTest : public ::testing::TestWithParam<TrickleCase> {};

TEST_P(ArchiveQuestionTest, TrickledAnswerNeverHoldsTheBook) {
  const TrickleCase& c = GetParam();
  TestSandbox sandbox;
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  const QByteArray body = HttpTestServer::MakeContent(4000, 3);
  server.AddFile("/download/item/a.mp3", {.Body = body, .ETag = {}, .LastModified = {}});
  // Metadata that would take minutes: one byte every half second.
  server.AddFile("/metadata/item",
                 {.Body = QByteArray(400, ' ') + "{}", .ETag = {}, .LastModified = {}});
  HttpFault trickle = HttpFault::Make(HttpFault::Kind::Slow);
  trickle.SlowChunk = 1;
  trickle.DelayMs = 500;
  server.SetDefaultFault("/metadata/item", trickle);
  qputenv("TALEWICK_ARCHIVE_URL", server.Url(QString()).toUtf8());

  DownloadEngine engine;
  engine.SetLocalFolder(sandbox.Path(QStringLiteral("Books/Item")));
  engine.SetTryDelay(20);
  engine.SetChecksumArbiter(ArchiveChecksumArbiter(c.AnswerTimeMs));
  DownloadItem* item = engine.Add();
  item->SetURL(server.Url(QStringLiteral("/download/item/a.mp3")));
  item->ResourceState().Expected = {4000, QString(32, QLatin1Char('0'))};  // never matches
  EngineRecorder events(engine);
  engine.Start();
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/metadata/item") > 0; }));
  QElapsedTimer waited;
  waited.start();
  if (c.StopWhileAsking) engine.Stop();
  ASSERT_TRUE(WaitUntilIdle(engine, 30000)) << "the question held the book";
  qunsetenv("TALEWICK_ARCHIVE_URL");
  if (c.StopWhileAsking) {
    EXPECT_EQ(events.StatusesOf(0).back(), psTerminated);
    // The bytes stay for the next start, which checks them again.
    EXPECT_EQ(TestSandbox::ReadFile(item->LocalFile() + QStringLiteral(".part")), body);
  } else {
    EXPECT_EQ(events.StatusesOf(0).back(), psFailed);
    EXPECT_EQ(events.Errors.back().Code, kChecksumMismatchError);
  }
  EXPECT_EQ(server.RequestCount("/metadata/item"), 1);
}

INSTANTIATE_TEST_SUITE_P(Trickles, ArchiveQuestionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TrickleCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
