// Engine front end: the download list, Start/Stop and event delivery on the owner thread.
#include "download/download_engine.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <mutex>

#include "app/curl_global.h"
#include "download/download_dispatcher.h"

// Runs downloads on worker threads and reports them on the engine's owner thread. Start copies
// each item into a DownloadJob and queues it, and workers take jobs from the queue until it is
// empty. A worker reports by linking a HandOff into the dispatcher's list and blocking in Deliver
// until DeliverPending has run the handlers and called Complete. Workers change the job and the
// owner changes the item, and the state is copied across while the worker waits. Queue, hand-off
// list and threads are guarded by m_mutex, and one condition variable serves replies, stops and
// shutdown.
const char* const DownloadEngine::kDefaultInternetAgent =
    "Mozilla/4.0 (compatible; Corvanti Talewick 1.4; Win32)";

namespace {

// Copies the worker's state into the owner's without reallocating in the common case (same
// segment count), since this runs for every chunk.
void SyncState(ResourceState& to, const ResourceState& from) {
  to.ResourceSize = from.ResourceSize;
  to.Speed = from.Speed;
  if (to.ETag != from.ETag) to.ETag = from.ETag;
  if (to.LastModified != from.LastModified) to.LastModified = from.LastModified;
  if (to.Items.size() == from.Items.size()) {
    for (qsizetype i = 0; i < from.Items.size(); ++i) to.Items[i] = from.Items.at(i);
  } else {
    to.Items = from.Items;
  }
}

}  // namespace

void DownloadItem::SetThreadCount(int count) {
  // While the item is busy the change is dropped without notice, as in the two setters below.
  if (!m_busy) m_threadCount = count < 1 ? 1 : count;
}

void DownloadItem::SetURL(const QString& url) {
  if (m_busy) return;
  m_url = url;
  QString folder = m_engine->LocalFolder();
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  // Overwrites a path set earlier. Folder "/books" and an address ending in "/a%20b.mp3" give
  // "/books/a b.mp3".
  m_localFile = folder + FileNameFromURL(url);
}

void DownloadItem::SetLocalFile(const QString& path) {
  if (!m_busy) m_localFile = path;
}

QString DownloadItem::FileNameFromURL(const QString& url) {
  // Take the last segment of the still-encoded path so that an encoded '/' cannot split it.
  QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyEncoded);
  QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  QString name = QUrl::fromPercentEncoding(segment.toUtf8());
  // Decoding can bring separators into the name: "a%2Fb.mp3" becomes "a/b.mp3", which would point
  // into a subfolder, and ends as "a_b.mp3".
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.replace(QLatin1Char('\\'), QLatin1Char('_'));
  name.remove(QChar(0));
  // An address ending in '/' has an empty last segment, and "." and ".." would name folders.
  if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("file");
  return name;
}

DownloadEngine::DownloadEngine(QObject* parent)
    : QObject(parent),
      m_internetAgent(QString::fromUtf8(kDefaultInternetAgent)),
      m_dispatcher(std::make_shared<DownloadDispatcher>(this)) {
  // Done here, before any worker exists that could call curl_easy_init.
  EnsureCurlGlobalInit();
}

// Waits for the workers while the items still exist, because jobs hold plain pointers to them.
DownloadEngine::~DownloadEngine() { m_dispatcher->Shutdown(); }

DownloadItem* DownloadEngine::Add() {
  // The index is read before the push, so it equals the item's place in the list. The unique_ptr
  // keeps the item's address stable when the vector grows.
  m_items.push_back(std::unique_ptr<DownloadItem>(new DownloadItem(this, Count())));
  return m_items.back().get();
}

void DownloadEngine::Start() {
  if (IsBusy()) throw EDownloadEngineError("Operation is in progress");
  TransferSettings settings;
  settings.TryCount = m_tryCount;
  settings.TimeOut = m_timeOut;
  settings.TryDelay = m_tryDelay;
  settings.MaxRetryAfter = m_maxRetryAfter;
  settings.InternetAgent = m_internetAgent.toStdString();
  settings.CaFile = QFile::encodeName(m_caFile).toStdString();
  for (auto& item : m_items) {
    auto job = std::make_shared<DownloadJob>();
    job->Item = item.get();
    job->Url = item->m_url.toStdString();
    job->LocalFile = item->m_localFile;
    // The worker changes this copy, never the item; DeliverPending brings the changes back.
    job->State = item->m_state;
    job->LastStatus = item->m_status;
    job->Settings = settings;
    // Lets Stop reach the job after a worker has taken it off the queue.
    item->m_job = job;
    item->m_busy = true;
    m_dispatcher->Enqueue(std::move(job));
  }
  // Comes after the loop because the number of workers depends on the length of the queue.
  if (!m_items.empty()) m_dispatcher->StartWorkers(m_maxStartedItems);
}

