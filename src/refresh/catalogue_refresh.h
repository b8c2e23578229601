// The catalogue refresh: asks LibriVox for the books catalogued since the catalogue's own time,
// fetches each book's file list from the Internet Archive, and writes whole books into the
// installed catalogue file (catalogue/catalogue_store.h). Used by the Update Catalogue dialog,
// by `talewick-pro --refresh-catalogue` and (its fetching part) by `talewick-catalogue harvest`.
//
// A good citizen of two free services: at most MaxRequests requests at once in all, a User-Agent
// naming the program and its version, 429 and 503 answers and Retry-After honoured (every worker
// pauses), and no address asked twice in one refresh except to retry a failed answer.
//
// Threads: RefreshCatalogue and BookHarvester run on the calling thread (never the user-interface
// thread: they block for minutes), with worker threads of their own for the file lists. The
// progress callback runs on the calling thread. The cancel flag may be set from any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <stdexcept>

#include "catalogue/catalogue_rows.h"

// A refresh that could not be done; what() is the one-line reason in UTF-8.
class RefreshError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RefreshProgress {
  enum class Phase { Listing, FetchingFiles, FetchingDetails };
  Phase What = Phase::Listing;
  // Listing: books found so far; FetchingFiles: books whose list has come; FetchingDetails: books
  // whose facts are stored.
  qint64 Done = 0;
  qint64 Total = 0;  // FetchingFiles: books to fetch; FetchingDetails: books without facts
};

// "Asking LibriVox for new books", "Fetching file lists 37 of 212" or "Fetching book details 40
// of 19,000".
QString RefreshPhaseText(const RefreshProgress& progress);

struct CatalogueRefreshOptions {
  QString LibriVoxBase = DefaultLibriVoxBase();  // scheme and host, no trailing slash
  QString ArchiveBase = DefaultArchiveBaseForRefresh();
  QByteArray UserAgent = RefreshUserAgent();
  int MaxRequests = 4;
  int PageSize = 50;
  int Tries = 5;            // per address, for failures worth another try
  int RetryDelayMs = 2000;  // the first pause after a failure; doubled for each further one
  int MaxRetryAfterSeconds = 300;
  qint64 MaxAnswerBytes = 32 << 20;
  // How long one answer may take from the request to its last byte.
  int AnswerTimeMs = 120000;
  // The most books LibriVox's list of new books may hold: a list that pages on beyond it (new ids
  // on every page) is refused. The whole catalogue holds some 20,000.
  qint64 MaxListedBooks = 200000;
  int BatchSize = 64;  // books fetched before they are written, in key order
  // Books to ask for again are asked at most this often.
  qint64 PendingIntervalSeconds = 20 * 3600;
  std::function<void(const RefreshProgress&)> Progress;
  // A book left out, and why (one line).
  std::function<void(const QString&)> Notice;

  // https://librivox.org, or TALEWICK_LIBRIVOX_API_URL when set.
  static QString DefaultLibriVoxBase();
  // https://archive.org, or TALEWICK_ARCHIVE_URL when set (metadata and file addresses).
  static QString DefaultArchiveBaseForRefresh();
  // "Talewick Pro/<version> (catalogue refresh)".
  static QByteArray RefreshUserAgent();
};

struct RefreshSummary {
  qint64 Added = 0;
  qint64 Updated = 0;
  qint64 Unchanged = 0;
  qint64 Pending = 0;   // not added yet (no files of the three formats yet, or no such item)
  qint64 Skipped = 0;   // facts that cannot become rows (see Notice)
  qint64 Detailed = 0;  // books of the catalogue whose facts the sweep of the whole list stored
  qint64 Books = 0;     // books in the catalogue afterwards
  bool Cancelled = false;
};

// "12 books added, 3 updated." with the pending and skipped ones when there are any.
QString RefreshSummaryText(const RefreshSummary& summary);

// Fetches books and their file lists from the two services.
class BookHarvester {
 public:
  BookHarvester(const CatalogueRefreshOptions& options, const std::atomic<bool>& cancel);
  ~BookHarvester();
  BookHarvester(const BookHarvester&) = delete;
  BookHarvester& operator=(const BookHarvester&) = delete;

  // The finished books LibriVox has catalogued since the time, each once, in ascending id.
  // Throws RefreshError when the list cannot be had; returns what it has when cancelled.
  QList<CatalogueBookFacts> ListBooksSince(qint64 since);

  // Whether an item's file list came (Files filled, possibly with none of the three formats).
  enum class ItemState { Listed, Missing };
  // Fetches the file lists of the books (their Files replaced), in batches; onBook runs on the
  // calling thread for each book, in the order given. Stops early when cancelled.
  void FetchFiles(QList<CatalogueBookFacts> books,
                  const std::function<void(const CatalogueBookFacts&, ItemState)>& onBook);

  // The shared clients and patience, for the refresh's own sweep.
  struct Impl;
  Impl& Internals() { return *m_impl; }

 private:
  Impl* m_impl;
};

// Refreshes the catalogue file at the path (which must exist): the books LibriVox catalogued since
// the catalogue's time are added or updated with their facts (book_details.h); then, once per
// catalogue, the whole list is swept for the facts of the books that have none yet (the built-in
// ones). The sweep keeps its progress in the catalogue page by page, so a run that is cancelled
// or killed goes on where it stopped and no page whose books were stored is asked for again; it
// ends at the list's end, when every book has its facts, or after a number of pages tied to the
// catalogue's size (a list that never ends). Holds a lock beside the file for
// its whole run, so that no two refreshes write one catalogue. Throws RefreshError when the
// refresh cannot be done (the lock is held elsewhere, the list cannot be had, the file cannot be
// written); the books written before stay whole. A cancel ends it early with Cancelled set.
RefreshSummary RefreshCatalogue(const QString& cataloguePath,
                                const CatalogueRefreshOptions& options,
                                const std::atomic<bool>& cancel);
