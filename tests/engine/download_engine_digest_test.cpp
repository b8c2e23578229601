// The MD5 of a file is hashed on its own thread behind the writes. A resumed file's earlier bytes
// are read back from disk while the rest arrives, so a try that fails, a server that starts over
// from byte 0 or a pause can come while the hashing is far behind: the check must still cover
// exactly the bytes on disk, pass the first time, and never cost a second download.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <ostream>

#include "engine/download_engine.h"
#include "engine/download_engine_harness.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"

namespace {

using Kind = HttpFault::Kind;

const QByteArray kPath = "/audio/long_01.mp3";
constexpr qint64 kSize = 24 * 1024 * 1024 + 4321;
// What an earlier run left on disk: read back and hashed while the rest of the file arrives.
constexpr qint64 kOnDisk = 20 * 1024 * 1024 + 77;

struct LagCase {
  const char* Name;
  std::vector<HttpFault> Script;
  bool PauseAtFirstData = false;  // Stop at the first data event, then Start again
  // The requests' Range headers in order; every one asks for the bytes after what is on disk,
  // except a whole body a server sends instead (which the file starts over from).
  std::vector<QByteArray> Ranges;
  // The engine's time-out for a silent server: only a stall waits for it.
  int TimeOutMs = 20000;
};

void PrintTo(const LagCase& c, std::ostream* os) { *os << c.Name; }

QByteArray RangeFrom(qint64 from) { return "bytes=" + QByteArray::number(from) + '-'; }

HttpFault ChangedFile() {
  HttpFault f;
  f.Replace = true;
  f.NewBody = HttpTestServer::MakeContent(kSize, 6);
  f.NewETag = "\"v2\"";
  return f;
}

const LagCase kLagCases[] = {
    {"TheRestArrivesInOneTry", {}, false, {RangeFrom(kOnDisk)}},
    {"ATryCutShortResumesAfterIt",
     {HttpFault::Cut(Kind::CutReset, 300000)},
     false,
     {RangeFrom(kOnDisk), RangeFrom(kOnDisk + 300000)}},
    // The file is cut back to byte 0 while its first bytes may still be being hashed.
    {"AServerThatStartsOverFromByteZero",
     {HttpFault::Cut(Kind::CutClose, 300000), HttpFault::Make(Kind::IgnoreRange)},
     false,
     {RangeFrom(kOnDisk), RangeFrom(kOnDisk + 300000)}},
    {"APauseAndAResume", {}, true, {RangeFrom(kOnDisk), {}}},
    // The file changes on the server after a stall (long enough for the bytes on disk to have
    // been read back and hashed): what was hashed is dropped with the bytes it came from.
    {"AChangedFileReplacesTheBytesHashedBefore",
     {HttpFault::Cut(Kind::Stall, 300000), ChangedFile()},
     false,
     {RangeFrom(kOnDisk), RangeFrom(kOnDisk + 300000)},
     1000},
};

class EngineDigestLagTest : public ::testing::TestWithParam<LagCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_engine.SetLocalFolder(m_sandbox.Path(QStringLiteral("Books/Long Book")));
    m_engine.SetTryDelay(20);
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  DownloadEngine m_engine;
};

TEST_P(EngineDigestLagTest, TheFilePassesItsChecksumTheFirstTime) {
  const LagCase& c = GetParam();
  m_engine.SetTimeOut(c.TimeOutMs);
  HttpTestFile file;
  file.Body = HttpTestServer::MakeContent(kSize, 5);
  file.ETag = "\"v1\"";
  m_server.AddFile(kPath, file);
  m_server.SetScript(kPath, c.Script);
  DownloadItem* item = m_engine.Add();
  item->SetThreadCount(1);
  item->SetURL(m_server.Url(QString::fromLatin1(kPath)));
  const QString part = item->LocalFile() + QStringLiteral(".part");
  TestSandbox::WriteFile(part, file.Body.left(kOnDisk));
  ResourceState& state = item->ResourceState();
  state.ETag = QStringLiteral("\"v1\"");
  state.Mark = MarkOfFile(part);
  state.ResourceSize = kSize;
  state.Add().SetBytesProceed(kOnDisk);
  QByteArray expected = file.Body;
  for (const HttpFault& f : c.Script)
    if (f.Replace) expected = f.NewBody;
  const QString md5 =
      QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Md5).toHex());
  state.Expected = {kSize, md5};

  EngineRecorder events(m_engine);
  bool paused = false;
  events.OnData = [&](DownloadItem*, int) {
    if (c.PauseAtFirstData && !paused) {
      paused = true;
      m_engine.Stop();
    }
  };
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  if (c.PauseAtFirstData) {
    ASSERT_TRUE(paused);
    EXPECT_EQ(events.StatusesOf(0).back(), psTerminated);
    m_engine.Start();
    ASSERT_TRUE(WaitUntilIdle(m_engine));
  }

  EXPECT_FALSE(events.BadChunk);
  EXPECT_TRUE(events.Errors.empty()) << events.ErrorTexts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(events.StatusesOf(0).back(), psSuccess);
  EXPECT_EQ(item->ResourceState().Check, FileCheck::MD5);
  EXPECT_TRUE(TestSandbox::ReadFile(item->LocalFile()) == expected);
  const auto requests = m_server.Requests(kPath);
  ASSERT_EQ(requests.size(), c.Ranges.size()) << "a file fetched again after a wrong checksum";
  for (size_t i = 0; i < requests.size(); ++i) {
    if (c.Ranges[i].isEmpty()) {
      // After the pause: from wherever the disk had got to, never from the start.
      EXPECT_TRUE(requests[i].Header("Range").startsWith("bytes=")) << "request " << i;
      EXPECT_GE(requests[i].Header("Range").mid(6).chopped(1).toLongLong(), kOnDisk);
    } else {
      EXPECT_EQ(requests[i].Header("Range"), c.Ranges[i]) << "request " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lags, EngineDigestLagTest, ::testing::ValuesIn(kLagCases),
                         [](const ::testing::TestParamInfo<LagCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
