// The shared speed limit in real transfers: a file held back by the limit still notices Stop, a
// changed limit acts on a running transfer at once, and limited files end byte-exact. Against the
// scripted test server. (The rate itself is measured by scripts/bench-downloads.sh.)
#include <gtest/gtest.h>

#include "engine/download_engine.h"
#include "engine/download_engine_harness.h"
#include "engine/rate_limiter.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"

namespace {

class RateLimitedTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_engine.SetLocalFolder(m_sandbox.Path(QStringLiteral("Books/Book")));
    m_engine.SetTryDelay(20);
    for (int i = 0; i < 2; ++i) {
      const QByteArray path = "/l" + QByteArray::number(i) + ".mp3";
      HttpTestFile file;
      file.Body = HttpTestServer::MakeContent(200'000, static_cast<quint32>(i + 3));
      m_bodies.push_back(file.Body);
      m_server.AddFile(path, file);
      DownloadItem* item = m_engine.Add();
      item->SetThreadCount(1);
      item->SetURL(m_server.Url(QString::fromLatin1(path)));
    }
  }
  void TearDown() override {
    SharedRateLimiter().SetLimit(0);
    m_engine.Stop();
    WaitUntilIdle(m_engine);
    m_server.Stop();
  }

  TestSandbox m_sandbox;
  HttpTestServer m_server;
  DownloadEngine m_engine;
  std::vector<QByteArray> m_bodies;
};

TEST_F(RateLimitedTransferTest, AHeldBackTransferStopsAndALiftedLimitActsAtOnce) {
  EngineRecorder recorder(m_engine);
  // 1 KB/s for both files together: after the first chunks each waits for seconds.
  SharedRateLimiter().SetLimit(1024);
  m_engine.Start();
  ASSERT_TRUE(WaitFor([&] { return recorder.Received[0] + recorder.Received[1] > 0; }));
  m_engine.Stop();
  // Waiting in small steps, the workers see Stop long before the limit would let them go on.
  ASSERT_TRUE(WaitUntilIdle(m_engine, 5000));
  EXPECT_LT(recorder.Received[0] + recorder.Received[1], 400'000);

  // Started again under the limit, then the limit is lifted while they wait: they finish.
  m_engine.Start();
  ASSERT_TRUE(WaitFor([&] { return m_engine.IsBusy(); }, 5000));
  SharedRateLimiter().SetLimit(0);
  ASSERT_TRUE(WaitUntilIdle(m_engine, 30000));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(TestSandbox::ReadFile(m_engine.Item(i)->LocalFile()) ==
                m_bodies[static_cast<size_t>(i)])
        << i;
    EXPECT_EQ(recorder.StatusesOf(i).back(), psSuccess) << i;
  }
  EXPECT_TRUE(recorder.Errors.empty()) << recorder.ErrorTexts().join(u'\n').toStdString();
  EXPECT_FALSE(recorder.BadChunk);
}

TEST_F(RateLimitedTransferTest, LimitedFilesEndByteExact) {
  EngineRecorder recorder(m_engine);
  SharedRateLimiter().SetLimit(4 * 1024 * 1024);
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine, 30000));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(TestSandbox::ReadFile(m_engine.Item(i)->LocalFile()) ==
                m_bodies[static_cast<size_t>(i)])
        << i;
    EXPECT_EQ(recorder.Received[i], 200'000) << i;
  }
  EXPECT_TRUE(recorder.Errors.empty()) << recorder.ErrorTexts().join(u'\n').toStdString();
}

}  // namespace
