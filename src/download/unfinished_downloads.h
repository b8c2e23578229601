// The records of the downloads left unfinished at exit, kept in the INI file beside the
// preferences: section "Books" with "BookCount", then "Book%u", "Book%u_File%u" and
// "Book%u_File%u_Item%u", numbered from 0. Qt Core only; the user-interface thread uses it.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

class IniFile;

// While books download, their records are written at least this often (besides whenever a book
// starts, pauses, resumes, finishes, fails or closes), so that a crash loses little.
inline constexpr int kRecordSaveIntervalMs = 30000;

// Default of a missing text (never written by the program).
inline constexpr const char* kMissingText = "<dummy>";

struct UnfinishedSegment {
  qint64 Position = -1;    // "Position": where the segment starts
  qint64 Size = -1;        // "Size": its length
  qint64 Downloaded = -1;  // "Downloaded": bytes of it on disk
};

struct UnfinishedFile {
  QString FileURL;
  QString LocalFile;     // full path
  qint64 FileSize = -1;  // 0 while unknown
  QList<UnfinishedSegment> Items;
  // The server's validators, sent back as If-Range when resuming (may be empty).
  QString ETag;
  QString LastModified;
  // What the file must match before it takes its final name: "FileMD5" (empty: unknown) and
  // "FileExpectedSize" (0: unknown).
  QString FileMD5;
  qint64 FileExpectedSize = 0;
  // "FileMark": the identity of the file the download made ("<device>:<inode>:<birth>", empty
  // while none). It proves nothing alone: the file on the disk must still have it.
  QString FileMark;
};

// One section of a record as it was read: its name after "Book<b>" ("", "_File0",
// "_File0_Item1", ...) and its keys and values in file order.
struct RecordSection {
  QString Suffix;
  QList<std::pair<QString, QString>> Lines;
};

struct UnfinishedBook {
  qint64 AudiobookID = -1;
  qint64 FormatID = -1;
  QString AudiobookTitle;
  QString AudiobookURL;
  QString AudiobookFolder;  // ends in '/'
  qint64 OverallSize = -1;
  qint64 DownloadedBytes = -1;
  QList<UnfinishedFile> Files;
  // The record's sections as they were read from the file (none for a record made from a
  // running book; an empty list for a record the counts named without a section of its own). A
  // record written back while it is set is written as it was read (keys, values and their order)
  // under its new number, whatever the fields above say: a record the program did not take up is
  // kept, never rewritten with the defaults it was read with.
  std::optional<QList<RecordSection>> AsRead;
};

// Writes "BookCount" and, for each book in order, its sections as read (AsRead) or with its keys in
// the fixed
// order (the validators, the expected MD5 and size, then the file's mark, after the four file
// keys). Sections of higher numbers already in the file stay as they are: the counts decide what is
// read.
void WriteUnfinishedDownloads(IniFile& ini, const QList<UnfinishedBook>& books);

// Reads the records the counts name. Missing or unreadable integers read as -1 ("BookCount" as
// 0), missing texts as "<dummy>"; negative counts mean none. A count larger than the number of
// sections in the file is cut to it, and the records read without a section of their own are
// at most as many as the file has sections: the records read are never more than twice the
// sections, however large or nested the counts of a damaged or hand-edited file.
QList<UnfinishedBook> ReadUnfinishedDownloads(const IniFile& ini);

// Writes the records into the INI file at path (created with a UTF-16LE byte-order mark when
// missing) and replaces the file atomically. False on any failure, with the file on disk as it
// was; never throws.
bool SaveUnfinishedDownloadsFile(const QString& path, const QList<UnfinishedBook>& books);
