// The INI reader and writer on real files: value forms, the profile functions' parsing rules,
// untouched lines, encodings, safe saving and bad input.
#include "app/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <chrono>
#include <limits>
#include <thread>

#include "support/sandbox.h"

namespace {

// Runs the INI class against byte buffers and sandbox files, comparing whole files byte for byte,
// not just the values read back. A test builds its input with Str and Utf16Le, loads it through a
// path or FromBytes, writes keys in memory, and then looks at ToBytes or calls Save and reads the
// disk again. Mode, Inode and ExpectFolderHolds show how a save reached the disk: permissions
// kept, file replaced or rewritten in place, no temporary file left over. Two tests fork: one
// child is killed while saving, the other saves without root's rights. Both leave through _exit or
// a signal, so the child never runs on into the test framework.
QByteArray Utf16Le(const QString& text) {
  // The explicit length makes this exactly the two bytes of the mark. Callers that look for text
  // in the middle of a file, or expect appended text, cut them off again with mid(2).
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : text) {
    // Low byte first, whatever the byte order of the machine: "é" (U+00E9) becomes E9 00. A
    // character outside the basic plane is two QChars and so gives four bytes.
    bytes += char(c.cell());
    bytes += char(c.row());
  }
  return bytes;
}

// Goes through UTF-8 explicitly, so non-ASCII literals do not depend on the locale. The text ends
// at the first NUL, as with any C string.
QString Str(const char* utf8) { return QString::fromUtf8(utf8); }

// stat follows links, so for a link this is the mode of its target. The mask drops the file type
// bits and leaves the permissions, which can then be compared with an octal value such as 0640. If
// stat fails the test is marked failed and 0 comes back.
mode_t Mode(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  return info.st_mode & 07777;
}

// Tells a rewrite in place from a replacement: a file renamed over the old one brings its own
// inode number, while writing into the existing file keeps the number.
ino_t Inode(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  return info.st_ino;
}

// Only the given names remain in the folder (no temporary file left behind).
void ExpectFolderHolds(const QString& folder, QStringList names) {
  // Hidden has to be asked for, because the temporary names start with a dot and entryList would
  // otherwise leave them out, letting a leftover pass unnoticed.
  QStringList entries =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // Both lists are sorted so that callers may give the names in any order.
  entries.sort();
  names.sort();
  EXPECT_EQ(entries, names);
}

