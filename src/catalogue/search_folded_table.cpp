// The forgiving search's full-text table.
#include "catalogue/search_folded_table.h"

#include "catalogue/catalogue_schema.h"
#include "catalogue/search_folding.h"
#include "catalogue/sqlite_wrap.h"

namespace {

QString FoldFunction(const QString& text) { return FoldForSearch(text); }
QString TitleAuthorsFunction(const QString& text) { return TitleAuthorsPart(text); }
QString TitleLanguageFunction(const QString& text) { return TitleLanguage(text); }

// Runs a statement with the parameters already set on the connection; its result is not needed.
void Run(TSQLiteDatabase& db, const QString& sql) {
  TSQLiteTable done = db.GetTable(sql);
  (void)done;
}

// count(*) gives one row even when nothing matches, so the number decides and not the presence of
// a row. The :Name parameter stays set, which is why the functions below clear the parameters
// after asking.
bool HasTable(TSQLiteDatabase& db, const QString& name) {
  db.ClearParams();
  db.AddParamText(QStringLiteral(":Name"), name);
  TSQLiteTable table = db.GetTable(QStringLiteral(
      "SELECT count(*) AS Found FROM sqlite_master WHERE type = 'table' AND name = :Name"));
  return !table.Eof() && table.FieldAsInteger(QStringLiteral("Found")) > 0;
}

}  // namespace

bool HasSearchFolded(TSQLiteDatabase& db) { return HasTable(db, QStringLiteral("SearchFolded")); }

void PrepareBookSearch(TSQLiteDatabase& db) {
  // The functions belong to the connection and not to the file, so they are added at each opening,
  // outside the try block that swallows errors.
  db.CreateTextFunction("talewick_fold", FoldFunction);
  db.CreateTextFunction("talewick_title_authors", TitleAuthorsFunction);
  db.CreateTextFunction("talewick_title_language", TitleLanguageFunction);
  bool inTransaction = false;
  try {
    const bool folded = HasSearchFolded(db);
    // When these tables are all there, it returns before BEGIN, so an ordinary opening takes no
    // write lock.
    if (folded && HasTable(db, QStringLiteral("BookPeople")) &&
        HasTable(db, QStringLiteral("BookGenres")) && HasTable(db, QStringLiteral("BookDetails")))
      return;
    db.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    inTransaction = true;
    for (const char* sql : kCatalogueExtraSchema) db.Execute(QString::fromLatin1(sql));
    // The order matters: the table is created, filled from Abooks, then merged. All of it is in
    // one transaction, so a failure leaves no empty index that a later opening would take for a
    // finished one.
    if (!folded) {
      db.Execute(QString::fromLatin1(kSearchFoldedCreate));
      db.Execute(QString::fromLatin1(kSearchFoldedFill));
      db.Execute(QString::fromLatin1(kSearchFoldedOptimize));
    }
    db.Execute(QStringLiteral("COMMIT"));
  } catch (const ESQLiteException&) {
    // Read-only, busy or damaged: the search works without the table (a damaged file reports
    // itself with the first query).
    if (inTransaction) {
      // Reached only when BEGIN succeeded; a failed BEGIN leaves nothing to roll back.
      try {
        db.Execute(QStringLiteral("ROLLBACK"));
      } catch (const ESQLiteException&) {
        // The engine has rolled back by itself.
      }
    }
  }
}

void RemoveSearchFoldedRow(TSQLiteDatabase& db, qint64 abookId) {
  // Asked at each call because PrepareBookSearch may have failed to create the table without
  // saying so.
  if (!HasSearchFolded(db)) return;
  db.ClearParams();
  db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  Run(db, QStringLiteral("DELETE FROM SearchFolded WHERE docid = :AbookID"));
}

void AddSearchFoldedRow(TSQLiteDatabase& db, qint64 abookId) {
  if (!HasSearchFolded(db)) return;
  db.ClearParams();
  db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  // The title is read from Abooks and the AbookID becomes the docid, the key RemoveSearchFoldedRow
  // deletes by. An id missing from Abooks adds nothing.
  Run(db, QStringLiteral("INSERT INTO SearchFolded (docid, AbookTitle) SELECT AbookID, "
                         "AbookTitle FROM Abooks WHERE AbookID = :AbookID"));
}
