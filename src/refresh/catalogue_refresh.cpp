// Fetching from LibriVox and the Internet Archive, and writing whole books.
#include "refresh/catalogue_refresh.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/data_folder_lock.h"
#include "catalogue/catalogue_store.h"
#include "refresh/refresh_http.h"
#include "refresh/service_answers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Trailing slashes are cut so that a path starting with a slash can be appended without doubling
// it. An unset or blank variable gives the fallback.
QString BaseFromEnvironment(const char* name, const QString& fallback) {
  QString base = qEnvironmentVariable(name).trimmed();
  if (base.isEmpty()) return fallback;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

qint64 Now() { return QDateTime::currentSecsSinceEpoch(); }

}  // namespace

QString CatalogueRefreshOptions::DefaultLibriVoxBase() {
  return BaseFromEnvironment("TALEWICK_LIBRIVOX_API_URL", QStringLiteral("https://librivox.org"));
}

// ArchiveBaseForDownloads takes its address from here too, so the refresh and the check of
// downloaded files ask the same server.
QString CatalogueRefreshOptions::DefaultArchiveBaseForRefresh() {
  return BaseFromEnvironment("TALEWICK_ARCHIVE_URL", DefaultArchiveBase());
}

QByteArray CatalogueRefreshOptions::RefreshUserAgent() {
  return QByteArrayLiteral("Talewick Pro/" TALEWICK_VERSION " (catalogue refresh)");
}

// The listing text has no numbers because the length of the list is not known while it is being
// read; ListBooksSince reports a total of 0.
QString RefreshPhaseText(const RefreshProgress& progress) {
  if (progress.What == RefreshProgress::Phase::Listing)
    return QCoreApplication::translate("CatalogueRefresh", "Asking LibriVox for new books");
  if (progress.What == RefreshProgress::Phase::FetchingDetails)
    return QCoreApplication::translate("CatalogueRefresh", "Fetching book details %1 of %2")
        .arg(progress.Done)
        .arg(progress.Total);
  return QCoreApplication::translate("CatalogueRefresh", "Fetching file lists %1 of %2")
      .arg(progress.Done)
      .arg(progress.Total);
}

// The first sentence is always there, even with zeros; the others are added only when their count
// is above zero. Unchanged books are not mentioned.
QString RefreshSummaryText(const RefreshSummary& summary) {
  QString text = QCoreApplication::translate("CatalogueRefresh", "%1 books added, %2 updated.")
                     .arg(summary.Added)
                     .arg(summary.Updated);
  if (summary.Pending > 0)
    text += QLatin1Char(' ') +
            QCoreApplication::translate("CatalogueRefresh",
                                        "%1 not ready yet; they are asked for again next time.")
                .arg(summary.Pending);
  if (summary.Skipped > 0)
    text += QLatin1Char(' ') +
            QCoreApplication::translate("CatalogueRefresh", "%1 left out (unusable facts).")
                .arg(summary.Skipped);
  if (summary.Detailed > 0)
    text += QLatin1Char(' ') +
            QCoreApplication::translate("CatalogueRefresh", "Details of %1 books stored.")
                .arg(summary.Detailed);
  return text;
}

// ---- Asking with patience ----

struct BookHarvester::Impl {
  // Keeps references to options and cancel, so both must outlive the harvester.
  Impl(const CatalogueRefreshOptions& options, const std::atomic<bool>& cancel)
      : Options(options), Cancel(cancel) {
    // One client for each request that may run at once, and at least one even when MaxRequests is
    // 0, since ListBooksSince uses the first without asking.
    for (int i = 0; i < std::max(1, options.MaxRequests); ++i)
      Clients.push_back(
          std::make_unique<RefreshHttpClient>(options.UserAgent, &cancel, options.AnswerTimeMs));
  }

