// The doubled catalogue for the benchmarks.
#include "doubled_catalogue.h"

#include <QCoreApplication>
#include <QDir>

#include "catalogue/sqlite_wrap.h"
#include "catalogue_writer.h"

namespace {

constexpr qint64 kSecondCopyOffset = 100000;

QString SourceCatalogue() {
  const QString given = qEnvironmentVariable("TALEWICK_CATALOGUE");
  if (!given.isEmpty()) return given;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../catalogue/Mervath.dat");
}

struct Book {
  qint64 Id;
  QString Title;
  QString Url;
};

}  // namespace

QString BuildDoubledCatalogue(const QString& folder) {
  QList<Book> books;
  {
    TSQLiteDatabase source(SourceCatalogue());
    source.ClearParams();
    TSQLiteTable rows = source.GetTable(
        QStringLiteral("SELECT AbookID, AbookTitle, AbookURL FROM Abooks ORDER BY AbookID"));
    for (; !rows.Eof(); rows.Next())
      books.append({rows.FieldAsInteger(QStringLiteral("AbookID")),
                    rows.FieldAsString(QStringLiteral("AbookTitle")),
                    rows.FieldAsString(QStringLiteral("AbookURL"))});
  }
  const QString path = QDir(folder).filePath(QStringLiteral("Doubled.dat"));
  CatalogueWriter writer(path);
  for (const qint64 offset : {qint64(0), kSecondCopyOffset})
    for (const Book& book : books) writer.AddBook(book.Id + offset, book.Title, book.Url, {});
  writer.Finish();
  return path;
}
