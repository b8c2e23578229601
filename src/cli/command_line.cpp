// Reading the command line.
#include "cli/command_line.h"

#include "refresh/refresh_command.h"

namespace {

// Turns the argument list into a CommandLine value and runs nothing itself. IsCommandLineRequest
// looks at the first argument to tell a command line from a window start; ParseCommandLine then
// picks the command and gives the remaining arguments to that command's parser, which fills in the
// same CommandLine. A problem is reported by setting Error and returning, while What and fields
// read earlier keep their values. Callers therefore have to look at Error before they act on What.
const QString kJson = QStringLiteral("--json");

// The options Qt's application object reads itself, with one dash or two (an X11 display's among
// them): they, and only they, start the window with options.
bool IsWindowOption(const QString& argument) {
  // Kept without dashes, because the lookup below strips them first. The list is built once, at
  // the first call.
  static const QStringList kQtOptions = {
      QStringLiteral("platform"),
      QStringLiteral("platformpluginpath"),
      QStringLiteral("platformtheme"),
      QStringLiteral("plugin"),
      QStringLiteral("qwindowgeometry"),
      QStringLiteral("qwindowicon"),
      QStringLiteral("qwindowtitle"),
      QStringLiteral("reverse"),
      QStringLiteral("session"),
      QStringLiteral("style"),
      QStringLiteral("stylesheet"),
      QStringLiteral("widgetcount"),
      QStringLiteral("display"),
      QStringLiteral("geometry"),
      QStringLiteral("title"),
      QStringLiteral("name"),
      QStringLiteral("icon"),
      QStringLiteral("sync"),
      QStringLiteral("nograb"),
      QStringLiteral("dograb"),
      QStringLiteral("qmljsdebugger"),
      QStringLiteral("visual"),
      QStringLiteral("ncols"),
      QStringLiteral("cmap"),
  };
  // "--style=fusion" loses two characters and "-style" one. A word without a dash loses its first
  // letter as well, which the test in the return statement makes harmless.
  QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
  // Cuts a value off: "style=fusion" becomes "style", while a name without '=' stays whole.
  name = name.left(name.indexOf(QLatin1Char('=')) < 0 ? name.size() : name.indexOf(u'='));
  // The dash has to be tested as well as the name: "xstyle" is also cut to "style", yet it is no
  // option.
  return argument.startsWith(QLatin1Char('-')) && kQtOptions.contains(name);
}

bool IsHelpOption(const QString& argument) {
  return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

// The value of "--name VALUE" or "--name=VALUE" at arguments[i] (advancing i past it), or
// nothing when arguments[i] is not that option. A missing value sets error.
std::optional<QString> OptionValue(const QStringList& arguments, qsizetype& i, const QString& name,
                                   QString& error) {
  const QString& argument = arguments.at(i);
  // The '=' is part of the comparison, so "--formats=1" does not pass for "--format". With the
  // name "--format", "--format=2" gives "2" and "--format=" gives an empty string, which still
  // counts as a value.
  if (argument.startsWith(name + QLatin1Char('='))) return argument.mid(name.size() + 1);
  if (argument != name) return std::nullopt;
  // The option is the last argument. An empty string is returned rather than nullopt, so that the
  // caller enters its branch for this option and finds the error there, instead of trying the
  // argument as something else.
  if (i + 1 >= arguments.size()) {
    error = QStringLiteral("%1 needs a value").arg(name);
    return QString();
  }
  // Moves the caller's index onto the value, so that its loop goes on behind it. The value is
  // taken as it stands, even when it begins with a dash.
  return arguments.at(++i);
}

// Accepts decimal numbers from 1 up to the largest qint64. Text that is no number or overflows
// clears ok and leaves id at 0; for "0" the conversion succeeds and the range test refuses it.
// Since id is written in either case, the result or error decides whether it may be used.
bool ParseBookNumber(const QString& text, qint64& id, QString& error) {
  bool ok = false;
  id = text.toLongLong(&ok);
  if (ok && id > 0) return true;
  error = QStringLiteral("'%1' is not a book number").arg(text);
  return false;
}

// Builds the query from what is not an option. "--json Dickens -Christmas" sets Json and gives the
// query "Dickens -Christmas"; after "--" even "--json" is a search word.
void ParseSearch(const QStringList& rest, CommandLine& line) {
  QStringList words;
  bool options = true;
  for (const QString& argument : rest) {
    // Other words beginning with '-' belong to the query ("Dickens -Christmas").
    if (options && argument == kJson) {
      line.Json = true;
    } else if (options && argument == QLatin1String("--")) {
      // The first "--" is dropped from the query; a second one finds options false and becomes a
      // word.
      options = false;
    } else if (options && argument.startsWith(QLatin1String("--"))) {
      line.Error = QStringLiteral("unknown option '%1'").arg(argument);
      return;
    } else {
      words.append(argument);
    }
  }
  // Arguments that are empty or hold only blanks leave nothing after trimming, and count as a
  // missing query.
  line.Query = words.join(QLatin1Char(' ')).trimmed();
  if (line.Query.isEmpty()) line.Error = QStringLiteral("search needs a query");
}

// formats and show: one book number and --json.
void ParseBookCommand(const QStringList& rest, const QString& command, CommandLine& line) {
  // The numbers are collected first and counted after the loop, so that --json may stand before or
  // after the number, and none or several get the same message. A negative number never gets that
  // far: "-5" is reported as an unknown option.
  QStringList ids;
  for (const QString& argument : rest) {
    if (argument == kJson) {
      line.Json = true;
    } else if (argument.startsWith(QLatin1Char('-'))) {
      line.Error = QStringLiteral("unknown option '%1'").arg(argument);
      return;
    } else {
      ids.append(argument);
    }
  }
  if (ids.size() != 1) {
    line.Error = QStringLiteral("%1 needs one book number").arg(command);
    return;
  }
  // The result can be ignored, because a failure is already recorded in line.Error.
  ParseBookNumber(ids.first(), line.AudiobookID, line.Error);
}

void ParseDownload(const QStringList& rest, CommandLine& line) {
  QStringList ids;
  // Counts by index because OptionValue moves i past a separate value. The loop ends at the first
  // error, which is thus the one reported.
  for (qsizetype i = 0; i < rest.size() && line.Error.isEmpty(); ++i) {
    if (const auto format = OptionValue(rest, i, QStringLiteral("--format"), line.Error)) {
      // A missing value also enters this branch, as an empty string with Error set, and must not
      // be read as a format.
      if (!line.Error.isEmpty()) return;
      bool ok = false;
      // Text that is no number converts to 0, so ok is tested besides named: the refusal then does
      // not depend on what BookFormatFromId makes of 0.
      const std::optional<BookFormat> named = BookFormatFromId(format->toLongLong(&ok));
      if (!ok || !named) {
        line.Error = QStringLiteral(
                         "--format is 1 (MP3 @ 64 kbps), 2 (MP3 @ 128 kbps) or 3 "
                         "(Ogg Vorbis), not '%1'")
                         .arg(*format);
        return;
      }
      line.Format = *named;
    } else if (const auto to = OptionValue(rest, i, QStringLiteral("--to"), line.Error)) {
      if (!line.Error.isEmpty()) return;
      // An empty Destination stands for the preferred folder, so "--to=" is refused here;
      // otherwise it would pass for the option not being given.
      if (to->isEmpty()) line.Error = QStringLiteral("--to needs a folder");
      line.Destination = *to;
    } else if (rest.at(i).startsWith(QLatin1Char('-'))) {
      line.Error = QStringLiteral("unknown option '%1'").arg(rest.at(i));
    } else {
      ids.append(rest.at(i));
    }
  }
  // Tested before the count, so that an option's error is not replaced by the message about the
  // book number.
  if (!line.Error.isEmpty()) return;
  if (ids.size() != 1) {
    line.Error = QStringLiteral("download needs one book number");
    return;
  }
  ParseBookNumber(ids.first(), line.AudiobookID, line.Error);
}

}  // namespace

bool IsCommandLineRequest(const QStringList& arguments) {
  if (arguments.isEmpty()) return false;
  // Only the option alone is turned away. With anything after it, it goes to ParseCommandLine,
  // which reports the extra arguments.
  if (arguments.size() == 1 && arguments.first() == QLatin1String(kRefreshCatalogueOption))
    return false;
  // Everything else is read here, so that a mistyped option is reported instead of starting a
  // window (which, without a display, cannot start at all).
  return !IsWindowOption(arguments.first());
}

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  // What starts as Help, so returning the untouched line asks for the help text.
  if (arguments.isEmpty() || IsHelpOption(arguments.first()) ||
      arguments.first() == QLatin1String("help"))
    return line;
  const QString& command = arguments.first();
  const QStringList rest = arguments.mid(1);
  // --help after a command asks for the help, except inside a search query after "--".
  const qsizetype end = rest.indexOf(QStringLiteral("--"));
  // Runs before the command is examined, so help wins over an unknown command or a bad argument.
  // In "search -- --help" the "--" is at index 0, no argument is searched, and "--help" stays a
  // query word.
  for (const QString& argument : end < 0 ? rest : rest.first(end)) {
    if (IsHelpOption(argument)) return line;
  }
  if (command == QLatin1String("--version")) {
    line.What = CommandLine::Command::Version;
  } else if (command == QLatin1String("search")) {
    line.What = CommandLine::Command::Search;
    ParseSearch(rest, line);
  } else if (command == QLatin1String("formats")) {
    line.What = CommandLine::Command::Formats;
    ParseBookCommand(rest, command, line);
  } else if (command == QLatin1String("show")) {
    line.What = CommandLine::Command::Show;
    ParseBookCommand(rest, command, line);
  } else if (command == QLatin1String("download")) {
    line.What = CommandLine::Command::Download;
    ParseDownload(rest, line);
  } else if (command == QLatin1String(kRefreshCatalogueOption)) {
    // What is still Help here and in the two unknown branches below; only Error sets them apart
    // from a request for help.
    line.Error = QStringLiteral("%1 takes no arguments").arg(command);
  } else if (command == QLatin1String("resume")) {
    line.What = CommandLine::Command::Resume;
    if (!rest.isEmpty()) line.Error = QStringLiteral("resume takes no arguments");
  } else if (command.startsWith(QLatin1Char('-'))) {
    line.Error = QStringLiteral("unknown option '%1'").arg(command);
  } else {
    line.Error = QStringLiteral("unknown command '%1'").arg(command);
  }
  return line;
}

