/*
 * Parses INI bytes into sections of lines, each line keeping its raw bytes beside the decoded key
 * and value, so that writing the file out is a plain joining of those bytes. Loading chooses an
 * encoding from the first bytes, cuts the content at line ends and passes the pieces to AddLine,
 * which records first occurrences in two hash indexes. Lookups and edits start from those indexes;
 * they hold positions in vectors, so code that moves lines or sections has to keep them in step.
 * Edits stay in memory until Save, which refuses a file that could not be read, follows links, and
 * then replaces the target or rewrites it in place.
 */
#include "app/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "app/posix_file.h"

namespace {

// Counted in QString's UTF-16 units, not in bytes of the file.
constexpr qsizetype kMaxValueLength = 2047;
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// Read-only as the program understands it: no write permission bit at all (which also holds for
// the superuser, whom access() never refuses), or no write access for this process.
bool IsReadOnly(const QByteArray& path, const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
         ::access(path.constData(), W_OK) != 0;
}

bool IsQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

// The value as the profile functions return it: trimmed, enclosing quotes removed, cut at the
// first NUL and to its first 2047 characters.
QString CleanValue(QStringView raw) {
  // Trimming comes before the quotes are taken off, so blanks outside them go and blanks inside
  // them stay. One pair is removed at most: ""x"" reads as "x" with its inner quotes.
  QStringView value = raw.trimmed();
  // A lone quote character is both first and last; the size check keeps it as the value.
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  // Cut after unquoting: with the NUL cut made first, a NUL inside quotes would take the closing
  // quote away and leave the opening one in the value.
  const qsizetype nul = value.indexOf(QChar(0));
  if (nul >= 0) value = value.left(nul);
  return value.left(kMaxValueLength).toString();
}

// The value text to write so that CleanValue gives it back (up to its length limit) and the line
// stays one line.
QString ValueToWrite(const QString& value) {
  QString text = value;
  // Runs before the tests for quoting, because a value that ended in a line feed now ends in a
  // blank and needs quotes to keep it.
  for (QChar& c : text) {
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) c = QLatin1Char(' ');
  }
  // CleanValue takes one pair off, so a value that has its own pair gets a second one: 'a' is
  // written as "'a'" and reads back as 'a'.
  const bool quoted = text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front();
  // The test for empty text must stand before front() and back(), which need at least one
  // character.
  if (quoted || (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace())))
    text = QLatin1Char('"') + text + QLatin1Char('"');
  return text;
}

// The form in which names are looked up. AddLine folds names it has already trimmed, so both sides
// agree: " General " finds [GENERAL].
QString Fold(QStringView name) { return name.trimmed().toString().toCaseFolded(); }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Decimal with an optional sign, or "0x"/"0X" and hexadecimal digits taken as a 64-bit pattern.
bool ParseInteger(QStringView text, qint64& value) {
  // A bare "0x" is too short for this branch and fails as a decimal below; so does a signed form
  // such as "-0x10".
  if (text.size() >= 3 && text[0] == QLatin1Char('0') &&
      (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
    quint64 result = 0;
    for (const QChar c : text.mid(2)) {
      const int digit = HexDigit(c.unicode());
      // Checked before the shift, which would otherwise push set bits out at the top. Sixteen F
      // digits pass and come out as -1, a seventeenth is refused, and leading zeros cost nothing.
      if (digit < 0 || result > (~quint64(0) >> 4)) return false;
      result = (result << 4) | quint64(digit);
    }
    value = qint64(result);
    return true;
  }
  bool ok = false;
  const qint64 result = text.toLongLong(&ok, 10);
  // The caller's value stays untouched on failure.
  if (ok) value = result;
  return ok;
}

bool IsBlank(QStringView text) { return text.trimmed().isEmpty(); }

// Reads the whole file from its start; false on a read error.
bool ReadAllFrom(int fd, QByteArray& bytes) {
  bytes.clear();
  char buffer[65536];
  // pread takes its own offset, so the descriptor's position neither matters nor moves. On a read
  // error, bytes holds whatever came before it.
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, got);
    offset += got;
  }
}

