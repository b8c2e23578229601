// The command line's sub-commands, each run on the QCoreApplication that exists by then; each
// returns the process's exit status and prints its own reason for a failure.
#pragma once

struct CommandLine;

// Runs the parsed command line (a usage error included).
int RunCommand(const CommandLine& line);

// search: the matching books on standard output, the match count on standard error.
int RunSearch(const CommandLine& line);
// formats: the book's line and its three formats with file counts and sizes.
int RunFormats(const CommandLine& line);
// download: the book, into its folder, until complete, failed or stopped (cli_download.cpp).
int RunDownload(const CommandLine& line);
// resume: every unfinished book of the records (cli_download.cpp).
int RunResume();
