// The reply rule, the request body, and the worker thread of the update check with its guarded
// hand-off to the user-interface thread.
#include "update/update_check.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/common_helpers.h"
#include "update/update_request.h"

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// At most eight digits, read as an unsigned 32-bit pattern.
std::optional<quint32> ParseHexDigits(const char* begin, const char* end) {
  if (begin == end || end - begin > 8) return std::nullopt;
  quint32 pattern = 0;
  for (const char* p = begin; p != end; ++p) {
    const int digit = HexDigitValue(*p);
    if (digit < 0) return std::nullopt;
    pattern = (pattern << 4) | quint32(digit);
  }
  return pattern;
}

// The magnitude, allowed up to 2^31 so that the most negative value can be written.
std::optional<quint32> ParseDecimalDigits(const char* begin, const char* end) {
  if (begin == end) return std::nullopt;
  quint64 magnitude = 0;
  for (const char* p = begin; p != end; ++p) {
    if (!IsDecimalDigit(*p)) return std::nullopt;
    magnitude = magnitude * 10 + quint64(*p - '0');
    if (magnitude > 0x80000000ULL) return std::nullopt;
  }
  return quint32(magnitude);
}

#if defined(TALEWICK_UPDATE_CHECK)

std::optional<QString> ReadMachineGuid(const UpdateCheckOptions& options) {
  QString guid;
  const bool found =
      options.MachineGuidSource ? options.MachineGuidSource(guid) : GetMachineGuid(guid);
  if (!found) return std::nullopt;
  return guid;
}

// Lets the worker wait for a call queued to the user-interface thread, whether that call runs or
// is discarded undelivered (its functor, holding the last CompletionGuard, is destroyed either
// way).
class Completion {
 public:
  void Signal() {
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_condition.notify_all();
  }
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_done; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_done = false;
};

struct CompletionGuard {
  explicit CompletionGuard(std::shared_ptr<Completion> completion)
      : m_completion(std::move(completion)) {}
  ~CompletionGuard() { m_completion->Signal(); }
  CompletionGuard(const CompletionGuard&) = delete;
  CompletionGuard& operator=(const CompletionGuard&) = delete;
  std::shared_ptr<Completion> m_completion;
};

class QuestionRelay;

// Shared by the worker and the relay. The worker only touches the relay under the mutex, and
// the relay's destructor (user-interface thread) clears the pointer under the same mutex, so the
// worker never reaches a destroyed object. The mutex is never held while waiting for the other
// side.
struct UiChannel {
  std::mutex Mutex;
  QuestionRelay* Relay = nullptr;
};

// Lives on the user-interface thread as a child of the caller's context, holding the question.
class QuestionRelay : public QObject {
 public:
  QuestionRelay(QObject* uiContext, std::function<void()> showQuestion,
                std::shared_ptr<UiChannel> channel)
      : QObject(uiContext), m_showQuestion(std::move(showQuestion)), m_channel(std::move(channel)) {
    // Once the application is quitting, a question would pop up in the middle of the shutdown.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { m_quitting = true; });
    std::lock_guard lock(m_channel->Mutex);
    m_channel->Relay = this;
  }
  ~QuestionRelay() override {
    std::lock_guard lock(m_channel->Mutex);
    m_channel->Relay = nullptr;
  }
  void Ask() {
    if (!m_quitting && m_showQuestion) m_showQuestion();
  }

 private:
  std::function<void()> m_showQuestion;
  std::shared_ptr<UiChannel> m_channel;
  bool m_quitting = false;
};

// Runs the question on the user-interface thread and waits until it has returned or has been
// dropped because the relay went away.
void AskOnUiThread(UiChannel& channel) {
  auto completion = std::make_shared<Completion>();
  {
    auto guard = std::make_shared<CompletionGuard>(completion);
    std::lock_guard lock(channel.Mutex);
    if (!channel.Relay) return;
    QuestionRelay* relay = channel.Relay;
    QMetaObject::invokeMethod(
        relay, [relay, guard] { relay->Ask(); }, Qt::QueuedConnection);
  }
  completion->Wait();
}

void ReleaseRelay(UiChannel& channel) {
  std::lock_guard lock(channel.Mutex);
  if (channel.Relay) channel.Relay->deleteLater();
}

void RunUpdateCheck(const std::shared_ptr<UiChannel>& channel, const UpdateCheckOptions& options) {
  try {
    const std::optional<qint32> release = FetchReleaseNumber(options);
    if (release && *release > kReleaseNumber) AskOnUiThread(*channel);
  } catch (...) {
    // The check is silent about every failure.
  }
  ReleaseRelay(*channel);
  if (options.Finished) options.Finished();
}

#endif  // TALEWICK_UPDATE_CHECK

}  // namespace

std::optional<qint32> ParseReleaseNumber(const QByteArray& body) {
  const char* p = body.constData();
  const char* const end = p + body.size();
  while (p != end && *p == ' ') ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::optional<quint32> pattern;
  if (p != end && (*p == '$' || *p == 'x' || *p == 'X')) {
    pattern = ParseHexDigits(p + 1, end);
  } else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    pattern = ParseHexDigits(p + 2, end);
  } else {
    pattern = ParseDecimalDigits(p, end);
    if (pattern && !negative && *pattern > 0x7FFFFFFFU) return std::nullopt;
  }
  if (!pattern) return std::nullopt;
  // Negation and the reading of the pattern as signed are both modulo 2^32.
  const quint32 bits = negative ? 0U - *pattern : *pattern;
  return static_cast<qint32>(bits);
}

QByteArray BuildUpdateRequestBody(const std::optional<QString>& machineGuid) {
  QByteArray body = "data1=" + QByteArray::number(kReleaseNumber);
  if (machineGuid) {
    const QByteArray digest =
        QCryptographicHash::hash(machineGuid->toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
    body += "&data2=" + digest;
  }
  return body;
}

std::optional<qint32> FetchReleaseNumber(const UpdateCheckOptions& options) {
#if defined(TALEWICK_UPDATE_CHECK)
  try {
    UpdatePost post;
    post.Url = (options.SiteUrl + QLatin1String(kUpdateCheckPath)).toUtf8();
    post.Body = BuildUpdateRequestBody(ReadMachineGuid(options));
    post.ConnectTimeoutMs = options.ConnectTimeoutMs;
    post.TotalTimeoutMs = options.TotalTimeoutMs;
    const std::optional<QByteArray> reply = PostUpdateRequest(post);
    if (!reply) return std::nullopt;
    return ParseReleaseNumber(*reply);
  } catch (...) {
    return std::nullopt;
  }
#else
  Q_UNUSED(options);
  return std::nullopt;
#endif
}

void StartUpdateCheck(QObject* uiContext, std::function<void()> showNewVersionQuestion,
                      UpdateCheckOptions options) {
#if defined(TALEWICK_UPDATE_CHECK)
  Q_ASSERT(uiContext && QCoreApplication::instance());
  auto channel = std::make_shared<UiChannel>();
  new QuestionRelay(uiContext, std::move(showNewVersionQuestion), channel);
  try {
    std::thread([channel, options = std::move(options)] {
      RunUpdateCheck(channel, options);
    }).detach();
  } catch (...) {
    ReleaseRelay(*channel);
  }
#else
  Q_UNUSED(uiContext);
  Q_UNUSED(showNewVersionQuestion);
  Q_UNUSED(options);
#endif
}
