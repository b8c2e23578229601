// Installing the built-in catalogue: where the file lies, first unpacking, replacing an outdated
// catalogue, and the failures (damaged stream, full disk, unreplaceable file) with real files.
#include "app/catalogue_installation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include "app/data_files.h"
#include "catalogue/catalogue_database.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

// Gives the message of a std::exception as text, or an empty string when the call returns
// normally, so a test can check both the success and the exact wording. An exception of another
// type passes through to the test framework.
QString ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

// Feeds the open file to the hash piece by piece, so a large catalogue is not held in memory. A
// file that cannot be opened gives an empty array, and two of those compare equal, so compare
// something else of the files as well, as the header and size checks of the caller do.
QByteArray FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result();
}

// A zlib stream of `size` zero bytes: small on disk, long to unpack.
void WriteZeroStream(const QString& path, qint64 size) {
  z_stream stream{};
  // A fatal assertion returns from the function it stands in and compiles only where that function
  // returns void, which is why the stream goes to a file instead of being returned. It ends this
  // helper, not the calling test.
  ASSERT_EQ(deflateInit(&stream, 1), Z_OK);
  std::vector<unsigned char> zeros(1 << 20);
  std::vector<unsigned char> out(1 << 20);
  QByteArray written;
  // Each pass feeds at most 1 MiB, and the pass with 1 MiB or less left finishes the stream. For
  // 256 MiB that is 256 passes, the last one with exactly 1 MiB left. A size of 0 makes one pass
  // without input and still gives a complete, empty stream.
  for (qint64 left = size; left >= 0; left -= static_cast<qint64>(zeros.size())) {
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(qMin<qint64>(left, static_cast<qint64>(zeros.size())));
    const int flush = left <= static_cast<qint64>(zeros.size()) ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer can mean that deflate has more to give for the same input,
    // so it is called again until some room is left over. Moving on earlier would overwrite
    // next_in while input is still pending.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      written.append(reinterpret_cast<const char*>(out.data()),
                     static_cast<qsizetype>(out.size() - stream.avail_out));
    } while (stream.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&stream);
  TestSandbox::WriteFile(path, written);
}

// Limits the size of files this process writes, like a disk that fills up, while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    // By default SIGXFSZ ends the process when a write crosses the limit. With the signal ignored,
    // the write fails with EFBIG instead, and the code under test sees an ordinary write error.
    // This has to come before the limit is lowered.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit stays as it was, since an unprivileged process
    // could not raise it again in the destructor.
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    // The limit goes back first and the signal handler second, so at no moment is the low limit in
    // force together with the default action that ends the process.
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  // A copy would put the old limit and handler back twice, the first time while the other object
  // still counts on the limit.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

// The framework builds a new fixture object for each test, so the sandbox and the built-in
// catalogue start fresh. The catalogue module's state is shared by the whole process, and SetUp
// and TearDown set and clear it around each test.
class CatalogueInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override { SetBuiltInCataloguePath(m_stream); }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the database is closed while the sandbox
    // still exists. Clearing the path afterwards keeps a later test from looking for a stream in a
    // sandbox that is gone.
    FinaliseCatalogueModule();
    SetBuiltInCataloguePath({});
  }

  QString DataFolderFile() const {
    return m_sandbox.AppDataFolder() + QStringLiteral("Mervath.dat");
  }
  QString CwdFile() const { return m_sandbox.Path(QStringLiteral("Mervath.dat")); }

  // A catalogue of the default books with the given db_version value (nullptr: no row).
  QString OutdatedCatalogue(const QString& folder, const char* version) {
    const QString path = BuildCatalogueFixture(folder);
    // The UPDATE has no WHERE clause and sets every row of GlobalParams. The DELETE leaves the
    // table in place but empty, which is a different case from a database without the table, as in
    // the zero-length test.
    ExecuteOnCatalogue(path, version
                                 ? QStringLiteral("UPDATE GlobalParams SET GlobalParamValue = '%1'")
                                       .arg(QString::fromLatin1(version))
                                 : QStringLiteral("DELETE FROM GlobalParams"));
    return path;
  }

  // The stream with one byte changed, or cut short.
  QString DamagedStream(const char* name, const std::function<void(QByteArray&)>& damage) {
    // The damage is done to a copy in memory and saved under another name, so m_stream stays
    // intact and each case starts from the same good bytes.
    QByteArray bytes = TestSandbox::ReadFile(m_stream);
    damage(bytes);
    const QString path = m_sandbox.Path(QString::fromLatin1(name));
    TestSandbox::WriteFile(path, bytes);
    return path;
  }

  // The order of these three members matters: they are initialised from top to bottom, the
  // database is built inside the sandbox, and the stream is made from the database. Reordering
  // them would use members that do not exist yet.
  TestSandbox m_sandbox;
  // The built-in catalogue of these tests: the default books, version 4.
  QString m_database = BuildCatalogueFixture(m_sandbox.Path(QStringLiteral("built-in")));
  QString m_stream =
      WriteCatalogueStreamFixture(m_database, m_sandbox.Path(QStringLiteral("built-in.zlib")));
};

