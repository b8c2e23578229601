// The update check's HTTP exchange on libcurl: one form post to the maker's site.
//
// Threads: any but the user-interface thread, since it blocks for up to TotalTimeoutMs.
#pragma once

#include <QByteArray>
#include <optional>

struct UpdatePost {
  QByteArray Url;
  QByteArray Body;  // form fields, already encoded
  long ConnectTimeoutMs = 30000;
  long TotalTimeoutMs = 60000;  // connecting and the whole exchange, redirects included
};

// Posts and returns the reply's body; no value on any failure (no connection, a final status of
// 400 or above, too many redirects, a reply body over 64 KiB, a time-out). Throws nothing. Built
// without TALEWICK_UPDATE_CHECK it posts nothing and gives no value.
std::optional<QByteArray> PostUpdateRequest(const UpdatePost& post);
