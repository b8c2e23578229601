// One file's run on a worker thread: the tries, where to resume, what each HTTP answer means, and
// the events reported to the owner.
//
// Resume rule: the resume point is min(length on disk, recorded contiguous bytes). Bytes on disk
// beyond the record are unverified and are cut off before anything is appended; a file shorter
// than its record resumes from its real length. A validator learnt earlier goes out as If-Range
// (a strong ETag, else Last-Modified), so a changed file comes back whole (200) and starts over.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>

#include "download/download_dispatcher.h"
#include "download/download_file_writer.h"
#include "download/rate_limiter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Data events are handed to the owner in batches at most this far apart (or of HandOff::kMaxChunks
// chunks): a fast transfer does not stop for the owner after every 8 KiB.
constexpr auto kEventInterval = std::chrono::milliseconds(20);

// Transfer rate over a sliding window of 20 buckets of 100 ms.
class RateMeter {
 public:
  void Restart(Clock::time_point now) {
    m_origin = now;
    m_bytes.fill(0);
    m_current = 0;
  }
  double Add(qint64 bytes, Clock::time_point now) {
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_origin).count();
    const qint64 bucket = ms / kBucketMs;
    for (qint64 b = m_current + 1; b <= bucket && b <= m_current + kBuckets; ++b)
      m_bytes[static_cast<size_t>(b % kBuckets)] = 0;
    m_current = std::max(m_current, bucket);
    m_bytes[static_cast<size_t>(bucket % kBuckets)] += bytes;
    qint64 sum = 0;
    for (qint64 value : m_bytes) sum += value;
    const qint64 span = std::max<qint64>(
        kBucketMs, std::min<qint64>(ms, (kBuckets - 1) * kBucketMs + ms % kBucketMs));
    return static_cast<double>(sum) * 1000.0 / static_cast<double>(span);
  }

 private:
  static constexpr int kBuckets = 20;
  static constexpr int kBucketMs = 100;
  Clock::time_point m_origin;
  std::array<qint64, kBuckets> m_bytes{};
  qint64 m_current = 0;
};