QString UsageLine() { return QStringLiteral("Usage: talewick-pro [COMMAND [ARGUMENTS]]"); }

// Written by hand: a change to an option, a default or an exit status in the parsers or the header
// has to be repeated here. The literals are split in mid-line, so a printed line ends only at
// "\n".
QString UsageText() {
  return UsageLine() +
         QStringLiteral(
             "\n"
             "Finds and downloads free LibriVox audiobooks. Without a command the window opens.\n"
             "\n"
             "Commands (no display needed):\n"
             "  search [--json] QUERY...      list the books matching QUERY, one a line: number, "
             "then\n"
             "                                language (when not English), authors and title; "
             "with\n"
             "                                --json one object a book, with title, authors,\n"
             "                                language, seconds and readers apart; the window's\n"
             "                                search syntax: words, \"a phrase\", a OR b,\n"
             "                                a NOT b (the books with a but without b), prefix*,\n"
             "                                author:, reader:, genre:, language:, AbookID:47\n"
             "  formats [--json] ID           the book's three formats with file counts and sizes\n"
             "  show [--json] ID              the book's facts: authors, readers, running time,\n"
             "                                language, genres, description, sections and formats\n"
             "                                (with --json one object; facts not known yet are "
             "empty\n"
             "                                or null until --refresh-catalogue fetches them)\n"
             "  download ID [--format 1|2|3] [--to FOLDER]\n"
             "                                download the book (format 1 MP3 @ 64 kbps, the "
             "default;\n"
             "                                2 MP3 @ 128 kbps; 3 Ogg Vorbis) into a folder named "
             "after\n"
             "                                it under FOLDER (default: the destination folder of "
             "the\n"
             "                                settings); Ctrl+C stops and keeps what has arrived, "
             "and\n"
             "                                the same command continues it\n"
             "  resume                        continue every unfinished book (those the window "
             "would\n"
             "                                continue at its next start)\n"
             "  --refresh-catalogue           bring the catalogue up to date with LibriVox and "
             "the\n"
             "                                Internet Archive (not while the window runs)\n"
             "  --help, -h                    this text\n"
             "  --version                     the program's name and version\n"
             "\n"
             "Exit status: 0 done; 1 failed (the reason on standard error); 2 the arguments were "
             "not\n"
             "understood; 130 stopped by Ctrl+C or SIGTERM (what has arrived is kept).\n");
}
