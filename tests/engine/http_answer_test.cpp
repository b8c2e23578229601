// What each HTTP answer means for a try: one row per answer, from before the request (what is on
// disk and recorded) through the answer's status and headers to the end of its body.
#include "engine/http_answer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Shows a decision field by field in failure messages.
static void PrintTo(const TryDecision& d, std::ostream* os) {
  // The names are looked up by the step's numeric value, so they must stand in the same order as
  // TryStep's enumerators.
  static const char* const kSteps[] = {"Write", "Complete", "Retry", "Fail"};
  *os << kSteps[static_cast<int>(d.Step)] << " offset " << d.Offset << " size " << d.File.Size
      << " etag [" << d.File.ETag.toStdString() << "] date [" << d.File.LastModified.toStdString()
      << "] startOver " << d.StartOver << " after " << d.RetryAfterMs << "ms text ["
      << d.Text.toStdString() << "] code " << d.Code;
}

namespace {

// Dates of the remote file are kept and compared as the text the server sent; the expected
// decisions hold this same string.
const char* const kDate1 = "Tue, 01 Dec 2026 10:00:00 GMT";
// One day after kDate1, it stands for a changed file where the record holds no ETag that could
// show the change.
const char* const kDate2 = "Wed, 02 Dec 2026 10:00:00 GMT";
// The test's "now", and a date 30 seconds after it.
const std::time_t kNow = 784111777;
// kNow is 08:49:37 on the same day, so a Retry-After with this date must come out as a wait of
// 30000 ms.
const char* const kNowPlus30s = "Sun, 06 Nov 1994 08:50:07 GMT";
// Longer waits are cut to this. The row with 999999999999999999 seconds also covers overflow: the
// number fits in 64 bits, but its product with 1000 does not.
constexpr int kMaxRetryAfterMs = 60000;

// It needs no application object, so the global tables below can call it while they are
// initialized, before main runs.
QString Q(const char* text) { return QString::fromLatin1(text); }

// Picks which of the three decision functions a row is passed to, and so which of the row's inputs
// are read at all.
enum class Phase { Start, Answer, Body };

// Designated initializers must follow the order of declaration, so moving a field here breaks the
// rows that name it. Inputs that belong to another phase are ignored: Disk, for instance, has no
// effect on an Answer row.
struct AnswerCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* Name;
  Phase When = Phase::Answer;
  // Read in all three phases. Left out, nothing is known of the remote file, and its length has to
  // come from the answer or from the end of the body.
  RemoteFile Known = {};  // what the record says of the remote file
  qint64 Disk = -1;       // Start: the file's length on disk (-1: none)
  qint64 Recorded = 0;    // Start: the contiguous bytes recorded
  // A 206 answer has to begin exactly here: asked from 100000, a range that begins at 100007 is a
  // failed try. A 200 answer brings the file from its first byte, so its expected offset is 0 even
  // when this is 100000.
  qint64 From = 0;        // Answer: where the try asked the file from
  HttpAnswer Answer = {};
  qint64 Received = 0;  // Body: how far into the file the body reached
  // Tells a pause from the end. With 300000 of 300000 bytes received the decision is still Write
  // while this is false, and Complete once it is true.
  bool Ended = false;   // Body: the server ended it cleanly
  // Fields a row leaves out are still compared, at their defaults. The rows with StartOver leave
  // File out on purpose: the old length and validators must be forgotten, or the next try would be
  // checked against a file that is gone.
  TryDecision Expected = {};
};

// GoogleTest finds this overload through the namespace of AnswerCase, so it has to stay in the
// same namespace as the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.Name; }

