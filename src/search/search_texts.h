// The search's own messages, in one place and marked for translation (context "Search").
#pragma once

#include <QCoreApplication>

class SearchTexts {
  Q_DECLARE_TR_FUNCTIONS(Search)

 public:
  // %1: the most characters a query may have.
  static constexpr const char* kQueryTooLong =
      QT_TR_NOOP("The query is too long: a search takes at most %1 characters.");
};
