// How long the main window takes from a change of the search box, or from List All, to a result
// list the user can scroll (rows filled with their columns, view laid out and its first screen
// drawn), from a selection to a drawn details pane of a book with 100 chapters, and the process's
// resident memory with the whole catalogue listed.
//
// Runs on the catalogue named by TALEWICK_CATALOGUE (default: the built-in catalogue of the build
// folder, build*/catalogue/Mervath.dat, as scripts/bench-ui.sh passes it) on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise. The two books the pane benchmark selects get 100
// chapters written into the catalogue it opens. `--make-doubled-catalogue=<folder>` makes the
// catalogue of 20,000 books (doubled_catalogue.h) in the folder and ends.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <cstdio>
#include <functional>

#include "app/preferences.h"
#include "catalogue/book_details.h"
#include "catalogue/book_format_totals.h"
#include "catalogue/catalogue_database.h"
#include "doubled_catalogue.h"
#include "search/search_query.h"
#include "search/search_result_model.h"
#include "ui/book_details_pane.h"
#include "ui/main_window.h"

namespace {

MainWindow* g_window = nullptr;

// Resident memory of this process in MiB, from /proc/self/status.
double ResidentMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  return 0;
}

// Until the list can be scrolled: its pending layout done and its visible rows painted. The rest
// of the window (status bar, selection state) is brought up to date afterwards, untimed.
void SettleList() {
  g_window->resultList->doItemsLayout();
  g_window->resultList->viewport()->repaint();
}

void SettleWindow() { QCoreApplication::processEvents(); }

// Times fill() from an emptied search box to a list the user can scroll; the emptying and the
// settling afterwards are untimed.
void TimeListFill(benchmark::State& state, const std::function<void()>& fill) {
  double whole = 0;
  int runs = 0;
  for (auto _ : state) {
    g_window->searchEdit->clear();
    SettleList();
    SettleWindow();
    QElapsedTimer clock;
    clock.start();
    fill();
    SettleList();
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    // A search of thousands of books appends the rest after the first screenful: the time to
    // the whole list, reported beside.
    SettleWindow();
    SettleList();
    whole += double(clock.nsecsElapsed()) / 1e6;
    ++runs;
  }
  state.counters["matches"] = g_window->SearchResults().Count();
  state.counters["whole_ms"] = runs > 0 ? whole / runs : 0;
}

// One instant search of the query, timed from the text change.
void BM_InstantSearch(benchmark::State& state, const char* query) {
  EnableInstantSearch = true;
  TimeListFill(state, [query] { g_window->searchEdit->setText(QString::fromUtf8(query)); });
}

// The same text the way every search ran before the forgiving search: the full-text query as
// typed (whole words, accents and non-ASCII case counting) and one title query per match, into
// the window's own model and list.
void BM_WholeWordSearch(benchmark::State& state, const char* query) {
  auto& model = const_cast<SearchResultModel&>(g_window->SearchResults());
  TimeListFill(state, [query, &model] {
    model.Clear();
    std::vector<TSearchResultData> rows;
    SearchBooks(QString::fromUtf8(query),
                [&rows](TSQLiteTable& table) { return AddSearchResultRow(rows, table); });
    model.SetRows(std::move(rows));
  });
}

void BM_ListAll(benchmark::State& state) {
  TimeListFill(state, [] { g_window->listAllAction->trigger(); });
  state.counters["rss_MiB"] = ResidentMiB();
}

// Scrolling the whole list from top to bottom one screen at a time, with every screen drawn.
void BM_ScrollWholeList(benchmark::State& state) {
  g_window->listAllAction->trigger();
  SettleList();
  QTreeView* list = g_window->resultList;
  for (auto _ : state) {
    list->scrollToTop();
    QScrollBar* bar = list->verticalScrollBar();
    int screens = 0;
    while (bar->value() < bar->maximum()) {
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      list->viewport()->repaint();
      ++screens;
    }
    state.counters["screens"] = screens;
  }
}

// From a selection to the drawn pane of a book with 100 chapters; two such books take turns, so
// that every selection shows another book.
void BM_SelectBookDetails(benchmark::State& state) {
  g_window->listAllAction->trigger();
  SettleList();
  SettleWindow();
  QTreeView* list = g_window->resultList;
  QWidget* pane = g_window->DetailsPane();
  int row = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    list->setCurrentIndex(g_window->SearchResults().index(row));
    pane->repaint();
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    row = 1 - row;
  }
  state.counters["chapters"] = static_cast<double>(
      GetBookDetails(g_window->DetailsPane()->BookId()).value_or(BookDetails{}).Sections.size());
}

// The book the pane benchmarks show first, with every book listed.
qint64 FirstListedBook() {
  g_window->listAllAction->trigger();
  return g_window->SearchResults().Row(0)->AbookID;
}

// Its parts: reading the book's facts from the catalogue, and laying out and drawing the page.
void BM_ReadBookDetails(benchmark::State& state) {
  const qint64 id = FirstListedBook();
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetBookDetails(id));
    benchmark::DoNotOptimize(ReadBookFormatTotals(CatalogueDatabase(), id));
  }
}

