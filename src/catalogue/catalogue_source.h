// The catalogue source's line format: one JSON object per book with "id", "title", "language",
// "url", "archive_id" (texts), "authors" (a list of {first, last}, either may be missing),
// "files" (a list of {name, format, size, md5}; size a whole number or null, md5 a text or null
// or missing) and optionally "catalogued" (seconds since 1970). Read by the catalogue builder,
// written by the harvest, and kept for books a refresh must ask for again. Pure; any thread.
#pragma once

#include <QByteArray>
#include <stdexcept>

#include "catalogue/catalogue_rows.h"

// A line that breaks the format; what() says how, in UTF-8.
class CatalogueSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one line. Throws CatalogueSourceError.
CatalogueBookFacts ParseCatalogueSourceLine(const QByteArray& line);
// The line of a book (compact JSON, no line break); ParseCatalogueSourceLine reads it back.
QByteArray CatalogueSourceLine(const CatalogueBookFacts& book);
