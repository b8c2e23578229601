// Engine front end: the download list, Start/Stop and event delivery on the owner thread.
#include "engine/download_engine.h"

#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include "app/curl_global.h"
#include "engine/download_dispatcher.h"
#include "engine/download_transfer.h"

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
  if (to.Expected != from.Expected) to.Expected = from.Expected;
  to.Renewed = from.Renewed;
  to.Check = from.Check;
  to.Mark = from.Mark;
  if (to.Retry.NextTry != from.Retry.NextTry || to.Retry.Waiting() || from.Retry.Waiting())
    to.Retry = from.Retry;
  if (to.Items.size() == from.Items.size()) {
    for (qsizetype i = 0; i < from.Items.size(); ++i) to.Items[i] = from.Items.at(i);
  } else {
    to.Items = from.Items;
  }
}

}  // namespace

void DownloadItem::SetThreadCount(int count) {
  if (!m_busy) m_threadCount = count < 1 ? 1 : count;
}

void DownloadItem::SetURL(const QString& url) {
  if (m_busy) return;
  m_url = url;
  QString folder = m_engine->LocalFolder();
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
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
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.replace(QLatin1Char('\\'), QLatin1Char('_'));
  name.remove(QChar(0));
  if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("file");
  return name;
}

DownloadEngine::DownloadEngine(QObject* parent)
    : QObject(parent),
      m_internetAgent(QString::fromUtf8(kDefaultInternetAgent)),
      m_dispatcher(std::make_shared<DownloadDispatcher>(this, &RunDownloadJob)) {
  EnsureCurlGlobalInit();
}

DownloadEngine::~DownloadEngine() { m_dispatcher->Shutdown(); }

DownloadItem* DownloadEngine::Add() {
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
  settings.Arbiter = m_arbiter;
  for (auto& item : m_items) {
    auto job = std::make_shared<DownloadJob>();
    job->Item = item.get();
    job->Url = item->m_url.toStdString();
    job->LocalFile = item->m_localFile;
    job->State = item->m_state;
    job->LastStatus = item->m_status;
    job->Settings = settings;
    item->m_job = job;
    item->m_busy = true;
    m_dispatcher->Enqueue(std::move(job));
  }
  if (!m_items.empty()) m_dispatcher->StartWorkers(m_maxStartedItems);
}

void DownloadEngine::Stop() {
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
  if (e->type() != DownloadDispatcher::WakeEventType()) return QObject::event(e);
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
  if (!h) return;
  DownloadItem* item = h->Job->Item;
  SyncState(item->m_state, h->Job->State);
  const QPointer<DownloadEngine> alive(this);
  try {
    switch (h->What) {
      case HandOff::Kind::Data: {
        // One event per chunk, each seeing the segment as it stood after that chunk.
        ResourceStateItem& segment = item->m_state.Items[0];
        qint64 at = segment.BytesProceed() - h->ChunkBytes;
        for (int i = 0; i < h->Chunks; ++i) {
          at += h->Sizes[static_cast<size_t>(i)];
          segment.SetBytesProceed(at);
          if (OnDataItemProceed) OnDataItemProceed(item, h->Sizes[static_cast<size_t>(i)]);
          if (!alive) return;
        }
        break;
      }
      case HandOff::Kind::Error:
        if (OnError) OnError(item, h->Text, h->Code);
        break;
      case HandOff::Kind::Retry:
        if (OnRetryWait) OnRetryWait(item);
        break;
      case HandOff::Kind::Status:
        item->m_status = h->Status;
        if (OnStatusChanged) OnStatusChanged(item, h->Status);
        break;
    }
  } catch (const std::exception& e) {
    h->HandlerFailed = true;
    h->HandlerError = QString::fromUtf8(e.what());
  } catch (...) {
    h->HandlerFailed = true;
    h->HandlerError = QStringLiteral("Unknown error");
  }
  // A handler that destroyed the engine took the workers, and this hand-off, with it.
  if (!alive) return;
  if (h->Final && !(h->HandlerFailed && h->Status == psSuccess)) item->m_busy = false;
  dispatcher->Complete(h);
}