// Writes texts that could be mistaken for INI syntax (separators, quotes, outer blanks) and
// integers at the edges of their range, then reads them back through a second object, so that the
// values must come from the disk and not from memory.
TEST(IniFileTest, EveryValueFormRoundTripsThroughANewUtf16File) {
  TestSandbox sandbox;
  const QString path = sandbox.Path(QStringLiteral("Mervath.ini"));
  const QList<QString> texts = {
      Str(""),
      Str("plain"),
      Str("Ünïcödé — 日本語 ♪ 🎧"),
      Str("/home/u/Documents/My Audiobooks/Ägäis: Teil 1/"),
      Str("a=b;c#d[e]"),
      Str("  blanks at both ends  "),
      Str("\"quoted\""),
      Str("'single'"),
      Str("\"only opening"),
      Str("https://archive.org/download/x/y_64kb.mp3"),
  };
  // Several of these do not fit in 32 bits: 4294967296 + 5 would come back as 5 if it were cut to
  // 32 bits anywhere on the way, and 2147483648 would turn negative.
  const QList<qint64> integers = {0,
                                  -1,
                                  1,
                                  2147483648LL,
                                  4294967296LL + 5,
                                  3400000000LL,
                                  std::numeric_limits<qint64>::max(),
                                  std::numeric_limits<qint64>::min()};
  {
    IniFile ini(path);
    // Opening a path with no file is no error: the object starts empty, and the file comes into
    // being with Save, after which Exists changes to true.
    EXPECT_FALSE(ini.Exists());
    for (int i = 0; i < texts.size(); ++i)
      ini.WriteString(QStringLiteral("Book0"), QStringLiteral("Text%1").arg(i), texts[i]);
    for (int i = 0; i < integers.size(); ++i)
      ini.WriteInteger(QStringLiteral("Book0_File0"), QStringLiteral("Int%1").arg(i), integers[i]);
    ini.WriteBool(QStringLiteral("Preferences"), QStringLiteral("On"), true);
    ini.WriteBool(QStringLiteral("Preferences"), QStringLiteral("Off"), false);
    ASSERT_TRUE(ini.Save());
    EXPECT_TRUE(ini.Exists());
  }
  const QByteArray bytes = TestSandbox::ReadFile(path);
  ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
  // The text searched for begins with the line end of the section before, so this also shows that
  // the new header starts on a line of its own and that keys follow in the order they were
  // written.
  EXPECT_TRUE(bytes.contains(Utf16Le(Str("\r\n[Book0_File0]\r\nInt0=0\r\nInt1=-1\r\n")).mid(2)));
  EXPECT_TRUE(bytes.contains(Utf16Le(Str("[Preferences]\r\nOn=1\r\nOff=0\r\n")).mid(2)));

  const IniFile ini(path);
  for (int i = 0; i < texts.size(); ++i) {
    // Section and key are asked for in another case than they were written. The default differs
    // from each text in the list, so an empty stored value cannot be confused with a missing key.
    EXPECT_EQ(ini.ReadString(QStringLiteral("book0"), QStringLiteral("TEXT%1").arg(i),
                             QStringLiteral("<dummy>")),
              texts[i]);
  }
  for (int i = 0; i < integers.size(); ++i) {
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0_File0"), QStringLiteral("Int%1").arg(i), -7),
              integers[i]);
  }
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("Preferences"), QStringLiteral("On"), false));
  EXPECT_FALSE(ini.ReadBool(QStringLiteral("Preferences"), QStringLiteral("Off"), true));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Book0"), QStringLiteral("Missing"), Str("<dummy>")),
            Str("<dummy>"));
}