  // Sleeps until the shared pause is over, in short steps so that a cancel is seen at once.
  void WaitForPause(Clock::time_point until) {
    for (;;) {
      if (Cancel.load()) return;
      // Read anew at each step, because another worker may have lengthened the shared pause in the
      // meantime.
      const Clock::time_point pause = std::max(until, PauseUntil());
      const auto now = Clock::now();
      if (now >= pause) return;
      std::this_thread::sleep_for(
          std::min<Clock::duration>(pause - now, std::chrono::milliseconds(50)));
    }
  }
  Clock::time_point PauseUntil() {
    std::lock_guard lock(Mutex);
    return SharedPause;
  }
  void PauseAll(Clock::time_point until) {
    std::lock_guard lock(Mutex);
    // A pause can only grow: if one worker was told to wait 10 seconds and another 2, all of them
    // wait the 10.
    SharedPause = std::max(SharedPause, until);
  }

  // Asks until an answer is not worth asking again for, or the tries are used up. A 429 or 503
  // pauses every worker for its Retry-After (or the growing delay).
  template <typename Read>
  auto Ask(RefreshHttpClient& client, const QString& url, Read read, bool& gotAnswer) {
    // Stays empty when a cancel comes before the first request. Callers must therefore look at
    // gotAnswer before they trust the meaning; when the tries are used up it holds the last
    // failure.
    decltype(read(ServiceAnswer())) meaning{};
    auto delay = std::chrono::milliseconds(std::max(0, Options.RetryDelayMs));
    gotAnswer = false;
    for (int attempt = 1; attempt <= std::max(1, Options.Tries) && !Cancel.load(); ++attempt) {
      WaitForPause(Clock::now());
      if (Cancel.load()) break;
      const ServiceAnswer answer = client.Get(url, Options.MaxAnswerBytes);
      meaning = read(answer);
      if (answer.Final) break;  // asking again cannot help
      // A negative RetryAfterSeconds means the server named no time, and the delay is used
      // instead. With RetryDelayMs 1000 the delays run 1, 2, 4 seconds; a named time is cut to
      // MaxRetryAfterSeconds, and the delay doubles in that case too.
      if (answer.Status == 429 || answer.Status == 503) {
        const auto wait =
            answer.RetryAfterSeconds >= 0
                ? std::chrono::milliseconds(
                      1000LL * std::min(answer.RetryAfterSeconds, Options.MaxRetryAfterSeconds))
                : delay;
        PauseAll(Clock::now() + wait);
        delay *= 2;
        // The waiting itself is done by WaitForPause at the head of the loop, which all workers
        // pass before a request.
        continue;
      }
      if (!meaning.Retry) {
        gotAnswer = true;
        return meaning;
      }
      // Other failures hold up this worker alone, unless a shared pause lasts longer.
      WaitForPause(Clock::now() + delay);
      delay *= 2;
    }
    return meaning;
  }

  const CatalogueRefreshOptions& Options;
  const std::atomic<bool>& Cancel;
  // Worker w uses Clients[w], so no client serves two threads at once.
  std::vector<std::unique_ptr<RefreshHttpClient>> Clients;
  std::mutex PageMutex;  // SweepBookDetails's queue of pages
  // Guards SharedPause, and is held just long enough to read or set it, never during a sleep or a
  // request.
  std::mutex Mutex;
  Clock::time_point SharedPause{};
  // Needs no lock: it is used by the thread that calls FetchFiles, not by the workers.
  QHash<QString, ArchiveItem> SharedItems;  // items of more than one book, kept for the others
};

namespace {

// What Ask needs from one answer: the page itself, the reason if it failed, and whether asking
// again may help.
struct PageMeaning {
  LibriVoxPage Page;
  QString Failure;
  bool Retry = false;
};

PageMeaning ReadPage(const ServiceAnswer& answer) {
  PageMeaning meaning;
  if (!answer.Error.isEmpty()) {
    meaning.Failure = answer.Error;
    // An answer over the size limit would be too large again, so it is not retried. This depends
    // on the words of the error text; if they change there, they must change here and in ReadItem.
    meaning.Retry = !answer.Error.contains(QLatin1String("larger than"));
    return meaning;
  }
  meaning.Page = ReadLibriVoxPage(answer.Status, answer.Body);
  // Only an error page is worth another try. A page of kind Bad counts as an answer, and the
  // callers decide what to do with it.
  meaning.Retry = meaning.Page.What == LibriVoxPage::Kind::ErrorPage;
  meaning.Failure = meaning.Page.Problem;
  return meaning;
}

struct ItemMeaning {
  ArchiveItem Item;
  bool Retry = false;
};

// The counterpart of ReadPage for the archive's metadata, with the same rule for what is asked
// again.
ItemMeaning ReadItem(const ServiceAnswer& answer) {
  ItemMeaning meaning;
  if (!answer.Error.isEmpty()) {
    meaning.Item.Problem = answer.Error;
    meaning.Retry = !answer.Error.contains(QLatin1String("larger than"));
    return meaning;
  }
  meaning.Item = ReadArchiveMetadata(answer.Status, answer.Body);
  meaning.Retry = meaning.Item.What == ArchiveItem::Kind::ErrorPage;
  return meaning;
}

}  // namespace