struct CurlHeaderList {
  curl_slist* List = nullptr;
  ~CurlHeaderList() { curl_slist_free_all(List); }
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool ParseInt(std::string_view text, qint64& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "bytes first-last/total" or "bytes */total"; total -1 for "*". first -1 for "*/total".
bool ParseContentRange(std::string_view text, qint64& first, qint64& total) {
  text = Trim(text);
  if (text.substr(0, 6) != "bytes ") return false;
  text.remove_prefix(6);
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view range = Trim(text.substr(0, slash));
  std::string_view totalText = Trim(text.substr(slash + 1));
  total = -1;
  if (totalText != "*" && !ParseInt(totalText, total)) return false;
  first = -1;
  if (range == "*") return true;
  const size_t dash = range.find('-');
  qint64 last = 0;
  return dash != std::string_view::npos && ParseInt(range.substr(0, dash), first) &&
         ParseInt(range.substr(dash + 1), last) && last >= first;
}

bool IsRetriedStatus(long code) {
  return code == 408 || code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
}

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

class FileTransfer {
 public:
  FileTransfer(DownloadJob& job, DownloadDispatcher& dispatcher, CURL* curl)
      : m_job(job), m_dispatcher(dispatcher), m_curl(curl), m_state(job.State) {}
  void Run();

 private:
  enum class Outcome { Continue, Complete, Retry, Fatal, Stopped, Shutdown };

  bool SendStatus(TclProcessStatus status, bool final);
  bool SendError(const QString& text, int code);
  bool Send(HandOff& h);
  void Report(Outcome outcome);

  void NormaliseSegments();
  void SetProgress(qint64 done);
  void ForgetProgress();
  Outcome Fail(Outcome outcome, const QString& text, int code);
  Outcome Try();
  void SetOptions();
  Outcome Decide();
  Outcome DecidePartial();
  Outcome Finish(CURLcode rc);
  void LearnValidators();
  int RetryAfterMs() const;

  bool Accept(const char* data, size_t bytes);
  bool DeliverData();
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  DownloadJob& m_job;
  DownloadDispatcher& m_dispatcher;
  CURL* m_curl;
  ResourceState& m_state;
  DownloadFileWriter m_writer;
  RateMeter m_rate;
  HandOff m_data;  // reused for every chunk

  qint64 m_from = 0;  // where the current try resumes
  qint64 m_pos = 0;   // bytes of the file written (buffered included)
  bool m_bodyStarted = false;
  bool m_shutdown = false;
  bool m_forget = false;
  bool m_stalled = false;  // no byte for TimeOut: the progress callback ended the try
  Clock::time_point m_lastActivity;
  Clock::time_point m_lastDelivery;  // the bytes written are not to be trusted: start over next try
  Outcome m_decision = Outcome::Continue;  // set when the write callback ends the try on purpose
  QString m_errorText;
  int m_errorCode = 0;
  int m_retryDelay = 0;
  char m_curlError[CURL_ERROR_SIZE] = {};
  std::string m_contentRange, m_etag, m_lastModified, m_retryAfter;
  qint64 m_contentLength = -1;
};

void FileTransfer::Run() {
  NormaliseSegments();
  const qint64 size = m_state.ResourceSize;
  const qint64 disk = DownloadFileWriter::DiskLength(m_job.LocalFile);
  if (size > 0 && m_state.Items[0].BytesProceed() == size && disk >= size) {
    if (disk > size) DownloadFileWriter::Truncate(m_job.LocalFile, size);
    Report(Outcome::Complete);
    return;
  }
  if (!SendStatus(psProcess, false)) return;
  Outcome outcome = Outcome::Retry;
  for (int attempt = 1;; ++attempt) {
    if (m_job.StopRequested.load()) {
      outcome = Outcome::Stopped;
      break;
    }
    outcome = Try();
    if (outcome != Outcome::Retry) break;
    if (attempt >= m_job.Settings.TryCount) {
      outcome = Outcome::Fatal;
      break;
    }
    if (!m_dispatcher.Sleep(m_job, std::max(m_job.Settings.TryDelay, m_retryDelay))) {
      outcome = m_dispatcher.ShuttingDown() ? Outcome::Shutdown : Outcome::Stopped;
      break;
    }
  }
  Report(outcome);
}

void FileTransfer::Report(Outcome outcome) {
  m_state.Speed = 0;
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

// False once the engine is going away: the worker then ends without another event.
bool FileTransfer::Send(HandOff& h) {
  h.Job = &m_job;
  if (!m_dispatcher.Deliver(h)) m_shutdown = true;
  return !m_shutdown;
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

// The remote file is not the one the recorded bytes came from: the next try starts over.
void FileTransfer::ForgetProgress() {
  m_state.ResourceSize = 0;
  m_state.ETag.clear();
  m_state.LastModified.clear();
  SetProgress(0);
}

FileTransfer::Outcome FileTransfer::Fail(Outcome outcome, const QString& text, int code) {
  m_errorText = text;
  m_errorCode = code;
  return outcome;
}

FileTransfer::Outcome FileTransfer::Try() {
  m_bodyStarted = false;
  m_forget = false;
  m_decision = Outcome::Continue;
  m_retryDelay = 0;
  m_curlError[0] = 0;
  const qint64 disk = DownloadFileWriter::DiskLength(m_job.LocalFile);
  m_from = disk < 0 ? 0 : std::min(disk, m_state.Items[0].BytesProceed());
  m_pos = m_from;
  SetProgress(m_from);
  if (m_state.ResourceSize > 0 && m_from == m_state.ResourceSize) {
    if (disk > m_from) DownloadFileWriter::Truncate(m_job.LocalFile, m_from);
    return Outcome::Complete;
  }
  curl_easy_reset(m_curl);
  SetOptions();
  CurlHeaderList headers;
  std::string range;
  if (m_from > 0) {
    range = std::to_string(m_from) + "-";
    curl_easy_setopt(m_curl, CURLOPT_RANGE, range.c_str());
    const bool strongETag =
        !m_state.ETag.isEmpty() && !m_state.ETag.startsWith(QLatin1String("W/"));
    const QString validator = strongETag ? m_state.ETag : m_state.LastModified;
    if (!validator.isEmpty()) {
      const std::string line = "If-Range: " + validator.toStdString();
      headers.List = curl_slist_append(headers.List, line.c_str());
      curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers.List);
    }
  }
  m_stalled = false;
  m_lastActivity = m_lastDelivery = Clock::now();
  m_rate.Restart(m_lastActivity);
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
  curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, static_cast<long>(DownloadEngine::kChunkSize));
  curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_curlError);
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &FileTransfer::OnWrite);
  curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &FileTransfer::OnHeader);
  curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &FileTransfer::OnProgress);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
}

void FileTransfer::LearnValidators() {
  const QString etag = QString::fromStdString(m_etag);
  const QString lastModified = QString::fromStdString(m_lastModified);
  if (m_state.ETag != etag) m_state.ETag = etag;
  if (m_state.LastModified != lastModified) m_state.LastModified = lastModified;
}

// Seconds or an HTTP date; anything else (or a date already past) leaves the usual delay.
int FileTransfer::RetryAfterMs() const {
  qint64 seconds = 0;
  const std::string_view text = Trim(m_retryAfter);
  if (!ParseInt(text, seconds)) {
    const time_t when = text.empty() ? -1 : curl_getdate(std::string(text).c_str(), nullptr);
    const time_t now = std::time(nullptr);
    seconds = when > now ? static_cast<qint64>(when - now) : 0;
  }
  // Bounded before scaling: the header may carry up to 18 digits.
  const qint64 maxMs = std::max(0, m_job.Settings.MaxRetryAfter);
  seconds = std::min<qint64>(seconds, maxMs / 1000 + 1);
  return static_cast<int>(std::min<qint64>(seconds * 1000, maxMs));
}

