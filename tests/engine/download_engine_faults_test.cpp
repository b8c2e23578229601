// The download engine against a misbehaving server: every fault ends with a byte-exact file or
// with a clear failure, never with a wrong file reported as complete.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <ostream>

#include "engine/download_engine.h"
#include "engine/download_engine_harness.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"

namespace {

using Kind = HttpFault::Kind;

const QByteArray kPath = "/audio/part_01.mp3";
constexpr qint64 kSize = 300000;

HttpFault Changed(qint64 size, quint32 seed, const QByteArray& etag = {},
                  const QByteArray& date = {}) {
  HttpFault f;
  f.Replace = true;
  f.NewBody = HttpTestServer::MakeContent(size, seed);
  f.NewETag = etag;
  f.NewLastModified = date;
  return f;
}

HttpFault Slow(int chunk, int delayMs) {
  HttpFault f = HttpFault::Make(Kind::Slow);
  f.SlowChunk = chunk;
  f.DelayMs = delayMs;
  return f;
}

HttpFault Redirect(const char* location) { return HttpFault::RedirectTo(location); }

// Expected Range header of a request: not checked, absent, present, or exactly this.
struct RangeCheck {
  enum { Any, Absent, Present, Exactly } Rule = Any;
  QByteArray Value;
};
RangeCheck NoRange() { return {RangeCheck::Absent, {}}; }
RangeCheck SomeRange() { return {RangeCheck::Present, {}}; }
RangeCheck RangeFrom(qint64 from) {
  return {RangeCheck::Exactly, "bytes=" + QByteArray::number(from) + '-'};
}

struct FaultCase {
  const char* Name;
  std::vector<HttpFault> Script;
  bool Succeeds = true;
  int Requests = -1;                    // -1: not checked
  std::vector<RangeCheck> Ranges = {};  // per request, from the first
  HttpTestFile File = {};               // Body is filled in with kSize bytes when empty
  HttpFault Default = {};
  int TryCount = 10;
  int ErrorCode = 0;  // checked when the file fails and this is not 0
  QByteArray IfRangeOnSecond = {};
  // The engine's time-out for a silent server. Only the stalls wait for it; every other case
  // gets one long enough that a busy sanitizer run never counts as a stall (an extra try).
  int TimeOutMs = 20000;
  // The least time between two requests that follow each other: a Retry-After is waited out.
  int MinGapMs = 0;
};

// A stall is the case itself: the engine must give up on it, and soon.
constexpr int kStallTimeOutMs = 1000;
// What the engine waits at most for a Retry-After in these cases (SetMaxRetryAfter).
constexpr int kMaxRetryAfterMs = 1000;
// A Retry-After of 1 s, or one capped at kMaxRetryAfterMs, measured between the server's
// receipts of the two requests, less a little for the clock's granularity.
constexpr int kRetryAfterGapMs = 950;

// Test names and failure messages show the case by its name, not as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

HttpTestFile Body(const QByteArray& body) {
  HttpTestFile f;
  f.Body = body;
  return f;
}
HttpTestFile WithETag(const char* etag) {
  HttpTestFile f;
  f.ETag = etag;
  return f;
}
HttpTestFile WithDate(const char* date) {
  HttpTestFile f;
  f.LastModified = date;
  return f;
}
HttpTestFile Chunked() {
  HttpTestFile f;
  f.Chunked = true;
  return f;
}
HttpTestFile NoRanges() {
  HttpTestFile f;
  f.HonourRange = false;
  return f;
}
HttpTestFile IfRangeIgnored(const char* etag) {
  HttpTestFile f = WithETag(etag);
  f.HonourIfRange = false;
  return f;
}
HttpTestFile Sized(qint64 size) {
  HttpTestFile f;
  f.Body = size == 0 ? QByteArray("") : HttpTestServer::MakeContent(size, 9);
  return f;
}

const char* const kDate1 = "Tue, 01 Dec 2026 10:00:00 GMT";
const char* const kDate2 = "Wed, 02 Dec 2026 10:00:00 GMT";

const FaultCase kCases[] = {
    {"Plain", {}, true, 1, {NoRange()}},
    {"EmptyFile", {}, true, 1, {}, Sized(0)},
    {"CleanCloseResumesFromDisk",
     {HttpFault::Cut(Kind::CutClose, 100000)},
     true,
     2,
     {NoRange(), RangeFrom(100000)}},
    {"ResetResumes", {HttpFault::Cut(Kind::CutReset, 100000)}, true, 2, {NoRange(), SomeRange()}},
    {.Name = "StallResumes",
     .Script = {HttpFault::Cut(Kind::Stall, 50000)},
     .Requests = 2,
     .Ranges = {NoRange(), RangeFrom(50000)},
     .TimeOutMs = kStallTimeOutMs},
    {.Name = "StallBeforeBody",
     .Script = {HttpFault::Cut(Kind::Stall, 0)},
     .Requests = 2,
     .Ranges = {NoRange(), NoRange()},
     .TimeOutMs = kStallTimeOutMs},
    {"TruncatedChunkedBodyResumes",
     {HttpFault::Cut(Kind::ChunkedTruncated, 70000)},
     true,
     2,
     {NoRange(), RangeFrom(70000)},
     Chunked()},
    {"ChunkedBody", {}, true, 1, {}, Chunked()},
    {"WholeBodyForRangeStartsOver",
     {HttpFault::Cut(Kind::CutClose, 100000), HttpFault::Make(Kind::IgnoreRange)},
     true,
     2,
     {NoRange(), RangeFrom(100000)}},
    {"ServerWithoutRanges",
     {HttpFault::Cut(Kind::CutClose, 100000)},
     true,
     2,
     {NoRange(), SomeRange()},
     NoRanges()},
    {"WrongOffsetIsFailedTry",
     {HttpFault::Cut(Kind::CutClose, 100000), HttpFault::Make(Kind::WrongOffset206)},
     true,
     3,
     {NoRange(), RangeFrom(100000), RangeFrom(100000)}},
    {"SlowChunks", {Slow(3000, 1)}, true, 1},
    {.Name = "Status503WithRetryAfter",
     .Script = {HttpFault::StatusCode(503, 1), HttpFault::StatusCode(503, 1)},
     .Requests = 3,
     .MinGapMs = kRetryAfterGapMs},
    {.Name = "Status429WithRetryAfter",
     .Script = {HttpFault::StatusCode(429, 1)},
     .Requests = 2,
     .MinGapMs = kRetryAfterGapMs},
    {.Name = "LongRetryAfterIsCapped",
     .Script = {HttpFault::StatusCode(503, 3600)},
     .Requests = 2,
     .MinGapMs = kRetryAfterGapMs},
    // Values whose milliseconds pass 2^63, dates past or far ahead, and junk: capped or ignored.
    {.Name = "HugeRetryAfterIsCapped",
     .Script = {HttpFault::StatusRetryAfter(503, "999999999999999999"),
                HttpFault::StatusRetryAfter(429, "  9223372036854776 ")},
     .Requests = 3,
     .MinGapMs = kRetryAfterGapMs},
    {.Name = "RetryAfterDateFarAheadIsCapped",
     .Script = {HttpFault::StatusRetryAfter(503, "Fri, 31 Dec 9999 23:59:59 GMT")},
     .Requests = 2,
     .MinGapMs = kRetryAfterGapMs},
    {"RetryAfterDatePastIsIgnored",
     {HttpFault::StatusRetryAfter(503, "Sun, 06 Nov 1994 08:49:37 GMT")},
     true,
     2},
    {"RetryAfterGarbageIsIgnored",
     {HttpFault::StatusRetryAfter(503, "soon"), HttpFault::StatusRetryAfter(503, "-5"),
      HttpFault::StatusRetryAfter(503, "99999999999999999999999")},
     true,
     4},
    {"Status408Retried", {HttpFault::StatusCode(408)}, true, 2},
    {"Status500Retried", {HttpFault::StatusCode(500)}, true, 2},
    {"Status502Retried", {HttpFault::StatusCode(502)}, true, 2},
    {"Status504Retried", {HttpFault::StatusCode(504)}, true, 2},
    {"Status503AfterCutKeepsBytes",
     {HttpFault::Cut(Kind::CutClose, 100000), HttpFault::StatusCode(503)},
     true,
     3,
     {NoRange(), RangeFrom(100000), RangeFrom(100000)}},
    {"NotFoundFails", {HttpFault::StatusCode(404)}, false, 1, {}, {}, {}, 10, 404},
    {"ForbiddenFails", {HttpFault::StatusCode(403)}, false, 1, {}, {}, {}, 10, 403},
    {"ServerErrorExhaustsTries", {}, false, 3, {}, {}, HttpFault::StatusCode(500), 3, 500},
    {"ResetEveryTimeExhaustsTries", {}, false, 3, {}, {}, HttpFault::Cut(Kind::CutReset, 0), 3},
    {"RelativeRedirect", {Redirect("part_01.mp3?mirror=1")}, true, 2},
    {"RedirectChain",
     {Redirect("/audio/part_01.mp3?1"), Redirect("?2"), Redirect("/audio/part_01.mp3?3")},
     true,
     4},
    {"RedirectLoopFails", {}, false, -1, {}, {}, Redirect("/audio/part_01.mp3?again"), 1},
    // Redirects that lead nowhere a file can come from: clear failures, nothing written.
    {"RedirectToFtpFails",
     {Redirect("ftp://127.0.0.1/audio/part_01.mp3")},
     false,
     1,
     {},
     {},
     {},
     10,
     302},
    {"RedirectWithoutLocationFails", {HttpFault::StatusCode(302)}, false, 1, {}, {}, {}, 10, 302},
    {"NoContentFails", {HttpFault::StatusCode(204)}, false, 1, {}, {}, {}, 10, 204},
    {"ChangedFileSameSizeETag",
     {HttpFault::Cut(Kind::CutClose, 100000), Changed(kSize, 2, "\"v2\"")},
     true,
     2,
     {NoRange(), RangeFrom(100000)},
     WithETag("\"v1\""),
     {},
     10,
     0,
     "\"v1\""},
    {"ChangedFileOtherSizeLastModified",
     {HttpFault::Cut(Kind::CutClose, 100000), Changed(250000, 3, {}, kDate2)},
     true,
     3,
     {NoRange(), RangeFrom(100000), NoRange()},
     WithDate(kDate1),
     {},
     10,
     0,
     kDate1},
    {"ChangedFileIfRangeIgnored",
     {HttpFault::Cut(Kind::CutClose, 100000), Changed(kSize, 4, "\"v2\"")},
     true,
     3,
     {NoRange(), RangeFrom(100000), NoRange()},
     IfRangeIgnored("\"v1\"")},
    {"ChangedFileOtherSizeNoValidators",
     {HttpFault::Cut(Kind::CutClose, 100000), Changed(250000, 5)},
     true,
     3,
     {NoRange(), RangeFrom(100000), NoRange()}},
    {"WeakETagNotUsedForIfRange",
     {HttpFault::Cut(Kind::CutClose, 100000)},
     true,
     2,
     {NoRange(), RangeFrom(100000)},
     WithETag("W/\"weak\"")},
    {"Bare416IsFailedTry",
     {HttpFault::Cut(Kind::CutClose, 100000), HttpFault::Make(Kind::Range416Bare)},
     true,
     3,
     {NoRange(), RangeFrom(100000), NoRange()}},
    {"Range416ForShortFileIsFailedTry",
     {HttpFault::Cut(Kind::CutClose, 100000), HttpFault::Make(Kind::Range416)},
     true,
     3,
     {NoRange(), RangeFrom(100000), NoRange()}},
};

class EngineFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_engine.SetLocalFolder(m_sandbox.Path(QStringLiteral("Books/Some Book")));
    m_engine.SetTryDelay(20);
    m_engine.SetMaxRetryAfter(kMaxRetryAfterMs);
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  DownloadEngine m_engine;
};

