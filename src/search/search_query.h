// Running a search or the list of all books into the result model, and the texts around it.
// Everything here runs on the user-interface thread, which owns the catalogue connection.
#pragma once

#include <QString>
#include <vector>

#include "search/search_results.h"

class SearchResultModel;
class TSQLiteTable;

// The text with every leading and trailing character of code 32 or below (blanks and control
// characters) removed; nothing else. The rule for the search query and the destination folder.
QString TrimBlanksAndControls(const QString& text);

// Row callbacks for the catalogue queries; both append one record and return true.
// AddSearchResultRow reads the title and URL with one more query per row (GetBookTitleAndURL), so
// the row shows the book's own text; a key without a book gives a row with empty texts.
bool AddSearchResultRow(std::vector<TSearchResultData>& rows, TSQLiteTable& table);
bool AddListedBookRow(std::vector<TSearchResultData>& rows, TSQLiteTable& table);

// Appends the books the trimmed query finds (search_syntax.h), in ascending AbookID: a query in
// the full-text syntax goes to SearchBooks unchanged, with a row per match
// (AddSearchResultRow); plain words and narrowings go to SearchBooksNarrowed. Throws
// SearchQueryError for a query refused before the catalogue is asked, and ESQLiteException;
// rows collected before an error stay.
// skip: the first books left out (already shown); limit: at most this many appended (-1: all).
// Returns false when the books ran out before the limit was reached.
bool CollectSearchRows(const QString& query, std::vector<TSearchResultData>& rows,
                       qsizetype skip = 0, qsizetype limit = -1);

// Clears the model, then fills it with the books the query finds (CollectSearchRows). An error
// propagates; the model then holds the rows collected before it (none for a query the engine
// rejects).
void SearchIntoModel(const QString& query, SearchResultModel& model);

// The list drawn within one frame for a query that finds thousands of books: the first screenful
// at once, the rest a moment later (after the frame), both from the same query.
inline constexpr qsizetype kFirstScreenfulRows = 200;
// Clears the model and fills it with the first kFirstScreenfulRows books; true when more may
// follow (AppendRestOfSearch). Errors as SearchIntoModel.
bool SearchFirstScreenfulIntoModel(const QString& query, SearchResultModel& model);
// Appends the books after the first kFirstScreenfulRows. Errors as SearchIntoModel; the model
// keeps its rows.
void AppendRestOfSearch(const QString& query, SearchResultModel& model);
// Clears the model, then fills it with every book in ascending AbookID. Errors as above.
void ListAllIntoModel(SearchResultModel& model);

// "%u matches found" for the number of rows, whatever the number.
QString MatchCountText(int count);
// "Books: %u  Files: %u".
QString CatalogueCountText(qint64 books, qint64 files);
