// Running a command-line request.
#include "cli/cli_main.h"

#include <QCoreApplication>
#include <QStringList>

#include "cli/cli_commands.h"
#include "cli/command_line.h"

std::optional<int> RunCommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (!IsCommandLineRequest(arguments)) return std::nullopt;
  QCoreApplication application(argc, argv);
  return RunCommand(ParseCommandLine(arguments));
}
