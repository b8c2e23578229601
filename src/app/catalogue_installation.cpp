// Installing the built-in catalogue into the data folder and replacing an outdated one.
#include "app/catalogue_installation.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/data_files.h"
#include "app/posix_file.h"
#include "catalogue/catalogue_database.h"

namespace {

constexpr size_t kInputPieceSize = 256 * 1024;
constexpr size_t kOutputPieceSize = 1024 * 1024;
// Written bytes are handed to the disk in steps of this size while the unpacking goes on.
constexpr off_t kWritebackStep = 8 * 1024 * 1024;

// Set by InitialiseCatalogueModule and emptied by FinaliseCatalogueModule; UpgradeCatalogue
// unpacks to this path and reopens it, so it may run only between the two.
QString g_databasePath;
QString g_builtInCatalogueOverride;

[[noreturn]] void Fail(const QString& message) {
  throw std::runtime_error(message.toUtf8().toStdString());
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Ties zlib's inflate state to a scope, so that the exceptions thrown by Fail in the middle of a
// stream still release it. When the constructor itself throws, the destructor does not run, and
// inflateEnd never sees a state that was not set up.
class Inflater {
 public:
  Inflater() {
    if (inflateInit(&m_stream) != Z_OK)
      Fail(QStringLiteral("Cannot start zlib: %1").arg(QString::fromLatin1(zError(Z_MEM_ERROR))));
  }
  ~Inflater() { inflateEnd(&m_stream); }
  // zlib's internal state points back to its z_stream, and a copy would also end the same state
  // twice.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& Stream() { return m_stream; }

 private:
  // The zeroed fields matter: null allocator pointers make inflateInit use zlib's own allocation,
  // and no input is pending yet.
  z_stream m_stream{};
};

// Writes the inflated pieces to the file on a thread of its own while the next piece is
// inflated, and starts the disk writing each few MiB at once (sync_file_range), so that the
// fsync before the rename finds little left to do. One piece is written while the caller fills
// the other.
class PieceWriter {
 public:
  explicit PieceWriter(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
  ~PieceWriter() {
    Stop();
    m_thread.join();
  }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Queues the piece once the one before is written; the piece must stay untouched until the
  // next Write or Finish returns. False (errno set) once a write has failed.
  bool Write(const unsigned char* data, size_t size) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy || m_error != 0; });
    if (m_error != 0) return Failed();
    m_data = data;
    m_size = size;
    m_busy = true;
    m_changed.notify_all();
    return true;
  }
  // Waits until every piece is written. False (errno set) when a write failed.
  bool Finish() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy || m_error != 0; });
    return m_error == 0 || Failed();
  }

 private:
  bool Failed() const {
    errno = m_error;
    return false;
  }
  void Stop() {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
  }
  void Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_busy || m_stopping; });
      if (!m_busy) return;
      lock.unlock();
      const bool written = WriteAll(m_fd, m_data, m_size);
      const int error = written ? 0 : errno;
      if (written) StartWriteback(m_size);
      lock.lock();
      m_error = error;
      m_busy = false;
      m_changed.notify_all();
      if (m_error != 0) return;
    }
  }
  void StartWriteback(size_t written) {
    m_written += static_cast<off_t>(written);
    if (m_written - m_handedToDisk < kWritebackStep) return;
    ::sync_file_range(m_fd, m_handedToDisk, m_written - m_handedToDisk, SYNC_FILE_RANGE_WRITE);
    m_handedToDisk = m_written;
  }

  const int m_fd;
  off_t m_written = 0;       // writer thread only
  off_t m_handedToDisk = 0;  // writer thread only
  std::mutex m_mutex;
  std::condition_variable m_changed;
  const unsigned char* m_data = nullptr;
  size_t m_size = 0;
  bool m_busy = false;  // a piece is queued or being written
  bool m_stopping = false;
  int m_error = 0;
  std::thread m_thread;  // last: starts once the rest is set up
};

[[noreturn]] void FailWriting(const QString& targetPath) {
  Fail(QStringLiteral("Cannot write the catalogue file \"%1\": %2")
           .arg(targetPath, SystemError(errno)));
}

QString ZlibReason(const z_stream& stream, int rc) {
  // zlib leaves msg null for some errors; the general text for the code stands in then.
  return QString::fromLatin1(stream.msg ? stream.msg : zError(rc));
}

