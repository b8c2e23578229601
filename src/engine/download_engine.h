// The multi-file HTTP downloader that each download window owns: a FIFO list of files fetched
// over libcurl by at most five worker threads per engine, with retries, resumable segments and
// progress/status/error events delivered on the owner's thread.
//
// Threads: every public member is called on the thread that created the engine (the owner, the
// user-interface thread in the application; any thread running a QCoreApplication event loop in
// headless use). Workers never touch the objects declared here: each file is transferred on a
// private copy of its state, and the owner-side copy (ResourceState, IsBusy, status) is updated on
// the owner thread just before each event handler runs. Handlers therefore read consistent values
// without locks. Events are delivered through the owner's event loop while the reporting worker
// waits; nested event loops (modal boxes, `while (IsBusy()) processEvents()`) keep delivering them.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/download_types.h"

// The engine's own errors (for example "Operation is in progress"); what() is UTF-8.
class EDownloadEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DownloadEngine;
class DownloadDispatcher;
struct DownloadJob;

// One file of the engine's list. Created by DownloadEngine::Add, owned by the engine.
// Setters may only be used while the file is not busy (they are ignored while it is).
class DownloadItem {
 public:
  int ThreadCount() const { return m_threadCount; }
  void SetThreadCount(int count);  // connections per file; the engine uses one whatever is set

  QString URL() const { return m_url; }
  // Also sets LocalFile to the engine's LocalFolder plus a safe file name made from the last
  // path segment of the address (percent-decoded, never containing '/', never empty, "." or "..";
  // "file" when nothing usable remains), so that the file always lands inside LocalFolder.
  void SetURL(const QString& url);

  QString LocalFile() const { return m_localFile; }
  void SetLocalFile(const QString& path);  // full path, replaces the derived name (restore)

  // The owner-side copy: read it freely on the owner thread; change it only while not busy.
  ::ResourceState& ResourceState() { return m_state; }
  const ::ResourceState& ResourceState() const { return m_state; }

  // Queued or transferring: from Start until the file's final event (or until Stop takes a
  // waiting file off the queue).
  bool IsBusy() const { return m_busy; }
  // The last status delivered through OnStatusChanged (psUnknown before the first).
  TclProcessStatus Status() const { return m_status; }
  int Index() const { return m_index; }
  DownloadEngine* Engine() const { return m_engine; }

  // Builds the safe local name from an address (exposed for tests).
  static QString FileNameFromURL(const QString& url);

 private:
  friend class DownloadEngine;
  DownloadItem(DownloadEngine* engine, int index) : m_engine(engine), m_index(index) {}

  DownloadEngine* m_engine;
  int m_index;
  int m_threadCount = 1;
  QString m_url;
  QString m_localFile;
  ::ResourceState m_state;
  bool m_busy = false;
  TclProcessStatus m_status = psUnknown;
  std::shared_ptr<DownloadJob> m_job;  // the worker's view of the current run
};

// The engine. Construct and use on the owner thread; the destructor stops every transfer and
// joins the workers (never blocks on the owner's event loop).
class DownloadEngine : public QObject {
  Q_OBJECT

 public:
  // Handlers run on the owner thread. They may call Stop(), read any item, and run nested event
  // loops. An exception thrown by OnStatusChanged (for psSuccess) or OnDataItemProceed fails
  // that file: it then reports OnError with the exception's text and psFailed. Exceptions from
  // OnError and from other statuses are swallowed.
  using StatusChangedHandler = std::function<void(DownloadItem* item, TclProcessStatus status)>;
  // currentDataSize: bytes of this chunk (1 to 8192), taken for the local file; the item's segment
  // already counts them. A fast transfer hands its chunks over in batches (at most 20 ms apart)
  // and waits until each batch's events have run. Data reaches the disk in larger blocks; once
  // the file's final event has run, its segment counts exactly what is on disk.
  using DataItemProceedHandler = std::function<void(DownloadItem* item, int currentDataSize)>;
  // errorCode: the HTTP status for HTTP failures, else the libcurl code or -1 for local errors.
  using ErrorHandler =
      std::function<void(DownloadItem* item, const QString& errorText, int errorCode)>;
  // A try failed and the file waits for the next one (ResourceState().Retry says why, which try
  // comes and when), or the wait is over and the next try begins (Retry no longer Waiting).
  using RetryHandler = std::function<void(DownloadItem* item)>;

