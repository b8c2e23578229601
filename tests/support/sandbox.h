// A temporary folder per test with the XDG variables and HOME pointed into it, so that no test
// reads or writes the real user's files.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TestSandbox {
 public:
  TestSandbox();
  ~TestSandbox();
  TestSandbox(const TestSandbox&) = delete;
  TestSandbox& operator=(const TestSandbox&) = delete;

  // The sandbox root, without a trailing slash.
  QString Root() const { return m_dir.path(); }
  // Root() + "/" + relative.
  QString Path(const QString& relative) const;
  // XDG_DATA_HOME, XDG_CONFIG_HOME and the documents folder (created, listed in user-dirs.dirs).
  QString DataHome() const { return Path(QStringLiteral("data")); }
  QString ConfigHome() const { return Path(QStringLiteral("config")); }
  QString Documents() const { return Path(QStringLiteral("Documents")); }
  // The program's per-user data folder: DataHome() + "/Corvanti/Talewick Pro/".
  QString AppDataFolder() const;

  static void WriteFile(const QString& path, const QByteArray& bytes);
  static QByteArray ReadFile(const QString& path);

 private:
  QTemporaryDir m_dir;
  QByteArray m_oldHome, m_oldDataHome, m_oldConfigHome, m_oldRuntimeDir;
  QString m_oldCwd;
};