// What the final answer means, decided before any of its body is written.
FileTransfer::Outcome FileTransfer::Decide() {
  long code = 0;
  curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
  const QString status = QStringLiteral("HTTP error %1").arg(code);
  if (code == 200) {  // the whole file, also when a range was asked for
    m_from = 0;
    m_pos = 0;
    LearnValidators();
    m_state.ResourceSize = std::max<qint64>(0, m_contentLength);
    SetProgress(0);
    if (!m_writer.Open(m_job.LocalFile, 0)) return Fail(Outcome::Fatal, m_writer.ErrorText(), -1);
    return Outcome::Continue;
  }
  if (code == 206) return DecidePartial();
  if (code == 416) {
    qint64 first = 0, total = -1;
    if (!ParseContentRange(m_contentRange, first, total)) total = -1;
    // Complete only when the server's length agrees with the one learnt earlier, if any.
    const qint64 known = m_state.ResourceSize > 0 ? m_state.ResourceSize : total;
    if (known > 0 && m_from == known && (total < 0 || total == known)) {
      const qint64 disk = DownloadFileWriter::DiskLength(m_job.LocalFile);
      if (disk > m_from) DownloadFileWriter::Truncate(m_job.LocalFile, m_from);
      m_state.ResourceSize = known;
      SetProgress(known);
      return Outcome::Complete;
    }
    // The asked range lies beyond the file as the server sees it: the bytes on disk do not
    // belong to it any more (or cannot be checked), so the next try fetches the whole file.
    ForgetProgress();
    return Fail(Outcome::Retry, status, static_cast<int>(code));
  }
  if (IsRetriedStatus(code)) {
    m_retryDelay = RetryAfterMs();
    return Fail(Outcome::Retry, status, static_cast<int>(code));
  }
  if (code >= 400) return Fail(Outcome::Fatal, status, static_cast<int>(code));
  return Fail(Outcome::Fatal, QStringLiteral("Unexpected HTTP status %1").arg(code),
              static_cast<int>(code));
}

FileTransfer::Outcome FileTransfer::DecidePartial() {
  qint64 first = 0, total = -1;
  if (!ParseContentRange(m_contentRange, first, total) || first < 0)
    return Fail(Outcome::Retry, QStringLiteral("Invalid Content-Range in a partial answer"), 206);
  if (first != m_from)
    return Fail(
        Outcome::Retry,
        QStringLiteral("The server sent bytes from %1 instead of %2").arg(first).arg(m_from), 206);
  const bool sizeChanged = total >= 0 && m_state.ResourceSize > 0 && total != m_state.ResourceSize;
  // A server that ignores If-Range still tells by its validators that the file changed.
  const bool etagChanged =
      !m_state.ETag.isEmpty() && !m_etag.empty() && m_state.ETag != QString::fromStdString(m_etag);
  const bool dateChanged = m_state.ETag.isEmpty() && !m_state.LastModified.isEmpty() &&
                           !m_lastModified.empty() &&
                           m_state.LastModified != QString::fromStdString(m_lastModified);
  if (sizeChanged || etagChanged || dateChanged) {
    ForgetProgress();
    return Fail(Outcome::Retry, QStringLiteral("The file changed on the server"), 206);
  }
  if (!m_etag.empty() || !m_lastModified.empty()) LearnValidators();
  if (total >= 0) m_state.ResourceSize = total;
  SetProgress(m_from);
  if (!m_writer.Open(m_job.LocalFile, m_from))
    return Fail(Outcome::Fatal, m_writer.ErrorText(), -1);
  return Outcome::Continue;
}

