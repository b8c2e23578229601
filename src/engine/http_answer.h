// What an HTTP answer means for one try of a file: where its body goes, whether the file is
// complete, whether to try again (and when, and from where), or why the file fails. Pure
// functions of the answer, what is on disk and what the record says; FileTransfer applies them.
//
// Resume rule: a try resumes from min(length on disk, recorded contiguous bytes). Bytes on disk
// beyond the record are unverified and are cut off before anything is appended; a file shorter
// than its record resumes from its real length. A validator learnt earlier goes out as If-Range
// (a strong ETag, else Last-Modified), so a changed file comes back whole (200) and starts over.
//
// Threads: any.
#pragma once

#include <QString>
#include <ctime>
#include <string>
#include <string_view>

// What is known of the remote file: its length (0 while unknown) and its validators (may be empty).
struct RemoteFile {
  qint64 Size = 0;
  QString ETag = {};
  QString LastModified = {};

  bool operator==(const RemoteFile&) const = default;
};

// The final answer of a try: its status and the headers that matter, as the server sent them.
struct HttpAnswer {
  long Status = 0;
  std::string ContentRange = {};
  std::string ContentLength = {};
  std::string Location = {};
  std::string RetryAfter = {};
  std::string ETag = {};
  std::string LastModified = {};
};

// Takes one header line of an answer as libcurl hands it over (with its line end); a status line
// starts a new answer, forgetting the headers of the one before (a redirect).
void AddHeaderLine(HttpAnswer& answer, std::string_view line);

enum class TryStep {
  Write,     // the body goes into the file from Offset; the try goes on
  Complete,  // the file is whole at File.Size bytes (anything on disk beyond is cut off)
  Retry,     // this try failed with Text; the next one starts after RetryAfterMs at the earliest
  Fail,      // the file fails with Text, whatever tries are left
};

struct TryDecision {
  TryStep Step = TryStep::Write;
  qint64 Offset = 0;     // Write: the file is cut to this length and the body appended
  RemoteFile File = {};  // what is known of the remote file from here on
  // The bytes on disk are not of this file: the record forgets them (and File is empty), so the
  // next try asks for the whole file.
  bool StartOver = false;
  int RetryAfterMs = 0;  // Retry: the server's wish, bounded by the engine's maximum
  QString Text = {};     // Retry, Fail: the error reported
  int Code = 0;          // Retry, Fail: the HTTP status, or 0

  bool operator==(const TryDecision&) const = default;
};

// Before a request: Complete when the bytes on disk and the record both hold the whole file, else
// Write from the resume point. `disk` is the file's length on disk (-1: no file), `recorded` the
// contiguous bytes of the record.
TryDecision DecideStart(qint64 disk, qint64 recorded, const RemoteFile& known);

// The If-Range value sent with a resumed request (empty: none).
QString IfRangeValidator(const RemoteFile& known);

// The final answer of a try that asked for the file from `from` (0: the whole file, no range).
// `now` dates a Retry-After given as an HTTP date; `maxRetryAfterMs` bounds it.
TryDecision DecideAnswer(const HttpAnswer& answer, qint64 from, const RemoteFile& known,
                         int maxRetryAfterMs, std::time_t now);

// The body of a Write answer: `received` is how far into the file it reached (the resume offset
// plus its bytes), `ended` whether the server ended it cleanly. Write while it may go on.
TryDecision DecideBody(const RemoteFile& file, qint64 received, bool ended);
