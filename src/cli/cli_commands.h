// The command line's sub-commands, each run on the QCoreApplication that exists by then; each
// returns the process's exit status and prints its own reason for a failure.
#pragma once

#include <QStringList>
#include <functional>

struct CommandLine;

// Hands a command line (the program's name first, as a second start hands its own) to the
// program's running window; true when a window took it. Called on the main thread.
using WindowHandOff = std::function<bool(const QStringList& commandLine)>;

// Runs the parsed command line (a usage error included). handOff (optional) lets a download that
// finds the records held hand its book to the running window.
int RunCommand(const CommandLine& line, const WindowHandOff& handOff = {});

// search: the matching books on standard output, the match count on standard error.
int RunSearch(const CommandLine& line);
// formats: the book's line and its three formats with file counts and sizes.
int RunFormats(const CommandLine& line);
// download: the book, into its folder, until complete, failed or stopped (cli_download.cpp).
// When the records are held by another program, a download into the window's own destination
// folder is handed to the running window instead (handOff), which then downloads it.
int RunDownload(const CommandLine& line, const WindowHandOff& handOff = {});
// resume: every unfinished book of the records (cli_download.cpp).
int RunResume();
