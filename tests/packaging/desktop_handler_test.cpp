// Pages and folders reach the desktop's own handler, xdg-open, as whole addresses: a recording
// xdg-open is put first on PATH and the program's way of opening pages and folders is run.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

#include "support/sandbox.h"
#include "ui/web_links.h"

namespace {

constexpr int kWaitMs = 20000;

// PATH starts with a folder holding an xdg-open that appends its arguments, one per line, to a
// log; every other launcher Qt might prefer is kept out of the environment.
class RecordingXdgOpen {
 public:
  explicit RecordingXdgOpen(const TestSandbox& sandbox)
      : m_log(sandbox.Path(QStringLiteral("xdg-open.log"))), m_oldPath(qgetenv("PATH")) {
    const QString bin = sandbox.Path(QStringLiteral("bin"));
    const QString script = bin + QStringLiteral("/xdg-open");
    TestSandbox::WriteFile(script, QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' "
                                              "\"$a\"; done >> '") +
                                       QFile::encodeName(m_log) + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin) + ':' + m_oldPath);
    for (const char* name : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
      qunsetenv(name);
  }
  ~RecordingXdgOpen() { qputenv("PATH", m_oldPath); }
  RecordingXdgOpen(const RecordingXdgOpen&) = delete;
  RecordingXdgOpen& operator=(const RecordingXdgOpen&) = delete;

  // The arguments of the calls so far, waiting until there are at least `count` of them.
  QStringList Arguments(int count) const {
    QStringList lines;
    const bool enough = QTest::qWaitFor(
        [&] {
          // An empty argument is an empty line, and counts.
          lines = QString::fromUtf8(TestSandbox::ReadFile(m_log)).split(QLatin1Char('\n'));
          if (lines.constLast().isEmpty()) lines.removeLast();
          return lines.size() >= count;
        },
        kWaitMs);
    EXPECT_TRUE(enough || count == 0) << "xdg-open was called " << lines.size() << " times";
    return lines;
  }

 private:
  QString m_log;
  QByteArray m_oldPath;
};

TEST(DesktopHandlerTest, PagesAndFoldersGoToXdgOpen) {
  TestSandbox sandbox;
  RecordingXdgOpen xdgOpen(sandbox);
  TestSandbox::WriteFile(sandbox.Path(QStringLiteral("xdg-open.log")), {});

  OpenWebPage(ProgramHomePageAddress());
  ASSERT_EQ(xdgOpen.Arguments(1), QStringList{ProgramHomePageAddress()});

  // A book's folder, as the download window opens it: blanks and non-ASCII letters survive.
  const QString folder = sandbox.Documents() + QStringLiteral("/My Audiobooks/Ägäis_ Teil 1");
  QDir().mkpath(folder);
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  const QStringList arguments = xdgOpen.Arguments(2);
  ASSERT_EQ(arguments.size(), 2);
  EXPECT_EQ(QUrl(arguments[1]).toLocalFile(), folder);

  // Nothing reaches the handler for an empty address: the page opened after it is the next.
  OpenWebPage(QString());
  OpenWebPage(MakerHomePageAddress());
  EXPECT_EQ(xdgOpen.Arguments(3),
            (QStringList{ProgramHomePageAddress(), arguments[1], MakerHomePageAddress()}));
}

}  // namespace
