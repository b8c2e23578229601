// Where the program's files live: the XDG folders, the data-file lookup, and the read-only files
// that travel with the program, found beside the executable and in an installed tree wherever its
// prefix lies.
#include "app/data_files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

#include "support/sandbox.h"

namespace {

constexpr char kChildVariable[] = "TALEWICK_DATA_FILES_CHILD";

// A file beside the test executable for the length of one test.
class FileBesideExecutable {
 public:
  explicit FileBesideExecutable(const QString& suffix)
      : m_path(QCoreApplication::applicationFilePath() + suffix) {
    TestSandbox::WriteFile(m_path, "beside");
  }
  ~FileBesideExecutable() { QFile::remove(m_path); }
  FileBesideExecutable(const FileBesideExecutable&) = delete;
  FileBesideExecutable& operator=(const FileBesideExecutable&) = delete;
  QString Path() const { return m_path; }
  QString Name() const { return QFileInfo(m_path).fileName(); }

 private:
  QString m_path;
};

TEST(DataFilesTest, SpecialFoldersAreTheXdgFolders) {
  TestSandbox sandbox;
  EXPECT_EQ(GetSpecialFolderPath(SpecialFolder::AppData), sandbox.DataHome());
  EXPECT_EQ(GetSpecialFolderPath(SpecialFolder::Personal), sandbox.Documents());
  EXPECT_EQ(GetDataFolderPath(), sandbox.AppDataFolder());
  EXPECT_FALSE(QFileInfo::exists(sandbox.AppDataFolder()));

  // A documents folder listed in user-dirs.dirs but missing is created.
  const QString books = sandbox.Path(QStringLiteral("Bücher"));
  TestSandbox::WriteFile(sandbox.ConfigHome() + QStringLiteral("/user-dirs.dirs"),
                         QByteArray("XDG_DOCUMENTS_DIR=\"") + books.toUtf8() + "\"\n");
  EXPECT_EQ(GetSpecialFolderPath(SpecialFolder::Personal), books);
  EXPECT_TRUE(QFileInfo(books).isDir());
}

TEST(DataFilesTest, LookupPrefersTheCurrentFolderThenTheExecutableThenTheDataFolder) {
  TestSandbox sandbox;
  const QString dataFolderFile = sandbox.AppDataFolder() + QStringLiteral("Mervath.ini");
  EXPECT_EQ(LocateDataFile(QStringLiteral("Mervath.ini"), QStringLiteral(".ini")), dataFolderFile);
  EXPECT_TRUE(QFileInfo(sandbox.AppDataFolder()).isDir());

  {
    const FileBesideExecutable beside(QStringLiteral(".ini"));
    EXPECT_EQ(LocateDataFile(QStringLiteral("Mervath.ini"), QStringLiteral(".ini")), beside.Path());
    // A folder of the name in the current folder is no data file.
    QDir(sandbox.Root()).mkdir(QStringLiteral("Mervath.ini"));
    EXPECT_EQ(LocateDataFile(QStringLiteral("Mervath.ini"), QStringLiteral(".ini")), beside.Path());
    QDir(sandbox.Root()).rmdir(QStringLiteral("Mervath.ini"));

    TestSandbox::WriteFile(sandbox.Path(QStringLiteral("Mervath.ini")), "here");
    EXPECT_EQ(LocateDataFile(QStringLiteral("Mervath.ini"), QStringLiteral(".ini")),
              sandbox.Path(QStringLiteral("Mervath.ini")));
  }
}

TEST(DataFilesTest, ProgramDataFilesAreLookedForBesideTheExecutableThenUnderShare) {
  const QString exeDir = QCoreApplication::applicationDirPath();
  const QString name = QStringLiteral("search_suggestions.txt");
  const QStringList candidates = ProgramDataFileCandidates(name);
  ASSERT_GE(candidates.size(), 2);
  EXPECT_EQ(candidates[0], exeDir + QLatin1Char('/') + name);
  EXPECT_EQ(candidates[1],
            QDir::cleanPath(exeDir + QStringLiteral("/../share/talewick-pro/") + name));
  EXPECT_EQ(candidates.back(), QStringLiteral(TALEWICK_INSTALL_DATADIR "/") + name);

  const FileBesideExecutable beside(QStringLiteral(".data-files-test"));
  EXPECT_EQ(FindProgramDataFile(beside.Name()), beside.Path());
  EXPECT_EQ(FindProgramDataFile(QStringLiteral("no-such-file.data-files-test")), QString());
}

// Runs in a copy of this executable (see below): prints what FindProgramDataFile finds.
TEST(DataFilesChild, PrintsWhatItFinds) {
  const QByteArray name = qgetenv(kChildVariable);
  if (name.isEmpty()) GTEST_SKIP() << "runs only as the child of InstalledTreeFindsItsData";
  std::printf("FOUND[%s]\n", qPrintable(FindProgramDataFile(QString::fromUtf8(name))));
}

// A copy of the program in <prefix>/bin finds its data in <prefix>/share/talewick-pro/ for any
// prefix (cmake --install --prefix, a package, a relocated tree), and prefers a file beside itself.
TEST(DataFilesTest, InstalledTreeFindsItsDataWhereverItsPrefixLies) {
  TestSandbox sandbox;
  const QString prefix = sandbox.Path(QStringLiteral("some prefix"));
  const QString program = prefix + QStringLiteral("/bin/talewick-copy");
  const QString name = QStringLiteral("talewick-data-files-test.dat");
  const QString shared = prefix + QStringLiteral("/share/talewick-pro/") + name;
  QDir().mkpath(prefix + QStringLiteral("/bin"));
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
  TestSandbox::WriteFile(shared, "installed");

  auto found = [&] {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), name);
    child.setProcessEnvironment(environment);
    child.start(program, {QStringLiteral("--gtest_filter=DataFilesChild.*")});
    EXPECT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype start = output.indexOf(QStringLiteral("FOUND["));
    const qsizetype end = output.indexOf(QStringLiteral("]\n"), start);
    return start < 0 || end < 0 ? QStringLiteral("<no answer>")
                                : output.mid(start + 6, end - start - 6);
  };
  EXPECT_EQ(found(), shared);
  TestSandbox::WriteFile(prefix + QStringLiteral("/bin/") + name, "beside");
  EXPECT_EQ(found(), prefix + QStringLiteral("/bin/") + name);
}

}  // namespace
