// How a file's MD5 lies in FileChecksums.MD5: its 16 bytes as a BLOB. Catalogues written before
// hold 32 hexadecimal digits as TEXT there; every reading takes either, row by row, so such a
// file keeps working, also once a refresh has added rows of the other kind. Pure; any thread.
#pragma once

#include <QByteArray>
#include <QString>

// The checksum as the program hands it on: 32 hexadecimal digits in lower case; empty for any
// other text (empty, another length, a character that is no hexadecimal digit).
QString NormalisedMd5(const QString& md5);

// The 16 bytes FileChecksums.MD5 keeps for the checksum (NormalisedMd5); empty when it is none.
QByteArray Md5Bytes(const QString& md5);

// An SQL expression for FileChecksums.MD5 as 32 lower-case hexadecimal digits: from a 16-byte
// BLOB, or from a TEXT of 32 hexadecimal digits; '' for NULL and for every other value (a BLOB
// of another length, a TEXT of another length or with other characters, a number), so that a
// damaged row gives no MD5 rather than a wrong one.
inline constexpr char kMd5HexColumn[] =
    "CASE WHEN typeof(MD5) = 'blob' AND length(MD5) = 16 THEN lower(hex(MD5)) "
    "WHEN typeof(MD5) = 'text' AND length(MD5) = 32 AND NOT MD5 GLOB '*[^0-9A-Fa-f]*' "
    "THEN lower(MD5) ELSE '' END";
