// The result list's model: one TSearchResultData per row, in the order the rows were added. The
// view asks for a row's text only when it draws that row. User-interface thread only.
#pragma once

#include <QAbstractListModel>
#include <functional>
#include <vector>

#include "search/search_results.h"

class SearchResultModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit SearchResultModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The row's Title for the display role; for the tool-tip and accessibility roles the Title and,
  // on a line of its own, the decorator's text for that role when it gives one; every other role
  // from the decorator.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // What the window adds to a row beyond its title (the mark of a book already downloaded: a
  // picture for the decoration role, words for the tool-tip and accessibility roles), by the
  // row's AbookID; an invalid value for none. Called whenever a row is drawn: keep it cheap.
  using RowDecorator = std::function<QVariant(qint64 abookId, int role)>;
  void SetDecorator(RowDecorator decorator);
  // What the decorator gives may have changed: the view asks again.
  void DecorationsChanged();

  // Deletes every row (and so the view's selection).
  void Clear();
  // Replaces the whole content in one reset, which keeps large lists cheap to fill.
  void SetRows(std::vector<TSearchResultData>&& rows);

  int Count() const { return static_cast<int>(m_rows.size()); }
  // The record of a row; nullptr when the row does not exist.
  const TSearchResultData* Row(int row) const;

 private:
  std::vector<TSearchResultData> m_rows;
  RowDecorator m_decorator;
};
