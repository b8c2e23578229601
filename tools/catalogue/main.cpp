// talewick-catalogue: builds the catalogue database from the LibriVox catalogue source and packs
// it into the zlib stream the program carries.
//   talewick-catalogue <source.jsonl[.gz]> <database file> <stream file>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "catalogue_builder.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: talewick-catalogue <source.jsonl.gz> <database> <stream>\n");
    return 2;
  }
  try {
    const CatalogueBuildStats stats = BuildCatalogueFromFile(args.at(1), args.at(2));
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
