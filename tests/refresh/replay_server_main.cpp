// talewick-refresh-replay <books> <delay ms> [sweep]: serves a replay of LibriVox's list of
// <books> generated books and their Internet Archive items on 127.0.0.1, each answer <delay ms>
// late, prints "port <n>" and runs until its standard input closes. The books are new (ids from
// 30001, catalogued after the built-in catalogue) for bench/refresh-bench.sh; with "sweep" they
// are ids 1 to <books>, all catalogued long before, listed with the built-in catalogue's ids
// (up to 11021) last, so that the sweep for book facts reads the whole list
// (bench/details-sweep-bench.sh).
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "catalogue/catalogue_version.h"
#include "refresh/librivox_replay.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool sweep = args.size() == 4 && args.at(3) == QLatin1String("sweep");
  if (args.size() != 3 && !sweep) {
    std::fprintf(stderr, "usage: talewick-refresh-replay <books> <delay ms> [sweep]\n");
    return 2;
  }
  HttpTestServer server;
  if (!server.Start()) return 1;
  const qint64 count = args.at(1).toLongLong();
  QList<ReplayBook> books;
  if (sweep) {
    constexpr qint64 kBuiltInIds = 11021;
    books = LibriVoxReplay::GeneratedBooks(std::max<qint64>(0, count - kBuiltInIds),
                                           kBuiltInIds + 1, 1000);
    books.append(LibriVoxReplay::GeneratedBooks(std::min(count, kBuiltInIds), 1, 1000));
    // Entries the size of LibriVox's own: about 20 sections and 900 characters of description.
    const QString words = QStringLiteral(
        "<p>A tale of a long voyage, of storms, of friendship found and lost, and of the way home "
        "told by a narrator who has seen much of the world and forgotten little of it. </p>");
    for (ReplayBook& book : books) {
      book.Sections = int(1 + book.Id % 40);
      book.LongerDescription = words.repeated(5);
    }
  } else {
    books = LibriVoxReplay::GeneratedBooks(count, 30001, kBuiltInSourceCurrentUntil + 86400);
  }
  LibriVoxReplay replay(server, std::move(books));
  replay.DelayMs = args.at(2).toInt();
  std::printf("port %u\n", unsigned(server.Port()));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::printf("max-in-flight %d requests %lld\n", replay.MaxInFlight(),
              static_cast<long long>(replay.Targets().size()));
  return 0;
}
