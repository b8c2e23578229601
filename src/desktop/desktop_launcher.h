// Handing an address or a file to the desktop's default program through xdg-open, which is run
// and watched until it ends: it exits non-zero when nothing could take the address ("no method
// available"), which starting it alone would not tell.
//
// Threads: the thread that runs the application's event loop (the user-interface thread).
#pragma once

#include <QUrl>
#include <functional>

enum class LaunchStart {
  Started,     // xdg-open runs; failed is called later if it cannot start or exits with a failure
  NoLauncher,  // no xdg-open on PATH: nothing was started and failed is never called
};

// Runs xdg-open with url. failed is called at most once, on this thread, after this returns. A
// launcher that stays as long as the program it started (a player run in the foreground) is left
// to run; only its failure is reported.
LaunchStart LaunchWithXdgOpen(const QUrl& url, std::function<void()> failed);
