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
      return record->Title;
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
      const QString mark = m_decorator ? m_decorator(record->AbookID, role).toString() : QString();
      return mark.isEmpty() ? record->Title : record->Title + QLatin1Char('\n') + mark;
    }
    default:
      return m_decorator ? m_decorator(record->AbookID, role) : QVariant();
  }
}

void SearchResultModel::SetDecorator(RowDecorator decorator) {
  m_decorator = std::move(decorator);
  DecorationsChanged();
}

void SearchResultModel::DecorationsChanged() {
  if (Count() > 0) Q_EMIT dataChanged(index(0), index(Count() - 1));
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

const TSearchResultData* SearchResultModel::Row(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  return &m_rows[static_cast<size_t>(row)];
}