// Puts bytes at the start of the file and cuts it to their length.
bool OverwriteFrom(int fd, const QByteArray& bytes) {
  // The cut comes last and serves both uses in SaveInPlace: it drops the tail of a longer old
  // content, and when the old content is put back it drops the room claimed for the new one.
  return ::lseek(fd, 0, SEEK_SET) == 0 &&
         WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())) &&
         ::ftruncate(fd, off_t(bytes.size())) == 0;
}

// Writes the new content into the existing file itself, for a writable file in a folder where no
// replacement can be made beside it (an administrator's preset in a read-only folder). The room
// for a longer content is claimed first, so a full disk fails before anything changes; should a
// write fail all the same, the old content goes back.
bool SaveInPlace(const QByteArray& target, const QByteArray& bytes) {
  // Save has followed the links already, so a link still found under this name is refused instead
  // of written through.
  FileDescriptor file(::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (file.Get() < 0) return false;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Held in memory until the new content is on disk, as the rewrite destroys the copy in the file.
  QByteArray old;
  if (!ReadAllFrom(file.Get(), old)) return false;
  if (bytes.size() > old.size()) {
    // posix_fallocate returns its error number instead of setting errno. The two codes let through
    // mean that the file system or the file does not support claiming room, and the write is then
    // tried without it.
    const int claimed = ::posix_fallocate(file.Get(), 0, off_t(bytes.size()));
    if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL) return false;
  }
  if (OverwriteFrom(file.Get(), bytes) && ::fsync(file.Get()) == 0) return file.Close();
  // The result is false whether or not the old content could be put back.
  if (OverwriteFrom(file.Get(), old)) ::fsync(file.Get());
  return false;
}

}  // namespace

IniFile::IniFile(const QString& path) : m_path(path) {
  QFile file(path);
  if (!file.exists()) {
    Load({}, false);
    return;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    // The memory copy is empty although the file may not be; the flag makes Save refuse, so that
    // this emptiness never replaces the real content.
    m_unreadable = true;
    Load({}, false);
    return;
  }
  const QByteArray bytes = file.readAll();
  // After an error in the middle, readAll gives the part read so far. That part can be looked up,
  // but Save refuses to write it over the whole file.
  m_unreadable = file.error() != QFileDevice::NoError;
  Load(bytes, true);
}

IniFile IniFile::FromBytes(const QByteArray& bytes) {
  IniFile ini;
  ini.Load(bytes, true);
  return ini;
}

bool IniFile::Exists() const { return !m_path.isEmpty() && QFileInfo::exists(m_path); }

void IniFile::Load(const QByteArray& bytes, bool fileExists) {
  m_sections.clear();
  m_sectionIndex.clear();
  m_keyIndex.clear();
  // The nameless section at index 0 gives AddLine a section to append to from the first line on.
  // It is not entered in m_sectionIndex, so keys standing before any header are kept but not found
  // by name.
  m_sections.push_back(Section{});
  if (!fileExists) {
    m_encoding = Encoding::Utf16LE;
    m_bom = QByteArrayLiteral("\xFF\xFE");
  } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    LoadUtf16(bytes, bytes.startsWith("\xFE\xFF"));
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    m_encoding = Encoding::Utf8Bom;
    m_bom = bytes.left(3);
    LoadUtf8(bytes, 3);
  } else {
    m_encoding = Encoding::Utf8;
    m_bom.clear();
    LoadUtf8(bytes, 0);
  }
}

