// The state of one book's download and the rule that moves it on each status the engine reports
// for one of the book's files. Pure logic; the download window applies the outcome.
#pragma once

#include <QtGlobal>

#include "engine/download_engine.h"

enum TDownloadState : quint8 { dsUnknown, dsDownloading, dsPaused, dsFinished, dsError };

// What the download window does for one status event.
enum class StatusReaction {
  Nothing,      // finished or failed book, a repeated status, or a file finished before the last
  ClearStatus,  // psUnknown: no status icon or text; state dsUnknown
  Finish,       // the last file finished: playlist, "Finished!", Play enabled; state dsFinished
  Fail,         // a file failed: stop everything, "Error"; state dsError
  Downloading,  // a transfer began: "Downloading…"; state dsDownloading
  Paused        // a transfer was stopped: "Paused"; state dsPaused
};

// Counts a finished file in finishedCnt (whatever the outcome) unless the book is already
// finished or failed, and tells the reaction. fileCount is the number of files of the book.
StatusReaction ReactToStatus(TDownloadState state, int& finishedCnt, int fileCount,
                             TclProcessStatus status);

// The state a reaction leads to from the current one.
TDownloadState StateAfter(StatusReaction reaction, TDownloadState current);

// Whether the records of unfinished books keep a book: it is running, paused or failed (a failed
// book keeps its bytes and is tried again at the next start), or it was started and nothing has
// been reported since (startPending); never while its window is closing, since the close deletes
// the files of an unfinished book. The exit save and the periodic write both ask
// this.
bool KeepsRecord(TDownloadState state, bool startPending, bool closing);
