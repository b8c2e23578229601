// talewick-catalogue: builds the catalogue database from the LibriVox catalogue source and packs
// it into the zlib stream the program carries, or brings the source up to date from LibriVox and
// the Internet Archive.
//   talewick-catalogue <source.jsonl[.gz]> <database file> <stream file>
//   talewick-catalogue harvest <source.jsonl.gz> [<since, seconds since 1970>]
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "catalogue_builder.h"
#include "catalogue_harvest.h"

namespace {

// Returns the process exit code: 0 once the harvest has returned, 1 when it throws. The caller
// must have checked that args holds at least three entries, since at(2) is not guarded here.
int Harvest(const QStringList& args) {
  CatalogueRefreshOptions options;
  options.Progress = [](const RefreshProgress& progress) {
    std::printf("%s\n", RefreshPhaseText(progress).toLocal8Bit().constData());
  };
  // Notices go to stderr, apart from the progress lines and the summary on stdout, so redirecting
  // one leaves the other readable.
  options.Notice = [](const QString& notice) {
    std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());
  };
  // Const, so it stays false for the whole run: the harvest ends by returning or throwing.
  const std::atomic<bool> cancel{false};
  try {
    // value(3) gives an empty string when the time is omitted, and toLongLong turns that, like any
    // text that is not a number, into 0.
    const HarvestStats stats =
        HarvestIntoSource(args.at(2), options, cancel, args.value(3).toLongLong());
    std::printf("Harvest since %lld: %lld books added, %lld replaced, %lld not ready yet\n",
                static_cast<long long>(stats.Since), static_cast<long long>(stats.Added),
                static_cast<long long>(stats.Replaced), static_cast<long long>(stats.NotReady));
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "talewick-catalogue: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // The program name counts as an argument, so "harvest books.gz" has size 3 and "harvest books.gz
  // 1700000000" has size 4. A build also has size 4, so this test must come first; a source file
  // named harvest needs a path such as ./harvest.
  if ((args.size() == 3 || args.size() == 4) && args.at(1) == QLatin1String("harvest"))
    return Harvest(args);
  if (args.size() != 4) {
    std::fprintf(stderr,
                 "usage: talewick-catalogue <source.jsonl.gz> <database> <stream>\n"
                 "       talewick-catalogue harvest <source.jsonl.gz> [<since>]\n");
    // 2 marks a wrong call, 1 a failed run.
    return 2;
  }
  try {
    const CatalogueBuildStats stats = BuildCatalogueFromFile(args.at(1), args.at(2));
    // Reads the database file that the build has just written, so it must run second.
    const qint64 streamSize = CompressCatalogue(args.at(2), args.at(3));
    std::printf(
        "Catalogue: %lld books; files: %lld (64 kbps MP3), %lld (128 kbps MP3), %lld (Ogg "
        "Vorbis), %lld of other formats left out; %lld books retitled \"(version N)\" to keep "
        "titles unique; database %lld bytes, stream %lld bytes\n",
        static_cast<long long>(stats.Books), static_cast<long long>(stats.FilesPerFormat[0]),
        static_cast<long long>(stats.FilesPerFormat[1]),
        static_cast<long long>(stats.FilesPerFormat[2]), static_cast<long long>(stats.LeftOutFiles),
        static_cast<long long>(stats.RetitledBooks), static_cast<long long>(stats.DatabaseSize),
        static_cast<long long>(streamSize));
  } catch (const CatalogueBuildError& error) {
    std::fprintf(stderr, "talewick-catalogue: %s\n", error.what());
    return 1;
  }
  return 0;
}
