// One file's run on a worker thread: the tries, what each one asks for, and the events reported
// to the owner. What the server's answers mean is decided by http_answer; this file applies it.
#include "engine/download_transfer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>

#include "engine/download_file_writer.h"
#include "engine/file_digest.h"
#include "engine/http_answer.h"
#include "engine/part_file.h"
#include "engine/rate_limiter.h"
#include "engine/rate_meter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Data events are handed to the owner in batches at most this far apart (or of HandOff::kMaxChunks
// chunks): a fast transfer does not stop for the owner after every 8 KiB.
constexpr auto kEventInterval = std::chrono::milliseconds(20);

// What libcurl reads from the connection at once. Data events stay chunks of at most
// kDownloadChunkSize; a larger read means far fewer system calls (and wake-ups) per megabyte on a
// fast line, and on a slow one a read returns what has come, as a small buffer would.
constexpr long kReceiveBufferSize = 256 * 1024;

struct CurlHeaderList {
  curl_slist* List = nullptr;
  ~CurlHeaderList() { curl_slist_free_all(List); }
};

bool IsFatalCurlError(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_NOT_BUILT_IN:
    case CURLE_FILESIZE_EXCEEDED:
      return true;
    default:
      return false;
  }
}

TryDecision Failure(TryStep step, const QString& text, int code) {
  TryDecision d;
  d.Step = step;
  d.Text = text;
  d.Code = code;
  return d;
}

// A local failure (the disk, a handler): the file fails, whatever tries are left.
TryDecision LocalFailure(const QString& text) { return Failure(TryStep::Fail, text, -1); }

class FileTransfer {
 public:
  FileTransfer(DownloadJob& job, DownloadDispatcher& dispatcher, CURL* curl)
      : m_job(job),
        m_dispatcher(dispatcher),
        m_curl(curl),
        m_state(job.State),
        m_part(job.LocalFile + QLatin1String(kPartFileSuffix)),
        m_digest(m_part) {}
  void Run();

 private:
  // Refetch: the complete file did not match what was published; it starts over from byte 0.
  enum class Outcome { Continue, Complete, Retry, Refetch, Fatal, Stopped, Shutdown };

  bool SendStatus(TclProcessStatus status, bool final);
  bool SendError(const QString& text, int code);
  // Tells the owner that the file waits ms before try nextTry, or (nextTry 0) that it waits no
  // longer; false once the engine is going away.
  bool SendRetryWait(int nextTry, qint64 ms);
  bool Send(HandOff& h);
  void Report(Outcome outcome);

  void NormaliseSegments();
  void SetProgress(qint64 done);
  RemoteFile Known() const { return {m_state.ResourceSize, m_state.ETag, m_state.LastModified}; }
  void Learn(const RemoteFile& file);
  Outcome Try();
  void SetOptions();
  TryDecision Decide();
  bool Answer();
  void End(const TryDecision& decision);
  Outcome Apply(const TryDecision& decision);
  Outcome Verify(qint64 size);
  std::optional<PublishedFile> AskArbiter();
  Outcome Finish(CURLcode rc);

  bool Accept(const char* data, size_t bytes);
  void HashFlushed();
  bool DeliverData();
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  DownloadJob& m_job;
  DownloadDispatcher& m_dispatcher;
  CURL* m_curl;
  ResourceState& m_state;
  const QString m_part;  // where the bytes go until the file is complete
  DownloadFileWriter m_writer;
  FollowingDigest m_digest;  // the MD5 of the part file's first bytes
  // Hashed as the bytes reach the disk only when an MD5 is expected; a file checked by its size
  // alone costs nothing more (should its size not match, Verify reads it back for the arbiter).
  bool m_hashing = false;
  qint64 m_following = 0;    // the bytes on disk the digest was last told of
  bool m_refetched = false;  // the file was fetched again from byte 0 after a mismatch
  bool m_askedArbiter = false;
  std::optional<PublishedFile> m_current;  // what the arbiter said is published now
  RateMeter m_rate;
  HandOff m_data;  // reused for every chunk