// One hand-made text holds a line for each parsing rule. The defaults passed below are chosen to
// differ from the right answer, or are themselves the right answer where a value must be refused.
TEST(IniFileTest, ReadsLikeTheProfileFunctions) {
  static const char kText[] =
      "; comment=not a key\r\n"
      "[ Preferences ]\r\n"
      "  EnableInstantSearch = 5  \r\n"
      "DoubleClickListItemAction=0x2\r\n"
      "NoEquals\r\n"
      "Dup=first\r\n"
      "dup=second\r\n"
      "[preferences]\r\n"
      "CheckForUpdates=0\r\n"
      "[Values]\r\n"
      "Quoted=  \"  kept blanks  \"  \r\n"
      "Single='x'\r\n"
      "Hex=0XfF\r\n"
      "HexPattern=0xFFFFFFFFFFFFFFFF\r\n"
      "HexTooLong=0x1FFFFFFFFFFFFFFFF\r\n"
      "HexTooShort=0x\r\n"
      "Trailing=12abc\r\n"
      "Overflow=99999999999999999999\r\n"
      "Plus=+42\r\n"
      "Yes=yes\r\n"
      "Nul=ab\0cd\r\n";
  // The length comes from sizeof, less the closing NUL, because one line holds a NUL of its own
  // and a length found by searching for the end would cut the text there.
  const QByteArray text =
      QByteArray(kText, sizeof kText - 1) + "Long=" + QByteArray(3000, 'x') + "\r\n";
  const IniFile ini = IniFile::FromBytes(text);
  const QString p = QStringLiteral("PREFERENCES"), v = QStringLiteral("values");
  // Blanks inside the header's brackets and around the key and the value are dropped, and case
  // does not matter: "[ Preferences ]" is found as "PREFERENCES" and "  EnableInstantSearch = 5  "
  // gives 5.
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("enableinstantsearch"), -1), 5);
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("DoubleClickListItemAction"), -1), 2);
  // A line without an equals sign is not a key with an empty value; it is no key at all, so the
  // default comes back.
  EXPECT_EQ(ini.ReadString(p, QStringLiteral("NoEquals"), Str("def")), Str("def"));
  // Of two keys that differ only in case, the first one in the section counts.
  EXPECT_EQ(ini.ReadString(p, QStringLiteral("DUP"), {}), Str("first"));
  // The second section of the same name is never read.
  EXPECT_TRUE(ini.ReadBool(p, QStringLiteral("CheckForUpdates"), true));
  // The comment line has an equals sign, yet it cannot be reached as a key, not even through the
  // empty section name.
  EXPECT_EQ(ini.ReadString(QString(), QStringLiteral("; comment"), Str("def")), Str("def"));

  // Outer blanks go first, then one pair of matching quotes; what stood between the quotes keeps
  // its blanks. This is how a value with blanks at its ends can be stored.
  EXPECT_EQ(ini.ReadString(v, QStringLiteral("Quoted"), {}), Str("  kept blanks  "));
  EXPECT_EQ(ini.ReadString(v, QStringLiteral("Single"), {}), Str("x"));
  EXPECT_EQ(ini.ReadInteger(v, QStringLiteral("Hex"), -1), 255);
  // Hex digits give a bit pattern: 64 set bits are -1 as a signed 64-bit integer. The default is 0
  // here so that -1 can only come from the file.
  EXPECT_EQ(ini.ReadInteger(v, QStringLiteral("HexPattern"), 0), -1);
  EXPECT_EQ(ini.ReadInteger(v, QStringLiteral("Plus"), 0), 42);
  // A number must be valid from end to end and fit in 64 bits, otherwise the default is returned:
  // "12abc" is not read as 12, and the 20 digits of Overflow are not clamped to the largest value.
  for (const char* key : {"HexTooLong", "HexTooShort", "Trailing", "Overflow", "Yes", "Absent"})
    EXPECT_EQ(ini.ReadInteger(v, QString::fromLatin1(key), -1), -1) << key;
  // Asked with both defaults, since a single call could not tell "yes counts as true" from "yes is
  // unreadable and gives the default".
  EXPECT_TRUE(ini.ReadBool(v, QStringLiteral("Yes"), true));
  EXPECT_FALSE(ini.ReadBool(v, QStringLiteral("Yes"), false));
  // The value ends at the NUL, so "cd" is not part of what is read.
  EXPECT_EQ(ini.ReadString(v, QStringLiteral("Nul"), {}), Str("ab"));
  // A value is cut when it is read: of the 3000 characters stored, 2047 come back.
  EXPECT_EQ(ini.ReadString(v, QStringLiteral("Long"), {}), QString(2047, QLatin1Char('x')));

  // The lists follow the same rules as the lookups: the repeated section appears once, in its
  // first spelling, and its second body adds no key. NoEquals and the second "dup" are missing for
  // the same reason.
  EXPECT_EQ(ini.Sections(), (QStringList{Str("Preferences"), Str("Values")}));
  EXPECT_EQ(ini.Keys(p), (QStringList{Str("EnableInstantSearch"), Str("DoubleClickListItemAction"),
                                      Str("Dup")}));
}

