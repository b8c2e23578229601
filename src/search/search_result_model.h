// The result list's model: one TSearchResultData per row, in the order the rows were added. The
// view asks for a row's text only when it draws that row. User-interface thread only.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "search/search_results.h"

class SearchResultModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit SearchResultModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The row's Title for the display, tool-tip and accessibility roles; nothing else.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Deletes every row (and so the view's selection).
  void Clear();
  // Replaces the whole content in one reset, which keeps large lists cheap to fill.
  void SetRows(std::vector<TSearchResultData>&& rows);
  // Adds the rows after the last one, keeping the view's scroll position and selection.
  void AppendRows(std::vector<TSearchResultData>&& rows);

  int Count() const { return static_cast<int>(m_rows.size()); }
  // The record of a row; nullptr when the row does not exist.
  const TSearchResultData* Row(int row) const;

 private:
  std::vector<TSearchResultData> m_rows;
};
