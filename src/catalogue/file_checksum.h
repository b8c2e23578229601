// How FileChecksums keeps a file's facts as its list gives them, in few bytes: the MD5 as its 16
// bytes (a BLOB), the size only where it is not the file's FileSize. Catalogues written before
// hold 32 hexadecimal digits as TEXT and every size; every reading takes either, row by row, so
// such a file keeps working, also once a refresh has added rows of the other kind. Pure
// functions and SQL texts, safe on any thread; AddChecksumParams on its connection's thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class TSQLiteDatabase;

// The checksum as the program hands it on: 32 hexadecimal digits in lower case; empty for any
// other text (empty, another length, a character that is no hexadecimal digit).
QString NormalisedMd5(const QString& md5);

// The 16 bytes FileChecksums.MD5 keeps for the checksum (NormalisedMd5); empty when it is none.
QByteArray Md5Bytes(const QString& md5);

// An SQL expression for FileChecksums.MD5 as hexadecimal digits, to be read through
// NormalisedMd5: the lower-case digits of a 16-byte BLOB, a TEXT as it is, NULL for every other
// value (a BLOB of another length, a number). So a damaged row gives no MD5 rather than a wrong
// one. (Checking the digits here, with GLOB, would cost seven times as much as reading them.)
inline constexpr char kMd5DigitsColumn[] =
    "CASE typeof(MD5) WHEN 'blob' THEN CASE WHEN length(MD5) = 16 THEN lower(hex(MD5)) END "
    "WHEN 'text' THEN MD5 END";

// What FileChecksums.SourceSize keeps for the size the list gives (none: the list gives none)
// of a file whose FileSize is fileSize: none (NULL) where the two are the same known size, which
// they are for nearly every file; the size itself otherwise.
std::optional<qint64> StoredSourceSize(const std::optional<qint64>& sourceSize, qint64 fileSize);

// An SQL expression for the size the list gives, NULL where it gives none: a stored
// FileChecksums.SourceSize as it is, NULL the file's FileSize unless that is 0 (no known size).
inline constexpr char kSourceSizeColumn[] = "coalesce(SourceSize, nullif(FileSize, 0))";

// Queues the parameters :SourceSize and :MD5 of the next statement as FileChecksums keeps them
// (StoredSourceSize, Md5Bytes; NULL for none).
void AddChecksumParams(TSQLiteDatabase& db, const std::optional<qint64>& sourceSize,
                       qint64 fileSize, const QString& md5);
