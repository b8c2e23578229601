// The chapters of a downloaded book: one per audio file of its playlist, titled by the book's
// facts when those are known and by the file name otherwise, each with what can be said of its
// file before it is played (there, missing, still downloading, empty). Qt Core only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the catalogue knows of one chapter, in playlist order. Either part may be missing: an
// empty title or zero seconds means "not known".
struct ChapterInfo {
  QString title;
  qint64 seconds = 0;
};

// A book handed to the player.
struct BookToPlay {
  qint64 abookId = 0;  // 0 when not known
  QString title;
  QString reader;  // empty when not known
  QString folder;  // the book folder, ending in '/'
  // The book's files in playing order (paths or bare names inside folder). Empty: the folder's
  // "Playlist.m3u", else the audio files of the folder in name order.
  QStringList files;
  // Titles and lengths from the catalogue, matched to the files by position; may be empty.
  QList<ChapterInfo> facts;
};

enum class ChapterState {
  Ready,        // the file is there
  Missing,      // no file
  Downloading,  // its ".part" file is still growing
  Damaged,      // empty, or the player could not read it
};

struct BookChapter {
  QString title;
  QString filePath;       // absolute; always inside the book folder
  qint64 durationMs = 0;  // 0 while not known
  ChapterState state = ChapterState::Ready;
};

// "alice_in_wonderland_03_carroll_64kb.mp3" -> "Alice In Wonderland 03 Carroll": the name
// without its extension and bitrate suffix, underscores as blanks, each word capitalised.
QString ChapterTitleFromFileName(const QString& fileName);

// The names of the files book.files or its folder names, each reduced to a bare name so that no
// entry leaves the folder (entries that would are dropped).
QStringList BookFileNames(const BookToPlay& book);

// The chapters of the book with the state of each file as it is on disk now.
QList<BookChapter> BuildChapters(const BookToPlay& book);

// The state of one chapter's file on disk now.
ChapterState FileState(const QString& filePath);

// Whether the name ends in an audio extension the player takes (mp3, ogg, oga, opus, m4a, m4b,
// flac, wav), without regard to case.
bool IsAudioFileName(const QString& fileName);
