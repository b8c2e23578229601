// A catalogue of 20,000 books for the benchmarks, made from the built-in catalogue's own source:
// every book twice (the builder calls the copy "... (version 2)"), and the first books a third
// time up to 20,000. The commonest words then match about twice as many books as in the built-in
// catalogue, with real titles, authors and file lists.
//
// The copies are made-up books: their ids follow the real ones. Each book also gets facts for the
// result list's columns: its language and authors from the source, a running time from its
// 64 kbps files' sizes, and made-up readers and genres (one reader for most books, a group for
// every seventh; one of twelve LibriVox genres).
#pragma once

#include <QString>

inline constexpr int kDoubledCatalogueBooks = 20000;

// Builds the catalogue into folder/Mervath.dat (replacing one there) and returns its path. Reads
// the catalogue source the build was configured with. Throws CatalogueBuildError or
// ESQLiteException.
QString BuildDoubledCatalogue(const QString& folder);
