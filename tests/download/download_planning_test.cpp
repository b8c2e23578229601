// Book folders, file order, progress figures and the download state machine.
#include "download/download_planning.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "download/download_state.h"
#include "support/sandbox.h"

namespace {

// Runs tables of inputs through the functions that plan and follow a book download: titles become
// folder names and paths, file addresses are sorted, byte counts become positions and captions,
// and transfer statuses move the download state. The folder functions build on each other:
// BookFolderPath makes the path, and CreateBookFolder then gets both the destination and that
// path. The state functions are chained too: ReactToStatus updates the finished count and returns
// a reaction, which StateAfter turns into the next state. Tests that create folders work in a
// TestSandbox.
struct FolderCase {
  const char* title;
  const char* expected;
  bool mended;
};

TEST(BookFolderNameTest, ReplacesInvalidCharactersAndMendsNamesThatWouldEscape) {
  // A forbidden character becomes one underscore, so the length stays the same. The flag is set
  // when the name would be empty, blank, "." or "..": then every character is replaced, " .. "
  // giving four underscores, and an empty title gets one. Three dots are an ordinary name and
  // stay. "/" leaves the flag false because plain replacement already gave a usable name.
  const FolderCase cases[] = {
      {"Tom Sawyer, The", "Tom Sawyer, The", false},
      {"What? Where: Who/Why \\ *x* \"q\" <a> |b| ^c", "What_ Where_ Who_Why _ _x_ _q_ _a_ _b_ _c",
       false},
      {"  spaces. and dots...  ", "  spaces. and dots...  ", false},
      {"...", "...", false},
      {".", "_", true},
      {"..", "__", true},
      {" .. ", "____", true},
      {"", "_", true},
      {"   ", "___", true},
      {"/", "_", false},
  };
  for (const FolderCase& c : cases) {
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten fails
    // in rows of either kind.
    bool mended = !c.mended;
    EXPECT_EQ(BookFolderName(QString::fromUtf8(c.title), &mended), QString::fromUtf8(c.expected))
        << c.title;
    EXPECT_EQ(mended, c.mended) << c.title;
  }
}

TEST(BookFolderPathTest, AddsSeparatorsAndNeverLeavesTheDestination) {
  EXPECT_EQ(BookFolderPath(QStringLiteral("/home/u/My Audiobooks/"), QStringLiteral("A: B")),
            QStringLiteral("/home/u/My Audiobooks/A_ B/"));
  EXPECT_EQ(BookFolderPath(QStringLiteral("/home/u/Books"), QStringLiteral("A")),
            QStringLiteral("/home/u/Books/A/"));
  // An empty destination still gives a path, one directly under the root. Refusing it is left to
  // CreateBookFolder.
  EXPECT_EQ(BookFolderPath(QString(), QStringLiteral("Safe?")), QStringLiteral("/Safe_/"));
  // The destination is normalised as well: "x/.." cancels out, and the doubled slash and "."
  // disappear.
  EXPECT_EQ(BookFolderPath(QStringLiteral("/home/u/x/../Books//./"), QStringLiteral("A")),
            QStringLiteral("/home/u/Books/A/"));
  // Slashes inside a title are replaced before they can act as separators, so "../.." becomes the
  // single name ".._..".
  for (const char* title : {"..", ".", "", "../..", "a/../../b"}) {
    const QString path = BookFolderPath(QStringLiteral("/dest/"), QString::fromUtf8(title));
    // cleanPath resolves dots and drops the trailing slash. A title kept as ".." would give "/",
    // and one kept as "." would give "/dest", putting the book's files straight into the
    // destination.
    EXPECT_TRUE(QDir::cleanPath(path).startsWith(QStringLiteral("/dest/"))) << title;
    EXPECT_NE(QDir::cleanPath(path), QStringLiteral("/dest")) << title;
  }
}

// The limit is 255 bytes of UTF-8, not 255 QChars, so the number of characters that fit depends on
// the script.
TEST(BookFolderPathTest, CutsLongNamesToTheFileSystemLimitOnACharacterBoundary) {
  const QString cyrillic = QString::fromUtf8("\xd0\x96");       // 2 bytes
  const QString cjk = QString::fromUtf8("\xe6\x9b\xb8");        // 3 bytes
  const QString emoji = QString::fromUtf8("\xf0\x9f\x93\x96");  // 4 bytes, a surrogate pair
  struct LongCase {
    QString title;
    QString expected;
  };
  // Cyrillic: 1 + 127 * 2 = 255. Emoji: 2 + 63 * 4 = 254, since a 64th would reach 258 and half a
  // pair must not remain. In the "x" row the cut falls after 254 bytes and leaves " . ." at the
  // end, which is then trimmed to 250. A name of dots alone is not trimmed, as nothing would be
  // left.
  const LongCase cases[] = {
      {QString(300, QLatin1Char('a')), QString(255, QLatin1Char('a'))},
      {QStringLiteral("a") + cyrillic.repeated(150), QStringLiteral("a") + cyrillic.repeated(127)},
      {cjk.repeated(100), cjk.repeated(85)},
      {QStringLiteral("ab") + emoji.repeated(100), QStringLiteral("ab") + emoji.repeated(63)},
      {QString(250, QLatin1Char('x')) + QStringLiteral(" . .") + cjk.repeated(46),
       QString(250, QLatin1Char('x'))},
      {QString(300, QLatin1Char('.')), QString(255, QLatin1Char('.'))},
      {QString(255, QLatin1Char('y')), QString(255, QLatin1Char('y'))},
  };
  for (const LongCase& c : cases) {
    const QString path = BookFolderPath(QStringLiteral("/dest/"), c.title);
    EXPECT_EQ(path, QStringLiteral("/dest/") + c.expected + QLatin1Char('/')) << c.title.size();
    // Checks the table itself: a wrong repeat count in an expected name would otherwise go
    // unnoticed as long as the function made the same mistake.
    EXPECT_LE(c.expected.toUtf8().size(), 255);
  }

  // The cut name can really be created.
  TestSandbox sandbox;
  const QString destination = sandbox.Path(QStringLiteral("dest/"));
  // 5 bytes of "Book " and 125 two-byte letters make exactly 255, so the folder is created right
  // at the limit.
  const QString folder =
      BookFolderPath(destination, QStringLiteral("Book ") + cyrillic.repeated(150) + emoji);
  EXPECT_TRUE(CreateBookFolder(destination, folder));
}

TEST(CreateBookFolderTest, CreatesParentsUsesExistingAndRefusesWhatCannotBe) {
  TestSandbox sandbox;
  const QString destination = sandbox.Path(QStringLiteral("deep/er/dest/"));
  const QString folder = BookFolderPath(destination, QStringLiteral("Book"));
  ASSERT_TRUE(CreateBookFolder(destination, folder));
  EXPECT_TRUE(QFileInfo(folder).isDir());
  // A marker file: the second call must accept the existing folder and leave its contents alone.
  TestSandbox::WriteFile(folder + QStringLiteral("kept.mp3"), "x");
  EXPECT_TRUE(CreateBookFolder(destination, folder));
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("kept.mp3")));

  // The path here is "/B/", which a process running as root could really create, so the next check
  // also makes sure that nothing appeared there.
  EXPECT_FALSE(CreateBookFolder(QString(), BookFolderPath(QString(), QStringLiteral("B"))));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/B")));

  // An ordinary file gets in the way twice: first as the destination, under which no folder can be
  // made, then as the book folder itself.
  const QString blocker = sandbox.Path(QStringLiteral("file"));
  TestSandbox::WriteFile(blocker, "not a folder");
  EXPECT_FALSE(CreateBookFolder(blocker, BookFolderPath(blocker, QStringLiteral("B"))));
  EXPECT_FALSE(CreateBookFolder(destination, blocker + QLatin1Char('/')));
}