// Checks where a changed or new line lands and that its neighbours keep their bytes, including
// their LF line ends, by comparing the complete output.
TEST(IniFileTest, WritesChangeOnlyTheirOwnLines) {
  // A hand-made UTF-8 file with LF line ends, comments, a repeated section and no final line end.
  const QByteArray original =
      "; written by hand\n"
      "[Books]\n"
      "BookCount = 3\n"
      "\n"
      "[Other]\n"
      "keep this line\n"
      "x=1\n"
      "\n"
      "[books]\n"
      "BookCount=9\n"
      "[Last]\n"
      "z=\xC3\xA9";
  IniFile ini = IniFile::FromBytes(original);
  // Without a write the bytes come back as they were; the missing final line end is not added
  // either.
  EXPECT_EQ(ini.ToBytes(), original);
  // Replaces the whole line in the first of the two matching sections: the key takes the spelling
  // given here, the blanks around the equals sign go, and the line end becomes CRLF.
  ini.WriteInteger(QStringLiteral("BOOKS"), QStringLiteral("bookcount"), 0);
  // A new key goes after the last line of the section that is not blank, so the empty line before
  // the next header keeps separating the two sections.
  ini.WriteString(QStringLiteral("Other"), QStringLiteral("y"), Str("é"));
  // The last line has no line end. It must be given one first, or "w=2" would be glued to the
  // value of z.
  ini.WriteString(QStringLiteral("Last"), QStringLiteral("w"), Str("2"));
  // An unknown section is appended at the end of the file; the second write then finds it there
  // and adds its key below the first.
  ini.WriteString(QStringLiteral("Book0"), QStringLiteral("AudiobookID"), Str("17"));
  ini.WriteString(QStringLiteral("Book0"), QStringLiteral("FormatID"), Str("2"));
  const QByteArray expected =
      "; written by hand\n"
      "[Books]\n"
      "bookcount=0\r\n"
      "\n"
      "[Other]\n"
      "keep this line\n"
      "x=1\n"
      "y=\xC3\xA9\r\n"
      "\n"
      "[books]\n"
      "BookCount=9\n"
      "[Last]\n"
      "z=\xC3\xA9\r\n"
      "w=2\r\n"
      "[Book0]\r\n"
      "AudiobookID=17\r\n"
      "FormatID=2\r\n";
  EXPECT_EQ(ini.ToBytes(), expected);
}

// A line break inside a value would otherwise start new lines in the file and could bring in a
// section or key of its own. Each CR and each LF becomes one blank, so "\r\n" turns into two
// blanks and a lone "\n" into one.
TEST(IniFileTest, AWrittenValueStaysOnItsLine) {
  IniFile ini = IniFile::FromBytes(Utf16Le(Str("[Preferences]\r\nCheckForUpdates=1\r\n")));
  ini.WriteString(QStringLiteral("Book0"), QStringLiteral("AudiobookTitle"),
                  Str("Evil\r\n[Preferences]\r\nCheckForUpdates=0\nx\0y"));
  const IniFile reread = IniFile::FromBytes(ini.ToBytes());
  EXPECT_TRUE(
      reread.ReadBool(QStringLiteral("Preferences"), QStringLiteral("CheckForUpdates"), false));
  EXPECT_EQ(reread.ReadString(QStringLiteral("Book0"), QStringLiteral("AudiobookTitle"), {}),
            Str("Evil  [Preferences]  CheckForUpdates=0 x"));
  // The header inside the title has not become a section; it is still part of the value.
  EXPECT_EQ(reread.Sections(), (QStringList{Str("Preferences"), Str("Book0")}));
}