void DownloadEngine::Stop() {
  // The queue is emptied first, so a worker that finishes now finds no further job. Queued items
  // become idle at once and without a status event; running ones are only asked to stop and stay
  // busy until their final hand-off.
  for (const auto& job : m_dispatcher->RemoveQueued()) job->Item->m_busy = false;
  std::vector<DownloadJob*> running;
  for (auto& item : m_items)
    if (item->m_busy && item->m_job) running.push_back(item->m_job.get());
  m_dispatcher->StopJobs(running);
}

bool DownloadEngine::IsBusy() const {
  for (const auto& item : m_items)
    if (item->m_busy) return true;
  return false;
}

int DownloadEngine::WorkerThreadCount() const { return m_dispatcher->WorkerThreadCount(); }

bool DownloadEngine::event(QEvent* e) {
  if (e->type() != static_cast<QEvent::Type>(DownloadDispatcher::kWakeEventType))
    return QObject::event(e);
  DeliverPending();
  return true;
}

// Runs one hand-off per wake event; the dispatcher posts another wake while more are waiting,
// so a nested event loop inside a handler keeps delivering the others.
void DownloadEngine::DeliverPending() {
  std::shared_ptr<DownloadDispatcher> dispatcher = m_dispatcher;
  HandOff* h = dispatcher->PopHandOff();
  // After the pop: a worker leaving from here on posts a wake of its own.
  dispatcher->JoinExitedWorkers();
  // Normal for the wake of a leaving worker, which brings no hand-off.
  if (!h) return;
  DownloadItem* item = h->Job->Item;
  // Needs no lock: the worker that owns this state is blocked in Deliver.
  SyncState(item->m_state, h->Job->State);
  const QPointer<DownloadEngine> alive(this);
  try {
    switch (h->What) {
      case HandOff::Kind::Data: {
        // One event per chunk, each seeing the segment as it stood after that chunk.
        ResourceStateItem& segment = item->m_state.Items[0];
        // Steps back to the count before the batch. With 1000 bytes done and chunks of 100, 200
        // and 50, it starts at 650 and the handler sees 750, 950 and 1000.
        qint64 at = segment.BytesProceed() - h->ChunkBytes;
        for (int i = 0; i < h->Chunks; ++i) {
          at += h->Sizes[static_cast<size_t>(i)];
          segment.SetBytesProceed(at);
          if (OnDataItemProceed) OnDataItemProceed(item, h->Sizes[static_cast<size_t>(i)]);
          // The handler may have destroyed the engine, and the item, its segment and the hand-off
          // with it.
          if (!alive) return;
        }
        break;
      }
      case HandOff::Kind::Error:
        if (OnError) OnError(item, h->Text, h->Code);
        break;
      case HandOff::Kind::Status:
        item->m_status = h->Status;
        if (OnStatusChanged) OnStatusChanged(item, h->Status);
        break;
    }
  } catch (const std::exception& e) {
    // The exception must not escape into Qt's event loop, so it becomes a result for the waiting
    // worker.
    h->HandlerFailed = true;
    h->HandlerError = QString::fromUtf8(e.what());
  } catch (...) {
    h->HandlerFailed = true;
    h->HandlerError = QStringLiteral("Unknown error");
  }
  // A handler that destroyed the engine took the workers, and this hand-off, with it.
  if (!alive) return;
  // A success that its handler refused leaves the item busy. This comes before Complete, after
  // which the worker runs on and the hand-off may be gone.
  if (h->Final && !(h->HandlerFailed && h->Status == psSuccess)) item->m_busy = false;
  dispatcher->Complete(h);
}

// ---- Dispatcher -------------------------------------------------------------------------------

void DownloadDispatcher::Enqueue(std::shared_ptr<DownloadJob> job) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(job));
}

void DownloadDispatcher::StartWorkers(int maxWorkers) {
  JoinExitedWorkers();
  std::lock_guard lock(m_mutex);
  // With at most 4 workers, 10 jobs queued and 3 running, one is added. A negative result starts
  // none.
  int wanted = std::min<int>(maxWorkers, static_cast<int>(m_queue.size())) - m_runningWorkers;
  for (int i = 0; i < wanted; ++i) {
    // Shared with the thread, because Shutdown clears m_threadExited before the thread has set its
    // flag.
    auto exited = std::make_shared<std::atomic<bool>>(false);
    ++m_runningWorkers;
    m_threadExited.push_back(exited);
    m_threads.emplace_back([this, exited] {
      WorkerLoop();
      std::lock_guard lock(m_mutex);
      exited->store(true);
      PostWake();  // lets the owner join this thread without waiting for the next Start
    });
  }
}

