// The show sub-command.
#include "cli/cli_show.h"

#include "catalogue/catalogue_database.h"
#include "cli/book_facts_output.h"
#include "cli/cli_modules.h"
#include "cli/cli_output.h"
#include "cli/command_line.h"

// Gathers one book's stored facts, title, address and the file count and size of each format into
// a ShownBook inside RunWithModules, then prints it as JSON or text. A book without details or
// without a title ends with an error and kExitFailed.
int RunShow(const CommandLine& line) {
  return RunWithModules(CliModules::Catalogue, [&line] {
    ShownBook shown;
    shown.Book.AbookID = line.AudiobookID;
    std::optional<BookDetails> details = GetBookDetails(line.AudiobookID);
    if (!details || !GetBookTitleAndURL(shown.Book.AbookID, shown.Book.Title, shown.Book.URL)) {
      PrintError(NoSuchBookText(line.AudiobookID));
      return kExitFailed;
    }
    // The check above has returned for an empty optional, so there is a value to move.
    shown.Details = std::move(*details);
    for (const BookFormat format : kBookFormats)
      shown.Formats.append({format, GetBookFileURIs(line.AudiobookID, FormatId(format)).size(),
                            GetBookFormatSize(line.AudiobookID, FormatId(format))});
    PrintOut(line.Json ? ShownBookJson(shown) : ShownBookText(shown));
    return kExitOk;
  });
}
