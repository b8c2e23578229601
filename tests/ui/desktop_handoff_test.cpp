// A hand-off to the desktop that fails is reported where the user clicked: an xdg-open that
// exits non-zero ("no method available") is put first on PATH.
#include "ui/desktop_handoff.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "support/sandbox.h"
#include "ui_test_helpers.h"

namespace {

// PATH starts with a folder holding an xdg-open that logs its argument and exits with `status`.
class FakeXdgOpen {
 public:
  FakeXdgOpen(const TestSandbox& sandbox, int status)
      : m_log(sandbox.Path(QStringLiteral("xdg-open.log"))), m_oldPath(qgetenv("PATH")) {
    const QString bin = sandbox.Path(QStringLiteral("bin"));
    const QString script = bin + QStringLiteral("/xdg-open");
    TestSandbox::WriteFile(
        script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(m_log) +
                    "'\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit " +
                    QByteArray::number(status) + "\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin) + ':' + m_oldPath);
  }
  ~FakeXdgOpen() { qputenv("PATH", m_oldPath); }
  FakeXdgOpen(const FakeXdgOpen&) = delete;
  FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;
  QStringList Calls() const {
    return QString::fromUtf8(TestSandbox::ReadFile(m_log))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QString m_log;
  QByteArray m_oldPath;
};

QMessageBox* FailureBox(QWidget* owner) {
  return owner->findChild<QMessageBox*>(QStringLiteral("HandOffFailedBox"));
}

TEST(DesktopHandOffTest, AFailingXdgOpenIsReportedWithThePathToCopy) {
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("Books/Ägäis Teil 1/"));
  QDir().mkpath(folder);
  struct Case {
    int status;
    QUrl url;
    HandOff what;
    QString shown;  // in the box; empty: no box
  };
  const Case cases[] = {
      {3, QUrl::fromLocalFile(folder), HandOff::Folder, folder},
      {4, QUrl(QStringLiteral("https://librivox.org/a-book/")), HandOff::WebPage,
       QStringLiteral("https://librivox.org/a-book/")},
      {0, QUrl::fromLocalFile(folder), HandOff::Folder, QString()},
  };
  for (const Case& c : cases) {
    FakeXdgOpen xdgOpen(sandbox, c.status);
    TestSandbox::WriteFile(sandbox.Path(QStringLiteral("xdg-open.log")), {});
    QWidget owner;
    owner.show();
    EXPECT_TRUE(OpenOnDesktop(&owner, c.url, c.what));
    ASSERT_TRUE(WaitWithEvents([&] { return !xdgOpen.Calls().isEmpty(); }, 20000)) << c.status;
    EXPECT_EQ(QUrl(xdgOpen.Calls().constFirst()), c.url);
    if (c.shown.isEmpty()) {
      // Sentinel: a failing call after the good one is reported, the good one is not.
      FakeXdgOpen failing(sandbox, 1);
      OpenOnDesktop(&owner, QUrl(QStringLiteral("https://librivox.org/sentinel/")),
                    HandOff::WebPage);
      ASSERT_TRUE(WaitWithEvents([&] { return FailureBox(&owner) != nullptr; }, 20000));
      EXPECT_TRUE(FailureBox(&owner)->text().contains(QStringLiteral("sentinel")));
      EXPECT_EQ(owner.findChildren<QMessageBox*>().size(), 1);
      continue;
    }
    ASSERT_TRUE(WaitWithEvents([&] { return FailureBox(&owner) != nullptr; }, 20000)) << c.status;
    QMessageBox* box = FailureBox(&owner);
    EXPECT_TRUE(box->text().endsWith(c.shown)) << box->text().toStdString();
    EXPECT_TRUE(box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(box->isVisible());
  }
}

// The owner gone before xdg-open ends: nothing is shown and nothing breaks.
TEST(DesktopHandOffTest, AFailureAfterItsWindowWentShowsNothing) {
  TestSandbox sandbox;
  FakeXdgOpen xdgOpen(sandbox, 2);
  auto* owner = new QWidget;
  OpenOnDesktop(owner, QUrl(QStringLiteral("https://librivox.org/")), HandOff::WebPage);
  delete owner;
  ASSERT_TRUE(WaitWithEvents([&] { return !xdgOpen.Calls().isEmpty(); }, 20000));
  // Sentinel: a later failure with its window still there is reported; it is the only box.
  QWidget sentinel;
  OpenOnDesktop(&sentinel, QUrl(QStringLiteral("https://librivox.org/sentinel/")),
                HandOff::WebPage);
  ASSERT_TRUE(WaitWithEvents([&] { return FailureBox(&sentinel) != nullptr; }, 20000));
  int boxes = 0;
  for (QWidget* widget : QApplication::allWidgets())
    boxes += qobject_cast<QMessageBox*>(widget) != nullptr ? 1 : 0;
  EXPECT_EQ(boxes, 1);
}

}  // namespace
