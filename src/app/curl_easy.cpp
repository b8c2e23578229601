// libcurl easy handles behind their owner.
#include "app/curl_easy.h"

#include "app/curl_global.h"

CurlEasy MakeCurlEasy() {
  EnsureCurlGlobalInit();
  return CurlEasy(curl_easy_init());
}