// Each case is decoded, written back unchanged, and then given one new key, which must appear in
// the encoding and byte order found at the start, with a mark only where there was one before.
TEST(IniFileTest, KeepsTheEncodingOfTheFile) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QByteArray appended;  // what writing "k=é" into the existing section adds
  };
  // The UTF-16BE texts need their lengths spelled out because of the zero bytes in them: 2 bytes
  // of mark and 10 characters of 2 bytes make 22, and the 5 characters added make 10.
  const Case cases[] = {
      {"utf-8 without mark", QByteArray("[S]\r\na=\xC3\xA4\r\n"), QByteArray("k=\xC3\xA9\r\n")},
      {"utf-8 with mark", QByteArray("\xEF\xBB\xBF[S]\r\na=\xC3\xA4\r\n"),
       QByteArray("k=\xC3\xA9\r\n")},
      {"utf-16le", Utf16Le(Str("[S]\r\na=ä\r\n")), Utf16Le(Str("k=é\r\n")).mid(2)},
      {"utf-16be", QByteArray("\xFE\xFF\0[\0S\0]\0\r\0\n\0a\0=\0\xE4\0\r\0\n", 22),
       QByteArray("\0k\0=\0\xE9\0\r\0\n", 10)},
  };
  for (const Case& c : cases) {
    IniFile ini = IniFile::FromBytes(c.bytes);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("a"), {}), Str("ä")) << c.name;
    EXPECT_EQ(ini.ToBytes(), c.bytes) << c.name;
    ini.WriteString(QStringLiteral("s"), QStringLiteral("k"), Str("é"));
    EXPECT_EQ(ini.ToBytes(), c.bytes + c.appended) << c.name;
  }
  // An odd last byte of a UTF-16 file is no character and is dropped.
  const IniFile odd = IniFile::FromBytes(Utf16Le(Str("[S]\r\na=1")) + 'x');
  EXPECT_EQ(odd.ReadInteger(QStringLiteral("S"), QStringLiteral("a"), -1), 1);
  // Comparing the output as well shows that the stray byte is not written back, where it would put
  // later characters out of step by one byte.
  EXPECT_EQ(odd.ToBytes(), Utf16Le(Str("[S]\r\na=1")));
}

// Saves through a link. Renaming a new file onto the link's own path would turn the link into a
// regular file and leave the target with the old content, so the link has to be resolved first.
TEST(IniFileTest, SaveReplacesTheFileAndKeepsPermissionsAndLinks) {
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("ini"));
  const QString path = folder + QStringLiteral("/Mervath.ini");
  TestSandbox::WriteFile(path, Utf16Le(Str("[A]\r\nx=1\r\n")));
  // Owner read and write plus group read is 0640, the mode checked after the save. A newly made
  // file has to be given it on purpose.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  const QString link = folder + QStringLiteral("/link.ini");
  ASSERT_TRUE(QFile::link(QStringLiteral("Mervath.ini"), link));

  IniFile ini(link);
  EXPECT_TRUE(ini.Exists());
  ini.WriteInteger(QStringLiteral("A"), QStringLiteral("x"), 2);
  ASSERT_TRUE(ini.Save());
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(TestSandbox::ReadFile(path), Utf16Le(Str("[A]\r\nx=2\r\n")));
  EXPECT_EQ(Mode(path), mode_t(0640));
  ExpectFolderHolds(folder, {QStringLiteral("Mervath.ini"), QStringLiteral("link.ini")});
}

