// show: one book's facts from the local catalogue, readable or as one JSON object.
#pragma once

struct CommandLine;

// Prints the book's facts; exit status 1 with "There is no book <id> in the catalogue." for an
// unknown number.
int RunShow(const CommandLine& line);
