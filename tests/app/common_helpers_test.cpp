// The common helpers against the tables of their expected texts, and the machine identifier and
// player lookups against real files in a sandbox.
#include "app/common_helpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <limits>

#include "support/sandbox.h"

namespace {

// One row of a format table. The text is read as Latin-1 when compared, so it must not hold UTF-8
// sequences.
struct FormatCase {
  qint64 value;
  const char* text;
};

// One below 2^63, so just under 8 EB: truncation must give 7.99, where rounding would give 8.00.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// Has no positive counterpart in 64 bits, so negating it would overflow.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Sets the C locale so that the tables can expect a point whatever the machine's settings are. The
// destructor sets the system's locale again, which also undoes a change made by a test.
class CommonHelpersTest : public ::testing::Test {
 protected:
  CommonHelpersTest() {
    QLocale::setDefault(QLocale::c());
    InitialiseCommonHelpers();
  }
  ~CommonHelpersTest() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(CommonHelpersTest, FormatTransferRateTruncatesAtEveryStep) {
  // 1500000 shows the truncation at each step: 1500000 / 1024 gives 1464, and 1464 / 1024 is
  // 1.4296, so 1.42, while a single division would give 1.43. Bytes run up to 1023, but the larger
  // units change at 1000: 1024000 is 1000 KB and is shown as 0.97 MB.
  const FormatCase cases[] = {
      {0, "0 bytes/s"},       {1000, "1000 bytes/s"}, {1023, "1023 bytes/s"},
      {1024, "1.00 KB/s"},    {5000, "4.88 KB/s"},    {10239, "9.99 KB/s"},
      {10240, "10.0 KB/s"},   {102399, "99.9 KB/s"},  {102400, "100 KB/s"},
      {1023999, "999 KB/s"},  {1024000, "0.97 MB/s"}, {1048575, "0.99 MB/s"},
      {1048576, "1.00 MB/s"}, {1500000, "1.42 MB/s"}, {123456789, "117 MB/s"},
      {kMax, "7.99 EB/s"},    {-5, "-5 bytes/s"},     {kMin, "-9223372036854775808 bytes/s"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatTransferRate(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST_F(CommonHelpersTest, FormatByteSizeKeepsThreeTruncatedDigits) {
  // 3400000000 bytes are 3.166 GB and must show as 3.16, not rounded to 3.17. The decimals shrink
  // as the whole part grows: 1.46, 14.6, 146.
  const FormatCase cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KB"},
      {1500, "1.46 KB"},
      {14999, "14.6 KB"},
      {149999, "146 KB"},
      {1000 * 1024, "0.97 MB"},
      {1024 * 1024, "1.00 MB"},
      {2147483648LL, "2.00 GB"},
      {3400000000LL, "3.16 GB"},
      {1099511627776LL, "1.00 TB"},
      {kMax, "7.99 EB"},
      {-1, "-1 bytes"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatByteSize(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST_F(CommonHelpersTest, FormatsUseTheLocaleDecimalSeparator) {
  // Changed after the constructor has initialised the helpers, so the separator must not be one
  // remembered from that moment.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatTransferRate(1024), QStringLiteral("1,00 KB/s"));
  EXPECT_EQ(FormatTransferRate(10240), QStringLiteral("10,0 KB/s"));
  EXPECT_EQ(FormatTransferRate(1023), QStringLiteral("1023 bytes/s"));  // no digit grouping
  EXPECT_EQ(FormatByteSize(1500), QStringLiteral("1,46 KB"));
}

TEST_F(CommonHelpersTest, ReplaceInvalidFileNameCharsReplacesTheTenCharacters) {
  // Each character is replaced by exactly one, so the length stays the same. Tabs, trailing dots
  // and trailing blanks are kept.
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"What? A Tale: Part 1/2", "What_ A Tale_ Part 1_2"},
      {"x^y|z", "x_y_z"},
      {"\\/:*?\"<>|^", "__________"},
      {"a text without any of the ten characters", "a text without any of the ten characters"},
      {"", ""},
      {"tab\there. ", "tab\there. "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceInvalidFileNameChars(QString::fromUtf8(c.text), QLatin1Char('_')),
              QString::fromUtf8(c.result))
        << c.text;
  }
  // Letters outside ASCII stay; only the colon turns into the given character.
  EXPECT_EQ(ReplaceInvalidFileNameChars(QStringLiteral("Über: 日本"), QChar(u'-')),
            QStringLiteral("Über- 日本"));
}

TEST_F(CommonHelpersTest, MachineGuidIsTheFirstNonBlankCandidate) {
  TestSandbox sandbox;
  const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
  const QString missing = sandbox.Path(QStringLiteral("missing"));
  const QString empty = sandbox.Path(QStringLiteral("empty"));
  const QString blank = sandbox.Path(QStringLiteral("blank"));
  const QString good = sandbox.Path(QStringLiteral("machine-id"));
  TestSandbox::WriteFile(empty, {});
  TestSandbox::WriteFile(blank, " \t\n\n");
  // Only the first line counts, without its line end.
  TestSandbox::WriteFile(good, id.toLatin1() + "\nsecond line\n");

  // The old value shows that the result is overwritten on success and cleared on failure.
  QString guid = QStringLiteral("stale");
  EXPECT_TRUE(GetMachineGuid(guid, {missing, empty, blank, good}));
  EXPECT_EQ(guid, id);
  guid = QStringLiteral("stale");
  // The last candidate is a folder, which must be passed over like a missing file.
  EXPECT_FALSE(GetMachineGuid(guid, {missing, empty, blank, sandbox.Root()}));
  EXPECT_TRUE(guid.isEmpty());
}

TEST_F(CommonHelpersTest, OvitoneIsAnExecutableFileOnPath) {
  TestSandbox sandbox;
  // PATH belongs to the whole process. The checks below are all EXPECT, which do not end the test,
  // so a failed one still lets the last line restore it.
  const QByteArray oldPath = qgetenv("PATH");
  const QString plain = sandbox.Path(QStringLiteral("plain"));
  const QString folder = sandbox.Path(QStringLiteral("folder"));
  const QString bin = sandbox.Path(QStringLiteral("bin"));
  TestSandbox::WriteFile(plain + QStringLiteral("/ovitone"), "not executable");
  // Creates a folder named ovitone. Folders usually have execute permission too, so testing that
  // permission alone would accept it.
  TestSandbox::WriteFile(folder + QStringLiteral("/ovitone/x"), "a folder");
  TestSandbox::WriteFile(bin + QStringLiteral("/ovitone"), "#!/bin/sh\n");
  QFile::setPermissions(bin + QStringLiteral("/ovitone"), QFile::ReadOwner | QFile::ExeOwner);

  QString path = QStringLiteral("stale");
  qputenv("PATH", (plain + QLatin1Char(':') + folder).toUtf8());
  EXPECT_FALSE(GetOvitonePath(path));
  EXPECT_TRUE(path.isEmpty());
  // The usable program comes last, so the search has to go on past two entries of the right name.
  qputenv("PATH", (plain + QLatin1Char(':') + folder + QLatin1Char(':') + bin).toUtf8());
  EXPECT_TRUE(GetOvitonePath(path));
  EXPECT_EQ(path, bin + QStringLiteral("/ovitone"));
  qputenv("PATH", oldPath);
}

}  // namespace
