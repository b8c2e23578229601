// The update check: the reply rule, the request body, and whole checks against a scripted local
// HTTP server, including failures, time-outs and a process that exits in the middle of a check.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "support/sandbox.h"
#include "update/local_http_server.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 60000;

ScriptedReply CloseDelimited(ScriptedReply reply) {
  reply.CloseDelimited = true;
  return reply;
}

TEST(ParseReleaseNumberTest, FollowsTheReplyRule) {
  struct Case {
    QByteArray Body;
    std::optional<qint32> Expected;
  };
  const Case cases[] = {
      {"5", 5},
      {"4", 4},
      {"0", 0},
      {"-1", -1},
      {"   12", 12},
      {"+5", 5},
      {"0x10", 16},
      {"$10", 16},
      {"x1F", 31},
      {"X1f", 31},
      {"0XaB", 171},
      {"00012", 12},
      {"-0", 0},
      {" +5", 5},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"$7FFFFFFF", INT_MAX},
      {"$80000000", INT_MIN},
      {"$FFFFFFFF", -1},
      {"0xfffffffb", -5},
      // A sign negates the hexadecimal pattern modulo 2^32.
      {"-$10", -16},
      {"+0x10", 16},
      {"-$FFFFFFFB", 5},
      {"-$80000000", INT_MIN},
      {"-x7FFFFFFF", -INT_MAX},
      // Characters after the digits.
      {"7\n", std::nullopt},
      {"7\r\n", std::nullopt},
      {"7 ", std::nullopt},
      {"12abc", std::nullopt},
      {"0x1G", std::nullopt},
      {"1e3", std::nullopt},
      {QByteArray("5\0", 2), std::nullopt},
      // Only blanks are skipped, and only before the sign.
      {"\t5", std::nullopt},
      {"\n5", std::nullopt},
      {"+ 5", std::nullopt},
      // Nothing to read.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {"0x", std::nullopt},
      {"-$", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"$-10", std::nullopt},
      {"0x+10", std::nullopt},
      {"$$10", std::nullopt},
      // Out of range.
      {"99999999999", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$100000000", std::nullopt},
      {"$000000010", std::nullopt},
      {"\xEF\xBB\xBF"
       "5",
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseReleaseNumber(c.Body), c.Expected) << "body: \"" << c.Body.toStdString() << '"';
}

TEST(BuildUpdateRequestBodyTest, SendsTheUpperCaseDigestOfTheUtf8IdentifierWhenThereIsOne) {
  EXPECT_EQ(BuildUpdateRequestBody(std::nullopt), QByteArray("data1=4"));
  EXPECT_EQ(BuildUpdateRequestBody(QStringLiteral("{8A3F2C1E-0000-4B7D-9E21-ABCDEF012345}")),
            QByteArray("data1=4&data2=DEF57C994D04760756C98AB44A417BF3"));
  EXPECT_EQ(BuildUpdateRequestBody(QStringLiteral("Z\u00FCrich")),
            QByteArray("data1=4&data2=103A821A3A6A0B923C9F74A39662BB51"));
}

// Built without the update check, nothing is ever sent and no check is set up.
TEST(UpdateCheckDisabledTest, MakesNoRequestAndStartsNothing) {
#if defined(TALEWICK_UPDATE_CHECK)
  GTEST_SKIP() << "built with the update check";
#else
  TestSandbox sandbox;
  LocalHttpServer server([](const RecordedRequest&) { return Reply(200, "5"); });
  UpdateCheckOptions options;
  options.SiteUrl = server.BaseUrl();
  EXPECT_EQ(FetchReleaseNumber(options), std::nullopt);
  QObject context;
  bool asked = false;
  StartUpdateCheck(
      &context, [&asked] { asked = true; }, options);
  EXPECT_TRUE(context.children().isEmpty());
  QCoreApplication::processEvents();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(server.Requests().empty());
#endif
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(TALEWICK_UPDATE_CHECK)
    GTEST_SKIP() << "built without the update check";
#endif
  }

  static UpdateCheckOptions Options(const QString& siteUrl,
                                    std::optional<QString> guid = std::nullopt) {
    UpdateCheckOptions options;
    options.SiteUrl = siteUrl;
    options.ConnectTimeoutMs = 10000;
    options.TotalTimeoutMs = 20000;
    options.MachineGuidSource = [guid](QString& out) {
      out = guid.value_or(QString());
      return guid.has_value();
    };
    return options;
  }

  // Runs one whole check with a live event loop and returns how often the question was asked.
  // The question checks that it runs on this thread while the worker is still waiting for it.
  static int RunCheck(UpdateCheckOptions options) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    options.Finished = [finished] { *finished = true; };
    QObject context;
    int asked = 0;
    StartUpdateCheck(
        &context,
        [&asked, finished] {
          EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
          EXPECT_FALSE(finished->load());
          ++asked;
        },
        options);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished->load(); }, kWaitMs));
    return asked;
  }

  TestSandbox m_sandbox;
};

