// What a typed query asks for. A plain query (words only) finds books with all its words, the
// last one as the beginning of a word, without regard to case or accents. A query in the
// engine's full-text syntax (a quoted phrase, an asterisk, OR, AND, NOT, NEAR, parentheses, a
// column and a colon) goes to the full-text table exactly as typed. Either may be narrowed by
// author:, reader:, genre: and language:, each followed by a word or a quoted value.
// Pure functions; any thread.
#pragma once

#include <QString>
#include <stdexcept>

#include "catalogue/book_search.h"

// A query the search refuses before asking the catalogue; what() is the message in UTF-8.
class SearchQueryError : public std::runtime_error {
 public:
  explicit SearchQueryError(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  QString Message() const { return m_message; }

 private:
  QString m_message;
};

// The most characters a query may have; the longest display text has about 200.
inline constexpr qsizetype kMaxQueryLength = 1000;

// True when the text uses the full-text syntax (and so is matched as typed).
bool UsesFullTextSyntax(const QString& text);

// The search a trimmed query asks for. Control characters count as blanks (no display text
// holds one). A narrowing whose value is empty (still being typed) is left out; a quoted value
// without its closing quote runs to the end. Throws SearchQueryError for a query longer than
// kMaxQueryLength.
BookSearch ParseSearchQuery(const QString& query);