void IniFile::LoadUtf16(const QByteArray& bytes, bool bigEndian) {
  m_encoding = bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
  m_bom = bytes.left(2);
  // A file of 7 bytes has 2 for the mark and 5 for text, which makes 2 characters.
  const qsizetype count = (bytes.size() - 2) / 2;  // an odd last byte is dropped
  QString text(count, Qt::Uninitialized);
  QChar* out = text.data();
  const auto* in = reinterpret_cast<const uchar*>(bytes.constData()) + 2;
  // QChar takes the low byte first, then the high one. In big-endian text 00 41, in[1] is 0x41 and
  // in[0] is 0, giving 'A'.
  for (qsizetype i = 0; i < count; ++i, in += 2)
    out[i] = bigEndian ? QChar(in[1], in[0]) : QChar(in[0], in[1]);

  const QStringView view(text);
  qsizetype start = 0;
  while (start < count) {
    qsizetype end = start;
    while (end < count && view[end] != QLatin1Char('\r') && view[end] != QLatin1Char('\n')) ++end;
    qsizetype next = end;
    // CR, LF and CR LF each count as one line end. The two separate tests take an LF along with
    // the CR before it, so that CR LF does not produce an extra empty line.
    if (next < count && view[next] == QLatin1Char('\r')) ++next;
    if (next < count && view[next] == QLatin1Char('\n')) ++next;
    // Character i begins at byte 2 + 2 * i. A line from character 3 up to 8, its end included, is
    // the 10 bytes from byte 8.
    AddLine(bytes.mid(2 + 2 * start, 2 * (next - start)), view.mid(start, end - start), next > end);
    start = next;
  }
}