FileTransfer::Outcome FileTransfer::Finish(CURLcode rc) {
  if (m_shutdown) return Outcome::Shutdown;
  if (!DeliverData() && m_shutdown)
    return Outcome::Shutdown;              // every chunk is reported before the outcome
  if (!m_bodyStarted && rc == CURLE_OK) {  // an answer without a body
    m_bodyStarted = true;
    m_decision = Decide();
  }
  const bool wrote = m_writer.IsOpen();
  const bool flushed = m_writer.Close();
  if (wrote) {  // record what really reached the disk
    m_pos = m_writer.Flushed();
    SetProgress(m_pos);
  }
  if (m_forget) ForgetProgress();
  if (!flushed) return Fail(Outcome::Fatal, m_writer.ErrorText(), -1);
  if (m_decision != Outcome::Continue) return m_decision;
  if (rc == CURLE_OK) {
    if (m_state.ResourceSize <= 0) {  // no length announced: a clean end is the end
      m_state.ResourceSize = m_pos;
      SetProgress(m_pos);
    }
    if (m_pos == m_state.ResourceSize) return Outcome::Complete;
    return Fail(Outcome::Retry, QStringLiteral("The transfer ended before the end of the file"), 0);
  }
  if (m_job.StopRequested.load()) return Outcome::Stopped;
  if (m_stalled)
    return Fail(Outcome::Retry,
                QStringLiteral("No data received for %1 ms").arg(m_job.Settings.TimeOut),
                CURLE_OPERATION_TIMEDOUT);
  const QString text = QString::fromUtf8(m_curlError[0] ? m_curlError : curl_easy_strerror(rc));
  return Fail(IsFatalCurlError(rc) ? Outcome::Fatal : Outcome::Retry, text, static_cast<int>(rc));
}

size_t FileTransfer::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<FileTransfer*>(self);
  const size_t bytes = size * count;
  if (!t->m_bodyStarted) {
    t->m_bodyStarted = true;
    t->m_decision = t->Decide();
    if (t->m_decision != Outcome::Continue) return 0;
  }
  // curl may hand over more than the buffer size asked for (decoded data): report in chunks.
  for (size_t done = 0; done < bytes;) {
    const size_t piece = std::min<size_t>(bytes - done, DownloadEngine::kChunkSize);
    if (!t->Accept(data + done, piece)) return 0;
    done += piece;
  }
  return bytes;
}

// Writes one chunk and reports it; false ends the try (m_decision or m_shutdown say why).
bool FileTransfer::Accept(const char* data, size_t bytes) {
  if (m_state.ResourceSize > 0 && m_pos + static_cast<qint64>(bytes) > m_state.ResourceSize) {
    m_forget = true;
    m_decision =
        Fail(Outcome::Retry, QStringLiteral("The server sent more than the file's length"), 0);
    return false;
  }
  if (!m_writer.Write(data, bytes)) {
    m_decision = Fail(Outcome::Fatal, m_writer.ErrorText(), -1);
    return false;
  }
  m_pos += static_cast<qint64>(bytes);
  m_state.Items[0].SetBytesProceed(m_pos);
  const Clock::time_point now = Clock::now();
  m_lastActivity = now;
  m_state.Speed = m_rate.Add(static_cast<qint64>(bytes), now);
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
    if (!limiter.Wait([this] {
          return m_job.StopRequested.load(std::memory_order_relaxed) || m_dispatcher.ShuttingDown();
        }))
      return false;
    m_lastActivity = Clock::now();
  }
  return !m_job.StopRequested.load(std::memory_order_relaxed);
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
    m_decision = Fail(Outcome::Fatal, m_data.HandlerError, -1);
    return false;
  }
  return true;
}

size_t FileTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<FileTransfer*>(self);
  const size_t bytes = size * count;
  t->m_lastActivity = Clock::now();
  const std::string_view line(data, bytes);
  if (line.substr(0, 5) == "HTTP/") {  // a new answer (after a redirect): forget the last one
    t->m_contentRange.clear();
    t->m_etag.clear();
    t->m_lastModified.clear();
    t->m_retryAfter.clear();
    t->m_contentLength = -1;
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = Trim(line.substr(colon + 1));
  auto is = [&](const char* header) {
    return name.size() == std::strlen(header) && strncasecmp(name.data(), header, name.size()) == 0;
  };
  if (is("content-range")) {
    t->m_contentRange.assign(value);
  } else if (is("content-length")) {
    if (!ParseInt(value, t->m_contentLength)) t->m_contentLength = -1;
  } else if (is("etag")) {
    t->m_etag.assign(value);
  } else if (is("last-modified")) {
    t->m_lastModified.assign(value);
  } else if (is("retry-after")) {
    t->m_retryAfter.assign(value);
  }
  return bytes;
}

// curl calls this at least once a second. Its own low-speed check averages over several seconds,
// so a stall after a fast start would be noticed late: the stall is measured here instead.
int FileTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<FileTransfer*>(self);
  if (t->m_job.StopRequested.load(std::memory_order_relaxed) || t->m_dispatcher.ShuttingDown())
    return 1;
  // Chunks that arrived just before a pause in the data are reported without waiting for more.
  if (t->m_data.Chunks > 0 && Clock::now() - t->m_lastDelivery >= kEventInterval &&
      !t->DeliverData())
    return 1;
  if (Clock::now() - t->m_lastActivity > std::chrono::milliseconds(t->m_job.Settings.TimeOut)) {
    t->m_stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

void RunDownloadJob(DownloadJob& job, DownloadDispatcher& dispatcher, void* curl) {
  FileTransfer transfer(job, dispatcher, static_cast<CURL*>(curl));
  transfer.Run();
}
