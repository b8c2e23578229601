// The search suggestions: ready-made queries read from a text file, and the random pick among
// them. User-interface thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <random>

// The suggestions file's name, looked for with the program's read-only data files.
inline constexpr char kSearchSuggestionsFileName[] = "search_suggestions.txt";

// The lines of a suggestions file. A byte-order mark selects UTF-8, UTF-16LE or UTF-16BE; without
// one the text is UTF-8. A NUL character ends the text. Lines end in CR LF, LF or CR; a line
// break at the very end adds no entry, an empty line inside the text is an (empty) entry, and each
// line is kept whole, blanks included.
QStringList DecodeSearchSuggestions(const QByteArray& bytes);

// The largest suggestions file that is read; the shipped one holds a few kilobytes.
inline constexpr qint64 kMaxSearchSuggestionsFileBytes = 4 * 1024 * 1024;

// Reads the whole file into suggestions. false when the file cannot be read (missing, no
// permission, larger than kMaxSearchSuggestionsFileBytes, or not a regular file: a folder, a FIFO,
// a device such as /dev/zero, also behind a link); suggestions is then left empty. Never blocks
// on what lies at the path.
bool LoadSearchSuggestions(const QString& path, QStringList& suggestions);

// Picks suggestions uniformly at random with a generator seeded once from the high-resolution
// clock (or from a fixed seed, for tests).
class SuggestionPicker {
 public:
  SuggestionPicker();
  explicit SuggestionPicker(std::uint64_t seed) : m_engine(seed) {}

  // One of the suggestions; no value when there are none.
  std::optional<QString> Pick(const QStringList& suggestions);

 private:
  std::mt19937_64 m_engine;
};
