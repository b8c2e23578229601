// Turns SIGTERM, SIGINT and SIGHUP into an orderly close of the program: the signal handler only
// writes a byte into a socket pair (the self-pipe trick) and the user-interface thread's event
// loop does the rest.
#pragma once

#include <functional>

// Catches SIGTERM, SIGINT and SIGHUP for the rest of the process's life. The first of them to
// arrive runs onSignal from the calling thread's event loop (the user-interface thread; the main
// window closes itself there as File > Exit does). Later ones are swallowed: a repeated Ctrl+C or
// a second SIGTERM must not end the process in the middle of the shutdown the first one started
// (saving the unfinished downloads); a process that must stop at once is sent SIGKILL.
// Call on the thread of QCoreApplication, after it exists. A later call replaces onSignal and
// arms the delivery again. Returns false when the handlers could not be installed; the signals
// then keep their default action.
bool InstallTerminationSignalHandlers(std::function<void()> onSignal);

// From here on the signals are swallowed without running onSignal. For a shutdown that began
// some other way, so that a signal during it does not reach a window that is going away.
// User-interface thread.
void SwallowTerminationSignals();

// Whether a signal has arrived that the event loop has not handled yet (a start that waits
// without an event loop asks this to stop waiting). Any thread.
bool TerminationSignalPending();

// Whether a signal has arrived at all, handled or not: the start-up stops at its next step and
// the main window is not shown. User-interface thread.
bool TerminationRequested();
