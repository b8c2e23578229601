// One file's run on a worker thread: its tries, each HTTP answer applied as http_answer decides,
// and the events handed to the owner.
//
// Threads: a worker thread of the dispatcher, one job at a time.
#pragma once

#include <curl/curl.h>

#include "engine/download_dispatcher.h"

// Runs one job with the worker's curl handle (reused across its files, so connections are kept).
// Returns after the job's final event, or at once when the engine is going away.
void RunDownloadJob(DownloadJob& job, DownloadDispatcher& dispatcher, CURL* curl);
