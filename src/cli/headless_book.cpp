// A book downloading without a window.
#include "cli/headless_book.h"

#include "download/playlist.h"
#include "download/unfinished_downloads.h"

HeadlessBook::HeadlessBook(const BookPlan& plan) : m_book(plan) {
  ConfigureBookEngine(m_engine);
  LoadBookIntoEngine(plan, m_engine);
  m_engine.OnStatusChanged = [this](DownloadItem*, TclProcessStatus status) {
    StatusChanged(status);
  };
  m_engine.OnDataItemProceed = [this](DownloadItem*, int currentDataSize) {
    m_book.DownloadedBytes += static_cast<qint64>(currentDataSize);
  };
  m_engine.OnError = [this](DownloadItem* item, const QString& errorText, int) {
    Failed(item, errorText);
  };
}

HeadlessBook::~HeadlessBook() {
  // The engine stops and joins its workers in its own destructor; nothing may call back here.
  m_engine.OnStatusChanged = nullptr;
  m_engine.OnDataItemProceed = nullptr;
  m_engine.OnError = nullptr;
}

void HeadlessBook::Start() {
  if (m_engine.Count() == 0) return;
  m_finishedCnt = 0;
  m_engine.Start();
}

UnfinishedBook HeadlessBook::Record() const { return RecordRunningBook(m_book, m_engine); }

void HeadlessBook::StatusChanged(TclProcessStatus status) {
  const StatusReaction reaction = ReactToStatus(m_state, m_finishedCnt, m_engine.Count(), status);
  // Throws when the playlist cannot be written: the engine then fails the last file.
  if (reaction == StatusReaction::Finish)
    WriteFinishedBookPlaylist(m_book.AudiobookFolder, m_engine);
  if (reaction == StatusReaction::Fail) {
    Failed(nullptr, QString());
    return;
  }
  m_state = StateAfter(reaction, m_state);
  if (reaction == StatusReaction::Finish && OnDone) OnDone(*this);
}

void HeadlessBook::Failed(DownloadItem* item, const QString& errorText) {
  if (item != nullptr && m_error.isEmpty())
    m_error = BareFileName(item->LocalFile()) + QStringLiteral(": ") + errorText;
  if (IsDone()) return;
  m_engine.Stop();
  m_state = dsError;
  if (OnDone) OnDone(*this);
}
