// Running a command-line request.
#include "cli/cli_main.h"

#include <QCoreApplication>
#include <QStringList>
#include <csignal>

#include "cli/cli_commands.h"
#include "cli/command_line.h"

std::optional<int> RunCommandLine(int argc, char** argv, const WindowHandOff& handOff) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (!IsCommandLineRequest(arguments)) return std::nullopt;
  // A reader that goes away early (`| head -1`) must not end a download half-way: writes to it
  // then fail quietly, and the work goes on.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication application(argc, argv);
  return RunCommand(ParseCommandLine(arguments), handOff);
}
