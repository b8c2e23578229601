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

// Clears the model, then fills it with the books matching the query (handed to SearchBooks as a
// bound parameter, unchanged). A catalogue error propagates; the model then holds the rows
// collected before it (none for a query the engine rejects).
void SearchIntoModel(const QString& query, SearchResultModel& model);
// Clears the model, then fills it with every book in ascending AbookID. Errors as above.
void ListAllIntoModel(SearchResultModel& model);

// "%u matches found" for the number of rows, whatever the number.
QString MatchCountText(int count);
// "Books: %u  Files: %u".
QString CatalogueCountText(qint64 books, qint64 files);