  HttpAnswer m_answer;      // the headers of the latest answer of the current try
  bool m_answered = false;  // the final answer was decided (its body, if any, is being written)
  // Why the current try ends before libcurl's own end, set by whichever callback ends it; Finish
  // applies it.
  std::optional<TryDecision> m_end;
  qint64 m_from = 0;  // where the current try resumes
  qint64 m_pos = 0;   // bytes of the file written (buffered included)
  Clock::time_point m_lastActivity;
  Clock::time_point m_lastDelivery;
  QString m_errorText;
  int m_errorCode = 0;
  int m_retryDelay = 0;
  char m_curlError[CURL_ERROR_SIZE] = {};
};

void FileTransfer::Run() {
  NormaliseSegments();
  m_hashing = !m_state.Expected.MD5.isEmpty();
  // Only the files this download made are its own; a record naming a file proves nothing.
  const bool partOwn = HasMark(m_part, m_state.Mark);
  const bool finalOwn = HasMark(m_job.LocalFile, m_state.Mark);
  if (!partOwn && PathTaken(m_part)) {
    m_errorText = DownloadFileWriter::NotOwnText(m_part);
    m_errorCode = -1;
    Report(Outcome::Fatal);
    return;
  }
  if (!partOwn && !finalOwn) {
    m_state.Mark = {};
    SetProgress(0);  // the recorded bytes are not on the disk, or not this download's
  }
  // The final file this download made took its name only once complete and checked: it is the
  // book's as it is and not touched again (a tag editor may have changed it since).
  if (finalOwn && !partOwn) {
    if (m_state.ResourceSize <= 0)
      m_state.ResourceSize = DownloadFileWriter::DiskLength(m_job.LocalFile);
    SetProgress(m_state.ResourceSize);
    // It took its final name only after it had passed its check.
    m_state.Check = CheckAgainst(m_state.Expected);
    Report(Outcome::Complete);
    return;
  }
  const TryDecision start =
      DecideStart(DownloadFileWriter::DiskLength(m_part), m_state.Items[0].BytesProceed(), Known());
  if (start.Step == TryStep::Complete) {
    const Outcome outcome = Apply(start);
    if (outcome != Outcome::Refetch) {
      Report(outcome);
      return;
    }
  }
  if (!SendStatus(psProcess, false)) return;
  Outcome outcome = Outcome::Retry;
  for (int attempt = 1;; ++attempt) {
    if (m_job.StopRequested.load()) {
      outcome = Outcome::Stopped;
      break;
    }
    outcome = Try();
    if (outcome == Outcome::Refetch) {  // a fresh copy gets all the tries again
      attempt = 0;
      continue;
    }
    if (outcome != Outcome::Retry) break;
    if (attempt >= m_job.Settings.TryCount) {
      outcome = Outcome::Fatal;
      break;
    }
    // The pause grows with each failed try (twice as long, up to four times the first: 5, 10, 20,
    // 20 ... seconds), so that an outage of a minute or two, as after a laptop wakes, does not use
    // up the tries.
    const qint64 grown = static_cast<qint64>(m_job.Settings.TryDelay) << std::min(attempt - 1, 2);
    const qint64 delay =
        std::max<qint64>(std::min<qint64>(grown, 4LL * m_job.Settings.TryDelay), m_retryDelay);
    if (!SendRetryWait(attempt + 1, delay)) return;
    if (!m_dispatcher.Sleep(m_job, static_cast<int>(delay))) {
      outcome = m_dispatcher.ShuttingDown() ? Outcome::Shutdown : Outcome::Stopped;
      break;
    }
    if (!SendRetryWait(0, 0)) return;
  }
  Report(outcome);
}

void FileTransfer::Report(Outcome outcome) {
  m_state.Speed = 0;
  m_state.Retry = RetryWait();
  switch (outcome) {
    case Outcome::Complete: {
      HandOff h;
      h.What = HandOff::Kind::Status;
      h.Job = &m_job;
      h.Status = psSuccess;
      h.Final = true;
      m_job.LastStatus = psSuccess;
      if (!m_dispatcher.Deliver(h) || !h.HandlerFailed) return;
      // Finishing the file failed on the owner's side (for example its playlist): a failure.
      if (SendError(h.HandlerError, -1)) SendStatus(psFailed, true);
      return;
    }
    case Outcome::Fatal:
    case Outcome::Retry:
    case Outcome::Refetch:
      if (SendError(m_errorText, m_errorCode)) SendStatus(psFailed, true);
      return;
    case Outcome::Stopped:
      SendStatus(psTerminated, true);
      return;
    default:
      return;
  }
}