TEST(CouldNotCreateDirectoryTextTest, NamesThePathWithItsTrailingSeparator) {
  EXPECT_EQ(CouldNotCreateDirectoryText(QStringLiteral("/x/Book/")),
            QStringLiteral("Couldn't create directory '/x/Book/'. Please call the Settings dialog "
                           "window and specify a valid destination folder path."));
}

TEST(SortFileURIsTest, CaseInsensitiveTextOrder) {
  // The order is by text, not by number: "book_10" comes before "book_2" because '1' sorts before
  // '2'. Addresses with zero-padded numbers therefore come out in reading order.
  QStringList uris = {
      QStringLiteral("http://h/b/book_2_x.mp3"), QStringLiteral("http://h/b/book_10_x.mp3"),
      QStringLiteral("http://h/b/Book_03_x.mp3"), QStringLiteral("http://h/b/book_01_x.mp3"),
      QStringLiteral("http://h/b/BOOK_04_x.mp3")};
  SortFileURIs(uris);
  EXPECT_EQ(uris, (QStringList{QStringLiteral("http://h/b/book_01_x.mp3"),
                               QStringLiteral("http://h/b/Book_03_x.mp3"),
                               QStringLiteral("http://h/b/BOOK_04_x.mp3"),
                               QStringLiteral("http://h/b/book_10_x.mp3"),
                               QStringLiteral("http://h/b/book_2_x.mp3")}));
  QStringList cases = {QStringLiteral("b.ogg"), QStringLiteral("A.ogg"), QStringLiteral("a.ogg"),
                       QStringLiteral("B.ogg")};
  SortFileURIs(cases);
  // Names that differ only in case compare as equal, so their order among themselves is left open.
  // Lowering the joined pair accepts both orders.
  EXPECT_EQ(cases.mid(0, 2).join(QString()).toLower(), QStringLiteral("a.ogga.ogg"));
  EXPECT_EQ(cases.mid(2, 2).join(QString()).toLower(), QStringLiteral("b.oggb.ogg"));
  QStringList empty;
  SortFileURIs(empty);
  EXPECT_TRUE(empty.isEmpty());
}

