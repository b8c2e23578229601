// Playing a book through the book player for the playback figures: the time from Play to the
// first sound position, then the process's CPU share of one core and its peak memory while the
// book plays. Prints one "name value unit" line per figure.
//   player_playback_bench <book folder> [seconds to measure, default 30]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "player/book_player.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <book folder> [seconds]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 30;
  QTemporaryDir store;
  BookPlayer::Options options;
  options.storePath = store.filePath(QStringLiteral("Listening.json"));
  BookPlayer player(options, nullptr);
  if (!player.HasAudioOutput()) {
    std::fprintf(stderr, "no audio output\n");
    return 1;
  }
  BookToPlay book;
  book.folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
  book.title = QStringLiteral("Benchmark");
  std::printf("rss_before_open %ld KB\n", PeakRssKb());
  player.Open(book);

  QElapsedTimer sinceStart;
  double cpuAtSound = 0;
  bool sounding = false;
  QObject::connect(&player, &BookPlayer::PositionChanged, &app, [&](qint64 ms) {
    if (sounding || ms <= 0) return;
    sounding = true;
    std::printf("play_to_sound %.1f ms\n", double(sinceStart.nsecsElapsed()) / 1e6);
    cpuAtSound = CpuSeconds();
    sinceStart.restart();
    QTimer::singleShot(seconds * 1000, &app, [&] {
      const double wall = double(sinceStart.nsecsElapsed()) / 1e9;
      const double cpu = CpuSeconds() - cpuAtSound;
      std::printf("cpu_one_core %.2f %% (%.2f s of CPU in %.1f s)\n", 100.0 * cpu / wall, cpu,
                  wall);
      std::printf("peak_rss %ld KB\n", PeakRssKb());
      std::printf("position %lld ms after %.1f s\n", qlonglong(player.PositionMs()), wall);
      app.quit();
    });
  });
  QObject::connect(&player, &BookPlayer::Message, &app,
                   [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  sinceStart.start();
  player.Play();
  QTimer::singleShot((seconds + 30) * 1000, &app, [&] {
    std::fprintf(stderr, "no sound within the time\n");
    app.exit(1);
  });
  return app.exec();
}
