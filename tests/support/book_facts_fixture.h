// Facts of the default fixture books (catalogue_fixture.h) as LibriVox's feed gives them, for the
// tests of the result list's columns, the filters and the details pane.
#pragma once

class TSQLiteDatabase;

// Writes facts for four of the six default books into the catalogue:
//   47 English, Alexandre Dumas (1802-1870), 7 h 3 min, copyright 1844, two chapters read by Bob
//      Neufeld alone, "Adventure", a description, text-source and RSS addresses;
//   52 German, Theodor Storm, 50 min, three chapters by three readers, "Poetry" and "Adventure";
//   60 English and two authors only (what the built-in source knows: no feed facts);
//   75 French, 2 h, "Poetry", no people.
// 61 and 80 have none.
void WriteSampleBookFacts(TSQLiteDatabase& db);
