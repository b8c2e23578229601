// A book's facts as LibriVox's extended feed gives them (description, running time, language,
// copyright year, genres, authors and translators with their dates, the RSS and text-source
// addresses, the sections with their readers), read into a BookDetails that is safe to store and
// show. The feed comes from a public web service: every fact of a wrong type or missing is left
// empty (the book itself is never refused here), texts lose control and bidirectional-override
// characters, sizes are capped, and the HTML description becomes plain text without anything it
// names ever being loaded. Pure functions; any thread.
#pragma once

#include <QJsonObject>
#include <QString>

#include "catalogue/book_details.h"

// The caps that keep one absurd entry from filling the catalogue.
inline constexpr int kMaxDescriptionChars = 64 * 1024;
inline constexpr int kMaxSections = 2000;
inline constexpr int kMaxReadersPerSection = 200;
inline constexpr int kMaxNameChars = 500;  // a name, a title, a genre, a language
inline constexpr int kMaxPeople = 200;     // authors, translators
inline constexpr int kMaxGenres = 100;
inline constexpr int kMaxUrlChars = 2048;

// The facts of one entry of the feed's "books"; AbookId is the entry's id (0 when unreadable).
// FeedFacts is set: the feed has spoken for the book, even where it said little.
BookDetails ReadFeedBookDetails(const QJsonObject& entry);

// A name or title as it may be stored: control, bidirectional-override and line-separator
// characters removed, runs of blanks made one blank, trimmed, cut to maxChars.
QString CleanFeedText(const QString& text, int maxChars = kMaxNameChars);

// The plain text of an HTML fragment: tags dropped (script, style and similar elements with
// everything inside them), character references decoded, paragraphs and list items separated by
// an empty line, line breaks kept, other runs of blanks made one blank; unsafe characters removed
// as by CleanFeedText. Cut at a word near maxChars with "…" added when longer.
QString PlainTextFromHtml(const QString& html, int maxChars = kMaxDescriptionChars);
