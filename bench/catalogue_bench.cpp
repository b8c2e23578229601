// The catalogue's speed on the real built-in catalogue, each figure beside its reference:
//   - installing (unpacking) the catalogue against a plain streaming zlib inflate into a file;
//   - SearchBooks with one GetBookTitleAndURL per row (n + 1 statements) against the same n + 1
//     statements on bare sqlite3 calls, and against one JOIN statement giving the same rows;
//   - ListAllBooks over the whole catalogue;
//   - what a download asks for every book in one format (GetBookFileChecks: addresses, sizes and
//     MD5s) against the addresses alone (GetBookFileURIs, the same rows without the checksums);
//   - the n + 1 search under several connection settings (page cache size, memory mapping,
//     locking mode), which is how the catalogue's own settings were chosen.
// After the runs a table of the ratios is printed.
//
//   catalogue_bench [--stream <talewick-catalogue.zlib>] [--database <unpacked catalogue>]
//                   [Google Benchmark options]
// Without --stream the built-in catalogue is looked for where the program looks for it; without
// --database the queries run on a copy unpacked from the stream into a temporary folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalogue_installation.h"
#include "catalogue/catalogue_database.h"

namespace {

QString g_streamPath;
QString g_databasePath;
QTemporaryDir* g_workDir = nullptr;

const char* const kQueries[] = {"the", "love", "german", "a*", "history"};

struct BookRow {
  qint64 AbookID;
  QString Title;
  QString URL;
};

// ---------------------------------------------------------------------------------------------
// Installing

void BM_Install(benchmark::State& state) {
  const QString target = g_workDir->filePath(QStringLiteral("installed.dat"));
  for (auto _ : state) UnpackCatalogueStream(g_streamPath, target);
  state.SetBytesProcessed(state.iterations() * QFileInfo(target).size());
}

// The reference: zlib's own streaming inflate into a file with stdio, nothing else.
void PlainInflate(const char* source, const char* target) {
  FILE* in = std::fopen(source, "rb");
  FILE* out = std::fopen(target, "wb");
  if (!in || !out) throw std::runtime_error("cannot open the files");
  z_stream stream{};
  inflateInit(&stream);
  static unsigned char input[32768];
  static unsigned char output[32768];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    stream.avail_in = static_cast<uInt>(std::fread(input, 1, sizeof input, in));
    if (stream.avail_in == 0) break;
    stream.next_in = input;
    do {
      stream.next_out = output;
      stream.avail_out = sizeof output;
      rc = inflate(&stream, Z_NO_FLUSH);
      std::fwrite(output, 1, sizeof output - stream.avail_out, out);
    } while (stream.avail_out == 0);
  }
  inflateEnd(&stream);
  std::fclose(in);
  std::fclose(out);
}

void BM_PlainInflate(benchmark::State& state) {
  const QByteArray source = QFile::encodeName(g_streamPath);
  const QByteArray target = QFile::encodeName(g_workDir->filePath(QStringLiteral("plain.dat")));
  for (auto _ : state) PlainInflate(source.constData(), target.constData());
  state.SetBytesProcessed(state.iterations() * QFileInfo(QString::fromLocal8Bit(target)).size());
}

// ---------------------------------------------------------------------------------------------
// What a download reads: every book's files in 128 kbps MP3

std::vector<qint64> AllBookIds() {
  std::vector<qint64> ids;
  ListAllBooks([&ids](TSQLiteTable& table) {
    ids.push_back(table.FieldAsInteger(QStringLiteral("AbookID")));
    return true;
  });
  return ids;
}

template <typename Read>
void MeasureEveryBook(benchmark::State& state, const Read& read) {
  OpenCatalogueDatabase(g_databasePath);
  const std::vector<qint64> ids = AllBookIds();
  const auto run = [&] {
    size_t rows = 0;
    for (const qint64 id : ids) rows += read(id);
    return rows;
  };
  size_t rows = run();
  for (auto _ : state) rows = run();
  state.counters["rows"] = static_cast<double>(rows);
  CloseCatalogueDatabase();
}

void BM_FileChecks(benchmark::State& state) {
  MeasureEveryBook(state, [](qint64 id) {
    const QList<CatalogueFileCheck> files = GetBookFileChecks(id, 2);
    size_t checked = 0;
    for (const CatalogueFileCheck& file : files) checked += file.MD5.isEmpty() ? 0 : 1;
    return checked;
  });
}

void BM_FileURIs(benchmark::State& state) {
  MeasureEveryBook(state, [](qint64 id) { return size_t(GetBookFileURIs(id, 2).size()); });
}

// ---------------------------------------------------------------------------------------------
// Searching through the catalogue unit

