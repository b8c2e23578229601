// The engine's queue of files, its worker threads and the hand-off of their events.
#include "engine/download_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "app/curl_easy.h"

// Runs queued jobs on a limited number of worker threads and carries their events to the owner one
// at a time. Enqueue fills the queue and StartWorkers adds threads, which take jobs in WorkerLoop
// until none is left. A worker in Deliver links its event into a list and blocks; the wake leads
// the owner to PopHandOff, and Complete releases the worker afterwards. Deliver and Sleep wait on
// the same condition variable, so every notification goes to all waiters, and each checks its own
// condition.
DownloadDispatcher::DownloadDispatcher(QObject* owner, JobRunner runner)
    : m_owner(owner), m_runner(std::move(runner)) {}

QEvent::Type DownloadDispatcher::WakeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void DownloadDispatcher::Enqueue(std::shared_ptr<DownloadJob> job) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(job));
}

void DownloadDispatcher::StartWorkers(int maxWorkers) {
  JoinExitedWorkers();
  std::lock_guard lock(m_mutex);
  // With 4 allowed, 3 queued and 2 running, one thread starts; a negative result starts none.
  int wanted = std::min<int>(maxWorkers, static_cast<int>(m_queue.size())) - m_runningWorkers;
  for (int i = 0; i < wanted; ++i) {
    auto exited = std::make_shared<std::atomic<bool>>(false);
    // Counted before the thread runs, so another call right after this one does not start too
    // many. WorkerLoop takes the count back.
    ++m_runningWorkers;
    // Shares its index with m_threads; both lists must grow and shrink together.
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
    // Set under the mutex, so that a worker in Sleep cannot miss the notification between testing
    // the flag and starting to wait.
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
    // From here on PostWake posts nothing, so no event goes to an owner that is going away.
    m_owner = nullptr;
    m_queue.clear();
    m_head = m_tail = nullptr;  // the waiting workers own these; they return at once
    // Taken out and joined after unlocking, because the workers need the mutex to leave their
    // loops.
    threads.swap(m_threads);
    m_threadExited.clear();
  }
  m_cv.notify_all();
  for (auto& thread : threads) thread.join();
}

void DownloadDispatcher::PostWake() {
  // At most one wake is pending, however many hand-offs wait.
  if (m_wakePosted || !m_owner) return;
  m_wakePosted = true;
  QCoreApplication::postEvent(m_owner, new QEvent(WakeEventType()));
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
  // The hand-off lives on the caller's stack, so the worker must stay here until the owner is done
  // with it or the shutdown has dropped the list.
  m_cv.wait(lock, [&] { return handOff.Done || m_shutdown; });
  return handOff.Done;
}

HandOff* DownloadDispatcher::PopHandOff() {
  std::lock_guard lock(m_mutex);
  // Cleared before the list is read, so a hand-off added after this call posts a new wake.
  m_wakePosted = false;
  HandOff* h = m_head;
  if (!h) return nullptr;
  m_head = h->Next;
  if (!m_head) m_tail = nullptr;
  // One call takes one event, so the rest need a wake of their own.
  if (m_head) PostWake();
  return h;
}

void DownloadDispatcher::Complete(HandOff* handOff) {
  {
    std::lock_guard lock(m_mutex);
    // Once this is set and the mutex released, the worker may return and the hand-off is gone; it
    // must not be touched afterwards.
    handOff->Done = true;
  }
  m_cv.notify_all();
}

bool DownloadDispatcher::Sleep(DownloadJob& job, int ms) {
  std::unique_lock lock(m_mutex);
  m_cv.wait_for(lock, std::chrono::milliseconds(ms),
                [&] { return m_shutdown || job.StopRequested.load(); });
  return !m_shutdown && !job.StopRequested.load();
}

void DownloadDispatcher::WorkerLoop() {
  const CurlEasy curl = MakeCurlEasy();  // one per worker: connections are reused across its files
  for (;;) {
    std::shared_ptr<DownloadJob> job;
    {
      std::lock_guard lock(m_mutex);
      if (m_shutdown || m_queue.empty() || !curl) {
        // Done under the same lock as the test for an empty queue. Otherwise a job queued in
        // between could find this worker still counted and get no thread.
        --m_runningWorkers;
        break;
      }
      job = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // Runs without the mutex, which the runner's calls to Deliver and Sleep lock themselves.
    m_runner(*job, *this, curl.get());
  }
}
