// The program without a window: the sub-commands run on a QCoreApplication, so no display is
// needed. main() asks here first and starts the window only when the arguments are not a
// command-line request.
//
// Threads: the main thread, before any QCoreApplication exists.
#pragma once

#include <optional>

#include "cli/cli_commands.h"

// Runs the command line when the arguments ask for it and returns its exit status; returns
// nothing, having done nothing, when they do not (the window then starts). handOff (optional)
// hands a download to the program's running window.
std::optional<int> RunCommandLine(int argc, char** argv, const WindowHandOff& handOff = {});
