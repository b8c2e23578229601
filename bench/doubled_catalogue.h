// A catalogue of about 20,000 books for the benchmarks: every book of the built-in catalogue
// twice, under its own key and under the key plus 100,000, with the same display text and page,
// so that a word matches about twice the books it matches today. The books have no files (the
// searches and lists read none).
#pragma once

#include <QString>

// Builds the catalogue with the catalogue builder's writer into folder/Doubled.dat (replacing any
// file there) from the catalogue named by TALEWICK_CATALOGUE, else the built-in catalogue of the
// build folder (<program folder>/../catalogue/Mervath.dat), and returns its path. Throws
// ESQLiteException or CatalogueBuildError.
QString BuildDoubledCatalogue(const QString& folder);
