// The mark of a book file that is still downloading: its bytes go to "<name>.part" beside the
// final name, which the file takes only when it is complete. A file without the mark is never
// opened for writing.
#pragma once

inline constexpr const char* kPartFileSuffix = ".part";
