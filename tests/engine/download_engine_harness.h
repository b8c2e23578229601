// Test helpers for the download engine: an event recorder and a wait that keeps the owner's event
// loop running, as the program's user-interface thread does.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <map>
#include <vector>

#include "engine/download_engine.h"

struct EngineRecorder {
  struct Status {
    int Item;
    TclProcessStatus Value;
  };
  struct Error {
    int Item;
    QString Text;
    int Code;
  };

  explicit EngineRecorder(DownloadEngine& engine) {
    QThread* owner = QThread::currentThread();
    engine.OnStatusChanged = [this, owner](DownloadItem* item, TclProcessStatus status) {
      OffThread |= QThread::currentThread() != owner;
      Statuses.push_back({item->Index(), status});
    };
    engine.OnDataItemProceed = [this, owner](DownloadItem* item, int size) {
      OffThread |= QThread::currentThread() != owner;
      BadChunk |= size < 1 || size > DownloadEngine::kChunkSize;
      // Each event sees the segment as it stands after its own chunk.
      const qint64 proceed = item->ResourceState().Item(0).BytesProceed();
      auto last = LastProceed.find(item->Index());
      BadChunk |= last != LastProceed.end() && proceed != last->second + size && proceed > size;
      LastProceed[item->Index()] = proceed;
      Received[item->Index()] += size;
      if (OnData) OnData(item, size);
    };
    engine.OnError = [this, owner](DownloadItem* item, const QString& text, int code) {
      OffThread |= QThread::currentThread() != owner;
      Errors.push_back({item->Index(), text, code});
    };
  }

  std::vector<TclProcessStatus> StatusesOf(int item) const {
    std::vector<TclProcessStatus> result;
    for (const Status& s : Statuses)
      if (s.Item == item) result.push_back(s.Value);
    return result;
  }
  QStringList ErrorTexts() const {
    QStringList texts;
    for (const Error& e : Errors) texts << e.Text;
    return texts;
  }

  std::vector<Status> Statuses;
  std::vector<Error> Errors;
  std::map<int, qint64> Received;
  std::map<int, qint64> LastProceed;
  bool OffThread = false;  // an event ran on another thread than the engine's owner
  bool BadChunk = false;   // a data event outside 1..8192 bytes, or out of step with the segment
  std::function<void(DownloadItem*, int)> OnData;
};

// Runs the owner's event loop until the engine is idle; false on time-out.
inline bool WaitUntilIdle(const DownloadEngine& engine, int timeoutMs = 60000) {
  QDeadlineTimer deadline(timeoutMs);
  while (engine.IsBusy() && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return !engine.IsBusy();
}

// Runs the event loop until the condition holds; false on time-out.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition() && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return condition();
}
