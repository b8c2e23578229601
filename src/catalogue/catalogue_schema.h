// The tables a catalogue holds beside the ones the queries read: the files' sizes and checksums
// as their lists give them (kept as file_checksum.h describes), the catalogue's own state (the
// time up to which it is current), and the books a refresh must ask for again. Created by the
// builder, and by the refresh in a catalogue made before they existed.
#pragma once

inline constexpr const char* kCatalogueExtraSchema[] = {
    "CREATE TABLE IF NOT EXISTS FileChecksums (FileID INTEGER NOT NULL PRIMARY KEY "
    "CONSTRAINT PK_ChecksumFileID REFERENCES Files, SourceSize INTEGER, MD5 BLOB)",
    "CREATE TABLE IF NOT EXISTS CatalogueState (StateName CHAR(255) NOT NULL PRIMARY KEY, "
    "StateValue CHAR(255) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS PendingBooks (AbookID INTEGER NOT NULL PRIMARY KEY, "
    "BookFacts TEXT NOT NULL, LastAsked INTEGER NOT NULL)",
    // What a listener chooses a book by (book_details.h). FeedFacts is 1 once LibriVox's feed
    // gave the book's facts, 0 while only the built-in source's language and authors are known.
    "CREATE TABLE IF NOT EXISTS BookDetails (AbookID INTEGER NOT NULL PRIMARY KEY, "
    "Language TEXT NOT NULL DEFAULT '', Seconds INTEGER, CopyrightYear INTEGER, "
    "Description TEXT NOT NULL DEFAULT '', RssURL TEXT NOT NULL DEFAULT '', "
    "TextSourceURL TEXT NOT NULL DEFAULT '', FeedFacts INTEGER NOT NULL DEFAULT 0)",
    // Role: 1 author, 2 translator, 3 reader; Position orders them within the role.
    "CREATE TABLE IF NOT EXISTS BookPeople (AbookID INTEGER NOT NULL, Role INTEGER NOT NULL, "
    "Position INTEGER NOT NULL, Name TEXT NOT NULL, Born TEXT NOT NULL DEFAULT '', "
    "Died TEXT NOT NULL DEFAULT '', PRIMARY KEY (AbookID, Role, Position))",
    "CREATE TABLE IF NOT EXISTS BookGenres (AbookID INTEGER NOT NULL, Position INTEGER NOT NULL, "
    "Genre TEXT NOT NULL, PRIMARY KEY (AbookID, Position))",
    // Readers: the section's reader names joined with line feeds.
    "CREATE TABLE IF NOT EXISTS BookSections (AbookID INTEGER NOT NULL, "
    "SectionNumber INTEGER NOT NULL, Title TEXT NOT NULL DEFAULT '', "
    "Readers TEXT NOT NULL DEFAULT '', Seconds INTEGER, PRIMARY KEY (AbookID, SectionNumber))",
};

// CatalogueState: seconds since 1970 up to which LibriVox's list of books is in the catalogue.
inline constexpr char kCurrentUntilState[] = "current_until";
