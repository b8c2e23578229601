// The forgiving search: plain words on SearchFolded (search_folded_table.h), the last word as
// the beginning of a word, and the narrowing of any search by the book facts (authors, readers,
// genres, language; book_details.h).
//
// Threads: the user-interface thread, on the process-wide connection.
// Errors: ESQLiteException from the engine.
#pragma once

#include <QList>
#include <QStringList>

#include "catalogue/catalogue_database.h"
enum class BookFilterKind { Author, Reader, Genre, Language };

// One narrowing: every word must begin a word of one of the book's values of that kind (a name,
// a genre, the language), without regard to case or accents. Words are FoldForSearch'ed, hold
// no blank, and are not empty.
struct BookFilter {
  BookFilterKind Kind = BookFilterKind::Author;
  QStringList Words;
};

struct BookSearch {
  enum class Text {
    None,      // no words: the filters alone choose
    Words,     // Words: all must occur, the last as the beginning of a word; case and accents
               // optional
    FullText,  // FullText: a query in the engine's full-text syntax, matched on SearchHelper
  };
  Text TextKind = Text::None;
  QStringList Words;  // letters and digits only
  QString FullText;
  QList<BookFilter> Filters;
};

// The books the search finds, as rows with AbookID, AbookTitle and AbookURL in ascending
// AbookID, on the process-wide connection. Books without a stored author are narrowed by the
// authors in their display text, books without a stored language by its language tag. A
// SearchFolded row whose book is gone gives a row with empty texts, as SearchBooks' rows do.
// Throws ESQLiteException (a full-text query the engine rejects: "Could not retrieve data...").
void SearchBooksNarrowed(const BookSearch& search, const TRowCallback& callback);
