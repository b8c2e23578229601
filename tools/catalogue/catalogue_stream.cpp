// Packs a catalogue database into the zlib stream the program carries.
#include "catalogue_stream.h"

#include <zlib.h>

#include <QFile>
#include <QSaveFile>
#include <memory>

#include "catalogue_build_error.h"

namespace {

// Used both for the pieces read and for the output buffer. CompressCatalogue also recognises the
// end of the input by a piece shorter than this.
constexpr qsizetype kPieceSize = 1 << 16;

[[noreturn]] void Fail(const QString& path, const QString& what) {
  throw CatalogueBuildError(QStringLiteral("%1: %2").arg(path, what).toStdString());
}

// Owns the zlib state for one stream. Feed is called for each piece in order, and once with finish
// set at the end.
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&m_stream, Z_BEST_COMPRESSION) != Z_OK) {
      throw CatalogueBuildError("zlib: cannot start compressing");
    }
  }
  ~Deflater() { deflateEnd(&m_stream); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses one piece of input (the last one with finish set) and writes what it yields.
  void Feed(const QByteArray& input, bool finish, QSaveFile& output) {
    // zlib declares next_in without const, though deflate only reads from it.
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    m_stream.avail_in = uInt(input.size());
    int rc = Z_OK;
    // A full output buffer means that zlib may hold more, so it is called again. With finish set,
    // the loop runs until the end of the stream is written.
    do {
      m_stream.next_out = reinterpret_cast<Bytef*>(m_buffer);
      m_stream.avail_out = sizeof m_buffer;
      rc = deflate(&m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR is let through: it only means that the previous round filled the buffer
      // exactly and nothing was left to do.
      if (rc == Z_STREAM_ERROR) throw CatalogueBuildError("zlib: compression failed");
      const qint64 produced = qint64(sizeof m_buffer) - m_stream.avail_out;
      if (output.write(m_buffer, produced) != produced) {
        Fail(output.fileName(), output.errorString());
      }
    } while (m_stream.avail_out == 0 || (finish && rc != Z_STREAM_END));
  }

 private:
  z_stream m_stream{};
  char m_buffer[kPieceSize];
};

}  // namespace

qint64 CompressCatalogue(const QString& databasePath, const QString& streamPath) {
  QFile input(databasePath);
  if (!input.open(QIODevice::ReadOnly)) Fail(databasePath, input.errorString());
  QSaveFile output(streamPath);
  if (!output.open(QIODevice::WriteOnly)) Fail(streamPath, output.errorString());
  // On the heap because the object contains its 64 KiB buffer.
  auto deflater = std::make_unique<Deflater>();
  for (;;) {
    const QByteArray piece = input.read(kPieceSize);
    if (piece.isEmpty() && input.error() != QFileDevice::NoError) {
      Fail(databasePath, input.errorString());
    }
    // A database of 100000 bytes gives pieces of 65536 and 34464. One of 131072 bytes gives two
    // full pieces and then an empty one, which still has to be fed to finish the stream.
    const bool last = piece.size() < kPieceSize;
    deflater->Feed(piece, last, output);
    if (last) break;
  }
  // QSaveFile puts the new stream in place only here, so an earlier exception leaves an existing
  // file at streamPath as it was.
  if (!output.commit()) Fail(streamPath, output.errorString());
  return QFile(streamPath).size();
}
