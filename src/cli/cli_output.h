// What the command line writes: UTF-8 text on standard output and standard error, the lines of a
// search and of a book's formats (as text and as JSON), and the download's progress line.
// Pure functions except the two that print; any thread.
#pragma once

#include <QString>
#include <QtGlobal>

#include "catalogue/book_format.h"
#include "search/search_results.h"

// Writes the text as it stands to standard output (flushed).
void PrintOut(const QString& text);
// Writes "talewick-pro: " and the message to standard error, with CR LF made LF and one line end
// added.
void PrintError(const QString& message);
// Writes the text as it stands to standard error (flushed).
void PrintErrorText(const QString& text);
// Whether standard error is a terminal (where the progress line is redrawn in place).
bool ErrorIsTerminal();

// "<id>\t<display text>": the display text holds the language when not English, the authors and
// the title.
QString SearchResultLine(const TSearchResultData& row);
// A line of `search --json` is SearchBookJson (book_facts_output.h).

struct FormatFacts {
  BookFormat Format = BookFormat::Mp3Low;
  qsizetype FileCount = 0;
  qint64 Size = 0;  // bytes, as the format menu sums them
};
// "1  MP3 @ 64 kbps    3 files  1.46 MB", the size as the format menu shows it.
QString FormatLine(const FormatFacts& facts);
// {"format":1,"name":"MP3 @ 64 kbps","files":3,"size":1536000} on one line.
QString FormatJson(const FormatFacts& facts);

// "m:ss" below an hour, "h:mm:ss" above; "--:--" when unknown (negative).
QString TimeLeftText(qint64 seconds);
// The seconds left at the rate, or -1 when the rate is 0 or nothing is known to be left.
qint64 SecondsLeft(qint64 downloadedBytes, qint64 overallSize, double bytesPerSecond);
// " 45%  90.1 MB of 200 MB  12.3 MB/s  0:07 left": the percent as the download window counts it,
// the bytes, the transfer rate and the time left at that rate.
QString ProgressLineText(qint64 downloadedBytes, qint64 overallSize, double bytesPerSecond);
