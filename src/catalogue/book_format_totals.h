// How many files a book has in each of its formats and how many bytes they hold, for the details
// pane (the format menus read only the sizes, GetBookFormatSize).
//
// Threads: the thread that owns the connection. Errors: ESQLiteException from the engine.
#pragma once

#include <QList>
#include <QtGlobal>

class TSQLiteDatabase;

struct BookFormatTotal {
  qint64 FormatId = 0;
  qint64 Files = 0;
  qint64 Bytes = 0;  // files of unknown size count as 0

  bool operator==(const BookFormatTotal&) const = default;
};

// One entry per format the book has files in, in ascending FormatId; empty for a book without
// files or an unknown book.
QList<BookFormatTotal> ReadBookFormatTotals(TSQLiteDatabase& db, qint64 abookId);