// Inflates the whole stream from input into output: input read in 256 KiB pieces, inflated into
// two 1 MiB buffers in turn, each written out by the writer while the other fills.
void InflateStream(int input, const QString& streamPath, int output, const QString& targetPath) {
  Inflater inflater;
  z_stream& stream = inflater.Stream();
  std::vector<unsigned char> in(kInputPieceSize);
  std::vector<unsigned char> out[2] = {std::vector<unsigned char>(kOutputPieceSize),
                                       std::vector<unsigned char>(kOutputPieceSize)};
  int filling = 0;
  stream.next_out = out[filling].data();
  stream.avail_out = kOutputPieceSize;
  PieceWriter writer(output);
  const auto handOver = [&] {
    if (!writer.Write(out[filling].data(), kOutputPieceSize - stream.avail_out))
      FailWriting(targetPath);
    filling = 1 - filling;
    stream.next_out = out[filling].data();
    stream.avail_out = kOutputPieceSize;
  };
  int rc = Z_OK;
  bool more = false;
  while (rc != Z_STREAM_END) {
    const ssize_t got = ::read(input, in.data(), in.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(QStringLiteral("Cannot read the built-in catalogue \"%1\": %2")
               .arg(streamPath, SystemError(errno)));
    }
    if (got == 0)
      Fail(QStringLiteral(
               "The built-in catalogue \"%1\" is damaged: zlib: %2 (the stream ends early)")
               .arg(streamPath, QString::fromLatin1(zError(Z_BUF_ERROR))));
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(got);
    do {
      rc = inflate(&stream, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        Fail(QStringLiteral("The built-in catalogue \"%1\" is damaged: zlib: %2")
                 .arg(streamPath, ZlibReason(stream, rc)));
      // A full buffer may leave output inside zlib even when the input piece is used up.
      const bool full = stream.avail_out == 0;
      if (full) handOver();
      more = full || stream.avail_in > 0;
    } while (more && rc != Z_STREAM_END);
  }
  if (stream.avail_out < kOutputPieceSize) handOver();
  if (!writer.Finish()) FailWriting(targetPath);
}

}  // namespace

void SetBuiltInCataloguePath(const QString& path) { g_builtInCatalogueOverride = path; }

QString BuiltInCataloguePath() {
  if (!g_builtInCatalogueOverride.isEmpty()) return g_builtInCatalogueOverride;
  const QString name = QString::fromLatin1(BuiltInCatalogueFileName);
  const QString path = FindProgramDataFile(name);
  if (path.isEmpty())
    Fail(QStringLiteral("The built-in catalogue \"%1\" was not found; looked in: %2")
             .arg(name, ProgramDataFileCandidates(name).join(QStringLiteral(", "))));
  return path;
}

void UnpackCatalogueStream(const QString& streamPath, const QString& targetPath) {
  FileDescriptor input(::open(QFile::encodeName(streamPath).constData(), O_RDONLY | O_CLOEXEC));
  if (input.Get() < 0)
    Fail(QStringLiteral("Cannot read the built-in catalogue \"%1\": %2")
             .arg(streamPath, SystemError(errno)));

  // The catalogue is written beside its final place and moved over it only once complete, so a
  // failure (a full disk, a damaged stream) leaves no short file that would pass for a catalogue.
  ReplacementFile output(targetPath);
  if (output.Get() < 0)
    Fail(QStringLiteral("Cannot create the catalogue file \"%1\": %2")
             .arg(targetPath, SystemError(errno)));
  InflateStream(input.Get(), streamPath, output.Get(), targetPath);
  if (!output.Sync()) FailWriting(targetPath);
  if (!output.Commit())
    Fail(QStringLiteral("Cannot replace the catalogue file \"%1\": %2")
             .arg(targetPath, SystemError(errno)));
}

void UnpackBuiltInCatalogue(const QString& path) {
  UnpackCatalogueStream(BuiltInCataloguePath(), path);
}

QString GetDatabasePath() {
  const QString name = QString::fromLatin1(CatalogueFileName);
  const QString path = LocateDataFile(name, QStringLiteral(".dat"));
  // Only a path in the data folder may be missing; the other two places are used as found.
  if (!QFileInfo::exists(path)) UnpackBuiltInCatalogue(path);
  return path;
}

QString DatabasePath() { return g_databasePath; }

void UpgradeCatalogue() {
  // An equal or newer catalogue is left alone, so an upgrade never goes back to a lower version.
  if (GetDBVersion() >= RequiredCatalogueVersion) return;
  // The connection must be closed before the file is replaced; an open descriptor would go on
  // referring to the old file after the move.
  CloseCatalogueDatabase();
  std::exception_ptr error;
  try {
    UnpackBuiltInCatalogue(g_databasePath);
  } catch (...) {
    // The error is held back so that the reopening below runs in either case.
    error = std::current_exception();
  }
  try {
    OpenCatalogueDatabase(g_databasePath);
  } catch (...) {
    // The first error wins: a failure to reopen is reported only when unpacking succeeded, since
    // otherwise the unpacking error is the cause worth showing.
    if (!error) error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
}

void InitialiseCatalogueModule() {
  g_databasePath = GetDatabasePath();
  OpenCatalogueDatabase(g_databasePath);
}

void FinaliseCatalogueModule() {
  CloseCatalogueDatabase();
  g_databasePath.clear();
}
