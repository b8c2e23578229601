// Installing the built-in catalogue into the data folder and replacing an outdated one.
#include "app/catalogue_installation.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "app/data_files.h"
#include "app/posix_file.h"
#include "catalogue/catalogue_database.h"

namespace {

constexpr size_t kPieceSize = 32768;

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

void WriteToCatalogue(int fd, const unsigned char* data, size_t size, const QString& targetPath) {
  if (!WriteAll(fd, data, size))
    Fail(QStringLiteral("Cannot write the catalogue file \"%1\": %2")
             .arg(targetPath, SystemError(errno)));
}

QString ZlibReason(const z_stream& stream, int rc) {
  // zlib leaves msg null for some errors; the general text for the code stands in then.
  return QString::fromLatin1(stream.msg ? stream.msg : zError(rc));
}

// Inflates the whole stream from input into output: 32768-byte input pieces, each drained
// through a 32768-byte output buffer that is written out as it fills.
void InflateStream(int input, const QString& streamPath, int output, const QString& targetPath) {
  Inflater inflater;
  z_stream& stream = inflater.Stream();
  unsigned char in[kPieceSize];
  unsigned char out[kPieceSize];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const ssize_t got = ::read(input, in, sizeof in);
    if (got < 0) {
      // An interrupted read delivered nothing. rc is unchanged, so the loop condition still holds
      // and the read is repeated.
      if (errno == EINTR) continue;
      Fail(QStringLiteral("Cannot read the built-in catalogue \"%1\": %2")
               .arg(streamPath, SystemError(errno)));
    }
    // End of file is an error here because the loop would have ended had zlib seen the end of its
    // stream. An empty file fails here too, on the first read.
    if (got == 0)
      Fail(QStringLiteral(
               "The built-in catalogue \"%1\" is damaged: zlib: %2 (the stream ends early)")
               .arg(streamPath, QString::fromLatin1(zError(Z_BUF_ERROR))));
    stream.next_in = in;
    stream.avail_in = static_cast<uInt>(got);
    // One input piece can inflate to far more than one buffer, so inflate runs again while it
    // fills the buffer completely. A piece that yields 100,000 bytes takes four passes: three of
    // 32,768 bytes and one of 1,696, whose unfilled buffer ends the loop.
    do {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      rc = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible. It occurs when the previous pass
      // used up the input and filled the buffer exactly: this pass then writes 0 bytes, avail_out
      // stays at 32,768, and the outer loop reads the next piece.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        Fail(QStringLiteral("The built-in catalogue \"%1\" is damaged: zlib: %2")
                 .arg(streamPath, ZlibReason(stream, rc)));
      WriteToCatalogue(output, out, sizeof out - stream.avail_out, targetPath);
    } while (stream.avail_out == 0 && rc != Z_STREAM_END);
  }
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
  // The order matters: the data must reach the disk before the move gives it the target's name.
  if (!output.Sync())
    Fail(QStringLiteral("Cannot write the catalogue file \"%1\": %2")
             .arg(targetPath, SystemError(errno)));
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
