// The sub-commands that only read the catalogue, and the dispatch of them all.
#include "cli/cli_commands.h"

#include <exception>
#include <vector>

#include "app/common_helpers.h"
#include "catalogue/book_details.h"
#include "catalogue/catalogue_database.h"
#include "cli/book_facts_output.h"
#include "cli/cli_modules.h"
#include "cli/cli_output.h"
#include "cli/cli_show.h"
#include "cli/command_line.h"
#include "search/search_query.h"
#include "search/search_syntax.h"

// Turns a parsed command line into an exit status. A usage error is reported before the command is
// looked at; help and version are answered without starting any module, and the rest goes to one
// function per command. Search and formats both run their work through RunWithModules, which opens
// the catalogue first and turns an escaping std::exception into a failure status. Both gather
// their whole output in one string and print it last, so a failure part-way leaves standard output
// empty.
int RunCommand(const CommandLine& line, const WindowHandOff& handOff) {
  if (!line.Error.isEmpty()) {
    PrintError(line.Error);
    // Written without the program's name in front, as only the reason above carries that prefix.
    PrintErrorText(UsageLine() + QStringLiteral("\nTry 'talewick-pro --help'.\n"));
    return kExitUsage;
  }
  switch (line.What) {
    case CommandLine::Command::Help:
      PrintOut(UsageText());
      return kExitOk;
    case CommandLine::Command::Version:
      PrintOut(QStringLiteral("Talewick Pro " TALEWICK_VERSION "\n"));
      return kExitOk;
    case CommandLine::Command::Search:
      return RunSearch(line);
    case CommandLine::Command::Formats:
      return RunFormats(line);
    case CommandLine::Command::Download:
      return RunDownload(line, handOff);
    case CommandLine::Command::Resume:
      return RunResume();
    case CommandLine::Command::Show:
      return RunShow(line);
  }
  return kExitUsage;
}

int RunSearch(const CommandLine& line) {
  return RunWithModules(CliModules::Catalogue, [&line] {
    // Collected first: a query the catalogue rejects prints no row, as the list stays empty.
    std::vector<TSearchResultData> rows;
    try {
      CollectSearchRows(TrimBlanksAndControls(line.Query), rows);
    } catch (const SearchQueryError& error) {
      PrintError(error.Message());
      return kExitFailed;
    } catch (const ESQLiteException& error) {
      // One line: the query's fault as the engine names it, without the statement.
      PrintError(ErrorDisplayText(error.Reason()));
      return kExitFailed;
    }
    QString text;
    for (const TSearchResultData& row : rows) {
      if (!line.Json) {
        text += SearchResultLine(row);
        continue;
      }
      // Only JSON needs these further facts, so the plain list is spared a catalogue read per row.
      // The read is outside the try above: a std::exception from here ends in RunWithModules.
      BookListFacts facts = ReadBookListFacts(CatalogueDatabase(), row.AbookID);
      text += SearchBookJson(row, {std::move(facts.Authors), std::move(facts.Readers),
                                   std::move(facts.Language), facts.Seconds});
    }
    PrintOut(text);
    // The count goes to standard error so that a pipe receives rows only. No match is still a
    // success, with empty output and a count of 0.
    PrintErrorText(MatchCountText(static_cast<int>(rows.size())) + QLatin1Char('\n'));
    return kExitOk;
  });
}

int RunFormats(const CommandLine& line) {
  return RunWithModules(CliModules::Catalogue, [&line] {
    TSearchResultData book;
    book.AbookID = line.AudiobookID;
    if (!GetBookTitleAndURL(book.AbookID, book.Title, book.URL)) {
      PrintError(NoSuchBookText(book.AbookID));
      return kExitFailed;
    }
    // With JSON the book's own line is left out, so that every line printed is a format object.
    QString text = line.Json ? QString() : SearchResultLine(book);
    for (const BookFormat format : kBookFormats) {
      FormatFacts facts;
      facts.Format = format;
      // A format without files is still listed, with a count of 0.
      facts.FileCount = GetBookFileURIs(book.AbookID, FormatId(format)).size();
      facts.Size = GetBookFormatSize(book.AbookID, FormatId(format));
      text += line.Json ? FormatJson(facts) : FormatLine(facts);
    }
    PrintOut(text);
    return kExitOk;
  });
}
