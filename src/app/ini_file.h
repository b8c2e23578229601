// Reader and writer of the Windows INI format that holds the preferences and the unfinished
// downloads: sections, key=value lines, CR LF, names compared without regard to case.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// One INI file held in memory. The constructor reads the file (a missing or unreadable file gives
// an empty one); reads and writes work on the memory copy; Save() replaces the file on disk.
//
// Encodings: a file starting with FF FE is UTF-16LE, with FE FF UTF-16BE, with EF BB BF UTF-8;
// a file without a byte-order mark is UTF-8. A file that does not exist yet is written as UTF-16LE
// with a byte-order mark. Every line the program does not write goes back to disk byte for byte
// (comments, unknown sections, repeated sections, lines without '='); a UTF-16 file of an odd
// length loses its last byte, which cannot be a character.
//
// Reading follows the system's profile functions: the first section of a name wins when the name
// repeats, and so does the first key of a name within it; blanks around names and values are
// ignored; a value enclosed in matching single or double quotes loses the quotes; a value ends at
// its first NUL and is cut to its first 2047 characters; a line without '=' holds no value.
// Writing never breaks that format: CR, LF and NUL in a written value become blanks, and a value
// that reading would change (blanks at either end, enclosing quotes) is written inside double
// quotes so that it reads back as written.
//
// Not thread-safe; the program uses it on the user-interface thread only.
class IniFile {
 public:
  explicit IniFile(const QString& path);

  // An IniFile parsed from the bytes of a file, with no path (Save() fails). For tests and fuzzing.
  static IniFile FromBytes(const QByteArray& bytes);

  // Whether a file (or something else) exists at the path right now.
  bool Exists() const;
  QString Path() const { return m_path; }

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // Decimal with an optional sign, or hexadecimal after "0x"/"0X" (up to 16 digits, taken as the
  // 64-bit pattern). Anything else, or a decimal value outside 64 bits, gives defaultValue.
  qint64 ReadInteger(const QString& section, const QString& key, qint64 defaultValue) const;
  // An integer; any value other than 0 is true.
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

  // Replaces the key's line in the first section of that name, or appends the key to the section,
  // or appends the section with the key to the end of the file.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, qint64 value);
  void WriteBool(const QString& section, const QString& key, bool value);

  // Removes every key line of the first section of that name (its header, blank lines and
  // comments stay), so that the keys written next are all it holds, in their order.
  void ClearSection(const QString& section);

  // The distinct section names in file order (first spelling), and the keys of a section.
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;

  // Writes the whole file to a temporary file in the same folder, flushes it to disk and renames
  // it over the file, so the old file stays whole on any failure. A symbolic link is followed and
  // its target replaced; the file's permission bits are kept; temporary files that an interrupted
  // save left beside it are removed. When no file can be made beside it (a writable file in a
  // folder that is not), the content is written into the file itself instead, with the room for
  // it claimed first and the old content put back should a write fail. Returns false, changing
  // nothing on disk, when the file could not be read at construction, is read-only (no write
  // permission bit, or no write access), or can be neither replaced nor rewritten. Never throws.
  bool Save();

  // The file's bytes as Save() would write them.
  QByteArray ToBytes() const;

 private:
  enum class Encoding { Utf16LE, Utf16BE, Utf8Bom, Utf8 };
  struct Line {
    QByteArray bytes;         // encoded, with its line end (if any)
    QString key;              // as spelt (trimmed); empty when the line holds no value
    QString value;            // the value as read
    bool blank = false;       // nothing but blanks
    bool terminated = false;  // ends with a line end
  };
  struct Section {
    QString name;             // as spelt in the file
    std::vector<Line> lines;  // the header line first, when there is one
  };

  IniFile() = default;
  void Load(const QByteArray& bytes, bool fileExists);
  void LoadUtf16(const QByteArray& bytes, bool bigEndian);
  void LoadUtf8(const QByteArray& bytes, qsizetype start);
  void AddLine(QByteArray bytes, QStringView text, bool terminated);
  QByteArray Encode(const QString& text) const;
  Line MakeLine(const QString& text) const;
  const Line* FindLine(const QString& section, const QString& key) const;
  int FindOrAddSection(const QString& section);
  void TerminateLastLine();

  QString m_path;
  bool m_unreadable = false;
  Encoding m_encoding = Encoding::Utf16LE;
  QByteArray m_bom;                    // the byte-order mark the file starts with, if any
  std::vector<Section> m_sections;     // the first one holds the lines before any section header
  QHash<QString, int> m_sectionIndex;  // case-folded name -> first section of that name
  // (section, case-folded key) -> the first line of the section holding the key
  QHash<std::pair<int, QString>, int> m_keyIndex;
};

// Creates the file, or empties an existing one, and writes exactly the two bytes FF FE (the
// UTF-16LE byte-order mark). Returns false when the file cannot be created or written.
bool CreateUnicodeIniFile(const QString& path);
