// Fetching from LibriVox and the Internet Archive, and writing whole books.
#include "refresh/catalogue_refresh.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/data_folder_lock.h"
#include "catalogue/catalogue_store.h"
#include "refresh/refresh_http.h"
#include "refresh/service_answers.h"

namespace {

using Clock = std::chrono::steady_clock;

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

QString CatalogueRefreshOptions::DefaultArchiveBaseForRefresh() {
  return BaseFromEnvironment("TALEWICK_ARCHIVE_URL", DefaultArchiveBase());
}

QByteArray CatalogueRefreshOptions::RefreshUserAgent() {
  return QByteArrayLiteral("Talewick Pro/" TALEWICK_VERSION " (catalogue refresh)");
}

QString RefreshPhaseText(const RefreshProgress& progress) {
  if (progress.What == RefreshProgress::Phase::Listing)
    return QCoreApplication::translate("CatalogueRefresh", "Asking LibriVox for new books");
  return QCoreApplication::translate("CatalogueRefresh", "Fetching file lists %1 of %2")
      .arg(progress.Done)
      .arg(progress.Total);
}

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
  return text;
}

// ---- Asking with patience ----

struct BookHarvester::Impl {
  Impl(const CatalogueRefreshOptions& options, const std::atomic<bool>& cancel)
      : Options(options), Cancel(cancel) {
    for (int i = 0; i < std::max(1, options.MaxRequests); ++i)
      Clients.push_back(
          std::make_unique<RefreshHttpClient>(options.UserAgent, &cancel, options.AnswerTimeMs));
  }

  // Sleeps until the shared pause is over, in short steps so that a cancel is seen at once.
  void WaitForPause(Clock::time_point until) {
    for (;;) {
      if (Cancel.load()) return;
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
    SharedPause = std::max(SharedPause, until);
  }

  // Asks until an answer is not worth asking again for, or the tries are used up. A 429 or 503
  // pauses every worker for its Retry-After (or the growing delay).
  template <typename Read>
  auto Ask(RefreshHttpClient& client, const QString& url, Read read, bool& gotAnswer) {
    decltype(read(ServiceAnswer())) meaning{};
    auto delay = std::chrono::milliseconds(std::max(0, Options.RetryDelayMs));
    gotAnswer = false;
    for (int attempt = 1; attempt <= std::max(1, Options.Tries) && !Cancel.load(); ++attempt) {
      WaitForPause(Clock::now());
      if (Cancel.load()) break;
      const ServiceAnswer answer = client.Get(url, Options.MaxAnswerBytes);
      meaning = read(answer);
      if (answer.Final) break;  // asking again cannot help
      if (answer.Status == 429 || answer.Status == 503) {
        const auto wait =
            answer.RetryAfterSeconds >= 0
                ? std::chrono::milliseconds(
                      1000LL * std::min(answer.RetryAfterSeconds, Options.MaxRetryAfterSeconds))
                : delay;
        PauseAll(Clock::now() + wait);
        delay *= 2;
        continue;
      }
      if (!meaning.Retry) {
        gotAnswer = true;
        return meaning;
      }
      WaitForPause(Clock::now() + delay);
      delay *= 2;
    }
    return meaning;
  }

  const CatalogueRefreshOptions& Options;
  const std::atomic<bool>& Cancel;
  std::vector<std::unique_ptr<RefreshHttpClient>> Clients;
  std::mutex Mutex;
  Clock::time_point SharedPause{};
  QHash<QString, ArchiveItem> SharedItems;  // items of more than one book, kept for the others
};

namespace {

struct PageMeaning {
  LibriVoxPage Page;
  QString Failure;
  bool Retry = false;
};

PageMeaning ReadPage(const ServiceAnswer& answer) {
  PageMeaning meaning;
  if (!answer.Error.isEmpty()) {
    meaning.Failure = answer.Error;
    meaning.Retry = !answer.Error.contains(QLatin1String("larger than"));
    return meaning;
  }
  meaning.Page = ReadLibriVoxPage(answer.Status, answer.Body);
  meaning.Retry = meaning.Page.What == LibriVoxPage::Kind::ErrorPage;
  meaning.Failure = meaning.Page.Problem;
  return meaning;
}

struct ItemMeaning {
  ArchiveItem Item;
  bool Retry = false;
};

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
    for (const CatalogueBookFacts& book : meaning.Page.Books) books.insert_or_assign(book.Id, book);
    if (qint64(books.size()) > options.MaxListedBooks || offset / limit > options.MaxListedBooks)
      throw RefreshError(QStringLiteral("LibriVox's list of new books does not end (more than %1 "
                                        "books)")
                             .arg(options.MaxListedBooks)
                             .toStdString());
    if (options.Progress)
      options.Progress({RefreshProgress::Phase::Listing, qint64(books.size()), 0});
    if (meaning.Page.Entries < limit) break;
  }
  QList<CatalogueBookFacts> list;
  list.reserve(qsizetype(books.size()));
  for (auto& [id, book] : books) list.append(std::move(book));
  return list;
}

