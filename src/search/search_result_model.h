// The result list's model: one TSearchResultData per row, with the columns Title, Authors,
// Language, Length and Read by. The facts behind the columns come from the book summaries the
// window loads once (ReadBookSummaries); the view asks for a row's text only when it draws that
// row. A language and a genre filter narrow the rows a search or List All gave, and a sort by a
// column, once chosen, applies to every later content too. User-interface thread only.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <functional>
#include <vector>

#include "catalogue/book_details.h"
#include "search/search_results.h"

class SearchResultModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column {
    TitleColumn,
    AuthorsColumn,
    LanguageColumn,
    LengthColumn,
    ReadByColumn,
    ColumnCount
  };

  explicit SearchResultModel(QObject* parent = nullptr);

  QModelIndex index(int row, int column = 0,
                    const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // The column's text for the display, tool-tip and accessibility roles (the Title column shows
  // the row's Title, and for the tool-tip and accessibility roles, on a line of its own, the
  // decorator's text for that role when it gives one); the Length column is right-aligned; the
  // Title column's other roles come from the decorator. An unknown fact is an empty text.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Sorts by the column (case-blind for texts, by running time and by reader count for the
  // others; books with equal keys in the order the query gave them); column -1 is the query's
  // own order. The choice stays for later contents. Selected rows stay selected.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // What the window adds to a row beyond its title (the mark of a book already downloaded: a
  // picture for the decoration role, words for the tool-tip and accessibility roles), by the
  // row's AbookID; an invalid value for none. Called whenever a row is drawn: keep it cheap.
  using RowDecorator = std::function<QVariant(qint64 abookId, int role)>;
  void SetDecorator(RowDecorator decorator);
  // What the decorator gives may have changed: the view asks again.
  void DecorationsChanged();

  // Deletes every row (and so the view's selection).
  void Clear();
  // Replaces the whole content in one reset, which keeps large lists cheap to fill. The rows
  // kept are those the filters let through, in the chosen sort.
  void SetRows(std::vector<TSearchResultData>&& rows);
  // Adds the rows after the last one, keeping the view's scroll position and selection.
  void AppendRows(std::vector<TSearchResultData>&& rows);

  // The facts per AbookID behind the columns and the filters; a book without an entry shows
  // empty facts. Rows stay; the filters and the sort apply again.
  void SetSummaries(QHash<qint64, BookSummary> summaries);
  // Only books whose language is language and whose genres hold genre (compared without regard
  // to case); an empty text lets every book through. Resets the rows shown.
  void SetFilter(const QString& language, const QString& genre);

  // Rows shown (after the filters).
  int Count() const { return static_cast<int>(m_shown.size()); }
  // Rows the last search or list gave, before the filters.
  int UnfilteredCount() const { return static_cast<int>(m_rows.size()); }
  // The record of a shown row; nullptr when the row does not exist.
  const TSearchResultData* Row(int row) const;
  // The facts of a book; an empty summary for a book without any.
  const BookSummary& Summary(qint64 abookId) const;

 private:
  bool Passes(const BookSummary& summary) const;
  void Refilter();
  void SortShown();
  QString ColumnText(const TSearchResultData& record, int column) const;

  std::vector<TSearchResultData> m_rows;
  std::vector<const BookSummary*> m_summaryOf;  // per entry of m_rows
  std::vector<int> m_shown;                     // indexes into m_rows, in display order
  QHash<qint64, BookSummary> m_summaries;
  QString m_language;
  QString m_genre;
  int m_sortColumn = -1;
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
  RowDecorator m_decorator;
};
