// talewick-refresh-replay <books> <delay ms>: serves a replay of LibriVox's list of <books>
// generated books and their Internet Archive items on 127.0.0.1, each answer <delay ms> late,
// prints "port <n>" and runs until its standard input closes. For bench/refresh-bench.sh.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

#include "catalogue/catalogue_version.h"
#include "refresh/librivox_replay.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: talewick-refresh-replay <books> <delay ms>\n");
    return 2;
  }
  HttpTestServer server;
  if (!server.Start()) return 1;
  LibriVoxReplay replay(server, LibriVoxReplay::GeneratedBooks(args.at(1).toLongLong(), 30001,
                                                               kBuiltInSourceCurrentUntil + 86400));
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