// Times run(), which returns its number of rows, after one untimed run that warms the page cache.
template <typename Run>
void MeasureRows(benchmark::State& state, const Run& run) {
  size_t rows = run();
  for (auto _ : state) rows = run();
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_SearchBooks(benchmark::State& state, const char* query) {
  OpenCatalogueDatabase(g_databasePath);
  const QString text = QString::fromUtf8(query);
  const auto run = [&text] {
    std::vector<BookRow> result;
    SearchBooks(text, [&result](TSQLiteTable& table) {
      BookRow& row = result.emplace_back();
      row.AbookID = table.FieldAsInteger(QStringLiteral("AbookID"));
      GetBookTitleAndURL(row.AbookID, row.Title, row.URL);
      return true;
    });
    benchmark::DoNotOptimize(result.data());
    return result.size();
  };
  MeasureRows(state, run);
  CloseCatalogueDatabase();
}

void BM_ListAllBooks(benchmark::State& state) {
  OpenCatalogueDatabase(g_databasePath);
  const auto run = [] {
    std::vector<BookRow> result;
    result.reserve(16384);
    ListAllBooks([&result](TSQLiteTable& table) {
      result.push_back({table.FieldAsInteger(QStringLiteral("AbookID")),
                        table.FieldAsString(QStringLiteral("AbookTitle")),
                        table.FieldAsString(QStringLiteral("AbookURL"))});
      return true;
    });
    benchmark::DoNotOptimize(result.data());
    return result.size();
  };
  MeasureRows(state, run);
  CloseCatalogueDatabase();
}

// ---------------------------------------------------------------------------------------------
// The same on bare sqlite3 calls

// The catalogue unit's own connection settings, for a fair comparison.
constexpr const char* kCatalogueSettings = "PRAGMA cache_size = -16384";

sqlite3* OpenBare(const char* settings) {
  sqlite3* db = nullptr;
  if (sqlite3_open(QFile::encodeName(g_databasePath).constData(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open the catalogue");
  if (settings && sqlite3_exec(db, settings, nullptr, nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  return db;
}

QString ColumnText(sqlite3_stmt* statement, int column) {
  return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                           sqlite3_column_bytes(statement, column));
}

// The n + 1 statements of SearchBooks with its per-row title query, each prepared and finalised.
size_t BareSearch(sqlite3* db, const char* query, std::vector<BookRow>& result) {
  sqlite3_stmt* search = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM SearchHelper WHERE AbookTitle MATCH :Query", -1, &search,
                     nullptr);
  sqlite3_bind_text(search, sqlite3_bind_parameter_index(search, ":Query"), query, -1,
                    SQLITE_TRANSIENT);
  while (sqlite3_step(search) == SQLITE_ROW) {
    BookRow& row = result.emplace_back();
    row.AbookID = sqlite3_column_int64(search, 0);
    sqlite3_stmt* title = nullptr;
    sqlite3_prepare_v2(db, "SELECT AbookTitle, AbookURL FROM Abooks WHERE AbookID = :AbookID", -1,
                       &title, nullptr);
    sqlite3_bind_int64(title, sqlite3_bind_parameter_index(title, ":AbookID"), row.AbookID);
    if (sqlite3_step(title) == SQLITE_ROW) {
      row.Title = ColumnText(title, 0);
      row.URL = ColumnText(title, 1);
    }
    sqlite3_finalize(title);
  }
  sqlite3_finalize(search);
  return result.size();
}

void BM_BareSearch(benchmark::State& state, const char* query, const char* settings) {
  sqlite3* db = OpenBare(settings);
  const auto run = [db, query] {
    std::vector<BookRow> result;
    BareSearch(db, query, result);
    benchmark::DoNotOptimize(result.data());
    return result.size();
  };
  MeasureRows(state, run);
  sqlite3_close(db);
}

// The floor: one statement that returns the same rows.
void BM_JoinSearch(benchmark::State& state, const char* query) {
  sqlite3* db = OpenBare(kCatalogueSettings);
  const auto run = [db, query] {
    std::vector<BookRow> result;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT Abooks.AbookID, Abooks.AbookTitle, Abooks.AbookURL FROM SearchHelper "
        "JOIN Abooks ON Abooks.AbookID = SearchHelper.AbookID "
        "WHERE SearchHelper.AbookTitle MATCH :Query ORDER BY SearchHelper.docid",
        -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, query, -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW)
      result.push_back(
          {sqlite3_column_int64(statement, 0), ColumnText(statement, 1), ColumnText(statement, 2)});
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(result.data());
    return result.size();
  };
  MeasureRows(state, run);
  sqlite3_close(db);
}

// Connection settings tried for the n + 1 search of the commonest word (the engine's memory
// statistics are off in all of them, as the catalogue unit has them).
const struct {
  const char* Name;
  const char* Sql;
} kSettings[] = {
    {"default", nullptr},
    {"cache_512KiB", "PRAGMA cache_size = -512"},
    {"cache_16MiB", "PRAGMA cache_size = -16384"},
    {"cache_64MiB", "PRAGMA cache_size = -65536"},
    {"mmap_128MiB", "PRAGMA mmap_size = 134217728"},
    {"locking_exclusive", "PRAGMA locking_mode = EXCLUSIVE"},
    {"cache_16MiB_exclusive", "PRAGMA cache_size = -16384; PRAGMA locking_mode = EXCLUSIVE"},
    {"cache_16MiB_mmap", "PRAGMA cache_size = -16384; PRAGMA mmap_size = 134217728"},
};

// ---------------------------------------------------------------------------------------------

void RegisterBenchmarks() {
  benchmark::RegisterBenchmark("Install/ours", BM_Install)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2);
  benchmark::RegisterBenchmark("Install/plain_zlib", BM_PlainInflate)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2);
  for (const char* query : kQueries) {
    const std::string name = std::string("Search/") + query;
    benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_SearchBooks, query)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/bare").c_str(), BM_BareSearch, query, kCatalogueSettings)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/join").c_str(), BM_JoinSearch, query)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("ListAllBooks/ours", BM_ListAllBooks)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FileChecks/ours", BM_FileChecks)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FileChecks/uris_only", BM_FileURIs)->Unit(benchmark::kMillisecond);
  for (const auto& setting : kSettings) {
    benchmark::RegisterBenchmark((std::string("Settings/the/") + setting.Name).c_str(),
                                 BM_BareSearch, "the", setting.Sql)
        ->Unit(benchmark::kMillisecond);
  }
}

