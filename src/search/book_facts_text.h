// How a book's facts read in the result list's columns and in the details pane: running times,
// people with their dates, the "Read by" text, and the pane's whole page as rich text. Pure
// functions of their arguments; every catalogue text is escaped, so a book's own words never
// become markup, and only http and https addresses become links.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "catalogue/book_details.h"
#include "catalogue/book_format_totals.h"

class BookFactsTexts {
  Q_DECLARE_TR_FUNCTIONS(BookDetailsPane)

 public:
  // Column headers of the result list.
  static constexpr const char* kTitleColumn = QT_TR_NOOP("Title");
  static constexpr const char* kAuthorsColumn = QT_TR_NOOP("Authors");
  static constexpr const char* kLanguageColumn = QT_TR_NOOP("Language");
  static constexpr const char* kLengthColumn = QT_TR_NOOP("Length");
  static constexpr const char* kReadByColumn = QT_TR_NOOP("Read by");
  static constexpr const char* kSoloReader = QT_TR_NOOP("Solo: %1");
  static constexpr const char* kReaders = QT_TR_NOOP("%1 readers");

  static constexpr const char* kHours = QT_TR_NOOP("%1 h %2 min");
  static constexpr const char* kMinutes = QT_TR_NOOP("%1 min");
  static constexpr const char* kSeconds = QT_TR_NOOP("%1 s");
  static constexpr const char* kLifeSpan = QT_TR_NOOP("%1 (%2\u2013%3)");
  static constexpr const char* kBorn = QT_TR_NOOP("%1 (born %2)");
  static constexpr const char* kDied = QT_TR_NOOP("%1 (died %2)");

  // The pane.
  static constexpr const char* kNoBook = QT_TR_NOOP("Select a book to see its details.");
  static constexpr const char* kNotInCatalogue = QT_TR_NOOP("This book is not in the catalogue.");
  static constexpr const char* kFactsUnknown = QT_TR_NOOP(
      "This book's readers, running time, chapters, genres and description are not "
      "known yet. Edit \u25b8 Update Catalogue\u2026 fetches them.");
  static constexpr const char* kAuthorsLabel = QT_TR_NOOP("Authors");
  static constexpr const char* kTranslatorsLabel = QT_TR_NOOP("Translators");
  static constexpr const char* kReadersLabel = QT_TR_NOOP("Read by");
  static constexpr const char* kLengthLabel = QT_TR_NOOP("Running time");
  static constexpr const char* kLanguageLabel = QT_TR_NOOP("Language");
  static constexpr const char* kGenresLabel = QT_TR_NOOP("Genres");
  static constexpr const char* kCopyrightLabel = QT_TR_NOOP("Copyright year");
  static constexpr const char* kDescriptionHeading = QT_TR_NOOP("Description");
  static constexpr const char* kChaptersHeading = QT_TR_NOOP("Chapters");
  static constexpr const char* kChapterNumber = QT_TR_NOOP("No.");
  static constexpr const char* kChapterTitle = QT_TR_NOOP("Title");
  static constexpr const char* kChapterReader = QT_TR_NOOP("Reader");
  static constexpr const char* kChapterLength = QT_TR_NOOP("Length");
  static constexpr const char* kFormatsHeading = QT_TR_NOOP("Formats");
  static constexpr const char* kFormatLine = QT_TR_NOOP("%1: %2, %3");
  static constexpr const char* kOneFile = QT_TR_NOOP("1 file");
  static constexpr const char* kFiles = QT_TR_NOOP("%1 files");
  static constexpr const char* kNoFiles = QT_TR_NOOP("No files in the catalogue.");
  static constexpr const char* kLinksHeading = QT_TR_NOOP("Links");
  static constexpr const char* kLibriVoxPage = QT_TR_NOOP("LibriVox page");
  static constexpr const char* kTextSource = QT_TR_NOOP("Text source");
  static constexpr const char* kRssFeed = QT_TR_NOOP("RSS feed");
};

// "7 h 3 min", "45 min", "40 s", to the nearest minute from one minute on; empty when negative.
QString BookLengthText(qint64 seconds);
// "h:mm" to the nearest minute ("7:03", "0:45"); empty when negative (unknown).
QString BookLengthColumnText(qint64 seconds);
// "m:ss" or "h:mm:ss" for a chapter; empty when negative.
QString SectionLengthText(qint64 seconds);
// "Name (1802–1870)", "Name (born 1802)", "Name (died 1870)" or just the name; a date of "0" or
// blanks counts as unknown.
QString BookPersonText(const BookPerson& person);
// The people joined with ", ".
QString BookPeopleText(const QList<BookPerson>& people);
// "Solo: <name>" for one reader, "<n> readers" for more, empty when none is known.
QString ReadByText(int readerCount, const QString& soloReader);

// What the details pane shows for one book.
struct BookFactsPage {
  QString Title;                       // the display text of the result row
  QString PageUrl;                     // the LibriVox page (AbookURL)
  std::optional<BookDetails> Details;  // nullopt: the catalogue has no such book
  QList<BookFormatTotal> Formats;
  std::array<QString, 3> FormatNotes;  // per format 1, 2, 3, e.g. "downloaded"; empty: none
  QString ListenedLine;                // e.g. "Listened: …"; empty: none
};

// The pane's page as Qt rich text (a subset of HTML): title, people, running time, language,
// genres, copyright year, description, formats and links. The chapters go to a table of their
// own (BookSectionRows): a rich-text table of a hundred rows takes several frames to lay out.
QString BookFactsHtml(const BookFactsPage& page);
// The chapter table's rows: number, title, readers (joined with ", "), length (SectionLengthText).
QList<std::array<QString, 4>> BookSectionRows(const QList<BookSection>& sections);
// The same when no book is selected.
QString NoBookHtml();