// The position is in thousandths of the whole, from 0 to 1000.
struct ProgressCase {
  qint64 downloaded, overall, position;
};

TEST(ProgressPositionTest, TruncatesClampsAndNeverDividesByZero) {
  // Truncation keeps 1000 for a complete download: 1999 of 2000 is 999.5 and gives 999. An overall
  // size of zero or less gives 0. The last rows surround the point where downloaded * 1000 leaves
  // the 64-bit range: 9e15 * 1000 still fits, 1e16 * 1000 does not, yet half must still give 500.
  const ProgressCase cases[] = {
      {0, 100, 0},
      {1, 1000, 1},
      {999, 1000, 999},
      {1999, 2000, 999},
      {2000, 2000, 1000},
      {5000, 2000, 1000},
      {50, 0, 0},
      {50, -1, 0},
      {-5, 100, 0},
      {3'400'000'000LL, 3'600'000'000LL, 944},
      {Q_INT64_C(9'000'000'000'000'000), Q_INT64_C(9'100'000'000'000'000), 989},
      {Q_INT64_C(10'000'000'000'000'000), Q_INT64_C(20'000'000'000'000'000), 500},
      {Q_INT64_C(30'000'000'000'000'000), Q_INT64_C(20'000'000'000'000'000), 1000},
  };
  for (const ProgressCase& c : cases)
    EXPECT_EQ(ProgressPosition(c.downloaded, c.overall), c.position)
        << c.downloaded << "/" << c.overall;
}

TEST(DownloadTextsTest, CaptionProgressAndRate) {
  // A title may itself contain "%1". It has to come out unchanged, so it must not be in the text
  // when a later placeholder is filled in.
  EXPECT_EQ(DownloadCaption(0, QStringLiteral("Book %1 x")), QStringLiteral("0% Book %1 x"));
  EXPECT_EQ(DownloadCaption(42, QStringLiteral("T")), QStringLiteral("42% T"));
  // Sizes are cut to two decimals, not rounded: 3000 / 1024 = 2.929 and shows as 2.92.
  EXPECT_EQ(DownloadedText(1500, 3000, 50), QStringLiteral("Downloaded: 1.46 KB of 2.92 KB (50%)"));
  EXPECT_EQ(TransferRateText(1536.9), QStringLiteral("Transfer rate: 1.50 KB/s"));
  EXPECT_EQ(TransferRateText(0), QStringLiteral("Transfer rate: 0 bytes/s"));
  // A negative rate is shown as zero.
  EXPECT_EQ(TransferRateText(-3), QStringLiteral("Transfer rate: 0 bytes/s"));
}

struct StatusCase {
  TDownloadState state;
  int finishedBefore;
  int fileCount;
  TclProcessStatus status;
  StatusReaction reaction;
  TDownloadState after;
  int finishedAfter;
};

