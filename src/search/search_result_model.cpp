// The result list's model.
#include "search/search_result_model.h"

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractListModel(parent) {}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
  const TSearchResultData* record = index.isValid() ? Row(index.row()) : nullptr;
  if (record == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      return record->Title;
    default:
      return {};
  }
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return QStringLiteral("Title");
  return {};
}

void SearchResultModel::Clear() { SetRows({}); }

void SearchResultModel::SetRows(std::vector<TSearchResultData>&& rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

void SearchResultModel::AppendRows(std::vector<TSearchResultData>&& rows) {
  if (rows.empty()) return;
  beginInsertRows(QModelIndex(), Count(), Count() + static_cast<int>(rows.size()) - 1);
  m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                std::make_move_iterator(rows.end()));
  endInsertRows();
}

const TSearchResultData* SearchResultModel::Row(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  return &m_rows[static_cast<size_t>(row)];
}
