// MD5 digits as the program hands them on and as the catalogue stores them.
#include "catalogue/file_checksum.h"

QString NormalisedMd5(const QString& md5) {
  if (md5.size() != 32) return {};
  for (const QChar c : md5) {
    const char16_t u = c.unicode();
    if (!(u >= u'0' && u <= u'9') && !(u >= u'a' && u <= u'f') && !(u >= u'A' && u <= u'F'))
      return {};
  }
  return md5.toLower();
}

QByteArray Md5Bytes(const QString& md5) {
  return QByteArray::fromHex(NormalisedMd5(md5).toLatin1());
}
