// The installed catalogue: where "Mervath.dat" lies, unpacking the built-in catalogue stream
// that travels with the program, and replacing an installed catalogue older than it.
//
// Threads: user-interface thread only, before any other user of the catalogue exists.
// Errors: std::runtime_error (UTF-8 what()) for unpacking failures; ESQLiteException from the
// catalogue connection.
#pragma once

#include <QString>

// The file name of the zlib stream of the built-in catalogue, found with FindProgramDataFile.
inline constexpr char BuiltInCatalogueFileName[] = "talewick-catalogue.zlib";
inline constexpr char CatalogueFileName[] = "Mervath.dat";

// The full path of the built-in catalogue stream. Throws when it cannot be found.
QString BuiltInCataloguePath();
// Points the built-in catalogue at another stream file (tests, benchmarks); empty restores the
// normal lookup.
void SetBuiltInCataloguePath(const QString& path);

// The installed catalogue's path by the data-file lookup; when it falls to the per-user data
// folder and no file is there yet, the built-in catalogue is unpacked there first.
QString GetDatabasePath();

// The path found by GetDatabasePath when the catalogue module started; empty before.
QString DatabasePath();

// Writes the inflated built-in catalogue to the path (see UnpackCatalogueStream).
void UnpackBuiltInCatalogue(const QString& path);
// Writes the inflated zlib stream read from streamPath to targetPath, streaming in pieces (a
// worker thread writes one while the next is inflated; it ends before this returns). The result is
// written to a temporary file beside the target and moved over it (a symbolic link at the target is
// replaced itself) only when complete and flushed to the disk; the folder is flushed after the
// move, so a power loss leaves the old file or the whole new one, never a short one under the
// target's name. Throws on a missing or unreadable stream, an uncreatable or unwritable target, a
// full disk and a corrupt or truncated stream (naming zlib's reason); the target is then left as it
// was.
void UnpackCatalogueStream(const QString& streamPath, const QString& targetPath);

// Replaces the installed catalogue when its version is below the required one, then reopens the
// connection on the same path, also when the replacement failed (the error then follows).
void UpgradeCatalogue();

// Module start: GetDatabasePath, remembered as DatabasePath, and the connection opened on it.
void InitialiseCatalogueModule();
// Module end: the connection closed.
void FinaliseCatalogueModule();
