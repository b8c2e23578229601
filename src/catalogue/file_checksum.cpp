// A file's checksum and listed size as the program hands them on and as the catalogue stores them.
#include "catalogue/file_checksum.h"

#include "catalogue/sqlite_wrap.h"

QString NormalisedMd5(const QString& md5) {
  if (md5.size() != 32) return {};
  bool upper = false;
  const QChar* digits = md5.constData();
  for (qsizetype i = 0; i < 32; ++i) {
    const char16_t u = digits[i].unicode();
    if (u >= u'A' && u <= u'F')
      upper = true;
    else if (!(u >= u'0' && u <= u'9') && !(u >= u'a' && u <= u'f'))
      return {};
  }
  // Nearly every MD5 comes in lower case already; toLower would look each digit up again.
  return upper ? md5.toLower() : md5;
}

QByteArray Md5Bytes(const QString& md5) {
  return QByteArray::fromHex(NormalisedMd5(md5).toLatin1());
}

std::optional<qint64> StoredSourceSize(const std::optional<qint64>& sourceSize, qint64 fileSize) {
  if (sourceSize && *sourceSize == fileSize && fileSize != 0) return std::nullopt;
  return sourceSize;
}

void AddChecksumParams(TSQLiteDatabase& db, const std::optional<qint64>& sourceSize,
                       qint64 fileSize, const QString& md5) {
  const QString sizeName = QStringLiteral(":SourceSize");
  if (const std::optional<qint64> stored = StoredSourceSize(sourceSize, fileSize))
    db.AddParamInt(sizeName, *stored);
  else
    db.AddParamNull(sizeName);
  const QString md5Name = QStringLiteral(":MD5");
  if (const QByteArray bytes = Md5Bytes(md5); !bytes.isEmpty())
    db.AddParamBlob(md5Name, bytes);
  else
    db.AddParamNull(md5Name);
}