void IniFile::LoadUtf8(const QByteArray& bytes, qsizetype start) {
  const qsizetype size = bytes.size();
  // Searching the raw bytes is sound because no byte of a multi-byte UTF-8 character equals CR or
  // LF. Invalid sequences are altered only in the decoded text; the line keeps its original bytes.
  while (start < size) {
    qsizetype end = start;
    while (end < size && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    qsizetype next = end;
    if (next < size && bytes[next] == '\r') ++next;
    if (next < size && bytes[next] == '\n') ++next;
    const QString text = QString::fromUtf8(bytes.constData() + start, end - start);
    AddLine(bytes.mid(start, next - start), text, next > end);
    start = next;
  }
}

// Parses one line (its text without the line end) and files it under the current section.
void IniFile::AddLine(QByteArray bytes, QStringView text, bool terminated) {
  const QStringView line = text.trimmed();
  if (line.startsWith(QLatin1Char('['))) {
    // The last bracket closes the name, so "[a]b]" is section "a]b" and text after the bracket is
    // ignored. Without a closing bracket the line is treated like any other: "[a=1" holds the key
    // "[a".
    const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
    if (close > 0) {
      Section section;
      section.name = line.mid(1, close - 1).trimmed().toString();
      section.lines.push_back(Line{std::move(bytes), {}, {}, false, terminated});
      const QString folded = section.name.toCaseFolded();
      // A repeated name keeps pointing at its first section. The size before push_back is the
      // index the new section is about to get.
      if (!m_sectionIndex.contains(folded)) m_sectionIndex.insert(folded, int(m_sections.size()));
      m_sections.push_back(std::move(section));
      return;
    }
  }
  Section& section = m_sections.back();
  // The first '=' divides the line: "a=b=c" is key "a" with value "b=c". A line such as "=x" has
  // no key and is kept as bytes only.
  const qsizetype equals = line.indexOf(QLatin1Char('='));
  const QStringView key = equals < 0 ? QStringView() : line.left(equals).trimmed();
  if (key.isEmpty()) {
    section.lines.push_back(Line{std::move(bytes), {}, {}, line.isEmpty(), terminated});
    return;
  }
  const QString folded = key.toString().toCaseFolded();
  // The current section is the last one, so a repeated section's keys are indexed under its own
  // number, which no lookup by name reaches.
  const std::pair<int, QString> indexKey(int(m_sections.size()) - 1, folded);
  if (!m_keyIndex.contains(indexKey)) m_keyIndex.insert(indexKey, int(section.lines.size()));
  section.lines.push_back(
      Line{std::move(bytes), key.toString(), CleanValue(line.mid(equals + 1)), false, terminated});
}

QByteArray IniFile::Encode(const QString& text) const {
  if (m_encoding == Encoding::Utf8 || m_encoding == Encoding::Utf8Bom) return text.toUtf8();
  QByteArray bytes(2 * text.size(), Qt::Uninitialized);
  char* out = bytes.data();
  const bool bigEndian = m_encoding == Encoding::Utf16BE;
  for (const QChar c : text) {
    *out++ = char(bigEndian ? c.row() : c.cell());
    *out++ = char(bigEndian ? c.cell() : c.row());
  }
  return bytes;
}

// A key line written by the program, ending in CR LF.
IniFile::Line IniFile::MakeLine(const QString& text) const {
  // Key and value stay empty here, as a header line needs them; WriteString fills them in for a
  // key line.
  return Line{Encode(text + QLatin1String("\r\n")), {}, {}, IsBlank(text), true};
}

// The result points into a section's vector, so it is good only until the next edit. Null means
// that the section or the key is absent.
const IniFile::Line* IniFile::FindLine(const QString& section, const QString& key) const {
  const int sectionIndex = m_sectionIndex.value(Fold(section), -1);
  if (sectionIndex < 0) return nullptr;
  const Section& found = m_sections[size_t(sectionIndex)];
  const int lineIndex = m_keyIndex.value({sectionIndex, Fold(key)}, -1);
  return lineIndex < 0 ? nullptr : &found.lines[size_t(lineIndex)];
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
  const Line* line = FindLine(section, key);
  return line ? line->value : defaultValue;
}

qint64 IniFile::ReadInteger(const QString& section, const QString& key, qint64 defaultValue) const {
  const Line* line = FindLine(section, key);
  qint64 value = defaultValue;
  // The value has lost its quotes by now, so "12" in quotes reads as 12.
  if (line && ParseInteger(line->value, value)) return value;
  return defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  // Text that is no number, such as "yes", gives the default, not true.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// Gives the file's last line an end before a section is added, or a last line "a=1" would run on
// as "a=1[New]". Going backwards skips the nameless section when it has no lines.
void IniFile::TerminateLastLine() {
  for (auto section = m_sections.rbegin(); section != m_sections.rend(); ++section) {
    if (section->lines.empty()) continue;
    Line& last = section->lines.back();
    if (!last.terminated) {
      last.bytes += Encode(QStringLiteral("\r\n"));
      last.terminated = true;
    }
    return;
  }
}

// Returns an index and not a reference, because adding a section can move the others in memory.
int IniFile::FindOrAddSection(const QString& section) {
  const QString folded = Fold(section);
  const int found = m_sectionIndex.value(folded, -1);
  if (found >= 0) return found;
  TerminateLastLine();
  Section added;
  added.name = section.trimmed();
  added.lines.push_back(MakeLine(QLatin1Char('[') + added.name + QLatin1Char(']')));
  m_sectionIndex.insert(folded, int(m_sections.size()));
  m_sections.push_back(std::move(added));
  return int(m_sections.size()) - 1;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  const int sectionIndex = FindOrAddSection(section);
  // Taken only after FindOrAddSection, whose push_back may reallocate m_sections.
  Section& target = m_sections[size_t(sectionIndex)];
  const QString keyText = key.trimmed();
  const QString written = ValueToWrite(value);
  Line line = MakeLine(keyText + QLatin1Char('=') + written);
  line.key = keyText;
  // Stored as a later load would read it, so ReadString gives the same answer before and after
  // saving, the length limit included.
  line.value = CleanValue(written);

  const QString folded = keyText.toCaseFolded();
  const int existing = m_keyIndex.value({sectionIndex, folded}, -1);
  if (existing >= 0) {
    // The line keeps its position, so the index entry stays right.
    target.lines[size_t(existing)] = std::move(line);
    return;
  }
  // After the section's last non-blank line, so that blank lines keep separating sections.
  size_t position = target.lines.size();
  while (position > 0 && target.lines[position - 1].blank) --position;
  // The line before may be the file's last and lack an end; "b=2" put after "a=1" would otherwise
  // become "a=1b=2".
  if (position > 0 && !target.lines[position - 1].terminated) {
    target.lines[position - 1].bytes += Encode(QStringLiteral("\r\n"));
    target.lines[position - 1].terminated = true;
  }
  target.lines.insert(target.lines.begin() + qsizetype(position), std::move(line));
  // The insertion shifts only the blank lines behind it. They have no index entries, so no other
  // position needs correcting.
  m_keyIndex.insert({sectionIndex, folded}, int(position));
}

void IniFile::WriteInteger(const QString& section, const QString& key, qint64 value) {
  WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::ClearSection(const QString& section) {
  const int index = m_sectionIndex.value(Fold(section), -1);
  if (index < 0) return;
  std::vector<Line>& lines = m_sections[size_t(index)].lines;
  for (const Line& line : lines) {
    // The entries must go before the lines do, since the keys are read from those lines. Once they
    // are gone, the lines left over can move up without any stored position going wrong.
    if (!line.key.isEmpty()) m_keyIndex.remove({index, line.key.toCaseFolded()});
  }
  std::erase_if(lines, [](const Line& line) { return !line.key.isEmpty(); });
}

QStringList IniFile::Sections() const {
  QStringList names;
  for (size_t i = 1; i < m_sections.size(); ++i) {
    // The index names the first section of a name, so later repeats fail this comparison and are
    // left out.
    if (m_sectionIndex.value(m_sections[i].name.toCaseFolded()) == int(i))
      names << m_sections[i].name;
  }
  return names;
}

QStringList IniFile::Keys(const QString& section) const {
  QStringList keys;
  const int index = m_sectionIndex.value(Fold(section), -1);
  if (index < 0) return keys;
  const Section& found = m_sections[size_t(index)];
  for (size_t i = 0; i < found.lines.size(); ++i) {
    const Line& line = found.lines[i];
    if (!line.key.isEmpty() && m_keyIndex.value({index, line.key.toCaseFolded()}) == int(i))
      keys << line.key;
  }
  return keys;
}

QByteArray IniFile::ToBytes() const {
  qsizetype size = m_bom.size();
  for (const Section& section : m_sections) {
    for (const Line& line : section.lines) size += line.bytes.size();
  }
  QByteArray bytes;
  bytes.reserve(size);
  bytes += m_bom;
  for (const Section& section : m_sections) {
    for (const Line& line : section.lines) bytes += line.bytes;
  }
  return bytes;
}

bool IniFile::Save() {
  if (m_path.isEmpty() || m_unreadable) return false;
  // Follow symbolic links, so that the link stays and its target gets the content.
  QString targetPath = QFileInfo(m_path).absoluteFilePath();
  // The bound ends the walk when links form a circle.
  for (int depth = 0; depth < 40 && QFileInfo(targetPath).isSymLink(); ++depth)
    targetPath = QFileInfo(targetPath).symLinkTarget();
  const QByteArray target = QFile::encodeName(targetPath);

  struct stat info {};
  const bool existed = ::stat(target.constData(), &info) == 0;
  if (existed && (!S_ISREG(info.st_mode) || IsReadOnly(target, info))) return false;

  const QByteArray bytes = ToBytes();
  ReplacementFile file(targetPath);
  const int fd = file.Get();
  if (fd < 0) {
    // Rewriting in place needs an existing file; a new one cannot be made in a folder that refused
    // the temporary file.
    if (!existed || !SaveInPlace(target, bytes)) return false;
    m_unreadable = false;
    return true;
  }
  bool ok = WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
  if (ok && existed) {
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
      // Not permitted for another owner: the file keeps this process's owner.
    }
    // Comes after fchown, which can clear the set-user-ID and set-group-ID bits. The mask leaves
    // out the file type, which st_mode also carries.
    if (::fchmod(fd, info.st_mode & 07777) != 0) {
      // A file system without permission bits: nothing to keep.
    }
  }
  // The order matters: content reaches the disk before the rename. On an early return the
  // destructor of file removes the temporary file.
  if (!ok || !file.Sync() || !file.Commit()) return false;
  m_unreadable = false;
  return true;
}

bool CreateUnicodeIniFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write("\xFF\xFE", 2) == 2;
  file.close();
  // The bytes may wait in QFile's buffer until close(), so the error is checked after it.
  return written && file.error() == QFileDevice::NoError;
}
