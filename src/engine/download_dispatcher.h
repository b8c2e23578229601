// Internal to the download engine: the FIFO of files waiting for a worker, the worker threads,
// and the blocking hand-off that carries each event from a worker to the owner thread.
//
// Threads: the owner thread calls Enqueue/RemoveQueued/StopJobs/Shutdown/PopHandOff/Complete;
// workers call Deliver and Sleep. Everything shared is guarded by one mutex.
#pragma once

#include <curl/curl.h>

#include <QEvent>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/download_types.h"

class DownloadItem;

// Copies of the engine settings taken at Start (which sets every one), so workers never read the
// engine. Times in ms.
struct TransferSettings {
  int TryCount = 1;
  int TimeOut = 0;
  int TryDelay = 0;
  int MaxRetryAfter = 0;
  std::string InternetAgent;
  std::string CaFile;  // empty: the system's certificate store
  // Asked when a complete file does not match (DownloadEngine::ChecksumArbiter); may be empty.
  std::function<std::optional<PublishedFile>(const QString& url,
                                             const std::function<bool()>& stopped)>
      Arbiter;
};

// One run of one file, from Start until its final event. Created on the owner thread; after
// Enqueue only the worker that took it reads or writes it, except Stop (atomic) and the owner's
// reads of State while that worker waits in a hand-off.
struct DownloadJob {
  DownloadItem* Item = nullptr;  // handed back to the owner, never dereferenced by a worker
  std::string Url;
  QString LocalFile;
  ResourceState State;  // the worker's working copy
  TclProcessStatus LastStatus = psUnknown;
  TransferSettings Settings;
  std::atomic<bool> StopRequested{false};
};

// An event on its way to the owner. Lives on the worker's stack while the worker waits.
struct HandOff {
  enum class Kind { Status, Data, Error, Retry };
  Kind What = Kind::Data;
  DownloadJob* Job = nullptr;
  TclProcessStatus Status = psUnknown;
  bool Final = false;  // the file's last event of this run: it stops being busy
  // Data: the sizes of the chunks taken since the last hand-off, in order (each 1 to 8192). The
  // worker batches them so that a fast transfer does not stop for the owner after every chunk.
  static constexpr int kMaxChunks = 64;
  std::array<int, kMaxChunks> Sizes{};
  int Chunks = 0;
  qint64 ChunkBytes = 0;
  QString Text;
  int Code = 0;
  // Answer from the owner.
  bool Done = false;
  bool HandlerFailed = false;
  QString HandlerError;
  HandOff* Next = nullptr;
};

class DownloadDispatcher {
 public:
  // Runs one job on the calling worker thread with that worker's curl handle; returns after the
  // job's final event, or once the engine is going away.
  using JobRunner = std::function<void(DownloadJob& job, DownloadDispatcher& dispatcher, CURL*)>;

  // `owner` receives the wake events (WakeEventType) on its thread; `runner` is what each worker
  // runs for each job it takes.
  DownloadDispatcher(QObject* owner, JobRunner runner);

  // Owner thread.
  void Enqueue(std::shared_ptr<DownloadJob> job);
  void StartWorkers(int maxWorkers);
  std::vector<std::shared_ptr<DownloadJob>> RemoveQueued();
  void StopJobs(const std::vector<DownloadJob*>& jobs);
  void Shutdown();        // cancels every hand-off, stops and joins every worker
  HandOff* PopHandOff();  // the next event to deliver, or nullptr
  // Joins the workers that have left their loop (never waits on a transfer). Each worker posts a
  // wake when it leaves, so the owner reaps it on its next delivery.
  void JoinExitedWorkers();
  int WorkerThreadCount();          // threads started and not yet joined
  void Complete(HandOff* handOff);  // the owner has run the handler

  // Workers. Deliver blocks until the owner ran the handler; false when the engine is going
  // away (the worker must then end without touching the owner). Sleep waits ms or until the job
  // is stopped; false when stopped or shutting down.
  bool Deliver(HandOff& handOff);
  bool Sleep(DownloadJob& job, int ms);
  bool ShuttingDown() const { return m_shutdownFlag.load(std::memory_order_relaxed); }

  // The event posted to the owner when a hand-off waits (registered once per process).
  static QEvent::Type WakeEventType();

 private:
  void WorkerLoop();
  void PostWake();  // with m_mutex held

  std::mutex m_mutex;
  std::condition_variable m_cv;
  QObject* m_owner;  // nulled by Shutdown, under m_mutex
  const JobRunner m_runner;
  bool m_shutdown = false;
  std::atomic<bool> m_shutdownFlag{false};  // lock-free copy for curl's progress callback
  bool m_wakePosted = false;
  HandOff* m_head = nullptr;
  HandOff* m_tail = nullptr;
  std::deque<std::shared_ptr<DownloadJob>> m_queue;
  int m_runningWorkers = 0;
  std::vector<std::thread> m_threads;
  std::vector<std::shared_ptr<std::atomic<bool>>> m_threadExited;
};