TEST_P(EngineFaultTest, EndsByteExactOrClearlyFailed) {
  const FaultCase& c = GetParam();
  HttpTestFile file = c.File;
  if (file.Body.isNull()) file.Body = HttpTestServer::MakeContent(kSize, 1);
  m_server.AddFile(kPath, file);
  m_server.SetScript(kPath, c.Script);
  m_server.SetDefaultFault(kPath, c.Default);
  QByteArray expected = file.Body;
  for (const HttpFault& f : c.Script)
    if (f.Replace) expected = f.NewBody;

  m_engine.SetTryCount(c.TryCount);
  m_engine.SetTimeOut(c.TimeOutMs);
  EngineRecorder events(m_engine);
  DownloadItem* item = m_engine.Add();
  item->SetThreadCount(1);
  item->SetURL(m_server.Url(QString::fromLatin1(kPath)));
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));

  EXPECT_FALSE(events.OffThread);
  EXPECT_FALSE(events.BadChunk);
  const QString local = item->LocalFile();
  const auto statuses = events.StatusesOf(0);
  ASSERT_FALSE(statuses.empty());
  if (c.Succeeds) {
    EXPECT_EQ(statuses.back(), psSuccess);
    EXPECT_TRUE(events.Errors.empty()) << events.ErrorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(TestSandbox::ReadFile(local) == expected) << "file differs from the server's";
    EXPECT_EQ(item->ResourceState().ResourceSize, expected.size());
    ASSERT_EQ(item->ResourceState().Count(), 1);
    EXPECT_EQ(item->ResourceState().Item(0).BytesProceed(), expected.size());
  } else {
    EXPECT_EQ(statuses.back(), psFailed);
    ASSERT_EQ(events.Errors.size(), 1u);
    EXPECT_FALSE(events.Errors[0].Text.isEmpty());
    if (c.ErrorCode != 0) {
      EXPECT_EQ(events.Errors[0].Code, c.ErrorCode);
    }
    // Whatever is on disk is a true prefix of the file, and an error page never lands in it.
    const QString part = local + QStringLiteral(".part");
    EXPECT_FALSE(QFile::exists(local));  // a file that did not finish never has its final name
    const QByteArray partial = QFile::exists(part) ? TestSandbox::ReadFile(part) : QByteArray();
    EXPECT_TRUE(expected.startsWith(partial));
    EXPECT_LE(item->ResourceState().Item(0).BytesProceed(), partial.size());
  }
  EXPECT_EQ(statuses.front(), psProcess);
  for (size_t i = 1; i < statuses.size(); ++i)
    EXPECT_NE(statuses[i], statuses[i - 1]) << "repeated status";

  const auto requests = m_server.Requests();  // redirects included
  if (c.Requests >= 0) {
    EXPECT_EQ(static_cast<int>(requests.size()), c.Requests);
  }
  for (size_t i = 0; i < c.Ranges.size() && i < requests.size(); ++i) {
    const RangeCheck& check = c.Ranges[i];
    const QByteArray range = requests[i].Header("Range");
    switch (check.Rule) {
      case RangeCheck::Absent:
        EXPECT_FALSE(requests[i].HasHeader("Range")) << "request " << i;
        break;
      case RangeCheck::Present:
        EXPECT_TRUE(range.startsWith("bytes=")) << "request " << i;
        break;
      case RangeCheck::Exactly:
        EXPECT_EQ(range, check.Value) << "request " << i;
        break;
      case RangeCheck::Any:
        break;
    }
  }
  for (size_t i = 1; i < requests.size(); ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(
        requests[i].Received - requests[i - 1].Received);
    EXPECT_GE(gap.count(), c.MinGapMs) << "request " << i << " came too soon";
  }
  if (!c.IfRangeOnSecond.isEmpty() && requests.size() > 1) {
    EXPECT_EQ(requests[1].Header("If-Range"), c.IfRangeOnSecond);
  }
  if (file.ETag.startsWith("W/") && requests.size() > 1) {
    EXPECT_FALSE(requests[1].HasHeader("If-Range"));
  }
  for (const auto& r : requests) {
    EXPECT_EQ(r.Header("User-Agent"),
              QByteArray("Mozilla/4.0 (compatible; Corvanti Talewick 1.4; Win32)"));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EngineFaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.Name);
                         });