TEST(DownloadStateTest, FollowsTheTable) {
  // Success raises the count, and only the last file finishes the book: 1 of 3 becomes 2 with no
  // reaction, 2 becomes 3 with Finish, even while paused. A status that matches the present state,
  // such as psProcess while downloading, gives Nothing, so repeated statuses cause no repeated
  // reaction.
  const StatusCase cases[] = {
      {dsDownloading, 0, 3, psUnknown, StatusReaction::ClearStatus, dsUnknown, 0},
      {dsDownloading, 1, 3, psSuccess, StatusReaction::Nothing, dsDownloading, 2},
      {dsDownloading, 2, 3, psSuccess, StatusReaction::Finish, dsFinished, 3},
      {dsPaused, 2, 3, psSuccess, StatusReaction::Finish, dsFinished, 3},
      {dsDownloading, 0, 3, psFailed, StatusReaction::Fail, dsError, 0},
      {dsUnknown, 0, 3, psErrors, StatusReaction::Fail, dsError, 0},
      {dsUnknown, 0, 3, psProcess, StatusReaction::Downloading, dsDownloading, 0},
      {dsPaused, 0, 3, psProcess, StatusReaction::Downloading, dsDownloading, 0},
      {dsDownloading, 0, 3, psProcess, StatusReaction::Nothing, dsDownloading, 0},
      {dsDownloading, 0, 3, psTerminated, StatusReaction::Paused, dsPaused, 0},
      {dsPaused, 0, 3, psTerminated, StatusReaction::Nothing, dsPaused, 0},
      // Nothing at all while finished or failed, not even the count.
      {dsFinished, 3, 3, psSuccess, StatusReaction::Nothing, dsFinished, 3},
      {dsFinished, 3, 3, psFailed, StatusReaction::Nothing, dsFinished, 3},
      {dsError, 1, 3, psSuccess, StatusReaction::Nothing, dsError, 1},
      {dsError, 1, 3, psProcess, StatusReaction::Nothing, dsError, 1},
  };
  for (const StatusCase& c : cases) {
    // A copy, because ReactToStatus changes the count in place and the table is const.
    int finished = c.finishedBefore;
    const StatusReaction reaction = ReactToStatus(c.state, finished, c.fileCount, c.status);
    EXPECT_EQ(reaction, c.reaction) << int(c.state) << " " << int(c.status);
    // StateAfter also needs the old state, since the reaction Nothing has to keep it.
    EXPECT_EQ(StateAfter(reaction, c.state), c.after) << int(c.state) << " " << int(c.status);
    EXPECT_EQ(finished, c.finishedAfter) << int(c.state) << " " << int(c.status);
  }
}

TEST(FileFailureTextTest, NamesTheFileAndTheReasonInPlainWords) {
  struct Case {
    const char* Text;
    int Code;
    const char* Expected;
  };
  // Taken from the system at run time, because the wording depends on the C library and the
  // locale.
  const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
  // For HTTP codes the number replaces the original text. For 6, 7 and 28 the original text stays
  // in brackets behind the plain reason. Code 0 passes the text through as it is.
  const Case cases[] = {
      {.Text = "HTTP error 404", .Code = 404, .Expected = "the server has no such file (HTTP 404)"},
      {.Text = "HTTP error 403",
       .Code = 403,
       .Expected = "the server refuses to give out the file (HTTP 403)"},
      {.Text = "HTTP error 503",
       .Code = 503,
       .Expected = "the server is not answering properly (HTTP 503)"},
      {.Text = "Could not resolve host: x",
       .Code = 6,
       .Expected = "cannot reach the server (Could not resolve host: x)"},
      {.Text = "Failed to connect",
       .Code = 7,
       .Expected = "cannot reach the server (Failed to connect)"},
      {.Text = "No data received for 30000 ms",
       .Code = 28,
       .Expected = "the server stopped answering (No data received for 30000 ms)"},
      {.Text = "odd", .Code = 0, .Expected = "odd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileFailureText(QStringLiteral("ch_1.mp3"), QString::fromUtf8(c.Text), c.Code),
              QStringLiteral("ch_1.mp3: ") + QString::fromUtf8(c.Expected))
        << c.Text;
  // Of the two arguments, only the text tells of a full disk, through the system message at its
  // end. The whole text, path included, is kept in the brackets.
  const QString disk = QStringLiteral("Cannot write to the file '/b/x.mp3': ") + full;
  EXPECT_EQ(FileFailureText(QStringLiteral("x.mp3"), disk, -1),
            QStringLiteral("x.mp3: the disk is full (%1)").arg(disk));
}

TEST(DownloadStateTest, ARecordIsKeptForRunningPausedFailedOrStartedBooksThatAreNotClosing) {
  struct Case {
    TDownloadState State;
    bool StartPending;
    bool Closing;
    bool Kept;
  };
  // Closing overrides everything else. Otherwise a finished book is not kept even with a start
  // pending, a failed one is, and dsUnknown depends on the pending start alone.
  const Case cases[] = {
      {.State = dsDownloading, .StartPending = false, .Closing = false, .Kept = true},
      {.State = dsPaused, .StartPending = false, .Closing = false, .Kept = true},
      {.State = dsUnknown, .StartPending = true, .Closing = false, .Kept = true},
      {.State = dsUnknown, .StartPending = false, .Closing = false, .Kept = false},
      {.State = dsFinished, .StartPending = true, .Closing = false, .Kept = false},
      {.State = dsError, .StartPending = false, .Closing = false, .Kept = true},
      {.State = dsError, .StartPending = false, .Closing = true, .Kept = false},
      {.State = dsDownloading, .StartPending = false, .Closing = true, .Kept = false},
      {.State = dsPaused, .StartPending = true, .Closing = true, .Kept = false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepsRecord(c.State, c.StartPending, c.Closing), c.Kept)
        << int(c.State) << " pending " << c.StartPending << " closing " << c.Closing;
  }
}

}  // namespace