void BM_DrawBookDetailsPage(benchmark::State& state) {
  BookFactsPage page;
  page.Details = GetBookDetails(FirstListedBook());
  page.Title = QStringLiteral("A title");
  QTextBrowser* browser = g_window->DetailsPane()->Browser();
  for (auto _ : state) {
    browser->setHtml(BookFactsHtml(page));
    browser->viewport()->repaint();
  }
}

BENCHMARK(BM_SelectBookDetails)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBookDetails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBookDetailsPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstantSearch, commonest_word_the, "the")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstantSearch, of, "of")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstantSearch, and, "and")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstantSearch, dickens, "Dickens")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The word being typed: every query matches its last word as a prefix, a one-letter prefix being
// the worst case; beside each, the whole-word search of the same text.
BENCHMARK_CAPTURE(BM_InstantSearch, prefix_the, "the")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstantSearch, prefix_a, "a")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstantSearch, prefix_s, "s")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstantSearch, prefix_sherlo, "sherlo")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeWordSearch, the, "the")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeWordSearch, a, "a")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeWordSearch, s, "s")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeWordSearch, sherlo, "sherlo")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAll)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollWholeList)->Unit(benchmark::kMillisecond);

// The first two books get 100 chapters with long titles, several readers and the rest of a full
// set of facts.
void WriteHundredChapterBooks() {
  TSQLiteDatabase& db = CatalogueDatabase();
  db.ClearParams();
  QList<qint64> ids;
  for (TSQLiteTable rows =
           db.GetTable(QStringLiteral("SELECT AbookID FROM Abooks ORDER BY AbookID LIMIT 2"));
       !rows.Eof(); rows.Next())
    ids.append(rows.FieldAsInteger(QStringLiteral("AbookID")));
  for (qint64 id : ids) {
    BookDetails book = GetBookDetails(id).value_or(BookDetails{});
    book.AbookId = id;
    book.FeedFacts = true;
    book.Seconds = 100 * 1500;
    book.CopyrightYear = 1900;
    book.Description =
        QString(QStringLiteral("A description of a few sentences, as LibriVox writes them. "))
            .repeated(12);
    book.RssUrl = QStringLiteral("https://librivox.org/rss/%1").arg(id);
    book.TextSourceUrl = QStringLiteral("https://www.gutenberg.org/ebooks/%1").arg(id);
    book.Sections.clear();
    for (int i = 1; i <= 100; ++i)
      book.Sections.append({i,
                            QStringLiteral("Chapter %1: The Adventure of the Speckled Band").arg(i),
                            {QStringLiteral("Reader %1").arg(i % 9)},
                            1200 + i * 7});
    book.Readers = BookReadersFromSections(book.Sections);
    if (book.Genres.isEmpty()) book.Genres = {QStringLiteral("Detective Fiction")};
    WriteBookDetails(db, book);
  }
}

QString CataloguePath() {
  const QString given = qEnvironmentVariable("TALEWICK_CATALOGUE");
  if (!given.isEmpty()) return given;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../catalogue/Mervath.dat");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Nothing of the user's: the window reads no preferences file and writes none.
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);

  // Made in a run of its own, so that the measuring run's memory holds nothing of the making.
  const QString makeOption = QStringLiteral("--make-doubled-catalogue=");
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (!argument.startsWith(makeOption)) continue;
    QElapsedTimer clock;
    clock.start();
    const QString path = BuildDoubledCatalogue(argument.mid(makeOption.size()));
    std::printf("Made %s (%d books) in %.1f s\n", qPrintable(path), kDoubledCatalogueBooks,
                double(clock.elapsed()) / 1000.0);
    return 0;
  }
  const QString catalogue = CataloguePath();
  if (!QFileInfo::exists(catalogue)) {
    std::fprintf(stderr, "No catalogue at %s; set TALEWICK_CATALOGUE.\n", qPrintable(catalogue));
    return 1;
  }
  OpenCatalogueDatabase(catalogue);
  WriteHundredChapterBooks();
  IniFilePath = home.filePath(QStringLiteral("Mervath.ini"));
  CheckForUpdates = false;
  std::printf("Catalogue: %s, %lld books; resident memory before the window: %.1f MiB\n",
              qPrintable(QFileInfo(catalogue).canonicalFilePath()),
              static_cast<long long>(GetBookCount()), ResidentMiB());
  {
    MainWindow window;
    g_window = &window;
    window.resize(800, 520);
    window.show();
    SettleWindow();
    QElapsedTimer clock;
    clock.start();
    window.LoadBookSummaries();
    std::printf("Book summaries read in %lld ms\n", static_cast<long long>(clock.elapsed()));
    std::printf("Resident memory with the window shown: %.1f MiB\n", ResidentMiB());
    benchmark::RunSpecifiedBenchmarks();
    window.listAllAction->trigger();
    SettleList();
    SettleWindow();
    std::printf("Resident memory with the whole catalogue listed: %.1f MiB\n", ResidentMiB());
    g_window = nullptr;
  }
  CloseCatalogueDatabase();
  benchmark::Shutdown();
  return 0;
}
