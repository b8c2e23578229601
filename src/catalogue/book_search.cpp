// The forgiving search's narrowed queries.
#include "catalogue/book_search.h"

#include "catalogue/search_folded_table.h"
#include "catalogue/sqlite_wrap.h"

namespace {

// " w1" " w2": each word must begin a word of the folded value.
QString WordsCondition(const QString& value, const BookFilter& filter, int index,
                       TSQLiteDatabase& db) {
  QStringList parts;
  for (int w = 0; w < filter.Words.size(); ++w) {
    const QString name = QStringLiteral(":F%1W%2").arg(index).arg(w);
    db.AddParamText(name, QLatin1Char(' ') + filter.Words[w]);
    parts.append(QStringLiteral("instr(' ' || talewick_fold(%1), %2) > 0").arg(value, name));
  }
  return QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
}

// The condition a book b must meet for one filter.
QString FilterCondition(const BookFilter& filter, int index, TSQLiteDatabase& db) {
  const auto people = [&](int role) {
    return QStringLiteral(
               "EXISTS (SELECT 1 FROM BookPeople p WHERE p.AbookID = b.AbookID AND "
               "p.Role = %1 AND %2)")
        .arg(role)
        .arg(WordsCondition(QStringLiteral("p.Name"), filter, index, db));
  };
  switch (filter.Kind) {
    case BookFilterKind::Author:
      // A book whose authors are not stored yet is judged by the authors its display text names.
      return QStringLiteral(
                 "(%1 OR (NOT EXISTS (SELECT 1 FROM BookPeople p WHERE p.AbookID = b.AbookID AND "
                 "p.Role = 1) AND %2))")
          .arg(people(1), WordsCondition(QStringLiteral("talewick_title_authors(b.AbookTitle)"),
                                         filter, index, db));
    case BookFilterKind::Reader:
      return people(3);
    case BookFilterKind::Genre:
      return QStringLiteral(
                 "EXISTS (SELECT 1 FROM BookGenres g WHERE g.AbookID = b.AbookID AND %1)")
          .arg(WordsCondition(QStringLiteral("g.Genre"), filter, index, db));
    case BookFilterKind::Language:
      return WordsCondition(
          QStringLiteral("coalesce((SELECT nullif(d.Language, '') FROM BookDetails d WHERE "
                         "d.AbookID = b.AbookID), talewick_title_language(b.AbookTitle))"),
          filter, index, db);
  }
  return QStringLiteral("0");
}

// "w1" "w2" "w3*": the words in quotes, so that none is read as an operator.
QString WordsMatch(const QStringList& words) {
  QStringList quoted;
  for (int i = 0; i < words.size(); ++i)
    quoted.append(QLatin1Char('"') + words[i] +
                  (i + 1 == words.size() ? QStringLiteral("*\"") : QStringLiteral("\"")));
  return quoted.join(QLatin1Char(' '));
}

}  // namespace

void SearchBooksNarrowed(const BookSearch& search, const TRowCallback& callback) {
  TSQLiteDatabase& db = CatalogueDatabase();
  const bool folded = search.TextKind == BookSearch::Text::Words && HasSearchFolded(db);
  db.ClearParams();
  QString sql;
  QString order;
  if (folded) {
    // Docid is AbookID; the full-text module gives its rows in docid order by itself.
    sql = QStringLiteral(
        "SELECT f.docid AS AbookID, b.AbookTitle AS AbookTitle, b.AbookURL AS AbookURL "
        "FROM SearchFolded f LEFT JOIN Abooks b ON b.AbookID = f.docid "
        "WHERE SearchFolded MATCH :Match");
    order = QStringLiteral(" ORDER BY f.docid");
    db.AddParamText(QStringLiteral(":Match"), WordsMatch(search.Words));
  } else {
    sql = QStringLiteral(
        "SELECT b.AbookID AS AbookID, b.AbookTitle AS AbookTitle, b.AbookURL AS AbookURL "
        "FROM Abooks b WHERE 1");
    order = QStringLiteral(" ORDER BY b.AbookID");
    if (search.TextKind == BookSearch::Text::Words) {
      // A catalogue that could not be given SearchFolded: ASCII case only, accents count.
      sql += QStringLiteral(
          " AND b.AbookID IN (SELECT AbookID FROM SearchHelper WHERE AbookTitle MATCH :Match)");
      db.AddParamText(QStringLiteral(":Match"), WordsMatch(search.Words));
    } else if (search.TextKind == BookSearch::Text::FullText) {
      sql += QStringLiteral(
          " AND b.AbookID IN (SELECT AbookID FROM SearchHelper WHERE AbookTitle MATCH :Query)");
      db.AddParamText(QStringLiteral(":Query"), search.FullText);
    }
  }
  for (int i = 0; i < search.Filters.size(); ++i)
    sql += QStringLiteral(" AND ") + FilterCondition(search.Filters[i], i, db);
  TSQLiteTable table = db.GetTable(sql + order);
  while (!table.Eof()) {
    if (!callback(table)) break;
    table.Next();
  }
}