BookHarvester::BookHarvester(const CatalogueRefreshOptions& options,
                             const std::atomic<bool>& cancel)
    : m_impl(new Impl(options, cancel)) {}

BookHarvester::~BookHarvester() { delete m_impl; }

// Reads the list page by page: with a PageSize of 50 the offsets are 0, 50, 100 and so on. A page
// that cannot be read throws instead of being passed over, because the caller afterwards moves the
// "current until" date forward and books on a lost page would not be listed again. A cancel
// returns what was read so far.
QList<CatalogueBookFacts> BookHarvester::ListBooksSince(qint64 since) {
  const CatalogueRefreshOptions& options = m_impl->Options;
  std::map<qint64, CatalogueBookFacts> books;
  const int limit = std::max(1, options.PageSize);
  for (qint64 offset = 0; !m_impl->Cancel.load(); offset += limit) {
    bool gotAnswer = false;
    const PageMeaning meaning = m_impl->Ask(
        *m_impl->Clients.front(), LibriVoxPageUrl(options.LibriVoxBase, since, limit, offset),
        ReadPage, gotAnswer);
    if (m_impl->Cancel.load()) break;
    if (!gotAnswer || meaning.Page.What == LibriVoxPage::Kind::Bad)
      throw RefreshError(QStringLiteral("LibriVox's list of new books could not be read (%1)")
                             .arg(meaning.Failure)
                             .toStdString());
    if (meaning.Page.What == LibriVoxPage::Kind::End) break;
    // Keyed by id, so a book that shows up on two pages counts once, with its later facts, and the
    // result comes out in ascending id.
    for (const CatalogueBookFacts& book : meaning.Page.Books) books.insert_or_assign(book.Id, book);
    // The second test catches a server that keeps sending the same books: their number would then
    // stay the same while the page number grows.
    if (qint64(books.size()) > options.MaxListedBooks || offset / limit > options.MaxListedBooks)
      throw RefreshError(QStringLiteral("LibriVox's list of new books does not end (more than %1 "
                                        "books)")
                             .arg(options.MaxListedBooks)
                             .toStdString());
    if (options.Progress)
      options.Progress({RefreshProgress::Phase::Listing, qint64(books.size()), 0});
    // A page with fewer entries than asked for is the last one, which saves a request for an empty
    // page.
    if (meaning.Page.Entries < limit) break;
  }
  QList<CatalogueBookFacts> list;
  list.reserve(qsizetype(books.size()));
  for (auto& [id, book] : books) list.append(std::move(book));
  return list;
}

