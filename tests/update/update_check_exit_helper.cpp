// Child process for the update check's exit test: starts a check against the site given as its
// argument with long time-outs, waits for a line on standard input, then leaves main without
// running the event loop, so the worker is still busy (or its question still queued) at exit.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "update/update_check.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  UpdateCheckOptions options;
  options.SiteUrl = QString::fromLocal8Bit(argv[1]);
  options.ConnectTimeoutMs = 600000;
  options.TotalTimeoutMs = 600000;
  options.MachineGuidSource = [](QString&) { return false; };
  auto context = std::make_unique<QObject>();
  StartUpdateCheck(
      context.get(), [] { std::puts("ASKED"); }, options);
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