TEST_F(CatalogueInstallationTest, FirstStartUnpacksIntoTheDataFolder) {
  // Without the data home, the installation has to create the whole folder path itself.
  QDir(m_sandbox.DataHome()).removeRecursively();
  InitialiseCatalogueModule();
  EXPECT_EQ(DatabasePath(), DataFolderFile());
  EXPECT_EQ(TestSandbox::ReadFile(DataFolderFile()), TestSandbox::ReadFile(m_database));
  // QDir::Hidden is needed here because the temporary files have names that begin with a dot and
  // would otherwise not be listed.
  EXPECT_EQ(QDir(m_sandbox.AppDataFolder()).entryList(QDir::Files | QDir::Hidden),
            QStringList(QStringLiteral("Mervath.dat")))
      << "no temporary file is left behind";
  EXPECT_EQ(GetBookCount(), DefaultCatalogueBooks().size());
  UpgradeCatalogue();
  EXPECT_EQ(GetFileCount(), kDefaultCatalogueFileCount);
}

// An unpacking killed part-way leaves its temporary file; the next unpacking removes it, but not
// the file of an unpacking that another start is doing right now (it holds a lock on it).
TEST_F(CatalogueInstallationTest, UnpackingRemovesWhatAKilledUnpackingLeftButNotOneInProgress) {
  const QString folder = m_sandbox.AppDataFolder();
  QDir().mkpath(folder);
  const QString abandoned = folder + QStringLiteral(".Mervath.dat.tmp-k1LLed");
  const QString inProgress = folder + QStringLiteral(".Mervath.dat.tmp-bUsy42");
  // Shares the beginning of the temporary names but not the "tmp-" part, so it shows that the
  // clean-up does not take every hidden file beside the catalogue.
  const QString unrelated = folder + QStringLiteral(".Mervath.dat.notes");
  for (const QString& path : {abandoned, inProgress, unrelated})
    TestSandbox::WriteFile(path, TestSandbox::ReadFile(m_database).left(5000));
  // A flock lock belongs to the open file description, so another open of the same file conflicts
  // with it even inside one process. That lets the test play the part of the other start.
  const int held = ::open(QFile::encodeName(inProgress).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  InitialiseCatalogueModule();
  ::close(held);
  EXPECT_EQ(TestSandbox::ReadFile(DataFolderFile()), TestSandbox::ReadFile(m_database));
  EXPECT_FALSE(QFileInfo::exists(abandoned));
  EXPECT_TRUE(QFileInfo::exists(inProgress));
  EXPECT_TRUE(QFileInfo::exists(unrelated));
  // The three are the new catalogue, the locked temporary file and the unrelated file.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(CatalogueInstallationTest, FirstStartWithTheRealBuiltInCatalogue) {
  SetBuiltInCataloguePath({});  // the normal lookup: the stream beside the test programs
  if (!QFileInfo::exists(BuiltInCatalogueDatabase()) ||
      FindProgramDataFile(QString::fromLatin1(BuiltInCatalogueFileName)).isEmpty())
    GTEST_SKIP() << "the built-in catalogue was not built";
  EXPECT_EQ(BuiltInCataloguePath(), BuiltInCatalogueStream());
  InitialiseCatalogueModule();
  const QByteArray header = TestSandbox::ReadFile(DatabasePath()).left(16);
  // The length is given because the header's sixteenth byte is a zero; without it the array would
  // end after fifteen bytes.
  EXPECT_EQ(header, QByteArray("SQLite format 3\0", 16));
  EXPECT_EQ(QFileInfo(DatabasePath()).size(), QFileInfo(BuiltInCatalogueDatabase()).size());
  EXPECT_EQ(FileHash(DatabasePath()), FileHash(BuiltInCatalogueDatabase()));
  UpgradeCatalogue();
  EXPECT_EQ(GetDBVersion(), 4);
  EXPECT_GT(GetBookCount(), 9000);
}

TEST_F(CatalogueInstallationTest, CatalogueInTheCurrentFolderIsUsedInPlace) {
  OutdatedCatalogue(m_sandbox.Root(), "4");
  const QByteArray before = TestSandbox::ReadFile(CwdFile());
  InitialiseCatalogueModule();
  EXPECT_EQ(DatabasePath(), CwdFile());
  EXPECT_FALSE(QFileInfo::exists(DataFolderFile()));
  UpgradeCatalogue();
  // Equal bytes show that neither opening nor the version check wrote to a catalogue that is
  // already current.
  EXPECT_EQ(TestSandbox::ReadFile(CwdFile()), before);
}

TEST_F(CatalogueInstallationTest, OutdatedCatalogueIsReplacedWhereItLies) {
  // A version below 4, one that is not a number and a missing one all lead to replacement. An
  // equal or higher version is kept, so "5" is not taken back to the built-in 4.
  const struct {
    const char* Version;  // nullptr: no db_version row
    bool Replaced;
  } cases[] = {{"4", false}, {"5", false},   {"3", true},
               {"-1", true}, {"four", true}, {nullptr, true}};
  for (const auto& c : cases) {
    const QString name = QString::fromLatin1(c.Version ? c.Version : "none");
    const QString path = OutdatedCatalogue(m_sandbox.Root(), c.Version);
    const QByteArray before = TestSandbox::ReadFile(path);
    InitialiseCatalogueModule();
    UpgradeCatalogue();
    EXPECT_TRUE(IsCatalogueDatabaseOpen()) << name.toStdString();
    EXPECT_EQ(TestSandbox::ReadFile(path), c.Replaced ? TestSandbox::ReadFile(m_database) : before)
        << name.toStdString();
    // The text is converted only for the catalogues that are kept: "5" must still read as 5, while
    // "3" must read as 4 after the replacement.
    EXPECT_EQ(GetDBVersion(), c.Replaced ? 4 : QByteArray(c.Version).toLongLong())
        << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(DataFolderFile()));
    // Closes this pass's catalogue before the next pass builds another one under the same path.
    FinaliseCatalogueModule();
  }
}