// Works batch by batch: threads fetch the items of a batch, are joined, and then onBook is called
// for its books in list order on the calling thread. A callback may therefore use a store or
// counters without a lock.
void BookHarvester::FetchFiles(
    QList<CatalogueBookFacts> books,
    const std::function<void(const CatalogueBookFacts&, ItemState)>& onBook) {
  Impl& impl = *m_impl;
  const CatalogueRefreshOptions& options = impl.Options;
  QHash<QString, int> itemUses;
  // Several books may share one archive item; the count tells which items are worth keeping beyond
  // their batch.
  for (const CatalogueBookFacts& book : books) ++itemUses[book.ArchiveId];
  const qint64 total = books.size();
  qint64 done = 0;
  const qsizetype batchSize = std::max(1, options.BatchSize);
  for (qsizetype first = 0; first < books.size() && !impl.Cancel.load(); first += batchSize) {
    const qsizetype count = std::min(batchSize, books.size() - first);
    // The items of this batch not asked for before, each once.
    QStringList identifiers;
    for (qsizetype i = first; i < first + count; ++i) {
      const QString& id = books.at(i).ArchiveId;
      if (!impl.SharedItems.contains(id) && !identifiers.contains(id)) identifiers.append(id);
    }
    // Sized before the workers start and never resized, so each worker can write its own slot
    // without a lock.
    std::vector<ArchiveItem> items(size_t(identifiers.size()));
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> finished{0};
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    std::vector<std::thread> workers;
    // No more workers than items to fetch. When all items are already in SharedItems one worker
    // still starts, and ends at once.
    const size_t workerCount =
        std::min(impl.Clients.size(), size_t(std::max<qsizetype>(1, identifiers.size())));
    for (size_t w = 0; w < workerCount; ++w) {
      workers.emplace_back([&, w] {
        // The atomic next++ hands out each index once, so a quick worker simply takes more items
        // than a slow one.
        for (qsizetype i = next++; i < identifiers.size() && !impl.Cancel.load(); i = next++) {
          bool gotAnswer = false;
          ItemMeaning meaning =
              impl.Ask(*impl.Clients[w], ArchiveMetadataUrl(options.ArchiveBase, identifiers.at(i)),
                       ReadItem, gotAnswer);
          // The tries are used up, so the error page is now final; as Bad it is reported through
          // Notice below.
          if (!gotAnswer && meaning.Item.What == ArchiveItem::Kind::ErrorPage)
            meaning.Item.What = ArchiveItem::Kind::Bad;
          items[size_t(i)] = std::move(meaning.Item);
          ++finished;
          doneSignal.notify_one();
        }
      });
    }
    qint64 reported = -1;
    {
      std::unique_lock lock(doneMutex);
      while (finished.load() < identifiers.size() && !impl.Cancel.load()) {
        // Workers signal without holding doneMutex, so a signal may slip by; the limit of 100 ms
        // makes up for that and also lets a cancel be noticed.
        doneSignal.wait_for(lock, std::chrono::milliseconds(100));
        // Counts items, which can be fewer than the books of the batch when books share one; the
        // report after the batch brings the number up to the full count.
        const qint64 now = done + std::min<qint64>(finished.load(), count);
        if (options.Progress && now != reported) {
          reported = now;
          options.Progress({RefreshProgress::Phase::FetchingFiles, now, total});
        }
      }
    }
    // Joined before items is read: from here on no other thread touches it.
    for (std::thread& worker : workers) worker.join();
    // After a cancel some slots may never have been filled, and their books would wrongly be
    // reported as missing, so the whole batch is dropped.
    if (impl.Cancel.load()) break;
    for (qsizetype i = 0; i < identifiers.size(); ++i)
      if (itemUses.value(identifiers.at(i)) > 1)
        impl.SharedItems.insert(identifiers.at(i), items[size_t(i)]);
    for (qsizetype i = first; i < first + count && !impl.Cancel.load(); ++i) {
      CatalogueBookFacts& book = books[i];
      // Not among this batch's identifiers means that the item was fetched for an earlier batch
      // and kept in SharedItems.
      const qsizetype at = identifiers.indexOf(book.ArchiveId);
      const ArchiveItem& item = at >= 0 ? items[size_t(at)] : impl.SharedItems[book.ArchiveId];
      if (item.What != ArchiveItem::Kind::Files && !item.Problem.isEmpty() && options.Notice &&
          item.What == ArchiveItem::Kind::Bad)
        options.Notice(QStringLiteral("%1 (%2): the file list could not be read (%3)")
                           .arg(book.Id)
                           .arg(book.ArchiveId, item.Problem));
      book.Files = item.Files;
      // Anything other than a file list counts as missing, whether the item is absent or its
      // answer was unreadable.
      onBook(book, item.What == ArchiveItem::Kind::Files ? ItemState::Listed : ItemState::Missing);
      book.Files.clear();  // memory stays bounded by one batch
    }
    done += count;
    if (options.Progress) options.Progress({RefreshProgress::Phase::FetchingFiles, done, total});
  }
}

// ---- The sweep for the facts of books that have none ----