// Keeps every benchmark's CPU time per iteration (the median when repeated), in milliseconds,
// for the closing table. CPU time (user and system, so the writes of the install count) is
// steadier than wall time on a shared machine.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        Times[run.run_name.function_name] =
            run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
            benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  std::map<std::string, double> Times;
};

void PrintSummary(const std::map<std::string, double>& times) {
  auto at = [&times](const std::string& name) {
    const auto found = times.find(name);
    return found == times.end() ? 0.0 : found->second;
  };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\nSide by side (CPU milliseconds per run; the median when repeated)\n");
  std::printf("  %-22s %10s %12s %8s\n", "install", "ours", "plain zlib", "ratio");
  std::printf("  %-22s %10.1f %12.1f %7.2fx\n", "unpack catalogue", at("Install/ours"),
              at("Install/plain_zlib"), ratio(at("Install/ours"), at("Install/plain_zlib")));
  std::printf("\n  %-22s %10s %12s %8s %10s %8s\n", "search (n + 1)", "ours", "bare sqlite3",
              "ratio", "one JOIN", "ratio");
  for (const char* query : kQueries) {
    const std::string base = std::string("Search/") + query;
    const double ours = at(base + "/ours"), bare = at(base + "/bare"), join = at(base + "/join");
    std::printf("  %-22s %10.2f %12.2f %7.2fx %10.2f %7.2fx\n", query, ours, bare,
                ratio(ours, bare), join, ratio(ours, join));
  }
  std::printf("\n  %-22s %10.2f\n", "ListAllBooks", at("ListAllBooks/ours"));
  std::printf("\n  %-22s %10s %12s %8s\n", "every book, 128 kbps", "checks", "URIs only", "ratio");
  std::printf("  %-22s %10.1f %12.1f %7.2fx\n", "files of a format", at("FileChecks/ours"),
              at("FileChecks/uris_only"), ratio(at("FileChecks/ours"), at("FileChecks/uris_only")));
  std::printf("\n  %-22s %10s\n", "settings, n + 1 \"the\"", "bare");
  for (const auto& setting : kSettings)
    std::printf("  %-22s %10.2f\n", setting.Name, at(std::string("Settings/the/") + setting.Name));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stream") == 0 && i + 1 < argc)
      g_streamPath = QString::fromLocal8Bit(argv[++i]);
    else if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc)
      g_databasePath = QString::fromLocal8Bit(argv[++i]);
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  try {
    if (g_streamPath.isEmpty()) g_streamPath = BuiltInCataloguePath();
    QTemporaryDir workDir;
    g_workDir = &workDir;
    if (g_databasePath.isEmpty()) {
      g_databasePath = workDir.filePath(QStringLiteral("Mervath.dat"));
      UnpackCatalogueStream(g_streamPath, g_databasePath);
    }
    std::printf("Catalogue stream %s: %lld bytes; database %lld bytes\n", qPrintable(g_streamPath),
                static_cast<long long>(QFileInfo(g_streamPath).size()),
                static_cast<long long>(QFileInfo(g_databasePath).size()));
    // The engine-wide settings of the catalogue unit take effect with its first connection;
    // opening it once here gives them to the bare connections too.
    OpenCatalogueDatabase(g_databasePath);
    CloseCatalogueDatabase();
    RegisterBenchmarks();
    CollectingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.Times);
    benchmark::Shutdown();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "catalogue_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
