// Running a search or the list of all books into the result model.
#include "search/search_query.h"

#include <QScopeGuard>

#include "catalogue/book_search.h"
#include "catalogue/catalogue_database.h"
#include "search/search_result_model.h"
#include "search/search_syntax.h"

namespace {

// Fills the model from one catalogue query. The rows go in with a single reset, also when the
// query fails part-way, so the list shows exactly what was collected.
template <typename Run>
void CollectIntoModel(SearchResultModel& model, Run&& run) {
  // The model is emptied before the query runs, so an error that comes before the first row leaves
  // an empty list and not the previous search's rows.
  model.Clear();
  std::vector<TSearchResultData> rows;
  // The guard runs on a normal return and also while an exception unwinds, so rows gathered before
  // an error still reach the model. With no rows the second reset is skipped, since the model is
  // empty already.
  auto commit = qScopeGuard([&] {
    if (!rows.empty()) model.SetRows(std::move(rows));
  });
  run(rows);
}

}  // namespace

QString TrimBlanksAndControls(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first).unicode() <= 32) ++first;
  while (last > first && text.at(last - 1).unicode() <= 32) --last;
  // For a text of five characters, a space, a tab, "ab" and a line feed, first stops at 2 and last
  // at 4, so mid(2, 2) gives "ab". A text of blanks alone ends with first equal to last and gives
  // an empty text.
  return text.mid(first, last - first);
}

bool AddSearchResultRow(std::vector<TSearchResultData>& rows, TSQLiteTable& table) {
  TSearchResultData& record = rows.emplace_back();
  record.AbookID = table.FieldAsInteger(QStringLiteral("AbookID"));
  GetBookTitleAndURL(record.AbookID, record.Title, record.URL);
  return true;
}

// Title and URL come from the query's own row here, which spares the extra lookup per book that
// AddSearchResultRow makes.
bool AddListedBookRow(std::vector<TSearchResultData>& rows, TSQLiteTable& table) {
  TSearchResultData& record = rows.emplace_back();
  record.AbookID = table.FieldAsInteger(QStringLiteral("AbookID"));
  record.Title = table.FieldAsString(QStringLiteral("AbookTitle"));
  record.URL = table.FieldAsString(QStringLiteral("AbookURL"));
  return true;
}

bool CollectSearchRows(const QString& query, std::vector<TSearchResultData>& rows, qsizetype skip,
                       qsizetype limit) {
  const BookSearch search = ParseSearchQuery(query);
  qsizetype seen = 0;
  qsizetype taken = 0;
  bool limited = false;
  const auto take = [&](auto add, TSQLiteTable& table) {
    // Skipped rows are counted too: with skip 200 the rows seen as 0 to 199 are passed over and
    // the 201st is the first one added.
    if (seen++ < skip) return true;  // neither read nor looked up
    add(rows, table);
    // A negative limit ends the test at once, so limited stays false. With limit 200 the 200th
    // added row sets it, even if no further book exists, so true means only that more may follow.
    limited = limit >= 0 && ++taken >= limit;
    return !limited;
  };
  if (search.TextKind == BookSearch::Text::FullText && search.Filters.isEmpty()) {
    SearchBooks(search.FullText,
                [&](TSQLiteTable& table) { return take(AddSearchResultRow, table); });
  } else if (search.TextKind != BookSearch::Text::None || !search.Filters.isEmpty()) {
    // Full-text syntax combined with a narrowing also comes here, as in "language:german war*". A
    // query with neither text nor narrowing runs nothing and adds no rows.
    SearchBooksNarrowed(search, [&](TSQLiteTable& table) { return take(AddListedBookRow, table); });
  }
  return limited;
}

void SearchIntoModel(const QString& query, SearchResultModel& model) {
  CollectIntoModel(model,
                   [&](std::vector<TSearchResultData>& rows) { CollectSearchRows(query, rows); });
}

bool SearchFirstScreenfulIntoModel(const QString& query, SearchResultModel& model) {
  bool more = false;
  CollectIntoModel(model, [&](std::vector<TSearchResultData>& rows) {
    more = CollectSearchRows(query, rows, 0, kFirstScreenfulRows);
  });
  return more;
}

void AppendRestOfSearch(const QString& query, SearchResultModel& model) {
  std::vector<TSearchResultData> rows;
  // The model is not cleared, because the first screenful is already in it. The guard appends what
  // was collected even when the query throws.
  auto commit = qScopeGuard([&] { model.AppendRows(std::move(rows)); });
  CollectSearchRows(query, rows, kFirstScreenfulRows);
}

void ListAllIntoModel(SearchResultModel& model) {
  CollectIntoModel(model, [](std::vector<TSearchResultData>& rows) {
    // Room set aside in advance to save reallocations while the list grows; it is not a limit.
    rows.reserve(8192);
    ListAllBooks([&rows](TSQLiteTable& table) { return AddListedBookRow(rows, table); });
  });
}

QString MatchCountText(int count) {
  // The cast gives the unsigned reading of "%u", so a count of -1 would print as 4294967295.
  return QStringLiteral("%1 matches found").arg(static_cast<unsigned>(count));
}

QString CatalogueCountText(qint64 books, qint64 files) {
  return QStringLiteral("Books: %1  Files: %2")
      .arg(static_cast<quint64>(books))
      .arg(static_cast<quint64>(files));
}
