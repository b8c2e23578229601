// The one owner of libcurl easy handles, shared by every part of the program that makes transfers.
//
// Threads: a handle belongs to one thread at a time; MakeCurlEasy may be called from any thread.
#pragma once

#include <curl/curl.h>

#include <memory>

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// Runs libcurl's process-wide set-up (once) and makes a handle; null when libcurl cannot.
CurlEasy MakeCurlEasy();
