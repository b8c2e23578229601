// Listening positions in a JSON file written atomically.
#include "player/position_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/data_files.h"
#include "app/posix_file.h"

namespace {

// Holds the listening positions in a hash keyed by book folder and turns the whole hash into one
// JSON object and back. Load replaces what is in memory with what the file holds; Put, Find and
// Last work on memory alone, so a change reaches the disk when Save is called. Load and Save share
// m_damaged: a failed Load sets it, and the next Save then moves the unreadable file aside before
// it writes a new one.
constexpr int kFormatVersion = 1;
// A file far larger than kMaxBooks positions can make is not ours.
constexpr qint64 kMaxFileBytes = 16 << 20;

QString Tr(const char* text) { return QCoreApplication::translate("PositionStore", text); }

QJsonObject ToJson(const ListeningPosition& p) {
  QJsonArray durations;
  // A JSON number is stored as a double, which is exact for whole numbers up to 2^53; in
  // milliseconds that is about 285,000 years.
  for (qint64 ms : p.durationsMs) durations.append(static_cast<double>(ms));
  return QJsonObject{{QStringLiteral("folder"), p.folder},
                     {QStringLiteral("abookId"), static_cast<double>(p.abookId)},
                     {QStringLiteral("title"), p.title},
                     {QStringLiteral("reader"), p.reader},
                     {QStringLiteral("chapter"), p.chapter},
                     {QStringLiteral("positionMs"), static_cast<double>(p.positionMs)},
                     {QStringLiteral("durationsMs"), durations},
                     {QStringLiteral("updated"), p.updated.toString(Qt::ISODateWithMs)}};
}

// A missing or mistyped value falls back to a default, so one bad field does not cost the reader
// the whole entry. Without a folder the entry has no key, and it is dropped.
std::optional<ListeningPosition> FromJson(const QJsonObject& o) {
  ListeningPosition p;
  p.folder = o.value(QStringLiteral("folder")).toString();
  if (p.folder.isEmpty()) return std::nullopt;
  p.abookId = static_cast<qint64>(o.value(QStringLiteral("abookId")).toDouble());
  p.title = o.value(QStringLiteral("title")).toString();
  p.reader = o.value(QStringLiteral("reader")).toString();
  p.chapter = std::max(0, o.value(QStringLiteral("chapter")).toInt());
  p.positionMs = std::max<qint64>(0, o.value(QStringLiteral("positionMs")).toInteger());
  const QJsonArray durations = o.value(QStringLiteral("durationsMs")).toArray();
  // A bad duration becomes 0, "not known", instead of being left out: the index in the list is the
  // chapter, and a gap would shift the chapters after it.
  for (const QJsonValue& ms : durations) p.durationsMs.append(std::max<qint64>(0, ms.toInteger()));
  p.updated =
      QDateTime::fromString(o.value(QStringLiteral("updated")).toString(), Qt::ISODateWithMs);
  // An unreadable time becomes 1970, which makes the entry the oldest: Save cuts it first, and
  // Last prefers a book with a real date.
  if (!p.updated.isValid()) p.updated = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
  return p;
}

}  // namespace

QString PositionStore::DefaultPath() {
  return GetDataFolderPath() + QStringLiteral("Listening.json");
}

PositionStore::PositionStore(QString filePath) : m_filePath(std::move(filePath)) {}

bool PositionStore::Load(QString* errorText) {
  // Cleared before anything can fail, so a failed Load leaves an empty store and not the positions
  // of an earlier call.
  m_positions.clear();
  m_damaged = false;
  QFile file(m_filePath);
  if (!file.exists()) return true;
  auto fail = [&](const QString& why) {
    m_damaged = true;
    if (errorText) *errorText = why;
    return false;
  };
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  // Checked before readAll, so that an oversized file is never taken into memory. The limit is 16
  // << 20 = 16,777,216 bytes.
  if (file.size() > kMaxFileBytes) return fail(Tr("The file of listening positions is too large."));
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject())
    return fail(Tr("The file of listening positions is damaged."));
  const QJsonArray books = document.object().value(QStringLiteral("books")).toArray();
  for (const QJsonValue& book : books) {
    // Of two entries with the same folder the later one wins.
    if (const auto position = FromJson(book.toObject()))
      m_positions.insert(position->folder, *position);
  }
  return true;
}

bool PositionStore::Save(QString* errorText) {
  // Takes the reason from errno, so it has to be called straight after the step that failed,
  // before another call can change errno.
  auto fail = [&] {
    if (errorText) *errorText = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  };
  if (m_damaged) {
    const QString aside = m_filePath + QStringLiteral(".damaged");
    // QFile::rename does not replace an existing file, so an earlier damaged copy has to go first;
    // the latest one is kept.
    QFile::remove(aside);
    QFile::rename(m_filePath, aside);
    // Cleared so that the following saves do not move the newly written file aside as well.
    m_damaged = false;
  }
  QList<ListeningPosition> all = m_positions.values();
  // Newest first, so that the cut below drops the oldest: of 1003 books the three played longest
  // ago are not written. This sorts a copy; m_positions keeps them until the next Load.
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return a.updated > b.updated; });
  if (all.size() > kMaxBooks) all.resize(kMaxBooks);
  QJsonArray books;
  for (const ListeningPosition& p : std::as_const(all)) books.append(ToJson(p));
  const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("version"), kFormatVersion},
                                                     {QStringLiteral("books"), books}})
                               .toJson(QJsonDocument::Indented);
  QDir().mkpath(QFileInfo(m_filePath).absolutePath());
  ReplacementFile file(m_filePath);
  if (file.Get() < 0) return fail();
  if (!WriteAll(file.Get(), bytes.constData(), static_cast<size_t>(bytes.size()))) return fail();
  // Sync comes before Commit so that the contents are on the disk before the new file takes the
  // old one's name.
  if (!file.Sync() || !file.Commit()) return fail();
  return true;
}

std::optional<ListeningPosition> PositionStore::Find(const QString& folder) const {
  const auto it = m_positions.constFind(folder);
  if (it == m_positions.constEnd()) return std::nullopt;
  return *it;
}

std::optional<ListeningPosition> PositionStore::Last() const {
  std::optional<ListeningPosition> last;
  // The hash has no fixed order, so between two books with the same time either may be returned.
  for (const ListeningPosition& p : m_positions)
    if (!last || p.updated > last->updated) last = p;
  return last;
}

void PositionStore::Put(const ListeningPosition& position) {
  m_positions.insert(position.folder, position);
}
