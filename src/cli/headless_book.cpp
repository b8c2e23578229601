// A book downloading without a window.
#include "cli/headless_book.h"

#include "catalogue/catalogue_database.h"
#include "download/download_planning.h"
#include "download/playlist.h"
#include "download/unfinished_downloads.h"
#include "refresh/archive_checksum.h"

HeadlessBook::HeadlessBook(const BookPlan& plan) : m_book(plan) {
  ConfigureBookEngine(m_engine);
  LoadBookIntoEngine(plan, m_engine);
  // A file that does not match the catalogue is judged by the archive, as in the window.
  m_engine.SetChecksumArbiter(ArchiveChecksumArbiter());
  m_bytes.Reset(m_engine);
  m_engine.OnStatusChanged = [this](DownloadItem* item, TclProcessStatus status) {
    m_book.DownloadedBytes += m_bytes.Update(*item);
    if (status == psSuccess && item->ResourceState().Renewed) LearnChecksum(*item);
    StatusChanged(status);
  };
  m_engine.OnDataItemProceed = [this](DownloadItem* item, int) {
    m_book.DownloadedBytes += m_bytes.Update(*item);
  };
  m_engine.OnError = [this](DownloadItem* item, const QString& errorText, int errorCode) {
    Failed(item, errorText, errorCode);
  };
}

HeadlessBook::~HeadlessBook() {
  // The engine stops and joins its workers in its own destructor; nothing may call back here.
  m_engine.OnStatusChanged = nullptr;
  m_engine.OnDataItemProceed = nullptr;
  m_engine.OnError = nullptr;
}

// A file that matched the archive's newer facts: the catalogue keeps them, as the window's does.
// A catalogue that cannot be written (read-only, busy, not open for resume) keeps the old ones.
void HeadlessBook::LearnChecksum(DownloadItem& item) {
  item.ResourceState().Renewed = false;
  const PublishedFile& facts = item.ResourceState().Expected;
  try {
    UpdateFileChecksum(m_book.AudiobookID, m_book.FormatID, item.URL(), facts.Size, facts.MD5);
  } catch (const std::exception&) {
  }
}

void HeadlessBook::Start() {
  if (m_engine.Count() == 0) return;
  m_finishedCnt = 0;
  m_engine.Start();
}

QString HeadlessBook::RetryText() const {
  if (IsDone()) return {};
  const DownloadItem* waiting = WaitingItem(m_engine);
  return waiting != nullptr ? RetryWaitText(waiting->ResourceState().Retry) : QString();
}

UnfinishedBook HeadlessBook::Record() const { return RecordRunningBook(m_book, m_engine); }

void HeadlessBook::StatusChanged(TclProcessStatus status) {
  const StatusReaction reaction = ReactToStatus(m_state, m_finishedCnt, m_engine.Count(), status);
  // Throws when the playlist cannot be written: the engine then fails the last file.
  if (reaction == StatusReaction::Finish)
    m_playlist = WriteFinishedBookPlaylist(m_book.AudiobookFolder, m_engine);
  if (reaction == StatusReaction::Fail) {
    Failed(nullptr, QString(), 0);
    return;
  }
  m_state = StateAfter(reaction, m_state);
  if (reaction == StatusReaction::Finish && OnDone) OnDone(*this);
}

void HeadlessBook::Failed(DownloadItem* item, const QString& errorText, int errorCode) {
  if (item != nullptr && m_error.isEmpty())
    m_error = FileFailureText(BareFileName(item->LocalFile()), errorText, errorCode);
  if (IsDone()) return;
  m_engine.Stop();
  m_state = dsError;
  if (OnDone) OnDone(*this);
}
