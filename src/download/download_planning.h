// Turning a book and a format into the pieces of a download: the book folder under the
// destination folder, the order of the book's files and the progress figures and texts of its
// window. Qt Core only; nothing here touches a window.
#pragma once

#include <QString>
#include <QStringList>

#include "engine/download_engine.h"

// The folder name for a book title: ReplaceInvalidFileNameChars with '_', plus NUL made '_'.
// A name that would not stay inside the destination folder ("", ".", "..", or nothing but
// blanks) is mended: every character becomes '_', and an empty name becomes "_".
// mended (optional) tells whether that happened.
QString BookFolderName(const QString& title, bool* mended = nullptr);

// The book folder: the destination with a trailing '/' (added when missing), the folder name and
// one '/'. An empty destination gives "/" + name + "/", which is only ever shown, never created.
// A name longer than 255 bytes of UTF-8 is cut on a character boundary to fit.
QString BookFolderPath(const QString& destinationFolder, const QString& title);

// Creates the book folder with all missing parents. False when the destination folder is empty,
// or the folder cannot be created, or something other than a folder is in the way. An existing
// folder is used unchanged.
bool CreateBookFolder(const QString& destinationFolder, const QString& bookFolder);

// The "Couldn't create directory" message for a book folder path.
QString CouldNotCreateDirectoryText(const QString& bookFolder);

// Sorts file addresses ascending, case-insensitively under the user's locale, in text order
// (an unpadded 10 sorts before 2). Equal addresses keep their order.
void SortFileURIs(QStringList& uris);

// The progress bar position out of 1000: downloaded * 1000 / overall, truncated toward zero and
// kept within 0 to 1000; 0 while the overall size is 0 or negative.
qint64 ProgressPosition(qint64 downloadedBytes, qint64 overallSize);

// "%u%% %s": the percent, one blank and the title (the download window's caption).
QString DownloadCaption(int percent, const QString& title);
// "Downloaded: %s of %s (%u%%)".
QString DownloadedText(qint64 downloadedBytes, qint64 overallSize, int percent);
// "Transfer rate: %s" for the sum of the given speeds (bytes per second), truncated.
QString TransferRateText(double bytesPerSecond);

// What went wrong with one file of a book, in words a user understands: "<file>: <reason>", the
// reason taken from the engine's error (an HTTP status, a libcurl code, or -1 with a local text).
QString FileFailureText(const QString& fileName, const QString& errorText, int errorCode);

// A file waiting between tries, in words: the reason, the time to the next try and which try it
// will be: "Cannot reach the server — trying again in 20 s (try 3 of 10)". The seconds are
// rounded up; once the time is up, "trying again now".
QString RetryWaitText(const RetryWait& wait);
// The busy file of the engine whose next try comes soonest, or null when no file waits.
const DownloadItem* WaitingItem(const DownloadEngine& engine);

// How the files of a finished book were checked.
struct BookCheck {
  int ByChecksum = 0;  // matched their published size and MD5
  int BySize = 0;      // matched their published size (no MD5 published)
  int Unchecked = 0;   // nothing was known to check them against
};
// The finished book's status: "Finished!", and when every file was checked, that it was
// verified ("Finished! All files verified." or "... (<n> by size only).").
QString FinishedText(const BookCheck& check);
// The status's hint: what the check compared (empty when not every file was checked).
QString FinishedHint(const BookCheck& check);
