// The search suggestions file and the random pick.
#include "search/search_suggestions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <chrono>

namespace {

QString DecodeText(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
  const bool littleEndian = bytes.startsWith("\xFF\xFE");
  if (littleEndian || bytes.startsWith("\xFE\xFF")) {
    // An odd trailing byte is not a whole character and is dropped.
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData()) + 2;
    for (qsizetype i = 0; i < units; ++i) {
      const uchar a = data[2 * i];
      const uchar b = data[2 * i + 1];
      text[i] = QChar(littleEndian ? static_cast<char16_t>(a | (b << 8))
                                   : static_cast<char16_t>((a << 8) | b));
    }
    return text;
  }
  return QString::fromUtf8(bytes);
}

// The whole file, when it is a regular file of at most kMaxSearchSuggestionsFileBytes. Opened
// without blocking, so that a FIFO or a device in its place cannot stop the start.
bool ReadSuggestionsFile(const QString& path, QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const auto closeFile = qScopeGuard([fd] { ::close(fd); });
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > kMaxSearchSuggestionsFileBytes)
    return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // A file that grows while it is read is held to the limit all the same.
    if (bytes.size() + got > kMaxSearchSuggestionsFileBytes) return false;
    bytes.append(buffer, got);
  }
}

}  // namespace

QStringList DecodeSearchSuggestions(const QByteArray& bytes) {
  QString text = DecodeText(bytes);
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  if (nul >= 0) text.truncate(nul);

  QStringList lines;
  qsizetype start = 0;
  const qsizetype size = text.size();
  while (start < size) {
    qsizetype end = start;
    while (end < size && text.at(end) != u'\r' && text.at(end) != u'\n') ++end;
    lines.append(text.mid(start, end - start));
    if (end < size && text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n') ++end;
    start = end + 1;
  }
  return lines;
}

bool LoadSearchSuggestions(const QString& path, QStringList& suggestions) {
  suggestions.clear();
  QByteArray bytes;
  if (!ReadSuggestionsFile(path, bytes)) return false;
  suggestions = DecodeSearchSuggestions(bytes);
  return true;
}

SuggestionPicker::SuggestionPicker()
    : m_engine(static_cast<std::uint64_t>(
          std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}

std::optional<QString> SuggestionPicker::Pick(const QStringList& suggestions) {
  if (suggestions.isEmpty()) return std::nullopt;
  std::uniform_int_distribution<qsizetype> index(0, suggestions.size() - 1);
  return suggestions.at(index(m_engine));
}
