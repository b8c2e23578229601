// A book's file counts and sizes per format.
#include "catalogue/book_format_totals.h"

#include "catalogue/sqlite_wrap.h"

// Lets SQL group the book's Files rows by format, so a format without files yields no entry. Sizes
// of 100, NULL and 50 give 3 files and 150 bytes; coalesce covers a format whose sizes are all
// NULL, where sum gives NULL.
QList<BookFormatTotal> ReadBookFormatTotals(TSQLiteDatabase& db, qint64 abookId) {
  db.ClearParams();
  db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  QList<BookFormatTotal> totals;
  for (TSQLiteTable rows = db.GetTable(
           QStringLiteral("SELECT FileFormatID, count(*) AS Files, coalesce(sum(FileSize), 0) AS "
                          "Bytes FROM Files WHERE FileAbookID = :AbookID GROUP BY FileFormatID "
                          "ORDER BY FileFormatID"));
       !rows.Eof(); rows.Next()) {
    totals.append({rows.FieldAsInteger(QStringLiteral("FileFormatID")),
                   rows.FieldAsInteger(QStringLiteral("Files")),
                   rows.FieldAsInteger(QStringLiteral("Bytes"))});
  }
  return totals;
}
