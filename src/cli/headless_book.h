// One book downloading without a window: the download window's record, engine and state machine
// (the same plan, engine settings, status rule and playlist), reporting to a callback instead of
// showing anything.
//
// Threads: the thread of the QCoreApplication, which runs the engine's events.
#pragma once

#include <QString>
#include <functional>

#include "download/book_bytes.h"
#include "download/book_plan.h"
#include "download/download_state.h"
#include "engine/download_engine.h"

struct UnfinishedBook;

class HeadlessBook {
 public:
  // Loads the plan's files into a book engine.
  explicit HeadlessBook(const BookPlan& plan);
  ~HeadlessBook();
  HeadlessBook(const HeadlessBook&) = delete;
  HeadlessBook& operator=(const HeadlessBook&) = delete;

  // Starts every file asynchronously (nothing for a book without files).
  void Start();
  // Stops every file; IsBusy turns false once the engine has wound down.
  void Stop() { m_engine.Stop(); }
  bool IsBusy() const { return m_engine.IsBusy(); }

  TDownloadState State() const { return m_state; }
  bool IsDone() const { return m_state == dsFinished || m_state == dsError; }
  // The facts, with DownloadedBytes as counted so far (Files as planned).
  const BookPlan& Book() const { return m_book; }
  double TransferRate() const { return BookTransferRate(m_engine); }
  // While a file waits between tries: why, when the next try comes and which it is, in words
  // (RetryWaitText); empty otherwise.
  QString RetryText() const;
  // The local files of its engine, in list order.
  QStringList LocalFiles() const { return BookLocalFiles(m_engine); }
  // How many of the book's files the download has made (and marked) so far.
  int MarkedFileCount() const {
    int marked = 0;
    for (int i = 0; i < m_engine.Count(); ++i)
      if (m_engine.Item(i)->ResourceState().Mark.IsSet()) ++marked;
    return marked;
  }
  // The first failure: the file's name and the engine's reason; empty while none.
  QString ErrorText() const { return m_error; }
  // The finished book's playlist (empty before).
  QString PlaylistFile() const { return m_playlist; }

  // Whether the records keep the book: it has files and has not finished. A failed book keeps
  // its record too, so that the same command or resume continues it later.
  bool KeepsRecord() const { return m_engine.Count() > 0 && m_state != dsFinished; }
  UnfinishedBook Record() const;

  // Called once, when the book has finished or failed (from the engine's event).
  std::function<void(HeadlessBook&)> OnDone;

 private:
  void StatusChanged(TclProcessStatus status);
  void Failed(DownloadItem* item, const QString& errorText, int errorCode);
  void LearnChecksum(DownloadItem& item);

  BookPlan m_book;
  DownloadEngine m_engine;
  BookBytes m_bytes;  // DownloadedBytes counts each byte of the book once
  TDownloadState m_state = dsUnknown;
  int m_finishedCnt = 0;
  QString m_error;
  QString m_playlist;  // the finished book's playlist
};
