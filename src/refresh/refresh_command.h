// `talewick-pro --refresh-catalogue`: the catalogue refresh without a window, with progress lines
// on standard output and a one-line reason on standard error when it fails.
#pragma once

#include <functional>

inline constexpr char kRefreshCatalogueOption[] = "--refresh-catalogue";

// Runs the refresh on the installed catalogue (unpacked or upgraded first, as a start of the
// program would). windowIsRunning tells whether a window of the program runs: the refresh then
// refuses, since the window's own Update Catalogue is the place for it. SIGINT and SIGTERM cancel
// between books. Returns the exit status: 0 done, 1 failed, 2 refused, 3 cancelled. Needs a
// QCoreApplication; main thread.
int RunRefreshCommand(const std::function<bool()>& windowIsRunning);
