// Packs a catalogue database into the zlib stream the program carries.
#pragma once

#include <QString>

// Compresses the file at databasePath into one zlib stream (RFC 1950, best compression) at
// streamPath. Returns the stream's size in bytes. Throws CatalogueBuildError.
qint64 CompressCatalogue(const QString& databasePath, const QString& streamPath);
