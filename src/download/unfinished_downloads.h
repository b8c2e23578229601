// The records of the downloads left unfinished at exit, kept in the INI file beside the
// preferences: section "Books" with "BookCount", then "Book%u", "Book%u_File%u" and
// "Book%u_File%u_Item%u", numbered from 0. Qt Core only; the user-interface thread uses it.
#pragma once

#include <QList>
#include <QString>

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
};

// Writes "BookCount" and, for each book in order, its sections with their keys in the fixed
// order (the validators, then the expected MD5 and size, after the four file keys). Sections of
// higher numbers already in the file stay as they are: the counts decide what is read.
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
