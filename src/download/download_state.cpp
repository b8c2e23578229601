// The download state machine.
#include "download/download_state.h"

// Maps one engine status to a reaction, which StateAfter turns into the next state. Nothing is
// stored here: finishedCnt and the state belong to the caller, who carries them from call to call.
StatusReaction ReactToStatus(TDownloadState state, int& finishedCnt, int fileCount,
                             TclProcessStatus status) {
  // Checked before counting, so after one file fails, a later psSuccess can't raise finishedCnt or
  // revive the book.
  if (state == dsFinished || state == dsError) return StatusReaction::Nothing;
  switch (status) {
    case psUnknown:
      return StatusReaction::ClearStatus;
    case psSuccess:
      ++finishedCnt;
      // With fileCount 3, counts 1 and 2 give Nothing and 3 gives Finish.
      return finishedCnt == fileCount ? StatusReaction::Finish : StatusReaction::Nothing;
    case psFailed:
    case psErrors:
      return StatusReaction::Fail;
    case psProcess:
      return state != dsDownloading ? StatusReaction::Downloading : StatusReaction::Nothing;
    case psTerminated:
      return state != dsPaused ? StatusReaction::Paused : StatusReaction::Nothing;
  }
  return StatusReaction::Nothing;
}

TDownloadState StateAfter(StatusReaction reaction, TDownloadState current) {
  switch (reaction) {
    case StatusReaction::Nothing:
      return current;
    case StatusReaction::ClearStatus:
      return dsUnknown;
    case StatusReaction::Finish:
      return dsFinished;
    case StatusReaction::Fail:
      return dsError;
    case StatusReaction::Downloading:
      return dsDownloading;
    case StatusReaction::Paused:
      return dsPaused;
  }
  return current;
}

bool KeepsRecord(TDownloadState state, bool startPending, bool closing) {
  if (closing) return false;
  // A finished book, or an unknown one without startPending, gives false.
  return state == dsDownloading || state == dsPaused || state == dsError ||
         (state == dsUnknown && startPending);
}