// Goes with Offset, the place in the file where the next bytes belong.
constexpr TryStep kWrite = TryStep::Write;
// The final length travels in File.Size: a body of unknown length that ends after 123456 bytes is
// complete with that size.
constexpr TryStep kComplete = TryStep::Complete;
// Comes in two kinds. Without StartOver the known file is kept and the bytes so far stay usable,
// as after a 503; with StartOver they belong to another version or length and are given up.
constexpr TryStep kRetry = TryStep::Retry;
// Ends the file without another try, so a Retry-After sent along with a 403 is expected to give no
// wait.
constexpr TryStep kFail = TryStep::Fail;

// The quotes are part of an ETag's value and are kept. This and the next two records must be
// defined before kCases, which copies them: globals of one source file are initialized in the
// order of their definition.
const RemoteFile kV1 = {.Size = 300000, .ETag = Q("\"v1\""), .LastModified = Q(kDate1)};
// Without an ETag, a 206 answer of the same length can be recognized as another version by its
// date alone.
const RemoteFile kDated = {.Size = 300000, .LastModified = Q(kDate1)};
// With no validators, a differing length is the one sign of a changed file. It is also what a try
// learns from a Content-Range that ends in /300000 when the answer has no validators.
const RemoteFile kSized = {.Size = 300000};

