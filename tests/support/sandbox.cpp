/*
 * Points the process's HOME and XDG variables and its working folder into a fresh temporary folder
 * for as long as the object lives. The constructor's initialiser list saves the old values before
 * its body changes them, and the destructor puts them back, so sandboxes that overlap must end in
 * the reverse order of their creation. The static file helpers need no sandbox object.
 */
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

TestSandbox::TestSandbox()
    : m_oldHome(qgetenv("HOME")),
      m_oldDataHome(qgetenv("XDG_DATA_HOME")),
      m_oldConfigHome(qgetenv("XDG_CONFIG_HOME")),
      m_oldRuntimeDir(qgetenv("XDG_RUNTIME_DIR")),
      m_oldCwd(QDir::currentPath()) {
  EXPECT_TRUE(m_dir.isValid());
  QDir root(m_dir.path());
  for (const char* sub : {"data", "config", "Documents", "runtime", "home"})
    root.mkpath(QString::fromLatin1(sub));
  // The XDG specification wants the runtime folder open to its owner alone (mode 0700).
  QFile::setPermissions(Path(QStringLiteral("runtime")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  WriteFile(Path(QStringLiteral("config/user-dirs.dirs")),
            QByteArray("XDG_DOCUMENTS_DIR=\"") + Documents().toUtf8() + "\"\n");
  qputenv("HOME", Path(QStringLiteral("home")).toUtf8());
  qputenv("XDG_DATA_HOME", DataHome().toUtf8());
  qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
  qputenv("XDG_RUNTIME_DIR", Path(QStringLiteral("runtime")).toUtf8());
  // Tests run in the sandbox, so that the current-folder rule of the data-file lookup finds
  // nothing.
  QDir::setCurrent(m_dir.path());
}

TestSandbox::~TestSandbox() {
  // Leaves the temporary folder first, since m_dir deletes it once this body ends.
  QDir::setCurrent(m_oldCwd);
  // qgetenv gives a null array for a variable that was not set; that one is unset again, not left
  // set to an empty value.
  auto restore = [](const char* name, const QByteArray& value) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  };
  restore("HOME", m_oldHome);
  restore("XDG_DATA_HOME", m_oldDataHome);
  restore("XDG_CONFIG_HOME", m_oldConfigHome);
  restore("XDG_RUNTIME_DIR", m_oldRuntimeDir);
}

QString TestSandbox::Path(const QString& relative) const {
  return m_dir.path() + QLatin1Char('/') + relative;
}

QString TestSandbox::AppDataFolder() const {
  return DataHome() + QStringLiteral("/Corvanti/Talewick Pro/");
}

void TestSandbox::WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // A failed ASSERT returns from this function only; the calling test runs on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray TestSandbox::ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}
