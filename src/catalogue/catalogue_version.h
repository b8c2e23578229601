// The catalogue facts that the builder and the program must agree on: the version the program
// requires (and the builder writes), and the time up to which the built-in catalogue's source is
// current.
#pragma once

#include <QtGlobal>

// The db_version of the catalogue this program carries and requires; an installed catalogue
// below it is replaced by the built-in one.
inline constexpr qint64 RequiredCatalogueVersion = 4;

// 1 September 2016 00:00 UTC, in seconds since 1970: the built-in catalogue's source holds every
// book LibriVox had catalogued up to about then; a refresh of a catalogue that names no time of
// its own asks LibriVox for the books catalogued since this moment.
inline constexpr qint64 kBuiltInSourceCurrentUntil = 1472688000;
