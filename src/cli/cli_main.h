// The program without a window: the sub-commands run on a QCoreApplication, so no display is
// needed. main() asks here first and starts the window only when the arguments are not a
// command-line request.
//
// Threads: the main thread, before any QCoreApplication exists.
#pragma once

#include <optional>

// Runs the command line when the arguments ask for it and returns its exit status; returns
// nothing, having done nothing, when they do not (the window then starts).
std::optional<int> RunCommandLine(int argc, char** argv);
