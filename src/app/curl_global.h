// libcurl's process-wide set-up, shared by every part of the program that makes transfers.
//
// Threads: may be called from any thread, any number of times; the set-up runs once, and a call
// returns only after it has finished.
#pragma once

// Runs curl_global_init once for the whole program (never cleaned up: libcurl may be in use by
// detached threads up to the end of the process).
void EnsureCurlGlobalInit();