bool FileTransfer::SendStatus(TclProcessStatus status, bool final) {
  if (status == m_job.LastStatus && !final) return true;
  m_job.LastStatus = status;
  HandOff h;
  h.What = HandOff::Kind::Status;
  h.Status = status;
  h.Final = final;
  return Send(h);
}

bool FileTransfer::SendError(const QString& text, int code) {
  HandOff h;
  h.What = HandOff::Kind::Error;
  h.Text = text;
  h.Code = code;
  return Send(h);
}

bool FileTransfer::SendRetryWait(int nextTry, qint64 ms) {
  m_state.Speed = 0;
  m_state.Retry = RetryWait();
  if (nextTry > 0) {
    m_state.Retry.ErrorText = m_errorText;
    m_state.Retry.ErrorCode = m_errorCode;
    m_state.Retry.NextTry = nextTry;
    m_state.Retry.TryCount = m_job.Settings.TryCount;
    m_state.Retry.Due = QDeadlineTimer(ms);
  }
  HandOff h;
  h.What = HandOff::Kind::Retry;
  return Send(h);
}

// False once the engine is going away (every later hand-off fails too): the worker then ends
// without another event.
bool FileTransfer::Send(HandOff& h) {
  h.Job = &m_job;
  return m_dispatcher.Deliver(h);
}

// Collapses the recorded segments into one: the bytes contiguous from the start of the file.
void FileTransfer::NormaliseSegments() {
  if (m_state.ResourceSize < 0) m_state.ResourceSize = 0;
  auto items = m_state.Items;
  std::sort(items.begin(), items.end(), [](const ResourceStateItem& a, const ResourceStateItem& b) {
    return a.ResourcePos() < b.ResourcePos();
  });
  qint64 prefix = 0;
  for (const ResourceStateItem& item : items) {
    if (item.ResourcePos() > prefix) break;
    prefix = std::max(prefix, item.ResourcePos() + item.BytesProceed());
    if (item.BytesToProceed() > 0 && item.BytesProceed() < item.BytesToProceed()) break;
  }
  if (m_state.ResourceSize > 0) prefix = std::min(prefix, m_state.ResourceSize);
  m_state.Items.resize(1);
  m_state.Items[0] = ResourceStateItem();
  SetProgress(prefix);
}

void FileTransfer::SetProgress(qint64 done) {
  ResourceStateItem& item = m_state.Items[0];
  item.SetResourcePos(0);
  item.SetBytesToProceed(m_state.ResourceSize);
  item.SetBytesProceed(done);
}

// Assigns only what changed: the owner copies these strings for every chunk event.
void FileTransfer::Learn(const RemoteFile& file) {
  m_state.ResourceSize = file.Size;
  if (m_state.ETag != file.ETag) m_state.ETag = file.ETag;
  if (m_state.LastModified != file.LastModified) m_state.LastModified = file.LastModified;
}

FileTransfer::Outcome FileTransfer::Try() {
  m_answer = HttpAnswer();
  m_answered = false;
  m_end.reset();
  m_retryDelay = 0;
  m_curlError[0] = 0;
  const TryDecision start =
      DecideStart(DownloadFileWriter::DiskLength(m_part), m_state.Items[0].BytesProceed(), Known());
  if (start.Step == TryStep::Complete) return Apply(start);
  m_from = m_pos = start.Offset;
  SetProgress(m_from);
  curl_easy_reset(m_curl);
  SetOptions();
  CurlHeaderList headers;
  std::string range;
  if (m_from > 0) {
    range = std::to_string(m_from) + "-";
    curl_easy_setopt(m_curl, CURLOPT_RANGE, range.c_str());
    const QString validator = IfRangeValidator(Known());
    if (!validator.isEmpty()) {
      const std::string line = "If-Range: " + validator.toStdString();
      headers.List = curl_slist_append(headers.List, line.c_str());
      curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers.List);
    }
  }
  m_lastActivity = m_lastDelivery = Clock::now();
  m_rate.Restart();
  const CURLcode rc = curl_easy_perform(m_curl);
  return Finish(rc);
}

