// The texts the catalogue stores for a book and its files: the display text (language tag,
// authors, title with its leading article moved behind), the page address and the download
// addresses. Pure functions, safe on any thread.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

struct CatalogueAuthor {
  QString First;
  QString Last;
};

// One book as the catalogue source lists it (only the parts the display text needs).
struct CatalogueBookText {
  QString Title;
  QString Language;
  QList<CatalogueAuthor> Authors;
  QString Url;
};

// The language tag, then the authors ("Last, First" joined with " & ") followed by ". ", then
// the quoted title: [German] Storm, Theodor. "Kleine Häwelmann, Der"
QString MakeAbookTitle(const CatalogueBookText& book);

// The display texts of one build, kept unique: the program names a book's download folder after
// its display text, so two books with the same text would share one folder. Books are handed in
// in the order they are written (ascending AbookID).
class AbookTitleRegister {
 public:
  // MakeAbookTitle(book) when no earlier book has that text (compared case-insensitively, as
  // folder names are on some file systems); otherwise the text with " (version N)" added to the
  // raw title (before its article is moved behind), N the smallest from 2 up that gives a text
  // no earlier book has. retitled (optional) tells whether a version was added.
  QString UniqueTitle(const CatalogueBookText& book, bool* retitled = nullptr);

 private:
  QSet<QString> m_used;  // case-folded
};

// "Last, First", a single name as it stands, blanks trimmed and runs of blanks collapsed; empty
// when both parts are blank.
QString FormatAuthorName(const CatalogueAuthor& author);

// The title with its leading article behind it after a comma. The source leaves most leading
// articles off the title while the page address's slug keeps them, so an article is taken from
// the slug when the slug's first word is an article and its second word is the title's first
// word. An English article still in front of the title is moved as well.
QString TitleWithArticleBehind(const QString& title, const QString& url);

// The book page address: trimmed, "http://" turned into "https://"; empty stays empty.
QString MakeAbookURL(const QString& url);

// https://archive.org/download/<archive id>/<file name>, both parts percent-encoded except for
// the unreserved characters (letters, digits, "-._~"), so that no name can add a path segment,
// a query or a fragment. Empty when either part is empty or is "." or "..".
QString MakeFileURI(const QString& archiveId, const QString& fileName);

// The catalogue's format key for an Internet Archive format name: "64Kbps MP3" 1, "128Kbps MP3"
// 2, "Ogg Vorbis" 3; 0 for every other format.
int FormatIdForArchiveFormat(const QString& formatName);
