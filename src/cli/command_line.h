// The arguments of the program without a window: the sub-commands search, formats, show, download
// and resume, with --help and --version (run by cli_main).
//
// Threads: the main thread, before any QCoreApplication exists.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "catalogue/book_format.h"

// Exit statuses of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;     // the command ran and failed (reason on stderr)
inline constexpr int kExitUsage = 2;      // the arguments could not be understood
inline constexpr int kExitStopped = 130;  // stopped by Ctrl+C or SIGTERM; the record is kept

struct CommandLine {
  enum class Command { Help, Version, Search, Formats, Download, Resume, Show };
  Command What = Command::Help;
  QString Query;           // search: the words joined by one blank, trimmed
  qint64 AudiobookID = 0;  // formats, download, show
  BookFormat Format = BookFormat::Mp3Low;
  QString Destination;  // download --to; empty: the destination folder preference
  bool Json = false;    // search, formats, show: one JSON object per line
  QString Error;        // a usage error (one line); the rest is then meaningless
};

// Whether the arguments (without the program's name) are meant for the command line: anything but
// no arguments, "--refresh-catalogue" alone, and a first argument that is one of Qt's own options
// (-platform, --style=..., ...), which belong to the window. An unknown option is the command
// line's, which reports it.
bool IsCommandLineRequest(const QStringList& arguments);

// "Usage: talewick-pro [COMMAND [ARGUMENTS]]", the first line of the help.
QString UsageLine();

// Reads the arguments of a command-line request (without the program's name).
CommandLine ParseCommandLine(const QStringList& arguments);

// The --help text.
QString UsageText();