// In a Content-Range the last position is inclusive and the total follows the slash: "bytes
// 100000-299999/300000" carries 200000 bytes and reaches the end of the file. That is why
// 100000-99999 counts as backwards, and why a request from 300000 asks for nothing and can be
// answered with 416.
const AnswerCase kCases[] = {
    // Before the request.
    {.Name = "NoFileStartsFromZero",
     .When = Phase::Start,
     .Known = kSized,
     .Disk = -1,
     .Recorded = 1000,
     .Expected = {.Step = kWrite, .Offset = 0, .File = kSized}},
    {.Name = "UnrecordedBytesOnDiskAreNotTrusted",
     .When = Phase::Start,
     .Known = kSized,
     .Disk = 5000,
     .Recorded = 1000,
     .Expected = {.Step = kWrite, .Offset = 1000, .File = kSized}},
    {.Name = "FileShorterThanRecordResumesFromDisk",
     .When = Phase::Start,
     .Known = kSized,
     .Disk = 700,
     .Recorded = 1000,
     .Expected = {.Step = kWrite, .Offset = 700, .File = kSized}},
    {.Name = "WholeFileOnDiskAndRecordedIsComplete",
     .When = Phase::Start,
     .Known = kV1,
     .Disk = 300000,
     .Recorded = 300000,
     .Expected = {.Step = kComplete, .File = kV1}},
    {.Name = "WholeFileRecordedWithMoreOnDiskIsComplete",
     .When = Phase::Start,
     .Known = kSized,
     .Disk = 300100,
     .Recorded = 300000,
     .Expected = {.Step = kComplete, .File = kSized}},
    {.Name = "UnknownSizeNeverCompleteBeforeAsking",
     .When = Phase::Start,
     .Disk = 0,
     .Recorded = 0,
     .Expected = {.Step = kWrite, .Offset = 0}},

    // The whole file.
    {.Name = "WholeFileLearnsLengthAndValidators",
     .Answer = {.Status = 200, .ContentLength = "300000", .ETag = "\"v1\"", .LastModified = kDate1},
     .Expected = {.Step = kWrite, .Offset = 0, .File = kV1}},
    {.Name = "WholeFileOfAnotherLengthForARangeIsAskedForWholeAgain",
     .Known = kV1,
     .From = 100000,
     .Answer = {.Status = 200, .ContentLength = "250000", .ETag = "\"v2\""},
     .Expected = {.Step = kRetry,
                  .StartOver = true,
                  .Text = Q("The server sent a whole file of another length"),
                  .Code = 200}},
    {.Name = "WholeFileOfTheKnownLengthForARange",
     .Known = kV1,
     .From = 100000,
     .Answer = {.Status = 200, .ContentLength = "300000", .ETag = "\"v2\""},
     .Expected = {.Step = kWrite, .Offset = 0, .File = {.Size = 300000, .ETag = Q("\"v2\"")}}},
    {.Name = "WholeFileWithoutLengthForARangeCountsOnlyAtTheKnownLength",
     .Known = kV1,
     .From = 100000,
     .Answer = {.Status = 200, .ETag = "\"v1\""},
     .Expected = {.Step = kWrite, .Offset = 0, .File = {.Size = 300000, .ETag = Q("\"v1\"")}}},
    {.Name = "WholeFileWithoutLength",
     .Answer = {.Status = 200},
     .Expected = {.Step = kWrite, .Offset = 0}},
    {.Name = "WholeFileWithBadLength",
     .Answer = {.Status = 200, .ContentLength = "12abc"},
     .Expected = {.Step = kWrite, .Offset = 0}},

    // A part of the file.
    {.Name = "PartFromTheAskedOffset",
     .Known = kV1,
     .From = 100000,
     .Answer = {.Status = 206,
                .ContentRange = "bytes 100000-299999/300000",
                .ETag = "\"v1\"",
                .LastModified = kDate1},
     .Expected = {.Step = kWrite, .Offset = 100000, .File = kV1}},
    {.Name = "PartLearnsTheLength",
     .From = 100000,
     .Answer = {.Status = 206, .ContentRange = "bytes 100000-299999/300000"},
     .Expected = {.Step = kWrite, .Offset = 100000, .File = kSized}},
    {.Name = "PartOfUnknownLengthKeepsTheKnownOne",
     .Known = kSized,
     .From = 100000,
     .Answer = {.Status = 206, .ContentRange = "bytes 100000-199999/*"},
     .Expected = {.Step = kWrite, .Offset = 100000, .File = kSized}},
    {.Name = "PartWithoutContentRangeIsFailedTry",
     .Known = kV1,
     .From = 100000,
     .Answer = {.Status = 206, .ContentLength = "200000"},
     .Expected = {.Step = kRetry,
                  .File = kV1,
                  .Text = Q("Invalid Content-Range in a partial answer"),
                  .Code = 206}},
    {.Name = "PartWithBackwardsRangeIsFailedTry",
     .Known = kSized,
     .From = 100000,
     .Answer = {.Status = 206, .ContentRange = "bytes 100000-99999/300000"},
     .Expected = {.Step = kRetry,
                  .File = kSized,
                  .Text = Q("Invalid Content-Range in a partial answer"),
                  .Code = 206}},
    {.Name = "PartFromAnotherOffsetIsFailedTry",
     .Known = kSized,
     .From = 100000,
     .Answer = {.Status = 206, .ContentRange = "bytes 100007-299999/300000"},
     .Expected = {.Step = kRetry,
                  .File = kSized,
                  .Text = Q("The server sent bytes from 100007 instead of 100000"),
                  .Code = 206}},
    {.Name = "PartOfAnotherLengthStartsOver",
     .Known = kSized,
     .From = 100000,
     .Answer = {.Status = 206, .ContentRange = "bytes 100000-249999/250000"},
     .Expected = {.Step = kRetry,
                  .StartOver = true,
                  .Text = Q("The file changed on the server"),
                  .Code = 206}},
    {.Name = "PartWithAnotherETagStartsOver",
     .Known = kV1,
     .From = 100000,
     .Answer = {.Status = 206, .ContentRange = "bytes 100000-299999/300000", .ETag = "\"v2\""},
     .Expected = {.Step = kRetry,
                  .StartOver = true,
                  .Text = Q("The file changed on the server"),
                  .Code = 206}},
    {.Name = "PartWithAnotherDateStartsOver",
     .Known = kDated,
     .From = 100000,
     .Answer = {.Status = 206,
                .ContentRange = "bytes 100000-299999/300000",
                .LastModified = kDate2},
     .Expected = {.Step = kRetry,
                  .StartOver = true,
                  .Text = Q("The file changed on the server"),
                  .Code = 206}},

    // A range the server cannot satisfy.
    {.Name = "RangeAtTheKnownEndIsComplete",
     .Known = kV1,
     .From = 300000,
     .Answer = {.Status = 416, .ContentRange = "bytes */300000"},
     .Expected = {.Step = kComplete, .File = kV1}},
    {.Name = "BareRangeRefusalAtTheKnownEndIsComplete",
     .Known = kSized,
     .From = 300000,
     .Answer = {.Status = 416},
     .Expected = {.Step = kComplete, .File = kSized}},
    {.Name = "RangeAtTheEndTheServerNamesIsComplete",
     .From = 300000,
     .Answer = {.Status = 416, .ContentRange = "bytes */300000"},
     .Expected = {.Step = kComplete, .File = kSized}},
    {.Name = "BareRangeRefusalWithoutKnownLengthStartsOver",
     .From = 100000,
     .Answer = {.Status = 416},
     .Expected = {.Step = kRetry, .StartOver = true, .Text = Q("HTTP error 416"), .Code = 416}},
    {.Name = "RangeBeyondAShorterFileStartsOver",
     .Known = kSized,
     .From = 100000,
     .Answer = {.Status = 416, .ContentRange = "bytes */50000"},
     .Expected = {.Step = kRetry, .StartOver = true, .Text = Q("HTTP error 416"), .Code = 416}},
    {.Name = "RangeRefusalWithAnotherLengthStartsOver",
     .Known = kSized,
     .From = 300000,
     .Answer = {.Status = 416, .ContentRange = "bytes */250000"},
     .Expected = {.Step = kRetry, .StartOver = true, .Text = Q("HTTP error 416"), .Code = 416}},

    // Busy or failing servers.
    {.Name = "Status503WaitsRetryAfterSeconds",
     .Known = kV1,
     .From = 100000,
     .Answer = {.Status = 503, .RetryAfter = " 2 "},
     .Expected = {.Step = kRetry,
                  .File = kV1,
                  .RetryAfterMs = 2000,
                  .Text = Q("HTTP error 503"),
                  .Code = 503}},
    {.Name = "Status429WaitsUntilRetryAfterDate",
     .Answer = {.Status = 429, .RetryAfter = kNowPlus30s},
     .Expected = {.Step = kRetry, .RetryAfterMs = 30000, .Text = Q("HTTP error 429"), .Code = 429}},
    {.Name = "HugeRetryAfterIsCapped",
     .Answer = {.Status = 503, .RetryAfter = "999999999999999999"},
     .Expected = {.Step = kRetry,
                  .RetryAfterMs = kMaxRetryAfterMs,
                  .Text = Q("HTTP error 503"),
                  .Code = 503}},
    {.Name = "PastRetryAfterDateIsIgnored",
     .Answer = {.Status = 503, .RetryAfter = "Sat, 05 Nov 1994 08:49:37 GMT"},
     .Expected = {.Step = kRetry, .Text = Q("HTTP error 503"), .Code = 503}},
    {.Name = "GarbageRetryAfterIsIgnored",
     .Answer = {.Status = 503, .RetryAfter = "-5"},
     .Expected = {.Step = kRetry, .Text = Q("HTTP error 503"), .Code = 503}},
    {.Name = "Status408IsFailedTry",
     .Answer = {.Status = 408},
     .Expected = {.Step = kRetry, .Text = Q("HTTP error 408"), .Code = 408}},
    {.Name = "Status504IsFailedTry",
     .Answer = {.Status = 504},
     .Expected = {.Step = kRetry, .Text = Q("HTTP error 504"), .Code = 504}},
    {.Name = "NotFoundFails",
     .Known = kSized,
     .Answer = {.Status = 404},
     .Expected = {.Step = kFail, .File = kSized, .Text = Q("HTTP error 404"), .Code = 404}},
    {.Name = "ForbiddenIgnoresRetryAfter",
     .Answer = {.Status = 403, .RetryAfter = "5"},
     .Expected = {.Step = kFail, .Text = Q("HTTP error 403"), .Code = 403}},

    // Answers that carry no file.
    {.Name = "NoContentFails",
     .Answer = {.Status = 204},
     .Expected = {.Step = kFail, .Text = Q("Unexpected HTTP status 204"), .Code = 204}},
    {.Name = "InformationalAnswerFails",
     .Answer = {.Status = 101},
     .Expected = {.Step = kFail, .Text = Q("Unexpected HTTP status 101"), .Code = 101}},
    {.Name = "RedirectWithoutLocationFails",
     .Answer = {.Status = 302, .ContentLength = "20"},
     .Expected = {.Step = kFail, .Text = Q("Unexpected HTTP status 302"), .Code = 302}},
    {.Name = "NotModifiedFails",
     .Answer = {.Status = 304},
     .Expected = {.Step = kFail, .Text = Q("Unexpected HTTP status 304"), .Code = 304}},
    {.Name = "RedirectToFtpFails",
     .Answer = {.Status = 302, .Location = "ftp://127.0.0.1/audio/part_01.mp3"},
     .Expected = {.Step = kFail,
                  .Text = Q("The server redirected to an address that is not http or https"),
                  .Code = 302}},
    {.Name = "RedirectToFileSchemeFails",
     .Answer = {.Status = 301, .Location = "FILE:///etc/passwd"},
     .Expected = {.Step = kFail,
                  .Text = Q("The server redirected to an address that is not http or https"),
                  .Code = 301}},
    {.Name = "HttpRedirectNotFollowedFails",
     .Answer = {.Status = 307, .Location = "/audio/part_01.mp3?again"},
     .Expected = {.Step = kFail, .Text = Q("Unexpected HTTP status 307"), .Code = 307}},

    // The body of a whole or partial answer.
    {.Name = "BodyWithinTheLengthGoesOn",
     .When = Phase::Body,
     .Known = kV1,
     .Received = 300000,
     .Expected = {.Step = kWrite, .Offset = 300000, .File = kV1}},
    {.Name = "BodyLongerThanTheLengthStartsOver",
     .When = Phase::Body,
     .Known = kV1,
     .Received = 300001,
     .Expected = {.Step = kRetry,
                  .StartOver = true,
                  .Text = Q("The server sent more than the file's length")}},
    {.Name = "BodyEndingAtTheLengthIsComplete",
     .When = Phase::Body,
     .Known = kV1,
     .Received = 300000,
     .Ended = true,
     .Expected = {.Step = kComplete, .File = kV1}},
    {.Name = "BodyEndingShortIsFailedTry",
     .When = Phase::Body,
     .Known = kV1,
     .Received = 100000,
     .Ended = true,
     .Expected = {.Step = kRetry,
                  .File = kV1,
                  .Text = Q("The transfer ended before the end of the file")}},
    {.Name = "BodyOfUnknownLengthEndsTheFile",
     .When = Phase::Body,
     .Known = {.ETag = Q("\"v1\"")},
     .Received = 123456,
     .Ended = true,
     .Expected = {.Step = kComplete, .File = {.Size = 123456, .ETag = Q("\"v1\"")}}},
    {.Name = "EmptyBodyOfUnknownLengthIsAnEmptyFile",
     .When = Phase::Body,
     .Ended = true,
     .Expected = {.Step = kComplete}},
};