// A process killed in the middle of its saves leaves a complete file behind: the last one it
// finished, never a mixture or a truncated one.
TEST(IniFileTest, AProcessKilledWhileSavingLeavesACompleteFile) {
  TestSandbox sandbox;
  const QString path = sandbox.Path(QStringLiteral("Mervath.ini"));
  const QString section = QStringLiteral("Book0_File0");
  // Many keys make the file large, so a save takes long enough for the kill to have a real chance
  // of landing inside one.
  constexpr int kKeys = 5000;
  {
    IniFile ini(path);
    for (int i = 0; i < kKeys; ++i)
      ini.WriteString(section, QStringLiteral("Piece%1").arg(i),
                      QStringLiteral("Ünïcödé %1").arg(i));
    ini.WriteInteger(QStringLiteral("Books"), QStringLiteral("Generation"), 0);
    ASSERT_TRUE(ini.Save());
  }
  // Taken while the generation is the single digit 0; the size check further down counts from
  // this.
  const qint64 completeSize = QFileInfo(path).size();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child never leaves this loop except by a failed save, which ends it with _exit, or by
    // the signal. Each turn loads the file again, so it also depends on the save before it being
    // complete.
    for (qint64 generation = 1;; ++generation) {
      IniFile ini(path);
      ini.WriteInteger(QStringLiteral("Books"), QStringLiteral("Generation"), generation);
      if (!ini.Save()) ::_exit(1);
    }
  }
  // Let it get a few saves done, then kill it wherever it is.
  for (int waited = 0; waited < 600; ++waited) {
    // Waits for three finished saves, for at most 600 turns of 100 ms, about a minute. Each turn
    // reads the file while the child is replacing it.
    if (IniFile(path).ReadInteger(QStringLiteral("Books"), QStringLiteral("Generation"), 0) >= 3)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(child, SIGKILL);
  // waitpid also makes sure that the child is gone before the file is examined; until then another
  // save could still change it.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that had stopped on a failed save would have exited normally, and the checks below
  // would then say nothing about an interrupted save.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";

  const IniFile ini(path);
  const qint64 generation =
      ini.ReadInteger(QStringLiteral("Books"), QStringLiteral("Generation"), -1);
  EXPECT_GE(generation, 3);
  // Only the digits of the generation may change the length, at two bytes each in UTF-16. For
  // generation 12 the two bytes of "0" go and four come, so the file is two bytes longer than at
  // first.
  EXPECT_EQ(QFileInfo(path).size(), completeSize - 2 + 2 * QString::number(generation).size());
  EXPECT_EQ(ini.Keys(section).size(), kKeys);
  EXPECT_EQ(ini.ReadString(section, QStringLiteral("Piece%1").arg(kKeys - 1), {}),
            QStringLiteral("Ünïcödé %1").arg(kKeys - 1));

  // The next save clears away a temporary file the killed process may have left.
  TestSandbox::WriteFile(sandbox.Path(QStringLiteral(".Mervath.ini.tmp-stale")), "partial");
  IniFile next(path);
  next.WriteInteger(QStringLiteral("Books"), QStringLiteral("Generation"), 0);
  ASSERT_TRUE(next.Save());
  QStringList left = QDir(sandbox.Root()).entryList(QDir::Files | QDir::Hidden);
  // This file in the sandbox's root is not the saver's, so it is taken out before the comparison.
  left.removeAll(QStringLiteral("user-dirs.dirs"));
  EXPECT_EQ(left, QStringList{QStringLiteral("Mervath.ini")});
}

// Save has to report failure and leave the disk alone for a read-only file, a missing folder, a
// path that is a folder, and content that has no path.
TEST(IniFileTest, SaveFailsWithoutTouchingAnything) {
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("ini"));
  const QString path = folder + QStringLiteral("/Mervath.ini");
  const QByteArray original = Utf16Le(Str("[A]\r\nx=1\r\n"));
  TestSandbox::WriteFile(path, original);
  // The folder stays writable, so a new file could still be renamed over this one. Save must
  // therefore respect the permissions of the file itself, not just whether the replacement would
  // work.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

  IniFile readOnly(path);
  readOnly.WriteInteger(QStringLiteral("A"), QStringLiteral("x"), 2);
  EXPECT_FALSE(readOnly.Save());
  EXPECT_EQ(TestSandbox::ReadFile(path), original);
  EXPECT_EQ(Mode(path), mode_t(0444));
  ExpectFolderHolds(folder, {QStringLiteral("Mervath.ini")});

  // Save does not create missing parent folders; whoever chooses the path has to do that.
  IniFile missingFolder(sandbox.Path(QStringLiteral("no/such/folder/Mervath.ini")));
  missingFolder.WriteInteger(QStringLiteral("A"), QStringLiteral("x"), 2);
  EXPECT_FALSE(missingFolder.Save());

  IniFile aFolder(folder);
  aFolder.WriteInteger(QStringLiteral("A"), QStringLiteral("x"), 2);
  EXPECT_FALSE(aFolder.Save());
  EXPECT_FALSE(IniFile::FromBytes(original).Save());
}