namespace {

// One state entry holds either the progress text or the word for done. Once it is done, later runs
// leave the sweep at its first line.
const QString kDetailsSweepState = QStringLiteral("details_sweep");
const QString kSweepDone = QStringLiteral("done");

// The sweep's progress as kept in CatalogueState: "limit=50 next=300 done=400,450 end=600": every
// page below next and the pages named after done are stored, and the list ends before end (-1:
// not known yet).
struct SweepProgress {
  qint64 Limit = 0;
  qint64 Next = 0;
  QSet<qint64> Done;
  qint64 End = -1;

  // Reads back what Text wrote. Progress that does not fit is given up entirely; that costs
  // requests but no data, since the sweep looks just for books still without facts.
  static SweepProgress Read(const QString& text, qint64 limit) {
    SweepProgress progress;
    progress.Limit = limit;
    bool ok = true;
    qint64 storedLimit = -1;
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QString value = part.section(QLatin1Char('='), 1);
      if (part.startsWith(QLatin1String("limit=")))
        storedLimit = value.toLongLong(&ok);
      else if (part.startsWith(QLatin1String("next=")))
        progress.Next = value.toLongLong(&ok);
      else if (part.startsWith(QLatin1String("end=")))
        progress.End = value.toLongLong(&ok);
      else if (part.startsWith(QLatin1String("done=")))
        for (const QString& offset : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
          progress.Done.insert(offset.toLongLong(&ok));
      if (!ok) break;
    }
    // Pages of another size, or a damaged value: start again from the first page.
    if (!ok || storedLimit != limit || progress.Next < 0 || progress.Next % limit != 0)
      return SweepProgress{limit, 0, {}, -1};
    // Drops offsets that say nothing new or do not lie on a page boundary. With limit 50 and next
    // 100, the offsets 50, 100 and 130 go and 150 stays.
    for (auto it = progress.Done.begin(); it != progress.Done.end();)
      it = *it <= progress.Next || *it % limit != 0 ? progress.Done.erase(it) : std::next(it);
    return progress;
  }

  // Pages arrive in any order, so one ahead of Next is remembered until the gap closes. With limit
  // 50, Next 100 and 150 in Done, marking 100 moves Next to 200 and leaves Done empty.
  void MarkDone(qint64 offset) {
    if (offset >= Next) Done.insert(offset);
    while (Done.remove(Next)) Next += Limit;
  }
  bool IsDone(qint64 offset) const { return offset < Next || Done.contains(offset); }