// Holds no state: each row runs as a test of its own, so one failing row does not hide the others.
class HttpAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// The decision functions get what they judge as arguments, the current time included, so the rows
// need no server, file or clock.
TEST_P(HttpAnswerTest, DecidesTheTry) {
  const AnswerCase& c = GetParam();
  // A phase added to the enum needs its own case below; without one, this default decision would
  // be compared with the row's expectation.
  TryDecision decision;
  switch (c.When) {
    case Phase::Start:
      // The usable start is the smaller of the two lengths: 5000 on disk with 1000 recorded gives
      // 1000, and 700 with 1000 gives 700. A missing file gives 0. If that smaller length reaches
      // the known size, as with 300100 on disk and 300000 recorded, the file is complete and no
      // request is needed.
      decision = DecideStart(c.Disk, c.Recorded, c.Known);
      break;
    case Phase::Answer:
      decision = DecideAnswer(c.Answer, c.From, c.Known, kMaxRetryAfterMs, kNow);
      break;
    case Phase::Body:
      // Too many bytes are noticed before the body ends: 300001 of 300000 starts over at once. Too
      // few matter at the end: 100000 of 300000 is then a failed try that keeps the known file.
      // With no known length, the clean end itself sets the size.
      decision = DecideBody(c.Known, c.Received, c.Ended);
      break;
  }
  EXPECT_EQ(decision, c.Expected);
}