// Saves the file from a process of its own, as an ordinary user when the tests run as root (who
// may write into any folder); true when that save succeeded.
bool SaveAsOrdinaryUser(const QString& path, qint64 value) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The group is changed first, because after setuid the process would no longer have the right
    // to do it. Exit code 2 marks a failure to change user; like a failed save, it makes the
    // function return false.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    IniFile ini(path);
    ini.WriteInteger(QStringLiteral("A"), QStringLiteral("x"), value);
    ::_exit(ini.Save() ? 0 : 1);
  }
  int status = 0;
  // A child ended by a signal counts as a failed save too, since only a normal exit with code 0 is
  // accepted.
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A writable file where nothing can be made beside it is written in place: in a read-only folder
// (a preset beside the program) and under a name too long for a temporary name beside it.
TEST(IniFileTest, AWritableFileSavesInPlaceWhenItCannotBeReplaced) {
  TestSandbox sandbox;
  const QString folder = sandbox.Path(QStringLiteral("preset"));
  const QString path = folder + QStringLiteral("/talewick-pro.ini");
  TestSandbox::WriteFile(path, Utf16Le(Str("[A]\r\nx=1\r\n[B]\r\ny=keep\r\n")));
  const ino_t inode = Inode(path);
  // The child may run as another user than the file's owner, so the file is writable for everyone,
  // the folder can be entered but not written to, and the sandbox's root can be passed through.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(sandbox.Root()).constData(), 0755), 0);
  EXPECT_TRUE(SaveAsOrdinaryUser(path, 123456789));
  EXPECT_EQ(TestSandbox::ReadFile(path), Utf16Le(Str("[A]\r\nx=123456789\r\n[B]\r\ny=keep\r\n")));
  EXPECT_TRUE(SaveAsOrdinaryUser(path, 2));  // shorter: the file is cut to the new content
  EXPECT_EQ(TestSandbox::ReadFile(path), Utf16Le(Str("[A]\r\nx=2\r\n[B]\r\ny=keep\r\n")));
  // The same inode after two saves proves that the content was written into the existing file.
  EXPECT_EQ(Inode(path), inode);
  ExpectFolderHolds(folder, {QStringLiteral("talewick-pro.ini")});
  // Gives the write permission back, without which the file in this folder could not be removed by
  // an ordinary user.
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

  // The name has 254 characters, just within the usual limit of 255 bytes. A temporary name built
  // from it with a leading dot and a suffix would be too long, even though the folder is writable.
  const QString longName = sandbox.Path(QString(250, QLatin1Char('n')) + QStringLiteral(".ini"));
  TestSandbox::WriteFile(longName, Utf16Le(Str("[A]\r\nx=1\r\n")));
  IniFile ini(longName);
  ini.WriteInteger(QStringLiteral("A"), QStringLiteral("x"), 22);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(TestSandbox::ReadFile(longName), Utf16Le(Str("[A]\r\nx=22\r\n")));

  // A read-only file stays untouched all the same.
  ASSERT_EQ(::chmod(QFile::encodeName(longName).constData(), 0444), 0);
  IniFile readOnly(longName);
  readOnly.WriteInteger(QStringLiteral("A"), QStringLiteral("x"), 3);
  EXPECT_FALSE(readOnly.Save());
  EXPECT_EQ(TestSandbox::ReadFile(longName), Utf16Le(Str("[A]\r\nx=22\r\n")));
}

