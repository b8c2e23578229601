// libcurl's process-wide set-up.
#include "app/curl_global.h"

#include <curl/curl.h>

#include <mutex>

void EnsureCurlGlobalInit() {
  // One flag for the whole program: libcurl before 7.84 does not allow two threads to run its
  // global set-up at the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