void FileTransfer::SetOptions() {
  const TransferSettings& s = m_job.Settings;
  curl_easy_setopt(m_curl, CURLOPT_URL, m_job.Url.c_str());
  curl_easy_setopt(m_curl, CURLOPT_USERAGENT, s.InternetAgent.c_str());
  if (!s.CaFile.empty()) curl_easy_setopt(m_curl, CURLOPT_CAINFO, s.CaFile.c_str());
  curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.TimeOut));
  curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_curlError);
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &FileTransfer::OnWrite);
  curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &FileTransfer::OnHeader);
  curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &FileTransfer::OnProgress);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
}

TryDecision FileTransfer::Decide() {
  curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &m_answer.Status);
  return DecideAnswer(m_answer, m_from, Known(), m_job.Settings.MaxRetryAfter, std::time(nullptr));
}

// Decides the final answer before any of its body is written; false ends the try (m_end says
// why). A Write decision takes effect at once, so the first data event already sees it.
bool FileTransfer::Answer() {
  m_answered = true;
  const TryDecision d = Decide();
  if (d.Step != TryStep::Write) {
    End(d);
    return false;
  }
  Learn(d.File);
  m_from = m_pos = d.Offset;
  SetProgress(m_from);
  m_digest.Hold(m_from);  // the file is cut to m_from: nothing beyond it may be hashed
  if (!m_writer.Open(m_part, m_from, m_state.Mark)) {
    End(LocalFailure(m_writer.ErrorText()));
    return false;
  }
  // What an earlier run or try left is read back in the background while the body arrives.
  m_following = -1;
  HashFlushed();
  return true;
}

// The first reason to end a try stands, except that a local failure replaces an earlier one (the
// file then fails with it); a start over once decided stays.
void FileTransfer::End(const TryDecision& decision) {
  if (m_end && decision.Step != TryStep::Fail) return;
  const bool startOver = m_end && m_end->StartOver;
  m_end = decision;
  m_end->StartOver |= startOver;
}

FileTransfer::Outcome FileTransfer::Apply(const TryDecision& d) {
  switch (d.Step) {
    case TryStep::Write:
      return Outcome::Continue;
    case TryStep::Complete: {
      if (DownloadFileWriter::DiskLength(m_part) > d.File.Size) {
        m_digest.Hold(d.File.Size);
        DownloadFileWriter::Truncate(m_part, d.File.Size, m_state.Mark);
      }
      Learn(d.File);
      m_pos = d.File.Size;
      SetProgress(d.File.Size);
      if (const Outcome checked = Verify(d.File.Size); checked != Outcome::Complete) return checked;
      QString error;
      if (!DownloadFileWriter::Promote(m_part, m_job.LocalFile, m_state.Mark, &error)) {
        m_errorText = error;
        m_errorCode = -1;
        return Outcome::Fatal;
      }
      return Outcome::Complete;
    }
    case TryStep::Retry:
    case TryStep::Fail:
      if (d.StartOver) {  // the remote file is not the one the recorded bytes came from
        Learn({});
        SetProgress(0);
      }
      m_errorText = d.Text;
      m_errorCode = d.Code;
      m_retryDelay = d.RetryAfterMs;
      return d.Step == TryStep::Retry ? Outcome::Retry : Outcome::Fatal;
  }
  return Outcome::Fatal;
}

