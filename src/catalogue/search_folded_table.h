// A second full-text index of the display texts beside SearchHelper: SearchFolded, whose
// tokenizer ignores case and accents in every script, with prefix indexes for the word being
// typed. It indexes Abooks.AbookTitle by AbookID (its docid) without a copy of the text. The
// builder creates it, the refresh keeps it current (CatalogueStore), and a catalogue made before
// it existed gets it the first time it is opened (PrepareBookSearch).
//
// Threads: a connection belongs to one thread; these functions run on the thread that owns it.
// Errors: ESQLiteException from the engine.
#pragma once

#include <QtGlobal>

class TSQLiteDatabase;

// The statements that create and fill SearchFolded from Abooks, for the builder.
inline constexpr char kSearchFoldedCreate[] =
    "CREATE VIRTUAL TABLE SearchFolded USING fts4(content=\"Abooks\", AbookTitle, "
    "tokenize=unicode61 \"remove_diacritics=2\", prefix=\"1,2\")";
inline constexpr char kSearchFoldedFill[] =
    "INSERT INTO SearchFolded(SearchFolded) VALUES('rebuild')";
inline constexpr char kSearchFoldedOptimize[] =
    "INSERT INTO SearchFolded(SearchFolded) VALUES('optimize')";

// Adds the SQL functions the narrowed search uses to the connection (talewick_fold,
// talewick_title_authors, talewick_title_language: search_folding.h), and creates the book-facts
// tables and SearchFolded, filled, when the catalogue lacks them (well under a second for 20,000
// books). A catalogue that cannot be written keeps working without them: plain words then search
// SearchHelper. Throws ESQLiteException only when the functions cannot be added.
void PrepareBookSearch(TSQLiteDatabase& db);
bool HasSearchFolded(TSQLiteDatabase& db);

// Keeping SearchFolded in step with Abooks, inside the caller's transaction. The row must be
// removed while Abooks still holds the old text (the index reads it to find its words), and
// added once Abooks holds the new one. Harmless where the table does not exist.
void RemoveSearchFoldedRow(TSQLiteDatabase& db, qint64 abookId);
void AddSearchFoldedRow(TSQLiteDatabase& db, qint64 abookId);
