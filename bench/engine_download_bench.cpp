// Headless driver for the download engine benchmark (scripts/bench-engine.sh): downloads the given
// addresses into a folder with one engine, as a download window does, and prints wall time,
// bytes and the CPU seconds of the whole process.
//
// Usage: engine_download_bench <folder> <files at once> <address>...
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "engine/download_engine.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: %s <folder> <files at once> <address>...\n", argv[0]);
    return 2;
  }
  DownloadEngine engine;
  engine.SetLocalFolder(args.at(1));
  engine.SetMaxStartedItems(args.at(2).toInt());
  for (qsizetype i = 3; i < args.size(); ++i) {
    DownloadItem* item = engine.Add();
    item->SetThreadCount(1);
    item->SetURL(args.at(i));
  }
  // What a download window does per event: add up the bytes and read the item's state.
  qint64 received = 0;
  double speed = 0;
  int finished = 0, failed = 0;
  engine.OnDataItemProceed = [&](DownloadItem* item, int size) {
    received += size;
    speed = item->ResourceState().Speed;
  };
  engine.OnStatusChanged = [&](DownloadItem*, TclProcessStatus status) {
    if (status == psSuccess) ++finished;
    if (status == psFailed || status == psErrors) ++failed;
    if (finished + failed == engine.Count()) QTimer::singleShot(0, &app, &QCoreApplication::quit);
  };
  engine.OnError = [](DownloadItem* item, const QString& text, int code) {
    std::fprintf(stderr, "%s: %s (%d)\n", qPrintable(item->URL()), qPrintable(text), code);
  };

  const double cpuBefore = CpuSeconds();
  QElapsedTimer timer;
  timer.start();
  engine.Start();
  app.exec();
  const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const double cpu = CpuSeconds() - cpuBefore;
  std::printf("files=%d failed=%d bytes=%lld wall=%.3f cpu=%.3f last_speed=%.0f\n", finished,
              failed, static_cast<long long>(received), wall, cpu, speed);
  return failed == 0 ? 0 : 1;
}