// The complete part file of `size` bytes against what was published for it: Complete when it
// matches (or matches what the archive publishes now: the newer facts are kept), Refetch to fetch
// it again from byte 0 the first time it does not, Fatal after that.
FileTransfer::Outcome FileTransfer::Verify(qint64 size) {
  if (m_state.Expected.MD5.isEmpty() && MatchesPublished(size, QString(), m_state.Expected)) {
    m_state.Check = CheckAgainst(m_state.Expected);
    return Outcome::Complete;
  }
  const QString md5 = m_digest.Result(size);
  if (!md5.isEmpty() && MatchesPublished(size, md5, m_state.Expected)) {
    m_state.Check = CheckAgainst(m_state.Expected);
    return Outcome::Complete;
  }
  const std::optional<PublishedFile> current = md5.isEmpty() ? std::nullopt : AskArbiter();
  // Stopped while the archive was asked: the file stays as it is and is checked again next time.
  if (m_dispatcher.ShuttingDown()) return Outcome::Shutdown;
  if (m_job.StopRequested.load()) return Outcome::Stopped;
  if (current && !current->MD5.isEmpty() && MatchesPublished(size, md5, *current)) {
    m_state.Expected = {size, current->MD5.toLower()};
    m_state.Renewed = true;
    m_state.Check = FileCheck::MD5;
    return Outcome::Complete;
  }
  if (!m_refetched) {
    m_refetched = true;
    Learn({});
    SetProgress(0);
    m_pos = 0;
    m_digest.Hold(0);
    DownloadFileWriter::Truncate(m_part, 0, m_state.Mark);
    return Outcome::Refetch;
  }
  const bool byChecksum = !m_state.Expected.MD5.isEmpty() || (current && !current->MD5.isEmpty());
  m_errorText = byChecksum ? QStringLiteral("its contents do not match the published checksum")
                           : QStringLiteral("its size does not match the published size");
  m_errorCode = byChecksum ? kChecksumMismatchError : kSizeMismatchError;
  return Outcome::Fatal;
}

// Asks once per run; nothing when there is no arbiter or it cannot tell.
std::optional<PublishedFile> FileTransfer::AskArbiter() {
  if (!m_askedArbiter && m_job.Settings.Arbiter) {
    m_askedArbiter = true;
    const std::function<bool()> stopped = [this] {
      return m_job.StopRequested.load(std::memory_order_relaxed) || m_dispatcher.ShuttingDown();
    };
    m_current = m_job.Settings.Arbiter(QString::fromStdString(m_job.Url), stopped);
  }
  return m_current;
}

FileTransfer::Outcome FileTransfer::Finish(CURLcode rc) {
  DeliverData();  // every chunk is reported before the outcome
  if (m_dispatcher.ShuttingDown()) return Outcome::Shutdown;
  if (!m_answered && rc == CURLE_OK) {
    Answer();  // an answer without a body
  } else if (!m_answered && rc == CURLE_UNSUPPORTED_PROTOCOL && !m_answer.Location.empty()) {
    // A redirect that libcurl refused to follow: the answer tells why, when it can.
    const TryDecision d = Decide();
    if (d.Step == TryStep::Fail) End(d);
  }
  const bool wrote = m_writer.IsOpen();
  bool flushed = m_writer.Flush();
  HashFlushed();
  flushed = m_writer.Close() && flushed;
  if (wrote) {  // record what really reached the disk
    m_pos = m_writer.Flushed();
    SetProgress(m_pos);
  }
  if (!flushed) End(LocalFailure(m_writer.ErrorText()));
  if (!m_end && rc == CURLE_OK) End(DecideBody(Known(), m_pos, true));
  if (m_end) return Apply(*m_end);
  if (m_job.StopRequested.load()) return Outcome::Stopped;
  // The progress callback ends a try for a stop, the engine going away, a failed handler (all
  // handled above) or a stall.
  if (rc == CURLE_ABORTED_BY_CALLBACK)
    return Apply(Failure(TryStep::Retry,
                         QStringLiteral("No data received for %1 ms").arg(m_job.Settings.TimeOut),
                         CURLE_OPERATION_TIMEDOUT));
  const QString text = QString::fromUtf8(m_curlError[0] ? m_curlError : curl_easy_strerror(rc));
  return Apply(
      Failure(IsFatalCurlError(rc) ? TryStep::Fail : TryStep::Retry, text, static_cast<int>(rc)));
}

size_t FileTransfer::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<FileTransfer*>(self);
  const size_t bytes = size * count;
  if (!t->m_answered && !t->Answer()) return 0;
  // Reported in chunks of at most kDownloadChunkSize, however much curl hands over.
  for (size_t done = 0; done < bytes;) {
    const size_t piece = std::min<size_t>(bytes - done, kDownloadChunkSize);
    if (!t->Accept(data + done, piece)) return 0;
    done += piece;
  }
  return bytes;
}