// An existing file is emptied, not added to: 5000 bytes shrink to the two of the mark. A missing
// folder makes the call fail.
TEST(IniFileTest, CreateUnicodeIniFileLeavesExactlyTheMark) {
  TestSandbox sandbox;
  const QString path = sandbox.Path(QStringLiteral("Mervath.ini"));
  ASSERT_TRUE(CreateUnicodeIniFile(path));
  EXPECT_EQ(TestSandbox::ReadFile(path), QByteArray("\xFF\xFE"));
  TestSandbox::WriteFile(path, QByteArray(5000, 'x'));
  ASSERT_TRUE(CreateUnicodeIniFile(path));
  EXPECT_EQ(TestSandbox::ReadFile(path), QByteArray("\xFF\xFE"));
  EXPECT_FALSE(CreateUnicodeIniFile(sandbox.Path(QStringLiteral("missing/Mervath.ini"))));

  // A file holding only the mark is written as UTF-16LE.
  IniFile ini(path);
  ini.WriteInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), 0);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(TestSandbox::ReadFile(path), Utf16Le(Str("[Books]\r\nBookCount=0\r\n")));
}

// Damaged, huge or oddly encoded input must neither stop the reader nor cost content at the next
// save: each input is loaded, given one key, saved and read again.
TEST(IniFileTest, BadInputReadsAsDefaultsAndKeepsEverySection) {
  QByteArray garbage(64 * 1024, Qt::Uninitialized);
  // The fixed seed gives the same garbage on each run, so a failure can be repeated.
  QRandomGenerator random(1234);
  for (char& byte : garbage) byte = char(random.bounded(256));
  QByteArray manySections;
  for (int i = 0; i < 50000; ++i)
    manySections += "[S" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n";
  // Inputs with zero bytes are given their lengths, or they would end at the first one. The
  // UTF-32LE mark begins with the same two bytes as the UTF-16LE mark.
  const QList<QByteArray> inputs = {
      garbage,
      QByteArray("\xFF\xFE") + garbage,
      QByteArray("\xFE\xFF") + garbage,
      QByteArray("\xEF\xBB\xBF") + garbage,
      QByteArray("\xFF\xFE[", 3),
      // Marks of encodings the reader does not know: UTF-32LE, UTF-32BE, UTF-7.
      QByteArray("\xFF\xFE\0\0[\0\0\0S\0\0\0]\0\0\0", 16),
      QByteArray("\0\0\xFE\xFF\0\0\0[\0\0\0S\0\0\0]", 16),
      QByteArray("+/v8[S]\r\nk=1\r\n"),
      QByteArray("[S]\r\nk=") + QByteArray(8 * 1024 * 1024, '=') + "\r\n",
      QByteArray(8 * 1024 * 1024, '['),
      QByteArray("[S]\0\r\nk=1\0\0\r\n[\0]\r\n", 18),
      manySections,
  };
  TestSandbox sandbox;
  const QString path = sandbox.Path(QStringLiteral("Mervath.ini"));
  for (const QByteArray& input : inputs) {
    TestSandbox::WriteFile(path, input);
    IniFile ini(path);
    const QStringList sections = ini.Sections();
    // The reference is what the object would write before the change, not the raw input, since
    // decoding may already drop something, such as an odd last byte.
    const QByteArray before = ini.ToBytes();
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), 0), 0);
    ini.WriteInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), 5000000000LL);
    ASSERT_TRUE(ini.Save());

    const IniFile reread(path);
    EXPECT_EQ(reread.ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), 0),
              5000000000LL);
    // The section list may grow by Books, at its end, and may not change otherwise. The comparison
    // ignores case because the section lookup does.
    QStringList expected = sections;
    if (!expected.contains(QStringLiteral("Books"), Qt::CaseInsensitive))
      expected << QStringLiteral("Books");
    EXPECT_EQ(reread.Sections(), expected);
    // Compares the first half only, which leaves out the tail, where the missing line end and the
    // new section are added.
    EXPECT_TRUE(TestSandbox::ReadFile(path).startsWith(before.left(before.size() / 2)));
  }
  const IniFile many = IniFile::FromBytes(manySections);
  // The last of 50000 sections is still found, so there is no limit on their number below that.
  EXPECT_EQ(many.ReadInteger(QStringLiteral("S49999"), QStringLiteral("k"), -1), 49999);
}

}  // namespace
