// A book download as one value: what a book is (id, format, title, page), where it goes (its
// folder) and the files it is made of (address, local file and what is known of each). A book
// started from the catalogue and a book restored from its record are both planned here, loaded
// into an engine the same way, and recorded from the running engine again. Qt Core only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "catalogue/book_format.h"
#include "engine/download_engine.h"

struct UnfinishedBook;

struct PlannedFile {
  QString URL;
  QString LocalFile;  // full path, directly inside the book folder
  // Sizes, segments and validators known from a record (empty when new), and what the file must
  // match (State.Expected) from the catalogue or the record.
  ResourceState State;
};

struct BookPlan {
  qint64 AudiobookID = 0;
  qint64 FormatID = 0;  // a BookFormat for books from the catalogue; records keep any number
  QString AudiobookTitle;
  QString AudiobookURL;     // the book's page
  QString AudiobookFolder;  // ends in '/'
  qint64 OverallSize = 0;
  qint64 DownloadedBytes = 0;
  QList<PlannedFile> Files;
};

// A book folder that an open book already uses.
struct FolderInUse {
  qint64 AudiobookID = 0;
  QString Folder;
};

// The folder a book from the catalogue downloads into: the title's folder under the destination,
// shared by the formats of one book. While another book uses that folder, "<title> (<id>)"
// instead (the title gives way when the name is too long for the suffix to survive the length
// cut), so that two books never write into, or cancel out of, one folder; when that folder is
// in use as well, "<title> (<id>-2)", "-3", ...
QString UniqueBookFolder(const QString& destinationFolder, const QString& title, qint64 audiobookId,
                         const QList<FolderInUse>& inUse);

// The name a file of a book is kept under in its folder: the last segment of its address
// (DownloadItem::FileNameFromURL) with control and line-separator characters made '_', so that
// the name stays one line of the playlist and one value in the records, and cut (its extension
// kept) so that it still fits the file system with the suffix of a file still downloading.
QString BookFileName(const QString& url);

// Gives each file of a book its own local name: a name that another file of the book already has
// (compared without case), or that is the playlist's, or that is another file's name with the
// suffix of a file still downloading, becomes "<stem> (2)<extension>", "(3)", ...
void MakeLocalNamesUnique(QList<PlannedFile>& files, const QString& folder);

// The book folder of a record as a book keeps it (ending in '/'), or an empty text when the
// record's folder cannot be one this program made: it must be absolute and clean (no "." or ".."
// segments, no doubled separators), and its last segment a name a book title can give. The root
// and the home folder themselves are refused, so that a damaged or hand-edited record can neither
// put a book in the current folder nor let a download or a cancel touch the user's own files.
QString RestorableBookFolder(const QString& folder);

// Whether a local file lies directly in the folder (both absolute; "." and ".." are not files).
bool IsDirectlyInFolder(const QString& file, const QString& folder);

// A book from the catalogue: its files in address order (SortFileURIs), each named after the last
// segment of its address inside the folder, nothing downloaded yet. `published` holds what the
// catalogue knows of each address's size and MD5; each file must match it before it is complete.
BookPlan PlanCatalogueBook(qint64 audiobookId, BookFormat format, const QString& title,
                           const QString& pageUrl, const QString& folder, qint64 overallSize,
                           QStringList fileUris,
                           const QHash<QString, PublishedFile>& published = {});

// A book from its record, or nothing when the record's folder is not restorable. A recorded local
// file that is not directly in the folder gives way to the name derived from the address.
std::optional<BookPlan> PlanRecordedBook(const UnfinishedBook& record);

// Fills an engine with the plan's folder and files (the engine must be empty).
void LoadBookIntoEngine(const BookPlan& plan, DownloadEngine& engine);

// The record of a running book: its facts from |book| (whose Files are not read) and its files as
// the engine knows them now.
UnfinishedBook RecordRunningBook(const BookPlan& book, const DownloadEngine& engine);

// The files of a running book that its download made, for Cancel to delete: each file's part file
// or final file while it still has the mark the engine took when it made it (FileMark). A link,
// the user's own copy of a book file, a file that only a record names, or anything else in the
// folder is never among them.
QStringList WrittenBookFiles(const DownloadEngine& engine);
// Cancel on the disk: deletes WrittenBookFiles, then the book folder when nothing is left in it.
// Returns the names of what stays in the folder (sorted, at most `limit` of them), so that Cancel
// can say what it kept; empty when nothing stays.
QStringList DeleteWrittenBookFiles(const DownloadEngine& engine, const QString& bookFolder,
                                   int limit = 20);
// What a running book's engine is and does, the same for the download window and the command
// line (owner thread of the engine):
// The engine settings of a book: 10 tries, 30000 ms time-out, the program's user agent.
void ConfigureBookEngine(DownloadEngine& engine);
// The local files of the engine's list, in list order.
QStringList BookLocalFiles(const DownloadEngine& engine);
// The book's transfer rate in bytes per second: the speeds of its busy files, added up.
double BookTransferRate(const DownloadEngine& engine);
// Writes the playlist of a book whose last file has arrived (SaveBookPlaylist) and returns its
// path. Throws EDownloadEngineError with the reason when it cannot be written: thrown from the
// engine's status handler, it fails the last file, so the book ends in error instead of finished.
QString WriteFinishedBookPlaylist(const QString& bookFolder, const DownloadEngine& engine);