  QString Text() const {
    QList<qint64> done(Done.begin(), Done.end());
    // A set has no fixed order; sorting gives the same text for the same progress.
    std::sort(done.begin(), done.end());
    QStringList offsets;
    for (const qint64 offset : done) offsets.append(QString::number(offset));
    return QStringLiteral("limit=%1 next=%2 done=%3 end=%4")
        .arg(Limit)
        .arg(Next)
        .arg(offsets.join(u','))
        .arg(End);
  }
};

struct SweptPage {
  qint64 Offset = 0;
  PageMeaning Meaning;
  bool GotAnswer = false;
};

// Pages through the whole list with up to MaxRequests requests at once and stores the facts of
// the catalogue's books that have none; the pages are written as they come, each with the
// sweep's progress in the same transaction.
void SweepBookDetails(BookHarvester::Impl& impl, CatalogueStore& store, RefreshSummary& summary) {
  const CatalogueRefreshOptions& options = impl.Options;
  if (store.State(kDetailsSweepState) == kSweepDone) return;
  QSet<qint64> wanted;
  for (const qint64 id : store.BooksWithoutFeedFacts()) wanted.insert(id);
  if (wanted.isEmpty()) {
    // Nothing is missing, so the sweep is recorded as done without a single request.
    store.WriteBookFacts({}, kDetailsSweepState, kSweepDone);
    return;
  }
  const qint64 total = wanted.size();
  const qint64 limit = std::max(1, options.PageSize);
  SweepProgress progress = SweepProgress::Read(store.State(kDetailsSweepState), limit);
  // The list holds about as many books as the catalogue; one that pages on far beyond that is
  // not a list that ends.
  const qint64 pageCap = (2 * store.BookCount() + 1000) / limit + 1;
  // The first offset known to be past the list.
  qint64 end = progress.End >= 0 ? std::min(progress.End, pageCap * limit) : pageCap * limit;

  // Guards what workers and writer share: pages, ask, end, stop, running and progress. The store,
  // wanted, failure and stored belong to the calling thread, which is the writer.
  std::mutex& mutex = impl.PageMutex;
  // Wakes the writer when a page is queued or a worker ends; room wakes workers that wait for the
  // queue to shrink.
  std::condition_variable arrived;
  std::condition_variable room;
  std::deque<SweptPage> pages;
  // Pages wait here for the writer; beyond this many the workers wait for it instead.
  const size_t maxWaiting = 2 * impl.Clients.size();
  qint64 ask = progress.Next;
  bool stop = false;
  size_t running = 0;
  // Must be called with the mutex held. With limit 50, next=300 and done=400,450 it hands out 300
  // and 350, then skips to 500.
  const auto nextOffset = [&]() -> std::optional<qint64> {
    while (progress.IsDone(ask)) ask += limit;  // progress is read under the mutex too
    if (stop || ask >= end || impl.Cancel.load()) return std::nullopt;
    const qint64 offset = ask;
    ask += limit;
    return offset;
  };
  std::vector<std::thread> workers;
  const size_t workerCount = impl.Clients.size();
  {
    std::lock_guard lock(mutex);
    running = workerCount;
  }
  // The count is fixed before any worker starts: a worker that finds nothing to ask ends at once.
  for (size_t w = 0; w < workerCount; ++w) {
    workers.emplace_back([&, w] {
      for (;;) {
        std::optional<qint64> offset;
        {
          std::unique_lock lock(mutex);
          // The limit is checked before the request, not when the page is queued, so it can be
          // passed a little: with 4 clients it is 8, and with 7 pages waiting all four may go on
          // and bring the queue to 11.
          room.wait(lock, [&] { return pages.size() < maxWaiting || stop; });
          offset = nextOffset();
          if (!offset) break;
        }
        SweptPage page;
        page.Offset = *offset;
        // Asked without the mutex, so requests overlap and the writer can go on. A since of 0 asks
        // for the whole list.
        page.Meaning = impl.Ask(*impl.Clients[w],
                                LibriVoxPageUrl(options.LibriVoxBase, 0, int(limit), *offset),
                                ReadPage, page.GotAnswer);
        std::lock_guard lock(mutex);
        // The end is known at once, so no worker asks on past it while the writer catches up.
        if (page.GotAnswer && page.Meaning.Page.What == LibriVoxPage::Kind::End)
          end = std::min(end, page.Offset);
        else if (page.GotAnswer && page.Meaning.Page.What == LibriVoxPage::Kind::Books &&
                 page.Meaning.Page.Entries < limit)
          end = std::min(end, page.Offset + limit);
        // Queued even when no answer came: the writer learns of the failure this way and stops the
        // sweep.
        pages.push_back(std::move(page));
        arrived.notify_one();
      }
      // Counted down under the mutex, after the worker's last page is queued, so when running is 0
      // and the queue is empty nothing more can come.
      std::lock_guard lock(mutex);
      --running;
      arrived.notify_one();
    });
  }

  // A write that fails ends the sweep: the workers are stopped and joined before it is told.
  struct Joiner {
    std::mutex& Mutex;
    bool& Stop;
    std::condition_variable& Room;
    std::vector<std::thread>& Workers;
    // Runs on the normal way out and when a write throws. As joiner is declared after workers it
    // is destroyed first; destroying a thread that is still joinable would end the program.
    ~Joiner() {
      {
        std::lock_guard lock(Mutex);
        Stop = true;
      }
      Room.notify_all();
      for (std::thread& worker : Workers) worker.join();
    }
  } joiner{mutex, stop, room, workers};

  QString failure;
  qint64 stored = 0;
  for (;;) {
    SweptPage page;
    {
      std::unique_lock lock(mutex);
      // Pages still queued are taken even after the last worker has ended; the loop ends when both
      // are used up.
      arrived.wait(lock, [&] { return !pages.empty() || running == 0; });
      if (pages.empty()) break;
      page = std::move(pages.front());
      pages.pop_front();
      room.notify_one();
    }
    if (!page.GotAnswer) {
      // Asked as often as patience allows, or cancelled: the page is asked for next time.
      if (!impl.Cancel.load() && failure.isEmpty()) failure = page.Meaning.Failure;
      std::lock_guard lock(mutex);
      // The loop goes on instead of breaking, so pages already fetched are still stored. The
      // failed page is not marked done and remains open in the saved progress.
      stop = true;
      continue;
    }
    QList<BookDetails> facts;
    if (page.Meaning.Page.What == LibriVoxPage::Kind::Books) {
      for (const CatalogueBookFacts& book : page.Meaning.Page.Books)
        if (book.Details && wanted.remove(book.Id)) facts.append(*book.Details);
    } else if (page.Meaning.Page.What == LibriVoxPage::Kind::Bad && options.Notice) {
      // Not the list's shape, and asking again will not change it: the page is passed over.
      options.Notice(QStringLiteral("book details at %1: not the book list (%2)")
                         .arg(page.Offset)
                         .arg(page.Meaning.Failure));
    }
    QString state;
    {
      std::lock_guard lock(mutex);
      if (page.Meaning.Page.What == LibriVoxPage::Kind::End)
        end = std::min(end, page.Offset);
      else if (page.Meaning.Page.What == LibriVoxPage::Kind::Books &&
               page.Meaning.Page.Entries < limit)
        end = std::min(end, page.Offset + limit);
      // Pages past the end were asked before it was known; they hold nothing.
      if (page.Offset < end) progress.MarkDone(page.Offset);
      // Saved only when the end was really found; the cap is a guess from the catalogue's size and
      // may differ in the next run.
      if (end < pageCap * limit) progress.End = end;
      // Finished when no book is left without facts or no page is left before the end. With end
      // 600 and pages of 50, storing the page at 550 as the last open one brings Next to 600.
      if (wanted.isEmpty() || progress.Next >= end) stop = true;
      state = wanted.isEmpty() || progress.Next >= end ? kSweepDone : progress.Text();
    }
    // Called without the mutex, so that workers keep fetching while the database writes. It is
    // also called for a page with no new facts, to save the progress.
    store.WriteBookFacts(facts, kDetailsSweepState, state);
    stored += facts.size();
    if (options.Progress)
      options.Progress({RefreshProgress::Phase::FetchingDetails, stored, total});
  }
  summary.Detailed += stored;
  if (!failure.isEmpty() && options.Notice)
    options.Notice(QStringLiteral("book details: the list could not be read (%1); the rest is "
                                  "asked for next time")
                       .arg(failure));
  // Read without the mutex, since all workers have finished by now. An end still at the cap means
  // that the list never showed one: 20,000 books in pages of 50 give (2 * 20,000 + 1000) / 50 + 1
  // = 821 pages.
  if (end == pageCap * limit && progress.Next >= end && options.Notice)
    options.Notice(
        QStringLiteral("book details: the list did not end after %1 pages").arg(pageCap));
}

}  // namespace

