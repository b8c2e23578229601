// What the two services' answers mean: a page of LibriVox's book list and an Internet Archive
// item's file list, read from their bodies. Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "catalogue/catalogue_rows.h"

// <base>/api/feed/audiobooks/?format=json&extended=1&since=<since>&limit=<limit>&offset=<offset>
QString LibriVoxPageUrl(const QString& base, qint64 since, int limit, qint64 offset);
// <base>/metadata/<identifier>, the identifier percent-encoded.
QString ArchiveMetadataUrl(const QString& base, const QString& identifier);

struct LibriVoxPage {
  enum class Kind {
    Books,      // a page of the list (Books may still be empty when every entry was skipped)
    End,        // the list has no more books ("Audiobooks could not be found")
    ErrorPage,  // an error page or a server failure instead of the list: worth asking again
    Bad         // an answer that will not get better by asking again (not the list's shape)
  };
  Kind What = Kind::Bad;
  QList<CatalogueBookFacts> Books;  // the finished books of the page, without files
  int Entries = 0;                  // entries on the page, skipped ones included
  int Skipped = 0;                  // unfinished projects and entries that are not books
  QString Problem;                  // for ErrorPage and Bad: what was wrong
};
// Reads an answer of the book list. "books" may be a list or an object keyed by row numbers
// (read in row order); ids may be texts or numbers; a project with an empty url_librivox is not
// finished and is skipped, as is an entry without an id, a title or an Internet Archive item.
// Each book's Details holds what the extended feed tells of it (feed_book_details.h).
LibriVoxPage ReadLibriVoxPage(long status, const QByteArray& body);

// The item identifier in an address such as https://archive.org/details/<identifier>; empty when
// there is none, or when it is "." or "..".
QString ArchiveIdentifierFromUrl(const QString& url);

struct ArchiveItem {
  enum class Kind {
    Files,      // the item's files
    Missing,    // no such item (404, or an empty object)
    ErrorPage,  // a server failure: worth asking again
    Bad         // not the metadata's shape
  };
  Kind What = Kind::Bad;
  QList<CatalogueFileFacts> Files;  // sorted by name, the order of the book's sections
  QString Problem;
};
// Reads an item's metadata: "files" is a list of objects with "name", "format", "size" (a text or
// a number; missing or unreadable: unknown) and "md5".
ArchiveItem ReadArchiveMetadata(long status, const QByteArray& body);
