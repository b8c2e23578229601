// The tables a catalogue holds beside the ones the queries read: the files' sizes and checksums
// as their lists give them, the catalogue's own state (the time up to which it is current), and
// the books a refresh must ask for again. Created by the builder, and by the refresh in a
// catalogue made before they existed.
#pragma once

inline constexpr const char* kCatalogueExtraSchema[] = {
    "CREATE TABLE IF NOT EXISTS FileChecksums (FileID INTEGER NOT NULL PRIMARY KEY "
    "CONSTRAINT PK_ChecksumFileID REFERENCES Files, SourceSize INTEGER, MD5 CHAR(32))",
    "CREATE TABLE IF NOT EXISTS CatalogueState (StateName CHAR(255) NOT NULL PRIMARY KEY, "
    "StateValue CHAR(255) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS PendingBooks (AbookID INTEGER NOT NULL PRIMARY KEY, "
    "BookFacts TEXT NOT NULL, LastAsked INTEGER NOT NULL)",
};

// CatalogueState: seconds since 1970 up to which LibriVox's list of books is in the catalogue.
inline constexpr char kCurrentUntilState[] = "current_until";