// A row can be run alone by its name, such as Answers/HttpAnswerTest.DecidesTheTry/NotFoundFails.
INSTANTIATE_TEST_SUITE_P(Answers, HttpAnswerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.Name);
                         });

// A strong ETag is the resume validator, else the date; a weak ETag never is.
TEST(HttpResumeTest, IfRangeValidator) {
  // The record has both validators, and the ETag wins, quotes included, as it would stand in an
  // If-Range header.
  EXPECT_EQ(IfRangeValidator(kV1), QStringLiteral("\"v1\""));
  // A weak ETag promises an equivalent file, not the same bytes, so it cannot vouch for joining a
  // new part to the old one; the date takes its place.
  EXPECT_EQ(IfRangeValidator({.ETag = Q("W/\"v1\""), .LastModified = Q(kDate1)}), Q(kDate1));
  // With no date to fall back on, the weak ETag is still not used and the result is empty.
  EXPECT_EQ(IfRangeValidator({.ETag = Q("W/\"v1\"")}), QString());
  EXPECT_EQ(IfRangeValidator({}), QString());
}

// Header lines as libcurl hands them over: names in any case, values trimmed, and a redirect's
// headers forgotten when the next answer starts.
TEST(HttpHeaderTest, HeaderLinesOfTheLastAnswerCount) {
  // One object takes the lines of both answers, so whatever the redirect left behind would show up
  // in the checks below.
  HttpAnswer answer;
  // The second status line has no reason phrase and must still be taken as the start of an answer.
  // The blank line that closes its headers must not clear them, and the line without a colon must
  // change nothing.
  for (const std::string& line : std::vector<std::string>{
           "HTTP/1.1 302 Found\r\n", "Location: http://127.0.0.2/a.mp3\r\n", "ETag: \"old\"\r\n",
           "Retry-After: 5\r\n", "\r\n", "HTTP/2 206 \r\n", "content-RANGE:  bytes 5-9/10 \r\n",
           "Content-Length:\t5\r\n", "etag: \"v1\"\r\n",
           "Last-Modified: " + std::string(kDate1) + "\r\n", "Content-Rangex: bytes 0-1/2\r\n",
           "no colon here\r\n", "\r\n"}) {
    AddHeaderLine(answer, line);
  }
  // The header's name comes in mixed case and its value has spaces on both sides. Content-Rangex
  // comes later, so matching names by their beginning would leave "bytes 0-1/2" here.
  EXPECT_EQ(answer.ContentRange, "bytes 5-9/10");
  // A tab after the colon is trimmed like a space.
  EXPECT_EQ(answer.ContentLength, "5");
  EXPECT_EQ(answer.ETag, "\"v1\"");
  // The value has colons of its own in 10:00:00, so a line must be split at its first colon.
  EXPECT_EQ(answer.LastModified, kDate1);
  // The 206 answer sends neither a Location nor a Retry-After, so these two are empty only if the
  // new status line cleared the redirect's values; the ETag could not show that, as it is
  // overwritten anyway.
  EXPECT_EQ(answer.Location, "");
  EXPECT_EQ(answer.RetryAfter, "");
}

}  // namespace
