// Book facts to catalogue rows: the texts and numbers the catalogue stores for a LibriVox book and
// its Internet Archive files (the display text with language tag, authors and title, the page
// address, the download addresses, the formats, sizes and checksums), and the rule that keeps
// display texts unique. The one implementation used by the catalogue builder and by the refresh.
// Pure functions and plain values; safe on any thread.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <stdexcept>

#include "catalogue/book_details.h"
#include "catalogue/file_checksum.h"

struct CatalogueAuthor {
  QString First;
  QString Last;
};

// One file of an Internet Archive item, as the item's file list gives it.
struct CatalogueFileFacts {
  QString Name;
  QString Format;              // the archive's format name ("64Kbps MP3", "VBR MP3", ...)
  std::optional<qint64> Size;  // bytes; none when the list gives none
  QString Md5;                 // 32 lower-case hexadecimal digits, or empty when unknown
};

// One LibriVox book with its item's files.
struct CatalogueBookFacts {
  qint64 Id = 0;  // LibriVox project id, the book's AbookID
  QString Title;
  QString Language;
  QList<CatalogueAuthor> Authors;
  QString Url;        // the LibriVox page
  QString ArchiveId;  // the Internet Archive item
  QList<CatalogueFileFacts> Files;
  qint64 Catalogued = 0;  // seconds since 1970 when LibriVox catalogued it; 0 when unknown
  // What a listener chooses the book by, when the source gave it (LibriVox's extended feed);
  // stored with the book.
  std::optional<BookDetails> Details;
};

// One Files row and its FileChecksums row.
struct CatalogueFileRow {
  QString Uri;
  qint64 Size = 0;  // FileSize: the known size, 0 when unknown
  int FormatId = 0;
  std::optional<qint64> SourceSize;  // the size as the file list gives it
  QString Md5;                       // empty: unknown

  bool operator==(const CatalogueFileRow&) const = default;
};

// The rows of one book except its display text (see AbookTitleRegister).
struct CatalogueBookRows {
  QString Url;                    // AbookURL
  QList<CatalogueFileRow> Files;  // in the order of the file list
  int LeftOutFiles = 0;           // files of formats other than the catalogue's three
  bool UnknownSizes = false;      // a file of the three formats has no size
};

// A book whose facts cannot become rows (a file name that would leave its item's folder, control
// characters); what() is the reason in UTF-8.
class CatalogueRowsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where file addresses point by default: https://archive.org.
QString DefaultArchiveBase();

// The largest size a file of the catalogue may have (1 TiB): the biggest audio file of a book is
// a few hundred megabytes.
inline constexpr qint64 kMaxCatalogueFileSize = qint64(1) << 40;

// The page address and file rows of a book, its files' addresses under archiveBase (scheme and
// host, no trailing slash). Throws CatalogueRowsError for a title or author with control
// characters, or a file of the catalogue's formats whose name is empty, ".", "..", or holds "/",
// "\" or a control character, or whose size is negative or above kMaxCatalogueFileSize.
CatalogueBookRows MakeCatalogueBookRows(const CatalogueBookFacts& book,
                                        const QString& archiveBase = DefaultArchiveBase());

// The language tag, then the authors ("Last, First" joined with " & ") followed by a full stop
// (none added when they already end in one) and a blank, then the quoted title:
// [German] Storm, Theodor. "Kleine Häwelmann, Der"
// Bidirectional controls and line or paragraph separators are dropped from it.
QString MakeAbookTitle(const CatalogueBookFacts& book);

// The display texts of one catalogue, kept unique: the program names a book's download folder
// after its display text, so two books with the same text would share one folder.
class AbookTitleRegister {
 public:
  // MakeAbookTitle(book) when no other book has that text or the same folder name (FolderKey);
  // otherwise the text with " (version N)" added to the
  // raw title (before its article is moved behind), N the smallest from 2 up that gives a text
  // no other book has; a title too long for the version to show in the folder name is shortened
  // until it does. The text is then taken. retitled (optional) tells whether a version was
  // added.
  QString UniqueTitle(const CatalogueBookFacts& book, bool* retitled = nullptr);

  // A text already in the catalogue is taken; a text given up (a book retitled) is free again.
  void Take(const QString& title) { m_used.insert(FolderKey(title)); }
  void Release(const QString& title) { m_used.remove(FolderKey(title)); }

  // What a text's book folder is known by: the text as a folder name (each of \ / : * ? " < > |
  // ^ and NUL made '_', as the download folder's name is made), case-folded (some file systems
  // ignore case) and cut to the 255 bytes a folder name can hold. Two books with one key would
  // share a folder.
  static QString FolderKey(const QString& title);

 private:
  static constexpr qsizetype kFolderNameBytes = 255;
  // Longer than a folder name: its end would be cut off the key.
  static bool TooLongForAFolder(const QString& title);

  QSet<QString> m_used;  // folder keys
};

// The authors as the book facts keep them ("First Last", blanks collapsed), without dates: what
// the source itself says of them. Empty names are left out.
QList<BookPerson> SourceAuthors(const CatalogueBookFacts& book);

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

// <archiveBase>/download/<archive id>/<file name>, both parts percent-encoded except for the
// unreserved characters (letters, digits, "-._~"), so that no name can add a path segment, a
// query or a fragment. Empty when either part is empty or is "." or "..".
QString MakeFileURI(const QString& archiveId, const QString& fileName,
                    const QString& archiveBase = DefaultArchiveBase());

// The catalogue's format key for an Internet Archive format name: "64Kbps MP3" 1, "128Kbps MP3"
// 2, "Ogg Vorbis" 3; 0 for every other format.
int FormatIdForArchiveFormat(const QString& formatName);
