// What the command line says of a book's facts (catalogue/book_details.h): the object of
// `show --json` with its keys in a fixed order, the readable form of `show`, and the facts a line
// of `search --json` adds. Pure functions; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "catalogue/book_details.h"
#include "catalogue/book_format.h"
#include "search/search_results.h"

// The book's own title inside its display text (`[German] Storm, Theodor. "Kleine Häwelmann,
// Der"` gives `Kleine Häwelmann, Der`); the display text as it stands when it has no quoted title.
QString BookOwnTitle(const QString& displayTitle);

struct ShownFormat {
  BookFormat Format = BookFormat::Mp3Low;
  qsizetype Files = 0;
  qint64 Bytes = 0;
};

// Everything `show` tells of a book.
struct ShownBook {
  TSearchResultData Book;  // id, display text, page
  BookDetails Details;
  QList<ShownFormat> Formats;
};

// {"id":47,"title":"...","authors":[...],"readers":[...],"language":"English","seconds":123,
// "genres":[...],"description":"...","sections":[{"number":1,"title":"...","reader":"...",
// "seconds":1234}],"formats":[{"format":1,"files":24,"bytes":1}]} on one line, followed by the
// further facts "translators", "copyright_year", "url", "rss" and "text_source". Unknown facts
// are empty lists, empty texts or null.
QString ShownBookJson(const ShownBook& shown);
// The readable form: the book's line, then one fact a line, the description, the sections and
// the formats; says how to fetch the facts when they are not known yet.
QString ShownBookText(const ShownBook& shown);

// "1:54:12"; "0:26" below an hour is "0:26:40" too: hours always shown.
QString RunningTimeText(qint64 seconds);

// The facts of one book a line of `search --json` adds.
struct SearchBookFacts {
  QStringList Authors;
  QStringList Readers;
  QString Language;
  std::optional<qint64> Seconds;
};
// {"id":47,"title":"<own title>","display":"<display text>","url":"<page>","authors":[...],
// "language":"...","seconds":123,"readers":[...]} on one line.
QString SearchBookJson(const TSearchResultData& row, const SearchBookFacts& facts);