TEST_F(CatalogueInstallationTest, SymbolicLinkIsReplacedNotItsTarget) {
  const QString target = OutdatedCatalogue(m_sandbox.Path(QStringLiteral("elsewhere")), "3");
  const QByteArray before = TestSandbox::ReadFile(target);
  ASSERT_TRUE(QFile::link(target, CwdFile()));
  InitialiseCatalogueModule();
  UpgradeCatalogue();
  // Renaming a file onto a link replaces the link itself, whereas writing through the link would
  // change its target. The checks here tell the two apart.
  EXPECT_FALSE(QFileInfo(CwdFile()).isSymLink());
  EXPECT_EQ(TestSandbox::ReadFile(CwdFile()), TestSandbox::ReadFile(m_database));
  EXPECT_EQ(TestSandbox::ReadFile(target), before);
}

TEST_F(CatalogueInstallationTest, DanglingLinkInTheDataFolderIsReplaced) {
  const QString outside = m_sandbox.Path(QStringLiteral("outside/Mervath.dat"));
  QDir().mkpath(m_sandbox.AppDataFolder());
  // The folder "outside" is never created, so the link points nowhere. An existence check follows
  // links and reports such a file as missing, although the name is taken.
  ASSERT_TRUE(QFile::link(outside, DataFolderFile()));
  InitialiseCatalogueModule();
  EXPECT_EQ(GetDBVersion(), 4);
  EXPECT_FALSE(QFileInfo(DataFolderFile()).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(outside));
}

TEST_F(CatalogueInstallationTest, ZeroLengthFileIsNotUnpackedAgain) {
  TestSandbox::WriteFile(DataFolderFile(), QByteArray());
  // SQLite accepts an empty file as a database without tables, so opening succeeds and the trouble
  // appears only at the first query, in UpgradeCatalogue.
  InitialiseCatalogueModule();
  const QString error = ErrorOf([] { UpgradeCatalogue(); });
  EXPECT_TRUE(error.startsWith(QStringLiteral("Error executing SQL.\r\nError [1]: ")));
  EXPECT_TRUE(error.endsWith(QStringLiteral("no such table: GlobalParams"))) << error.toStdString();
  EXPECT_EQ(QFileInfo(DataFolderFile()).size(), 0);
  FinaliseCatalogueModule();
  InitialiseCatalogueModule();  // the next start: the same
  EXPECT_EQ(QFileInfo(DataFolderFile()).size(), 0);
  EXPECT_FALSE(ErrorOf([] { UpgradeCatalogue(); }).isEmpty());
}