void BookHarvester::FetchFiles(
    QList<CatalogueBookFacts> books,
    const std::function<void(const CatalogueBookFacts&, ItemState)>& onBook) {
  Impl& impl = *m_impl;
  const CatalogueRefreshOptions& options = impl.Options;
  QHash<QString, int> itemUses;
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
    std::vector<ArchiveItem> items(size_t(identifiers.size()));
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> finished{0};
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    std::vector<std::thread> workers;
    const size_t workerCount =
        std::min(impl.Clients.size(), size_t(std::max<qsizetype>(1, identifiers.size())));
    for (size_t w = 0; w < workerCount; ++w) {
      workers.emplace_back([&, w] {
        for (qsizetype i = next++; i < identifiers.size() && !impl.Cancel.load(); i = next++) {
          bool gotAnswer = false;
          ItemMeaning meaning =
              impl.Ask(*impl.Clients[w], ArchiveMetadataUrl(options.ArchiveBase, identifiers.at(i)),
                       ReadItem, gotAnswer);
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
        doneSignal.wait_for(lock, std::chrono::milliseconds(100));
        const qint64 now = done + std::min<qint64>(finished.load(), count);
        if (options.Progress && now != reported) {
          reported = now;
          options.Progress({RefreshProgress::Phase::FetchingFiles, now, total});
        }
      }
    }
    for (std::thread& worker : workers) worker.join();
    if (impl.Cancel.load()) break;
    for (qsizetype i = 0; i < identifiers.size(); ++i)
      if (itemUses.value(identifiers.at(i)) > 1)
        impl.SharedItems.insert(identifiers.at(i), items[size_t(i)]);
    for (qsizetype i = first; i < first + count && !impl.Cancel.load(); ++i) {
      CatalogueBookFacts& book = books[i];
      const qsizetype at = identifiers.indexOf(book.ArchiveId);
      const ArchiveItem& item = at >= 0 ? items[size_t(at)] : impl.SharedItems[book.ArchiveId];
      if (item.What != ArchiveItem::Kind::Files && !item.Problem.isEmpty() && options.Notice &&
          item.What == ArchiveItem::Kind::Bad)
        options.Notice(QStringLiteral("%1 (%2): the file list could not be read (%3)")
                           .arg(book.Id)
                           .arg(book.ArchiveId, item.Problem));
      book.Files = item.Files;
      onBook(book, item.What == ArchiveItem::Kind::Files ? ItemState::Listed : ItemState::Missing);
      book.Files.clear();  // memory stays bounded by one batch
    }
    done += count;
    if (options.Progress) options.Progress({RefreshProgress::Phase::FetchingFiles, done, total});
  }
}

// ---- Writing ----

namespace {

bool HasCatalogueFormat(const CatalogueBookFacts& book) {
  return std::any_of(book.Files.begin(), book.Files.end(), [](const CatalogueFileFacts& file) {
    return FormatIdForArchiveFormat(file.Format) != 0;
  });
}

// The listed books, and the remembered ones not listed again, in ascending id.
QList<CatalogueBookFacts> BooksToAsk(QList<CatalogueBookFacts> listed,
                                     const QList<CatalogueBookFacts>& pending) {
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
  try {
    CatalogueStore store(cataloguePath);
    const qint64 startedAt = Now();
    const qint64 since = store.CurrentUntil();
    BookHarvester harvester(options, cancel);
    QList<CatalogueBookFacts> books =
        BooksToAsk(harvester.ListBooksSince(since),
                   store.PendingBooks(startedAt - options.PendingIntervalSeconds));
    harvester.FetchFiles(std::move(books), [&](const CatalogueBookFacts& book,
                                               BookHarvester::ItemState state) {
      if (state == BookHarvester::ItemState::Missing || !HasCatalogueFormat(book)) {
        store.KeepPending(book, startedAt);
        ++summary.Pending;
        return;
      }
      CatalogueBookRows rows;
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
    summary.Cancelled = cancel.load();
    // LibriVox's list is read up to the start of this run; an hour's overlap covers clocks that
    // disagree.
    if (!summary.Cancelled) store.SetCurrentUntil(std::max(since, startedAt - 3600));
    summary.Books = store.BookCount();
  } catch (const ESQLiteException& error) {
    throw RefreshError(
        QCoreApplication::translate("CatalogueRefresh", "The catalogue could not be written: %1")
            .arg(error.Message())
            .toStdString());
  }
  return summary;
}