TEST_F(UpdateCheckTest, PostsTheFormWithAndWithoutAMachineIdentifier) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply(200, "4"); });
  EXPECT_EQ(FetchReleaseNumber(Options(server.BaseUrl(), QStringLiteral("Z\u00FCrich"))), 4);
  EXPECT_EQ(FetchReleaseNumber(Options(server.BaseUrl())), 4);

  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Path, "/upd/talewick-pro-version.php");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(requests[0].Body, "data1=4&data2=103A821A3A6A0B923C9F74A39662BB51");
  EXPECT_EQ(requests[1].Body, "data1=4");
}

TEST_F(UpdateCheckTest, AsksOnlyForAHigherReleaseInASuccessfulReply) {
  struct Case {
    ScriptedReply Reply;
    int Asked;
  };
  const Case cases[] = {
      {Reply(200, "5"), 1},
      {Reply(200, "+5"), 1},
      {Reply(200, "0x10"), 1},
      {Reply(200, "  12"), 1},
      {Reply(200, "4"), 0},
      {Reply(200, "-1"), 0},
      {Reply(200, "7\n"), 0},
      {Reply(200, ""), 0},
      {Reply(404, "<html><body>9</body></html>"), 0},
      {Reply(404, "9"), 0},
      {Reply(500, "9"), 0},
      // The body is bounded whether or not the server announces its length.
      {Reply(200, QByteArray(1 << 20, ' ') + "5"), 0},
      {CloseDelimited(Reply(200, QByteArray(1 << 20, ' ') + "5")), 0},
  };
  for (const Case& c : cases) {
    LocalHttpServer server([&c](const RecordedRequest&) { return c.Reply; });
    EXPECT_EQ(RunCheck(Options(server.BaseUrl())), c.Asked)
        << "status " << c.Reply.Status << ", body \"" << c.Reply.Body.left(40).toStdString() << '"';
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(UpdateCheckTest, FollowsRedirectsUpToABound) {
  LocalHttpServer moved([](const RecordedRequest& request) {
    if (request.Path == "/moved") return Reply(200, "5");
    return Reply(302, {}, "Location: /moved\r\n");
  });
  EXPECT_EQ(RunCheck(Options(moved.BaseUrl())), 1);

  LocalHttpServer loop([](const RecordedRequest&) {
    return Reply(302, "5", "Location: /upd/talewick-pro-version.php\r\n");
  });
  EXPECT_EQ(RunCheck(Options(loop.BaseUrl())), 0);
  EXPECT_LE(loop.Requests().size(), 6u);
}

TEST_F(UpdateCheckTest, EndsSilentlyWhenTheConnectionIsRefused) {
  const QString url = QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::UnusedPort());
  EXPECT_EQ(RunCheck(Options(url)), 0);
}

TEST_F(UpdateCheckTest, GivesUpOnAServerThatNeverAnswers) {
  ScriptedReply silent;
  silent.Silent = true;
  LocalHttpServer server([silent](const RecordedRequest&) { return silent; });
  UpdateCheckOptions options = Options(server.BaseUrl());
  options.TotalTimeoutMs = 1500;
  EXPECT_EQ(RunCheck(options), 0);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(UpdateCheckTest, DropsTheQuestionWhenTheContextGoesAwayBeforeItIsDelivered) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply(200, "5"); });
  UpdateCheckOptions options = Options(server.BaseUrl());
  auto finished = std::make_shared<std::atomic<bool>>(false);
  options.Finished = [finished] { *finished = true; };
  auto context = std::make_unique<QObject>();
  int asked = 0;
  StartUpdateCheck(
      context.get(), [&asked] { ++asked; }, options);
  // No events are processed until the reply is out, so the question is still queued (or about
  // to be) when its context is destroyed.
  for (int waited = 0; server.AnsweredCount() == 0 && waited < kWaitMs; waited += 10)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.AnsweredCount(), 1);
  context.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished->load(); }, kWaitMs));
  EXPECT_EQ(asked, 0);
}

// A process that ends while its check waits on the network, or while its question is queued and
// never delivered, exits at once with code 0: nothing waits for the worker.
TEST_F(UpdateCheckTest, NothingHangsAtExit) {
  for (const bool silent : {true, false}) {
    ScriptedReply reply = Reply(200, "5");
    reply.Silent = silent;
    LocalHttpServer server([reply](const RecordedRequest&) { return reply; });
    QProcess child;
    // The worker is abandoned with the process by design, so what it holds is no leak.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(TALEWICK_RUNTIME_DIR "/update_check_exit_helper"),
                {server.BaseUrl()});
    ASSERT_TRUE(child.waitForStarted(kWaitMs));
    for (int waited = 0; server.Requests().empty() && waited < kWaitMs; waited += 10)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.Requests().size(), 1u);
    for (int waited = 0; !silent && server.AnsweredCount() == 0 && waited < kWaitMs; waited += 10)
      std::this_thread::sleep_for(10ms);
    child.write("exit\n");
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(kWaitMs)) << "silent server: " << silent;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_FALSE(child.readAllStandardOutput().contains("ASKED"));
  }
}

}  // namespace
