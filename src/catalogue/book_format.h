// The three audio formats a book is offered in, with the numbers the catalogue's Files table and
// the records of unfinished books keep for them (FileFormatID, FormatID).
#pragma once

#include <QString>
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

// The format's name as the format menus show it: "MP3 @ 64 kbps", "MP3 @ 128 kbps", "Ogg Vorbis".
inline QString BookFormatName(BookFormat format) {
  switch (format) {
    case BookFormat::Mp3Low:
      return QStringLiteral("MP3 @ 64 kbps");
    case BookFormat::Mp3High:
      return QStringLiteral("MP3 @ 128 kbps");
    case BookFormat::OggVorbis:
      return QStringLiteral("Ogg Vorbis");
  }
  return {};
}
