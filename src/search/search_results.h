// One row of the search result list: the book's catalogue identifier, its title and its page.
#pragma once

#include <QString>
#include <QtGlobal>

struct TSearchResultData {
  qint64 AbookID = 0;
  QString Title;
  QString URL;
};