// Writes one chunk and reports it; false ends the try.
bool FileTransfer::Accept(const char* data, size_t bytes) {
  const qint64 received = m_pos + static_cast<qint64>(bytes);
  if (m_state.ResourceSize > 0 && received > m_state.ResourceSize) {
    End(DecideBody(Known(), received, false));
    return false;
  }
  if (!m_writer.Write(data, bytes)) {
    End(LocalFailure(m_writer.ErrorText()));
    return false;
  }
  HashFlushed();
  m_pos = received;
  m_state.Items[0].SetBytesProceed(m_pos);
  const Clock::time_point now = Clock::now();
  m_lastActivity = now;
  m_state.Speed = m_rate.Add(static_cast<qint64>(bytes));
  m_data.Sizes[static_cast<size_t>(m_data.Chunks++)] = static_cast<int>(bytes);
  m_data.ChunkBytes += static_cast<qint64>(bytes);
  if ((m_data.Chunks == HandOff::kMaxChunks || now - m_lastDelivery >= kEventInterval) &&
      !DeliverData())
    return false;
  // The speed limit of all downloads together: wait here, noticing Stop; the wait is no stall.
  // What has been taken is shown before a wait, so that a low limit does not hide progress.
  if (RateLimiter& limiter = SharedRateLimiter(); limiter.Limit() > 0) {
    limiter.Take(static_cast<qint64>(bytes));
    if (limiter.WaitNs() > 0 && !DeliverData()) return false;
    // A long wait under a low limit would hold the buffered bytes past the writer's second.
    if (limiter.WaitNs() >= 100'000'000) {
      if (!m_writer.Flush()) {
        End(LocalFailure(m_writer.ErrorText()));
        return false;
      }
      HashFlushed();
    }
    if (!limiter.Wait([this] {
          return m_job.StopRequested.load(std::memory_order_relaxed) || m_dispatcher.ShuttingDown();
        }))
      return false;
    m_lastActivity = Clock::now();
  }
  return !m_job.StopRequested.load(std::memory_order_relaxed);
}

// Tells the digest of the bytes that have reached the disk since it was last told: it hashes them
// on its own thread while the next ones arrive.
void FileTransfer::HashFlushed() {
  if (!m_hashing || !m_writer.IsOpen() || m_writer.Flushed() == m_following) return;
  m_following = m_writer.Flushed();
  m_digest.Follow(m_following);
}

// Hands the chunks taken so far to the owner and waits until their events have run; false ends
// the try (a handler failed, or the engine is going away).
bool FileTransfer::DeliverData() {
  if (m_data.Chunks == 0) return true;
  m_data.What = HandOff::Kind::Data;
  m_data.HandlerFailed = false;
  const bool sent = Send(m_data);
  m_data.Chunks = 0;
  m_data.ChunkBytes = 0;
  m_lastDelivery = m_lastActivity = Clock::now();  // time spent in the owner's handlers is no stall
  if (!sent) return false;
  if (m_data.HandlerFailed) {
    End(LocalFailure(m_data.HandlerError));
    return false;
  }
  return true;
}

size_t FileTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<FileTransfer*>(self);
  const size_t bytes = size * count;
  t->m_lastActivity = Clock::now();
  AddHeaderLine(t->m_answer, std::string_view(data, bytes));
  return bytes;
}

// curl calls this at least once a second. Its own low-speed check averages over several seconds,
// so a stall after a fast start would be noticed late: the stall is measured here instead.
int FileTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<FileTransfer*>(self);
  if (t->m_job.StopRequested.load(std::memory_order_relaxed) || t->m_dispatcher.ShuttingDown())
    return 1;
  // Bytes that came before a pause in the data reach the disk without waiting for more.
  if (t->m_writer.IsOpen() && !t->m_writer.FlushIfDue()) {
    t->End(LocalFailure(t->m_writer.ErrorText()));
    return 1;
  }
  t->HashFlushed();
  // Chunks that arrived just before a pause in the data are reported without waiting for more.
  if (t->m_data.Chunks > 0 && Clock::now() - t->m_lastDelivery >= kEventInterval &&
      !t->DeliverData())
    return 1;
  return Clock::now() - t->m_lastActivity > std::chrono::milliseconds(t->m_job.Settings.TimeOut)
             ? 1
             : 0;
}

}  // namespace

void RunDownloadJob(DownloadJob& job, DownloadDispatcher& dispatcher, CURL* curl) {
  FileTransfer transfer(job, dispatcher, curl);
  transfer.Run();
}
