// The four preferences against real INI files in a sandbox: defaults, the file lookup,
// validation, the file the program creates and a read-only file.
#include "app/preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/ini_file.h"
#include "support/sandbox.h"

namespace {

// The mark and the text as UTF-16LE (the test machines are little-endian).
QByteArray Utf16Le(const QString& text) {
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
  // size() counts 16-bit units, so twice that is the length in bytes. Zero bytes inside are kept
  // because the length is passed along.
  return QByteArray("\xFF\xFE", 2) +
         QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The preferences are global variables that outlive a test, so a test must set or load what it
// checks. The fixture gives each test a sandbox of its own and finalises the module at the end.
class PreferencesTest : public ::testing::Test {
 protected:
  // The body of the destructor runs before m_sandbox is destroyed, so the module is finalised
  // while its folders still exist. This also happens in tests that never initialised the module or
  // have finalised it already, so the call must cope with both.
  ~PreferencesTest() override { FinalisePreferencesModule(); }

  // The data folder comes with its closing slash, so the name is appended directly; the documents
  // folder comes without one.
  QString DataIni() const { return m_sandbox.AppDataFolder() + QStringLiteral("Mervath.ini"); }
  QString DefaultDestination() const {
    return m_sandbox.Documents() + QStringLiteral("/My Audiobooks/");
  }
  // Writes a UTF-16LE INI file with a Preferences section holding the given lines.
  void WritePreferences(const QString& path, const QString& lines) {
    TestSandbox::WriteFile(path, Utf16Le(QStringLiteral("[Preferences]\r\n") + lines));
  }

  // Created before the test's body runs, so the folders are in place when a test first touches the
  // module.
  TestSandbox m_sandbox;
};

// The globals first get values other than the defaults, so the checks show that initialising
// really assigns them even when there is no file to read.
TEST_F(PreferencesTest, NoFileGivesDefaultsAndCreatesOnlyTheDataFolder) {
  EnableInstantSearch = false;
  CheckForUpdates = false;
  DoubleClickListItemAction = 3;
  InitialisePreferencesModule();
  EXPECT_EQ(IniFilePath, DataIni());
  EXPECT_TRUE(QFileInfo(m_sandbox.AppDataFolder()).isDir());
  EXPECT_FALSE(QFileInfo::exists(IniFilePath));
  EXPECT_TRUE(EnableInstantSearch);
  EXPECT_TRUE(CheckForUpdates);
  EXPECT_EQ(DoubleClickListItemAction, 0);
  EXPECT_EQ(DestinationFolderPath, DefaultDestination());

  // Finalising empties both paths; a later load or save needs IniFilePath to be set again.
  FinalisePreferencesModule();
  EXPECT_TRUE(IniFilePath.isEmpty());
  EXPECT_TRUE(DestinationFolderPath.isEmpty());
}

// The file in the current folder is chosen, and the choice holds for saving too: SavePreferences
// writes to IniFilePath and makes no second file in the data folder.
TEST_F(PreferencesTest, AFileInTheCurrentFolderIsUsed) {
  const QString local = QDir::current().absoluteFilePath(QStringLiteral("Mervath.ini"));
  WritePreferences(local, QStringLiteral("DestinationFolderPath=/srv/books/\r\n"));
  InitialisePreferencesModule();
  EXPECT_EQ(IniFilePath, local);
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/srv/books/"));
  CheckForUpdates = false;
  SavePreferences();
  EXPECT_FALSE(QFileInfo::exists(DataIni()));
  // The default of -1 tells a stored 0 from a key that was never written.
  EXPECT_EQ(IniFile(local).ReadInteger(QStringLiteral("Preferences"),
                                       QStringLiteral("CheckForUpdates"), -1),
            0);
}

TEST_F(PreferencesTest, StoredValuesAreValidated) {
  struct Case {
    const char* lines;
    bool instantSearch;
    int action;
    bool checkForUpdates;
  };
  // Actions from 0 to 3 are valid and others become 0. 4294967298 is 2^32 + 2, which would pass as
  // 2 if it were cut to 32 bits before the range check. For the switches any nonzero number is
  // true, while a word such as "no" is unreadable and gives the default, true.
  const Case cases[] = {
      {"DoubleClickListItemAction=7\r\n", true, 0, true},
      {"DoubleClickListItemAction=-1\r\n", true, 0, true},
      {"DoubleClickListItemAction=0x2\r\n", true, 2, true},
      {"DoubleClickListItemAction=3\r\n", true, 3, true},
      {"DoubleClickListItemAction=4294967298\r\n", true, 0, true},
      {"DoubleClickListItemAction=two\r\n", true, 0, true},
      {"EnableInstantSearch=5\r\nCheckForUpdates=0\r\n", true, 0, false},
      {"EnableInstantSearch=yes\r\nCheckForUpdates=no\r\n", true, 0, true},
      {"EnableInstantSearch=0\r\nCheckForUpdates=0x0\r\n", false, 0, false},
  };
  // Setting the path is enough for LoadPreferences; the module need not be initialised first.
  IniFilePath = DataIni();
  for (const Case& c : cases) {
    WritePreferences(IniFilePath, QString::fromLatin1(c.lines));
    // The globals still hold the values of the case before, so a load must assign each one even
    // when its key is missing or bad: after the case with action 3, the next one has to bring it
    // back to 0.
    LoadPreferences();
    EXPECT_EQ(EnableInstantSearch, c.instantSearch) << c.lines;
    EXPECT_EQ(DoubleClickListItemAction, c.action) << c.lines;
    EXPECT_EQ(CheckForUpdates, c.checkForUpdates) << c.lines;
    EXPECT_EQ(DestinationFolderPath, DefaultDestination()) << c.lines;
  }
  // Present but empty: the empty text, not the default.
  WritePreferences(IniFilePath, QStringLiteral("DestinationFolderPath=\r\n"));
  LoadPreferences();
  EXPECT_EQ(DestinationFolderPath, QString());
}

// A relative or "~" folder in the file (hand-edited, or a portable preset) is under the home
// folder from the moment it is read, wherever the program is started from (the records of the
// books downloaded there keep full paths).
TEST_F(PreferencesTest, ARelativeDestinationIsResolvedUnderTheHomeFolderAtLoad) {
  const QString home = QDir::homePath();
  const struct {
    const char* stored;
    QString loaded;
  } cases[] = {
      {"~", home},
      {"~/", home + QStringLiteral("/")},
      {"~/Audiobooks/", home + QStringLiteral("/Audiobooks/")},
      {"Audiobooks/Talewick/", home + QStringLiteral("/Audiobooks/Talewick/")},
      {"/srv/books/", QStringLiteral("/srv/books/")},
  };
  IniFilePath = DataIni();
  // The current folder is moved away from the home folder, so a path resolved against the current
  // folder would give a different result and fail.
  ASSERT_TRUE(QDir().mkpath(m_sandbox.Path(QStringLiteral("elsewhere"))));
  QDir::setCurrent(m_sandbox.Path(QStringLiteral("elsewhere")));
  for (const auto& c : cases) {
    WritePreferences(
        IniFilePath,
        QStringLiteral("DestinationFolderPath=%1\r\n").arg(QString::fromUtf8(c.stored)));
    LoadPreferences();
    EXPECT_EQ(DestinationFolderPath, c.loaded) << c.stored;
  }
}

TEST_F(PreferencesTest, SaveCreatesAUtf16FileAndKeepsOtherSections) {
  InitialisePreferencesModule();
  EnableInstantSearch = false;
  DestinationFolderPath = QStringLiteral("/home/ü/Hörbücher/");
  DoubleClickListItemAction = 2;
  CheckForUpdates = false;
  SavePreferences();
  const QString written = QStringLiteral(
      "[Preferences]\r\nEnableInstantSearch=0\r\nDestinationFolderPath=/home/ü/Hörbücher/\r\n"
      "DoubleClickListItemAction=2\r\nCheckForUpdates=0\r\n");
  // A new file is UTF-16LE with its mark, and the four keys stand in the order they are saved.
  EXPECT_EQ(TestSandbox::ReadFile(IniFilePath), Utf16Le(written));

  const QString books = QStringLiteral("[Books]\r\nBookCount=1\r\n");
  // The file is rewritten from outside with another section in front. The next save must work on
  // what is now on disk; writing from an older copy in memory would lose the Books section.
  TestSandbox::WriteFile(IniFilePath, Utf16Le(books + written));
  EnableInstantSearch = true;
  SavePreferences();
  EXPECT_EQ(TestSandbox::ReadFile(IniFilePath),
            Utf16Le(books + QString(written).replace(QStringLiteral("Search=0"),
                                                     QStringLiteral("Search=1"))));

  // Each global is set to something other than what the file holds, so the values checked below
  // must come from the load.
  EnableInstantSearch = false;
  DoubleClickListItemAction = 0;
  CheckForUpdates = true;
  DestinationFolderPath.clear();
  LoadPreferences();
  EXPECT_TRUE(EnableInstantSearch);
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/home/ü/Hörbücher/"));
  EXPECT_EQ(DoubleClickListItemAction, 2);
  EXPECT_FALSE(CheckForUpdates);
}

// SavePreferences returns nothing, so a failed save can be seen only in the file. The value in
// memory stays at 3 until the next load brings back the stored 1.
TEST_F(PreferencesTest, SaveOnAReadOnlyFileKeepsTheOldValues) {
  InitialisePreferencesModule();
  WritePreferences(IniFilePath, QStringLiteral("DoubleClickListItemAction=1\r\n"));
  ASSERT_TRUE(QFile::setPermissions(IniFilePath, QFile::ReadOwner | QFile::ReadGroup));
  const QByteArray before = TestSandbox::ReadFile(IniFilePath);
  DoubleClickListItemAction = 3;
  SavePreferences();
  EXPECT_EQ(DoubleClickListItemAction, 3);
  EXPECT_EQ(TestSandbox::ReadFile(IniFilePath), before);
  LoadPreferences();
  EXPECT_EQ(DoubleClickListItemAction, 1);

  // The folder is not created for the save, unlike the data folder, which initialising makes.
  IniFilePath = m_sandbox.Path(QStringLiteral("missing/Mervath.ini"));
  SavePreferences();  // the file cannot be created: nothing happens
  EXPECT_FALSE(QFileInfo::exists(IniFilePath));
}

TEST_F(PreferencesTest, UnknownDocumentsFolderGivesARootFolder) {
  // A documents folder that cannot be created counts as unknown.
  TestSandbox::WriteFile(m_sandbox.ConfigHome() + QStringLiteral("/user-dirs.dirs"),
                         "XDG_DOCUMENTS_DIR=\"/proc/talewick-no-documents\"\n");
  // The path configured above lies in /proc, where no folder can be made. The documents part is
  // then empty, and what is left of the default is "/My Audiobooks/" at the root.
  InitialisePreferencesModule();
  EXPECT_EQ(DestinationFolderPath, QStringLiteral("/My Audiobooks/"));
}

TEST_F(PreferencesTest, TheSpeedLimitReadsAsKBPerSecondAndIsWrittenOnlyOnceSet) {
  InitialisePreferencesModule();
  const struct {
    const char* Line;
    qint64 Expected;
  } cases[] = {
      {"", 0},
      {"MaxDownloadRate=2048\r\n", 2048},
      {"maxdownloadrate=1\r\n", 1},
      {"MaxDownloadRate=0\r\n", 0},
      {"MaxDownloadRate=-5\r\n", 0},
      {"MaxDownloadRate=1048577\r\n", 0},
      {"MaxDownloadRate=fast\r\n", 0},
  };
  for (const auto& c : cases) {
    // 77 is not an expected result of any case, so a load that left the variable alone would be
    // noticed.
    MaxDownloadRate = 77;
    WritePreferences(IniFilePath, QString::fromLatin1(c.Line));
    LoadPreferences();
    EXPECT_EQ(MaxDownloadRate, c.Expected) << c.Line;
  }
  QFile::remove(IniFilePath);
  MaxDownloadRate = 77;
  LoadPreferences();
  EXPECT_EQ(MaxDownloadRate, 0);

  // Never set: the file keeps the four keys alone. Set, then lifted: written, also as 0.
  SavePreferences();
  // Opens the file anew on each call, so it sees what the last save put on disk; -1 means that the
  // key is missing.
  const auto stored = [] {
    return IniFile(IniFilePath)
        .ReadInteger(QStringLiteral("Preferences"), QStringLiteral("MaxDownloadRate"), -1);
  };
  EXPECT_EQ(stored(), -1);
  MaxDownloadRate = 512;
  SavePreferences();
  EXPECT_EQ(stored(), 512);
  // Once the key is in the file, 0 has to be written over the 512. If it were left out as at the
  // first save, the old limit would return with the next load.
  MaxDownloadRate = 0;
  SavePreferences();
  EXPECT_EQ(stored(), 0);
}

TEST_F(PreferencesTest, AWindowForEachDownloadIsOnByDefaultAndWrittenOnlyOnceChanged) {
  InitialisePreferencesModule();
  const struct {
    const char* Line;
    bool Expected;
  } cases[] = {
      {"", true},
      {"OpenWindowForEachDownload=0\r\n", false},
      {"openwindowforeachdownload=1\r\n", true},
      {"OpenWindowForEachDownload=maybe\r\n", true},
  };
  for (const auto& c : cases) {
    // Starts from the opposite of the expected value, so the load has to assign it, by the default
    // too when the line is missing or unreadable.
    OpenWindowForEachDownload = !c.Expected;
    WritePreferences(IniFilePath, QString::fromLatin1(c.Line));
    LoadPreferences();
    EXPECT_EQ(OpenWindowForEachDownload, c.Expected) << c.Line;
  }
  QFile::remove(IniFilePath);
  // With the file gone, the load puts the default back, so the save that follows has nothing
  // different to store and leaves the key out.
  LoadPreferences();
  const auto keys = [] { return IniFile(IniFilePath).Keys(QStringLiteral("Preferences")); };
  SavePreferences();
  EXPECT_FALSE(keys().contains(QStringLiteral("OpenWindowForEachDownload")));
  OpenWindowForEachDownload = false;
  SavePreferences();
  // Memory says true and the file false; the load must bring back the stored false.
  OpenWindowForEachDownload = true;
  LoadPreferences();
  EXPECT_FALSE(OpenWindowForEachDownload);
  // Back at the default, but the key is there now and holds 0, so it must be written again;
  // skipping it because the value equals the default would keep the old choice.
  OpenWindowForEachDownload = true;
  SavePreferences();
  EXPECT_TRUE(keys().contains(QStringLiteral("OpenWindowForEachDownload")));
  LoadPreferences();
  EXPECT_TRUE(OpenWindowForEachDownload);
}

}  // namespace