// ---- Writing ----

namespace {

// An id of 0 stands for a format the catalogue does not use. A book whose files are all of that
// sort is treated as not ready, like one without files.
bool HasCatalogueFormat(const CatalogueBookFacts& book) {
  return std::any_of(book.Files.begin(), book.Files.end(), [](const CatalogueFileFacts& file) {
    return FormatIdForArchiveFormat(file.Format) != 0;
  });
}

// The listed books, and the remembered ones not listed again, in ascending id.
QList<CatalogueBookFacts> BooksToAsk(QList<CatalogueBookFacts> listed,
                                     const QList<CatalogueBookFacts>& pending) {
  // For a book in both lists the newly listed facts win. Listed 7 and 9 with pending 3 and 9 give
  // 3, 7, 9, the 9 from the listing.
  QSet<qint64> ids;
  for (const CatalogueBookFacts& book : listed) ids.insert(book.Id);
  for (const CatalogueBookFacts& book : pending)
    if (!ids.contains(book.Id)) listed.append(book);
  std::sort(listed.begin(), listed.end(),
            [](const CatalogueBookFacts& a, const CatalogueBookFacts& b) { return a.Id < b.Id; });
  return listed;
}

}  // namespace

RefreshSummary RefreshCatalogue(const QString& cataloguePath,
                                const CatalogueRefreshOptions& options,
                                const std::atomic<bool>& cancel) {
  const QString lockPath = cataloguePath + QStringLiteral(".refresh-lock");
  // Declared outside the try block, so it lives until the function returns or throws and covers
  // the whole run, the sweep included.
  DataFolderLock lock;
  switch (lock.TryAcquireFile(lockPath)) {
    case DataFolderLock::Result::Acquired:
      break;
    case DataFolderLock::Result::Busy:
      throw RefreshError(QCoreApplication::translate(
                             "CatalogueRefresh", "Another catalogue refresh is running on \"%1\".")
                             .arg(cataloguePath)
                             .toStdString());
    case DataFolderLock::Result::NotAFile:
      throw RefreshError(QCoreApplication::translate("CatalogueRefresh",
                                                     "\"%1\" is not a regular file; remove it "
                                                     "and try again.")
                             .arg(lockPath)
                             .toStdString());
    case DataFolderLock::Result::Unavailable:
      throw RefreshError(
          QCoreApplication::translate("CatalogueRefresh", "The lock file \"%1\" cannot be made.")
              .arg(lockPath)
              .toStdString());
  }
  RefreshSummary summary;
  // Database errors become RefreshError, so callers have one type to catch for both; a
  // RefreshError from the harvester passes through unchanged.
  try {
    CatalogueStore store(cataloguePath);
    // Taken before the list is asked for, so that a book added while this run is working falls
    // into the next run's range.
    const qint64 startedAt = Now();
    const qint64 since = store.CurrentUntil();
    BookHarvester harvester(options, cancel);
    QList<CatalogueBookFacts> books =
        BooksToAsk(harvester.ListBooksSince(since),
                   store.PendingBooks(startedAt - options.PendingIntervalSeconds));
    // Each book is stored as soon as its batch is in, so a cancel or a later error does not undo
    // the books already written.
    harvester.FetchFiles(std::move(books), [&](const CatalogueBookFacts& book,
                                               BookHarvester::ItemState state) {
      if (state == BookHarvester::ItemState::Missing || !HasCatalogueFormat(book)) {
        store.KeepPending(book, startedAt);
        ++summary.Pending;
        return;
      }
      CatalogueBookRows rows;
      // Facts that make no valid rows cost just this book: it is counted as skipped and not kept
      // as pending, and the run goes on.
      try {
        rows = MakeCatalogueBookRows(book, options.ArchiveBase);
      } catch (const CatalogueRowsError& error) {
        ++summary.Skipped;
        if (options.Notice)
          options.Notice(
              QStringLiteral("%1: left out: %2").arg(book.Id).arg(QString::fromUtf8(error.what())));
        return;
      }
      switch (store.WriteBook(book, rows, rows.UnknownSizes, startedAt)) {
        case CatalogueStore::Outcome::Added:
          ++summary.Added;
          break;
        case CatalogueStore::Outcome::Updated:
          ++summary.Updated;
          break;
        case CatalogueStore::Outcome::Unchanged:
          ++summary.Unchanged;
          break;
      }
    });
    // A cancelled run keeps what it wrote but leaves the date alone, so the next run lists from
    // the same point again. Otherwise the date never moves back: with startedAt 1,000,000 a since
    // of 996,000 becomes 996,400, while a since of 999,000 stays.
    summary.Cancelled = cancel.load();
    // LibriVox's list is read up to the start of this run; an hour's overlap covers clocks that
    // disagree.
    if (!summary.Cancelled) store.SetCurrentUntil(std::max(since, startedAt - 3600));
    if (!summary.Cancelled) {
      // Uses the harvester's clients and shared pause again, which are free because FetchFiles has
      // joined its workers. A cancel during the sweep does not take back the date set above; the
      // sweep has its own saved progress.
      SweepBookDetails(harvester.Internals(), store, summary);
      summary.Cancelled = cancel.load();
    }
    summary.Books = store.BookCount();
  } catch (const ESQLiteException& error) {
    throw RefreshError(
        QCoreApplication::translate("CatalogueRefresh", "The catalogue could not be written: %1")
            .arg(error.Message())
            .toStdString());
  }
  return summary;
}