void DownloadDispatcher::JoinExitedWorkers() {
  std::vector<std::thread> exited;
  {
    std::lock_guard lock(m_mutex);
    // Both vectors use the same index for a thread, so they are erased in pairs and i stays put.
    // The flag is set under this mutex, so a thread seen as exited no longer needs it.
    for (size_t i = 0; i < m_threads.size();) {
      if (m_threadExited[i]->load()) {
        exited.push_back(std::move(m_threads[i]));
        m_threads.erase(m_threads.begin() + static_cast<std::ptrdiff_t>(i));
        m_threadExited.erase(m_threadExited.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  // These have only their return left to run.
  for (auto& thread : exited) thread.join();
}

int DownloadDispatcher::WorkerThreadCount() {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_threads.size());
}

std::vector<std::shared_ptr<DownloadJob>> DownloadDispatcher::RemoveQueued() {
  std::lock_guard lock(m_mutex);
  std::vector<std::shared_ptr<DownloadJob>> removed(m_queue.begin(), m_queue.end());
  m_queue.clear();
  return removed;
}

void DownloadDispatcher::StopJobs(const std::vector<DownloadJob*>& jobs) {
  {
    std::lock_guard lock(m_mutex);
    // Changed under the mutex so that a worker in Sleep cannot test the flag, miss the notify and
    // then wait out its full delay.
    for (DownloadJob* job : jobs) job->StopRequested.store(true);
  }
  m_cv.notify_all();
}

void DownloadDispatcher::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    m_shutdown = true;
    m_shutdownFlag.store(true);
    // Silences PostWake, so that leaving workers post nothing to an engine being destroyed.
    m_owner = nullptr;
    m_queue.clear();
    m_head = m_tail = nullptr;  // the waiting workers own these; they return at once
    threads.swap(m_threads);
    m_threadExited.clear();
  }
  m_cv.notify_all();
  // Joined without the lock, which each worker still needs to leave its loop.
  for (auto& thread : threads) thread.join();
}

void DownloadDispatcher::PostWake() {
  // Call with m_mutex held. One wake is pending at a time, and PopHandOff clears the mark.
  if (m_wakePosted || !m_owner) return;
  m_wakePosted = true;
  QCoreApplication::postEvent(m_owner, new QEvent(static_cast<QEvent::Type>(kWakeEventType)));
}

bool DownloadDispatcher::Deliver(HandOff& handOff) {
  std::unique_lock lock(m_mutex);
  if (m_shutdown) return false;
  handOff.Done = false;
  handOff.Next = nullptr;
  if (m_tail)
    m_tail->Next = &handOff;
  else
    m_head = &handOff;
  m_tail = &handOff;
  PostWake();
  // The list holds the address of the caller's hand-off, so the call must not return before the
  // owner is done with it or shutdown has dropped the list.
  m_cv.wait(lock, [&] { return handOff.Done || m_shutdown; });
  return handOff.Done;
}

HandOff* DownloadDispatcher::PopHandOff() {
  std::lock_guard lock(m_mutex);
  m_wakePosted = false;
  HandOff* h = m_head;
  if (!h) return nullptr;
  m_head = h->Next;
  if (!m_head) m_tail = nullptr;
  // Three waiting hand-offs take three events, which lets other events of the owner run in
  // between.
  if (m_head) PostWake();
  return h;
}

void DownloadDispatcher::Complete(HandOff* handOff) {
  {
    std::lock_guard lock(m_mutex);
    handOff->Done = true;
  }
  // All workers wait on one condition variable, so notify_one could wake the wrong one.
  m_cv.notify_all();
}

bool DownloadDispatcher::Sleep(DownloadJob& job, int ms) {
  std::unique_lock lock(m_mutex);
  // True means the whole delay passed; a stop or shutdown ends it early with false.
  m_cv.wait_for(lock, std::chrono::milliseconds(ms),
                [&] { return m_shutdown || job.StopRequested.load(); });
  return !m_shutdown && !job.StopRequested.load();
}

void DownloadDispatcher::WorkerLoop() {
  CURL* curl = curl_easy_init();  // one per worker: connections are reused across its files
  for (;;) {
    std::shared_ptr<DownloadJob> job;
    {
      std::lock_guard lock(m_mutex);
      if (m_shutdown || m_queue.empty() || !curl) {
        // Counted down under the same lock that found the queue empty, so StartWorkers cannot rely
        // on a worker that is already leaving.
        --m_runningWorkers;
        break;
      }
      job = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // Runs without the lock, which Deliver and Sleep take themselves.
    RunDownloadJob(*job, *this, curl);
  }
  if (curl) curl_easy_cleanup(curl);
}