TEST_F(CatalogueInstallationTest, DamagedStreamNamesZlibsReason) {
  const struct {
    const char* Name;
    // The two header bytes, read as one number, must be divisible by 31; with the usual first byte
    // 0x78 a zero second byte gives 30720, which leaves 30. The last four bytes are a checksum of
    // the unpacked data, so changing the final one is noticed only after everything has been
    // unpacked.
    std::function<void(QByteArray&)> Damage;
    const char* Reason;
  } cases[] = {
      {"not zlib", [](QByteArray& b) { b[1] = 0; }, "zlib: incorrect header check"},
      {"bad checksum", [](QByteArray& b) { b[b.size() - 1] = char(b.at(b.size() - 1) ^ 0x55); },
       "zlib: incorrect data check"},
      {"truncated", [](QByteArray& b) { b.chop(b.size() / 2); },
       "zlib: buffer error (the stream ends early)"},
      {"empty", [](QByteArray& b) { b.clear(); }, "zlib: buffer error (the stream ends early)"},
  };
  for (const auto& c : cases) {
    const QString stream = DamagedStream(c.Name, c.Damage);
    SetBuiltInCataloguePath(stream);
    const QString error = ErrorOf([] { InitialiseCatalogueModule(); });
    EXPECT_EQ(error, QStringLiteral("The built-in catalogue \"%1\" is damaged: %2")
                         .arg(stream, QString::fromLatin1(c.Reason)))
        << c.Name;
    // Listing a folder that does not exist also gives an empty list, so this holds whether or not
    // the failed start created the data folder.
    EXPECT_TRUE(QDir(m_sandbox.AppDataFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << c.Name << ": nothing is left in the data folder";
    EXPECT_FALSE(IsCatalogueDatabaseOpen());
  }
}

TEST_F(CatalogueInstallationTest, FullDiskIsAnErrorNotAShortFile) {
  // The lambda confines the limit to the one call: the message is returned, the limit is lifted,
  // and the checks and the second start below run with normal writing. Half the catalogue's size
  // lets the writing begin and then fail part-way.
  const QString error = [&] {
    const FileSizeLimit limit(static_cast<rlim_t>(QFileInfo(m_database).size() / 2));
    return ErrorOf([] { InitialiseCatalogueModule(); });
  }();
  EXPECT_TRUE(error.startsWith(
      QStringLiteral("Cannot write the catalogue file \"%1\": ").arg(DataFolderFile())))
      << error.toStdString();
  EXPECT_TRUE(QDir(m_sandbox.AppDataFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  InitialiseCatalogueModule();  // room again: the next start unpacks
  EXPECT_EQ(GetDBVersion(), 4);
}

// A start killed while it unpacks (its writer thread busy, the disk writing already started)
// leaves the old catalogue under the name, never part of the new one; the next unpacking
// completes in many pieces.
TEST_F(CatalogueInstallationTest, KilledUnpackingLeavesTheOldCatalogue) {
  const qint64 size = qint64{256} << 20;
  const QString stream = m_sandbox.Path(QStringLiteral("zeros.zlib"));
  WriteZeroStream(stream, size);
  const QString folder = m_sandbox.Path(QStringLiteral("data"));
  const QString target = folder + QStringLiteral("/Mervath.dat");
  TestSandbox::WriteFile(target, TestSandbox::ReadFile(m_database));
  const QByteArray old = TestSandbox::ReadFile(target);

  // A real process is needed because SIGKILL runs no destructors or handlers, so the temporary
  // file stays behind as it would after a real kill. An exception thrown in this process would let
  // the clean-up run.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit whatever happens. Returning or letting an exception out
  // would run the rest of the test, and the remaining tests, a second time in the child.
  if (child == 0) {
    try {
      UnpackCatalogueStream(stream, target);
    } catch (...) {
    }
    ::_exit(0);
  }
  // Killed once its temporary file holds a few MiB.
  const auto temporarySize = [&] {
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral(".Mervath.dat.tmp-*")},
                                                           QDir::Files | QDir::Hidden);
    // No temporary file means that the child has not created it yet or has already finished; both
    // count as size 0.
    return files.isEmpty() ? qint64{0} : files.constFirst().size();
  };
  // Polls up to 20000 times with pauses of 500 microseconds, so for at least 10 seconds, until 4
  // of the 256 MiB are on disk. The kill follows even if that size was never seen.
  for (int waited = 0; waited < 20000 && temporarySize() < (qint64{4} << 20); ++waited)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  ::kill(child, SIGKILL);
  int status = 0;
  // Once the child has been waited for, its descriptors are closed and its locks released, so the
  // unpacking below can recognise the temporary file as abandoned.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const qint64 after = QFileInfo(target).size();
  // The child may win the race and finish before the signal, so the complete new file is accepted
  // too; a partial one is not. The size is compared first, which spares reading 256 MiB into
  // memory in that case.
  EXPECT_TRUE(after == size || TestSandbox::ReadFile(target) == old)
      << "a catalogue of " << after << " bytes under the name";

  UnpackCatalogueStream(stream, target);
  EXPECT_EQ(QFileInfo(target).size(), size);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            QStringList(QStringLiteral("Mervath.dat")))
      << "the killed start's temporary file is removed";
}

TEST_F(CatalogueInstallationTest, FailedReplacementKeepsTheOldFileAndReopensIt) {
  const QString installed = OutdatedCatalogue(m_sandbox.Root(), "3");
  const QByteArray before = TestSandbox::ReadFile(installed);
  InitialiseCatalogueModule();
  // The cases share one open module and run in order. The second leaves the built-in path pointing
  // at a missing file, so a case added after it must set the path again.
  const struct {
    const char* Name;
    std::function<QString()> Upgrade;  // the error
    QString Expected;
  } cases[] = {
      {"disk full",
       [&] {
         // The limit lasts until this lambda returns, so the checks in the loop below run without
         // it.
         const FileSizeLimit limit(static_cast<rlim_t>(before.size() / 2));
         return ErrorOf([] { UpgradeCatalogue(); });
       },
       QStringLiteral("Cannot write the catalogue file \"%1\": File too large").arg(installed)},
      {"stream missing",
       [&] {
         SetBuiltInCataloguePath(m_sandbox.Path(QStringLiteral("gone.zlib")));
         return ErrorOf([] { UpgradeCatalogue(); });
       },
       QStringLiteral("Cannot read the built-in catalogue \"%1\": No such file or directory")
           .arg(m_sandbox.Path(QStringLiteral("gone.zlib")))},
  };
  for (const auto& c : cases) {
    // This call performs the failing upgrade, so the state checks have to come after it.
    EXPECT_EQ(c.Upgrade(), c.Expected) << c.Name;
    EXPECT_TRUE(IsCatalogueDatabaseOpen()) << c.Name;
    EXPECT_EQ(GetDBVersion(), 3) << c.Name << ": the old file, reopened";
    EXPECT_EQ(TestSandbox::ReadFile(installed), before) << c.Name;
    EXPECT_EQ(QDir(m_sandbox.Root())
                  .entryList({QStringLiteral("Mervath.dat*")}, QDir::Files | QDir::Hidden),
              QStringList(QStringLiteral("Mervath.dat")))
        << c.Name << ": no temporary file is left behind";
  }
}

TEST_F(CatalogueInstallationTest, UnreplaceableFileGivesOneErrorAndTheConnectionIsRetried) {
  const QString installed = OutdatedCatalogue(m_sandbox.Root(), "3");
  InitialiseCatalogueModule();
  // The file turns into a folder with content while the program runs: it can be neither replaced
  // nor opened again.
  ASSERT_TRUE(QFile::remove(installed));
  // The content matters: a file cannot be renamed onto a folder, and a folder that is not empty
  // cannot simply be removed to make room.
  ASSERT_TRUE(QDir().mkpath(installed + QStringLiteral("/content")));
  // Two things fail here, the replacement and the reopening of the old path. The message must be
  // that of the replacement, which came first and is the cause.
  const QString error = ErrorOf([] { UpgradeCatalogue(); });
  EXPECT_TRUE(
      error.startsWith(QStringLiteral("Cannot replace the catalogue file \"%1\": ").arg(installed)))
      << error.toStdString();
  // Unlike in the failed replacements above, there is no old file to go back to, so the module
  // stays closed and later queries report that with an error of their own.
  EXPECT_FALSE(IsCatalogueDatabaseOpen());
  EXPECT_EQ(ErrorOf([] { GetBookCount(); }), QStringLiteral("Catalogue database is not open"));
}

}  // namespace
