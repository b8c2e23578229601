// The download engine against a real web server: Debian's nginx, started by the test with its own
// configuration on 127.0.0.1 and stopped afterwards.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "engine/download_engine.h"
#include "engine/download_engine_harness.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"

namespace {

quint16 FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  quint16 port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool Accepts(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A self-signed certificate for 127.0.0.1 made with Debian's openssl: cert.pem and key.pem in
// the folder. False when openssl is missing or fails.
bool MakeLoopbackCertificate(const QString& folder) {
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (openssl.isEmpty()) return false;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                          QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                          folder + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                          folder + QStringLiteral("/cert.pem")});
  return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// nginx in the foreground as one process, everything it writes kept in its own folder. With a
// certificate folder it also serves https on a second port, and /secure/ on the plain port
// redirects there (as archive.org's download addresses do).
class LocalNginx {
 public:
  ~LocalNginx() { Stop(); }

  bool Start(const QString& root, const QString& certificateFolder = {}) {
    const QString nginx = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (nginx.isEmpty() || !m_dir.isValid()) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      m_port = FreePort();
      m_tlsPort = certificateFolder.isEmpty() ? 0 : FreePort();
      const QString conf = m_dir.filePath(QStringLiteral("nginx.conf"));
      TestSandbox::WriteFile(conf, Config(root, certificateFolder).toUtf8());
      m_process.start(nginx, {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), conf,
                              QStringLiteral("-e"), m_dir.filePath(QStringLiteral("error.log"))});
      if (!m_process.waitForStarted(5000)) return false;
      for (int wait = 0; wait < 100 && m_process.state() == QProcess::Running; ++wait) {
        if (Accepts(m_port) && (m_tlsPort == 0 || Accepts(m_tlsPort))) return true;
        QThread::msleep(50);
      }
      Stop();  // the port was taken in the meantime: try another
    }
    return false;
  }

  void Stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) m_process.kill();
    m_process.waitForFinished(1000);
  }

  QString Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
  }
  // "<protocol> <status>" per request answered over https (written when each request ends).
  QStringList SecureRequests() const {
    const QString log = QString::fromUtf8(
        TestSandbox::ReadFile(m_dir.filePath(QStringLiteral("secure-access.log"))));
    return log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QString Config(const QString& root, const QString& certificateFolder) const {
    const QString d = m_dir.path();
    QString secure;
    if (m_tlsPort != 0)
      secure = QStringLiteral(
                   "  log_format protocol '$server_protocol $status';\n"
                   "  server {\n    listen 127.0.0.1:%1 ssl http2;\n    root %2;\n"
                   "    ssl_certificate %3/cert.pem;\n    ssl_certificate_key %3/key.pem;\n"
                   "    access_log %4/secure-access.log protocol;\n  }\n")
                   .arg(m_tlsPort)
                   .arg(root, certificateFolder, d);
    return QStringLiteral(
               "daemon off;\nmaster_process off;\nworker_processes 1;\npid "
               "%1/nginx.pid;\nerror_log %1/error.log;\n"
               "events { worker_connections 64; }\n"
               "http {\n  access_log off;\n  default_type application/octet-stream;\n  sendfile "
               "on;\n"
               "  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n  fastcgi_temp_path "
               "%1/fastcgi;\n"
               "  uwsgi_temp_path %1/uwsgi;\n  scgi_temp_path %1/scgi;\n"
               "  server {\n    listen 127.0.0.1:%2;\n    root %3;\n"
               "    location /download/ { rewrite ^/download/(.*)$ /items/$1 redirect; }\n"
               "    location /secure/ { rewrite ^/secure/(.*)$ https://127.0.0.1:%4/items/$1 "
               "redirect; }\n  }\n%5}\n")
        .arg(d)
        .arg(m_port)
        .arg(root)
        .arg(m_tlsPort)
        .arg(secure);
  }

  QTemporaryDir m_dir;
  QProcess m_process;
  quint16 m_port = 0;
  quint16 m_tlsPort = 0;
};

class EngineNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_sandbox.Path(QStringLiteral("www"));
    for (int i = 0; i < 3; ++i) {
      m_bodies.push_back(
          HttpTestServer::MakeContent(i == 0 ? 3 * 1024 * 1024 + 17 : 70000 * (i + 1), 20 + i));
      TestSandbox::WriteFile(Served(i), m_bodies.back());
    }
    if (!m_nginx.Start(m_root)) GTEST_SKIP() << "nginx is not available";
    m_engine.SetLocalFolder(m_sandbox.Path(QStringLiteral("Books/Real Server")));
    m_engine.SetTryDelay(20);
    m_engine.SetTimeOut(5000);
  }

  QString Served(int i) const { return m_root + QStringLiteral("/items/book/part_%1.mp3").arg(i); }
  QString Address(int i) const {
    return m_nginx.Url(QStringLiteral("/download/book/part_%1.mp3").arg(i));
  }

  TestSandbox m_sandbox;
  QString m_root;
  std::vector<QByteArray> m_bodies;
  LocalNginx m_nginx;
  DownloadEngine m_engine;
};

TEST_F(EngineNginxTest, DownloadsResumesAndFailsLikeWithAnyServer) {
  for (int i = 0; i < 3; ++i) m_engine.Add()->SetURL(Address(i));
  DownloadItem* missing = m_engine.Add();
  missing->SetURL(Address(9));
  // File 1: half of it from an earlier run, without validators. File 2: a record whose validator
  // names an older version of the file, so nginx sends it whole.
  DownloadItem* resumed = m_engine.Item(1);
  TestSandbox::WriteFile(resumed->LocalFile() + QStringLiteral(".part"), m_bodies[1].left(60000));
  resumed->ResourceState().Mark = MarkOfFile(resumed->LocalFile() + QStringLiteral(".part"));
  resumed->ResourceState().ResourceSize = m_bodies[1].size();
  resumed->ResourceState().Add().SetBytesProceed(60000);
  DownloadItem* stale = m_engine.Item(2);
  TestSandbox::WriteFile(stale->LocalFile() + QStringLiteral(".part"),
                         HttpTestServer::MakeContent(100000, 77));
  stale->ResourceState().Mark = MarkOfFile(stale->LocalFile() + QStringLiteral(".part"));
  stale->ResourceState().ResourceSize = m_bodies[2].size();
  stale->ResourceState().ETag = QStringLiteral("\"5f0c-older\"");
  stale->ResourceState().Add().SetBytesProceed(100000);

  EngineRecorder events(m_engine);
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events.StatusesOf(i).back(), psSuccess) << i;
    EXPECT_TRUE(TestSandbox::ReadFile(m_engine.Item(i)->LocalFile()) ==
                m_bodies[static_cast<size_t>(i)])
        << i;
    EXPECT_FALSE(m_engine.Item(i)->ResourceState().ETag.isEmpty()) << "nginx's validator is kept";
    EXPECT_FALSE(m_engine.Item(i)->ResourceState().LastModified.isEmpty());
  }
  EXPECT_EQ(events.Received[1], m_bodies[1].size() - 60000);
  EXPECT_EQ(events.Received[2], m_bodies[2].size());
  EXPECT_EQ(events.StatusesOf(3).back(), psFailed);
  ASSERT_EQ(events.Errors.size(), 1u);
  EXPECT_EQ(events.Errors[0].Code, 404);
  EXPECT_FALSE(QFile::exists(missing->LocalFile())) << "an error page never becomes a file";

  // A second run after a cut: the part file on disk is complete but its size was not recorded, so
  // the engine asks for the rest and nginx's 416 confirms the file is whole.
  const QString part = m_engine.Item(0)->LocalFile() + QStringLiteral(".part");
  ASSERT_TRUE(QFile::rename(m_engine.Item(0)->LocalFile(), part));
  DownloadEngine again;
  again.SetLocalFolder(m_engine.LocalFolder());
  DownloadItem* item = again.Add();
  item->SetURL(Address(0));
  item->ResourceState().Mark = MarkOfFile(part);  // the file this download made
  item->ResourceState().Add().SetBytesProceed(m_bodies[0].size());
  EngineRecorder secondEvents(again);
  again.Start();
  ASSERT_TRUE(WaitUntilIdle(again));
  EXPECT_EQ(secondEvents.StatusesOf(0), (std::vector{psProcess, psSuccess}));
  EXPECT_EQ(secondEvents.Received[0], 0);
  EXPECT_EQ(item->ResourceState().ResourceSize, m_bodies[0].size());
  EXPECT_TRUE(TestSandbox::ReadFile(item->LocalFile()) == m_bodies[0]);
}

