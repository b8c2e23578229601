// The three audio formats a book is offered in, with the numbers the catalogue's Files table and
// the records of unfinished books keep for them (FileFormatID, FormatID).
#pragma once

#include <QtGlobal>
#include <optional>

enum class BookFormat : qint64 {
  Mp3Low = 1,     // MP3, 64 kbps
  Mp3High = 2,    // MP3, 128 kbps
  OggVorbis = 3,  // Ogg Vorbis
};

inline constexpr BookFormat kBookFormats[] = {BookFormat::Mp3Low, BookFormat::Mp3High,
                                              BookFormat::OggVorbis};

constexpr qint64 FormatId(BookFormat format) { return static_cast<qint64>(format); }

// The format a stored number names, or nothing for a number that names none.
constexpr std::optional<BookFormat> BookFormatFromId(qint64 id) {
  for (BookFormat format : kBookFormats) {
    if (FormatId(format) == id) return format;
  }
  return std::nullopt;
}
