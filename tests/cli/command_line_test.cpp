// Reading the command line and the texts the command line prints: which arguments belong to it
// rather than to the window, what each sub-command takes, and the progress line's figures.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "app/common_helpers.h"
#include "cli/cli_output.h"

namespace {

using Command = CommandLine::Command;

// The decision rests on the whole list, not on the first word alone: "--refresh-catalogue" by
// itself still opens the window, but with "extra" behind it the command line takes over. An empty
// list opens the window. Options such as "-platform" and "--style=fusion" also leave the window in
// charge, with one dash or two.
TEST(CommandLineTest, OnlyItsOwnWordsLeaveTheWindowOut) {
  const struct {
    QStringList Arguments;
    bool ForCommandLine;
  } cases[] = {
      {{}, false},
      {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, false},
      {{QStringLiteral("--refresh-catalogue")}, false},
      {{QStringLiteral("--help")}, true},
      {{QStringLiteral("-h")}, true},
      {{QStringLiteral("--version")}, true},
      {{QStringLiteral("search"), QStringLiteral("x")}, true},
      {{QStringLiteral("fetch")}, true},  // an unknown command is reported, not ignored
      {{QStringLiteral("--style=fusion")}, false},
      {{QStringLiteral("--platform"), QStringLiteral("xcb")}, false},
      // Unknown options are reported too: a window cannot start without a display.
      {{QStringLiteral("--json")}, true},
      {{QStringLiteral("--versionx")}, true},
      {{QStringLiteral("--refresh-catalog")}, true},
      {{QStringLiteral("--refresh-catalogue"), QStringLiteral("extra")}, true},
      {{QStringLiteral("-x")}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsCommandLineRequest(c.Arguments), c.ForCommandLine)
        << c.Arguments.join(QLatin1Char(' ')).toStdString();
}

// Each row is one complete command line with the fields it must parse to. Rows that end in true
// must be refused, and for those the other columns are not compared.
TEST(CommandLineTest, ParsesEachCommandAndRefusesWhatItCannotRead) {
  // Splits at spaces and drops empty pieces, so a row cannot express an argument that is empty or
  // contains a space. "search jules verne" therefore arrives as three arguments, and the parser
  // has to join the last two into one query.
  const auto words = [](const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  };
  const struct {
    const char* Arguments;
    Command What;
    QString Query;
    // Zero means that no book was named. Book numbers must be positive: "formats 0", "show -3" and
    // "download abc" are all refused, as is a second number after the first.
    qint64 Id;
    // Mp3Low is the value when no format is given. The option takes a number, either as the next
    // argument or after "=": 2 gives Mp3High and 3 gives OggVorbis, while 4 or a missing number is
    // an error.
    BookFormat Format;
    // Stays empty unless "--to" is given. An explicit but empty "--to=" is refused rather than
    // treated as if the option had been left out.
    QString Destination;
    bool Json;
    bool Error;
  } cases[] = {
      {"--help", Command::Help, {}, 0, BookFormat::Mp3Low, {}, false, false},
      {"download 47 --help", Command::Help, {}, 0, BookFormat::Mp3Low, {}, false, false},
      {"--version", Command::Version, {}, 0, BookFormat::Mp3Low, {}, false, false},
      {"search jules verne",
       Command::Search,
       QStringLiteral("jules verne"),
       0,
       BookFormat::Mp3Low,
       {},
       false,
       false},
      // Words beginning with '-' belong to the query; "--" ends the options.
      {"search --json Dickens -Christmas",
       Command::Search,
       QStringLiteral("Dickens -Christmas"),
       0,
       BookFormat::Mp3Low,
       {},
       true,
       false},
      {"search -- --json",
       Command::Search,
       QStringLiteral("--json"),
       0,
       BookFormat::Mp3Low,
       {},
       false,
       false},
      {"search", Command::Search, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"formats 52 --json", Command::Formats, {}, 52, BookFormat::Mp3Low, {}, true, false},
      {"formats", Command::Formats, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"formats 0", Command::Formats, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"show --json 47", Command::Show, {}, 47, BookFormat::Mp3Low, {}, true, false},
      {"show 47", Command::Show, {}, 47, BookFormat::Mp3Low, {}, false, false},
      {"show", Command::Show, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"show 47 52", Command::Show, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"show -3", Command::Show, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"download 47", Command::Download, {}, 47, BookFormat::Mp3Low, {}, false, false},
      {"download --format 3 47 --to /tmp/b",
       Command::Download,
       {},
       47,
       BookFormat::OggVorbis,
       QStringLiteral("/tmp/b"),
       false,
       false},
      {"download 47 --format=2 --to=books",
       Command::Download,
       {},
       47,
       BookFormat::Mp3High,
       QStringLiteral("books"),
       false,
       false},
      {"download 47 --format 4", Command::Download, {}, 47, BookFormat::Mp3Low, {}, false, true},
      {"download 47 --format", Command::Download, {}, 47, BookFormat::Mp3Low, {}, false, true},
      {"download 47 --to=", Command::Download, {}, 47, BookFormat::Mp3Low, {}, false, true},
      {"download 47 48", Command::Download, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"download abc", Command::Download, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"download 47 --fast", Command::Download, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"search --jsn Dickens", Command::Search, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"formats 52 --jsn", Command::Formats, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"--json", Command::Help, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"--refresh-catalogue extra", Command::Help, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"resume", Command::Resume, {}, 0, BookFormat::Mp3Low, {}, false, false},
      {"resume 47", Command::Resume, {}, 0, BookFormat::Mp3Low, {}, false, true},
      {"fetch 47", Command::Help, {}, 0, BookFormat::Mp3Low, {}, false, true},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(words(c.Arguments));
    // Names the row in every failure below. The trace ends with the loop pass, so it does not leak
    // into the next row, even when the pass is cut short by the continue.
    SCOPED_TRACE(c.Arguments);
    // Only the presence of an error text is checked, not its wording, so messages can be reworded
    // without touching this table.
    EXPECT_EQ(!line.Error.isEmpty(), c.Error) << line.Error.toStdString();
    // After an error the other fields are unspecified. "download 47 --format 4" lists 47 as its
    // book, but nothing here holds the parser to that.
    if (c.Error) continue;
    EXPECT_EQ(line.What, c.What);
    EXPECT_EQ(line.Query, c.Query);
    EXPECT_EQ(line.AudiobookID, c.Id);
    EXPECT_EQ(line.Format, c.Format);
    EXPECT_EQ(line.Destination, c.Destination);
    EXPECT_EQ(line.Json, c.Json);
  }
}

TEST(CommandLineTest, ProgressLineShowsPercentBytesRateAndTimeLeft) {
  // Any caller can pass on the -1 that SecondsLeft gives for an unknown time, and it is shown as
  // dashes.
  EXPECT_EQ(TimeLeftText(-1), QStringLiteral("--:--"));
  EXPECT_EQ(TimeLeftText(7), QStringLiteral("0:07"));
  // 754 seconds are 12 minutes and 34 seconds. Hours appear only once they are needed, and then
  // the minutes are padded to two digits, as the next line shows.
  EXPECT_EQ(TimeLeftText(754), QStringLiteral("12:34"));
  EXPECT_EQ(TimeLeftText(3600 + 2 * 60 + 3), QStringLiteral("1:02:03"));

  const struct {
    qint64 Downloaded, Overall;
    double Rate;
    // The remaining bytes divided by the rate, rounded up: 499 bytes at 100 bytes/s take 4.99
    // seconds and count as 5. The value -1 means unknown. The last row would come to 1e12 seconds,
    // which is reported as unknown instead of as a huge number.
    qint64 SecondsLeft;
  } cases[] = {
      {0, 1000, 0, -1},      // no rate yet: unknown
      {500, 1000, 100, 5},   // 500 bytes at 100 bytes/s
      {501, 1000, 100, 5},   // a started second counts whole
      {1000, 1000, 100, 0},  // done
      {1500, 1000, 100, 0},  // bytes fetched again count; never negative
      {0, 0, 100, -1},       // a book of unknown size
      {0, 1000, 1e-9, -1},   // a rate that would take forever
  };
  for (const auto& c : cases)
    EXPECT_EQ(SecondsLeft(c.Downloaded, c.Overall, c.Rate), c.SecondsLeft)
        << c.Downloaded << " of " << c.Overall << " at " << c.Rate;

  // 450 of 1000 bytes is 45 percent, and the 550 left at 50 bytes/s take 11 seconds. The sizes and
  // the rate come from the same helpers as the window's texts, so this checks the layout and not
  // their formatting. The percent is padded to three characters, which keeps the rest of the line
  // from shifting as it grows.
  EXPECT_EQ(ProgressLineText(450, 1000, 50),
            QStringLiteral(" 45%  %1 of %2  %3  0:11 left")
                .arg(FormatByteSize(450), FormatByteSize(1000), FormatTransferRate(50)));
  // The percent follows the window's progress: truncated, never above 100.
  EXPECT_TRUE(ProgressLineText(999, 1000, 0).startsWith(QStringLiteral(" 99%")));
  // 5000 of 1000 bytes would be 500 percent; the cap holds it at 100, which fills the padded width
  // exactly.
  EXPECT_TRUE(ProgressLineText(5000, 1000, 0).startsWith(QStringLiteral("100%")));
  // With an overall size of zero there is nothing to divide by, and the line shows 0 percent.
  EXPECT_TRUE(ProgressLineText(10, 0, 0).startsWith(QStringLiteral("  0%")));
}

}  // namespace