// Every catalogue address is https and redirects to a data server. The engine follows a redirect
// from http to https, verifies the server against the certificates it is given, and resumes
// there byte-exact; a server it cannot verify gets no request and no file is made.
TEST_F(EngineNginxTest, HttpsAfterARedirectIsVerifiedAndResumes) {
  m_nginx.Stop();
  const QString certificates = m_sandbox.Path(QStringLiteral("tls"));
  QDir().mkpath(certificates);
  if (!MakeLoopbackCertificate(certificates)) GTEST_SKIP() << "openssl is not available";
  LocalNginx secureNginx;
  ASSERT_TRUE(secureNginx.Start(m_root, certificates));
  const auto secureAddress = [&](int i) {
    return secureNginx.Url(QStringLiteral("/secure/book/part_%1.mp3").arg(i));
  };

  DownloadEngine untrusting;  // the system's store does not know the test's certificate
  untrusting.SetLocalFolder(m_sandbox.Path(QStringLiteral("Books/Untrusted")));
  untrusting.SetTryCount(2);
  untrusting.SetTryDelay(20);
  untrusting.Add()->SetURL(secureAddress(1));
  EngineRecorder refused(untrusting);
  untrusting.Start();
  ASSERT_TRUE(WaitUntilIdle(untrusting));
  EXPECT_EQ(refused.StatusesOf(0).back(), psFailed);
  ASSERT_FALSE(refused.Errors.empty());
  EXPECT_EQ(refused.Errors.back().Code, CURLE_PEER_FAILED_VERIFICATION)
      << refused.Errors.back().Text.toStdString();
  EXPECT_EQ(refused.Received[0], 0);
  EXPECT_FALSE(QFile::exists(untrusting.Item(0)->LocalFile()));

  m_engine.SetCaFile(certificates + QStringLiteral("/cert.pem"));
  for (int i = 0; i < 3; ++i) m_engine.Add()->SetURL(secureAddress(i));
  DownloadItem* resumed = m_engine.Item(0);
  TestSandbox::WriteFile(resumed->LocalFile() + QStringLiteral(".part"), m_bodies[0].left(1000000));
  resumed->ResourceState().Mark = MarkOfFile(resumed->LocalFile() + QStringLiteral(".part"));
  resumed->ResourceState().ResourceSize = m_bodies[0].size();
  resumed->ResourceState().Add().SetBytesProceed(1000000);
  EngineRecorder events(m_engine);
  m_engine.Start();
  ASSERT_TRUE(WaitUntilIdle(m_engine));
  EXPECT_TRUE(events.Errors.empty())
      << events.ErrorTexts().join(QStringLiteral("; ")).toStdString();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events.StatusesOf(i).back(), psSuccess) << i;
    EXPECT_TRUE(TestSandbox::ReadFile(m_engine.Item(i)->LocalFile()) ==
                m_bodies[static_cast<size_t>(i)])
        << i;
  }
  EXPECT_EQ(events.Received[0], m_bodies[0].size() - 1000000) << "resumed, not fetched again";
  // Over HTTP/2, as libcurl and the server agree by ALPN: the same rules with lower-case headers.
  secureNginx.Stop();
  QStringList answered = secureNginx.SecureRequests();
  answered.sort();
  EXPECT_EQ(answered, (QStringList{QStringLiteral("HTTP/2.0 200"), QStringLiteral("HTTP/2.0 200"),
                                   QStringLiteral("HTTP/2.0 206")}));
}

}  // namespace