// Redirects to another host: Internet Archive addresses lead to a data server.
TEST(EngineRedirectTest, FollowsRedirectToAnotherHost) {
  TestSandbox sandbox;
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  if (!server.HasSecondHost()) GTEST_SKIP() << "127.0.0.2 is not available";
  const QByteArray body = HttpTestServer::MakeContent(50000, 3);
  server.AddFile("/download/book/part.mp3", Body(body));
  server.AddFile("/items/book/part.mp3", Body(body));
  server.SetDefaultFault(
      "/download/book/part.mp3",
      HttpFault::RedirectTo(
          server.UrlOnSecondHost(QStringLiteral("/items/book/part.mp3")).toUtf8()));
  server.SetScript("/items/book/part.mp3", {HttpFault::Cut(Kind::CutClose, 20000)});
  DownloadEngine engine;
  engine.SetLocalFolder(sandbox.Path(QStringLiteral("book")));
  engine.SetTryDelay(10);
  EngineRecorder events(engine);
  DownloadItem* item = engine.Add();
  item->SetURL(server.Url(QStringLiteral("/download/book/part.mp3")));
  EXPECT_EQ(item->LocalFile(), sandbox.Path(QStringLiteral("book/part.mp3")));
  engine.Start();
  ASSERT_TRUE(WaitUntilIdle(engine));
  EXPECT_EQ(events.StatusesOf(0).back(), psSuccess);
  EXPECT_TRUE(TestSandbox::ReadFile(item->LocalFile()) == body);
  const auto onSecond = server.Requests("/items/book/part.mp3");
  ASSERT_EQ(onSecond.size(), 2u);
  EXPECT_EQ(onSecond[0].SecondHost, 1);
  // The resumed try goes through the redirect again and asks the data server for the rest.
  EXPECT_EQ(onSecond[1].Header("Range"), QByteArray("bytes=20000-"));
}

}  // namespace