  static constexpr int kDefaultTryCount = 10;
  static constexpr int kDefaultTimeOut = 30000;  // ms
  static constexpr int kDefaultTryDelay = 5000;  // ms
  static constexpr int kDefaultMaxStartedItems = 5;
  static constexpr int kChunkSize = kDownloadChunkSize;
  static const char* const kDefaultInternetAgent;  // "Mozilla/4.0 (compatible; Corvanti ...)"

  explicit DownloadEngine(QObject* parent = nullptr);
  ~DownloadEngine() override;
  DownloadEngine(const DownloadEngine&) = delete;
  DownloadEngine& operator=(const DownloadEngine&) = delete;

  // The book folder (with or without a trailing '/'); set before files are added.
  QString LocalFolder() const { return m_localFolder; }
  void SetLocalFolder(const QString& folder) { m_localFolder = folder; }

  // Tries per file (at least 1), 10 by default.
  int TryCount() const { return m_tryCount; }
  void SetTryCount(int count) { m_tryCount = count < 1 ? 1 : count; }
  // Connect timeout and stall timeout (no byte received) in ms, 30000 by default; a stall is
  // measured in whole seconds (at least one).
  int TimeOut() const { return m_timeOut; }
  void SetTimeOut(int ms) { m_timeOut = ms < 1 ? 1 : ms; }
  // Pause between tries in ms, 5000 by default (a longer Retry-After, up to 60 s, wins).
  int TryDelay() const { return m_tryDelay; }
  void SetTryDelay(int ms) { m_tryDelay = ms < 0 ? 0 : ms; }
  // Upper bound of Retry-After honoured, 60000 ms by default (shortened in tests).
  int MaxRetryAfter() const { return m_maxRetryAfter; }
  void SetMaxRetryAfter(int ms) { m_maxRetryAfter = ms < 0 ? 0 : ms; }
  // Files transferred at once, 5 by default; the others wait first in, first out.
  int MaxStartedItems() const { return m_maxStartedItems; }
  void SetMaxStartedItems(int count) { m_maxStartedItems = count < 1 ? 1 : count; }
  QString InternetAgent() const { return m_internetAgent; }
  void SetInternetAgent(const QString& agent) { m_internetAgent = agent; }
  // A PEM file of certificates to verify https servers against (empty, the default: the system's
  // store). Verification itself is never switched off.
  QString CaFile() const { return m_caFile; }
  void SetCaFile(const QString& path) { m_caFile = path; }

  // Asked on a worker thread when a complete file does not match what it was expected to be:
  // the facts published for the file at that address now, or nothing when they cannot be had
  // (no archive address, no answer, or `stopped` turned true: the file was stopped or the engine
  // is going away, and the arbiter must then return within a second). Must be safe to call from
  // several workers at once, and bounded in time. Unset: a file that does not match is fetched
  // again once, then fails.
  using ChecksumArbiter = std::function<std::optional<PublishedFile>(
      const QString& url, const std::function<bool()>& stopped)>;
  void SetChecksumArbiter(ChecksumArbiter arbiter) { m_arbiter = std::move(arbiter); }

  // The download list (DownLoadList). Items are never removed; their order is the list order.
  DownloadItem* Add();
  int Count() const { return static_cast<int>(m_items.size()); }
  DownloadItem* Item(int index) const { return m_items[static_cast<size_t>(index)].get(); }

  // Starts every file in list order, asynchronously. Throws EDownloadEngineError
  // ("Operation is in progress") when any file is still busy; then nothing is started.
  void Start();
  // Stops every file: transfers end (each reports psTerminated), waiting files leave the queue
  // silently. Returns at once; IsBusy turns false once every worker has delivered its last event.
  void Stop();
  // A file is queued or transferring.
  bool IsBusy() const;
  // Worker threads not yet joined; they are joined soon after their last event was delivered.
  int WorkerThreadCount() const;

  StatusChangedHandler OnStatusChanged;
  DataItemProceedHandler OnDataItemProceed;
  ErrorHandler OnError;
  RetryHandler OnRetryWait;

 protected:
  bool event(QEvent* event) override;

 private:
  void DeliverPending();

  QString m_localFolder;
  int m_tryCount = kDefaultTryCount;
  int m_timeOut = kDefaultTimeOut;
  int m_tryDelay = kDefaultTryDelay;
  int m_maxRetryAfter = 60000;
  int m_maxStartedItems = kDefaultMaxStartedItems;
  QString m_internetAgent;
  QString m_caFile;
  ChecksumArbiter m_arbiter;
  std::vector<std::unique_ptr<DownloadItem>> m_items;
  std::shared_ptr<DownloadDispatcher>
      m_dispatcher;  // queue, workers and hand-offs (shared with workers)
};
