// The result list's model.
#include "search/search_result_model.h"

#include <algorithm>

#include "search/book_facts_text.h"

namespace {

using T = BookFactsTexts;

// Summary() returns a reference to this for a book without facts, and m_summaryOf may keep its
// address, so it has to outlive every model.
const BookSummary kNoSummary;

// Compares by character code after case folding, not by the rules of a locale, so accented letters
// sort after "z".
int CompareText(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive);
}

}  // namespace

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractItemModel(parent) {}

QModelIndex SearchResultModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= Count() || column < 0 || column >= ColumnCount)
    return {};
  // An index carries just its row and column. It names a place in the list, not a record; Row()
  // translates it through m_shown.
  return createIndex(row, column);
}

QModelIndex SearchResultModel::parent(const QModelIndex&) const { return {}; }

int SearchResultModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: only the invalid root index has rows, and a valid parent must report none or
  // a view could look for children.
  return parent.isValid() ? 0 : Count();
}

int SearchResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString SearchResultModel::ColumnText(const TSearchResultData& record, int column) const {
  if (column == TitleColumn) return record.Title;
  // The facts are looked up by key and not read from m_summaryOf, whose entries are null while no
  // filter or fact sort needs them.
  const BookSummary& summary = Summary(record.AbookID);
  switch (column) {
    case AuthorsColumn:
      return summary.Authors;
    case LanguageColumn:
      return summary.Language;
    case LengthColumn:
      return BookLengthColumnText(summary.Seconds);
    case ReadByColumn:
      return ReadByText(summary.ReaderCount, summary.SoloReader);
    default:
      return {};
  }
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
  const TSearchResultData* record = index.isValid() ? Row(index.row()) : nullptr;
  if (record == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return ColumnText(*record, index.column());
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
      const QString text = ColumnText(*record, index.column());
      if (index.column() != TitleColumn || !m_decorator) return text;
      // The decorator is asked with the role at hand, so tool-tip and accessibility texts can
      // differ. An invalid value turns into an empty text and adds no line.
      const QString mark = m_decorator(record->AbookID, role).toString();
      return mark.isEmpty() ? text : text + QLatin1Char('\n') + mark;
    }
    case Qt::TextAlignmentRole:
      if (index.column() == LengthColumn) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      if (index.column() != TitleColumn || !m_decorator) return {};
      return m_decorator(record->AbookID, role);
  }
}

void SearchResultModel::SetDecorator(RowDecorator decorator) {
  m_decorator = std::move(decorator);
  DecorationsChanged();
}

void SearchResultModel::DecorationsChanged() {
  // With three rows this reports (0, 0) to (2, 4). An empty list has no valid corner indexes, so
  // nothing is emitted.
  if (Count() > 0) Q_EMIT dataChanged(index(0, 0), index(Count() - 1, ColumnCount - 1));
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  // A first click on a header sorts ascending (A to Z, shortest first).
  if (role == Qt::InitialSortOrderRole) return Qt::AscendingOrder;
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  // The order must match the Column enum, because the section number is used directly as the
  // index.
  static constexpr const char* kHeaders[] = {T::kTitleColumn, T::kAuthorsColumn, T::kLanguageColumn,
                                             T::kLengthColumn, T::kReadByColumn};
  if (section < 0 || section >= ColumnCount) return {};
  return T::tr(kHeaders[section]);
}

// Only the rows go; the filters, the sort and the summaries stay and apply to the next content.
void SearchResultModel::Clear() { SetRows({}); }

void SearchResultModel::SetRows(std::vector<TSearchResultData>&& rows) {
  beginResetModel();
  m_rows = std::move(rows);
  // m_shown still holds indexes into the old rows until Refilter rebuilds it, so both changes
  // belong inside the same reset.
  Refilter();
  endResetModel();
}

void SearchResultModel::SetSummaries(QHash<qint64, BookSummary> summaries) {
  beginResetModel();
  // The pointers in m_summaryOf lead into the old hash and are stale after this assignment.
  // Refilter must replace them before anything reads them.
  m_summaries = std::move(summaries);
  Refilter();
  endResetModel();
}

void SearchResultModel::SetFilter(const QString& language, const QString& genre) {
  // Choosing the same filter again causes no reset, so the view keeps its selection and scroll
  // position.
  if (language == m_language && genre == m_genre) return;
  beginResetModel();
  m_language = language;
  m_genre = genre;
  Refilter();
  endResetModel();
}

void SearchResultModel::AppendRows(std::vector<TSearchResultData>&& rows) {
  if (rows.empty()) return;
  const size_t first = m_rows.size();
  // Views notice nothing yet, since Count() reads m_shown. Records the filters hold back stay in
  // m_rows too, count in UnfilteredCount() and can appear when the filter changes.
  m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                std::make_move_iterator(rows.end()));
  // The new records pass the same filters as the others, looked up as Refilter does.
  const bool filtering = !m_language.isEmpty() || !m_genre.isEmpty();
  const bool lookUp = filtering || m_sortColumn > TitleColumn;
  m_summaryOf.resize(m_rows.size());
  std::vector<int> added;
  for (size_t i = first; i < m_rows.size(); ++i) {
    m_summaryOf[i] = lookUp ? &Summary(m_rows[i].AbookID) : nullptr;
    // The pointer is followed only when filtering, and in that case lookUp is true and the entry
    // has been set.
    if (!filtering || Passes(*m_summaryOf[i])) added.push_back(static_cast<int>(i));
  }
  if (added.empty()) return;
  // With 200 rows shown and 50 added, the new rows are announced as 200 to 249. The announcement
  // must come before m_shown grows.
  beginInsertRows(QModelIndex(), Count(), Count() + static_cast<int>(added.size()) - 1);
  m_shown.insert(m_shown.end(), added.begin(), added.end());
  endInsertRows();
  // In a sorted list they take their places; the selection follows its records.
  if (m_sortColumn >= 0) sort(m_sortColumn, m_sortOrder);
}

const TSearchResultData* SearchResultModel::Row(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  // With m_shown holding 2, 0, row 0 is the third record of m_rows. The pointer is good only until
  // m_rows changes.
  return &m_rows[static_cast<size_t>(m_shown[static_cast<size_t>(row)])];
}

const BookSummary& SearchResultModel::Summary(qint64 abookId) const {
  const auto found = m_summaries.constFind(abookId);
  // The reference points into the hash and stays good until SetSummaries replaces it.
  return found == m_summaries.constEnd() ? kNoSummary : *found;
}

bool SearchResultModel::Passes(const BookSummary& summary) const {
  // Both filters must agree. A book without facts has an empty language and so fails whenever a
  // language is chosen.
  if (!m_language.isEmpty() && CompareText(summary.Language, m_language) != 0) return false;
  if (!m_genre.isEmpty() && !summary.Genres.contains(m_genre, Qt::CaseInsensitive)) return false;
  return true;
}

// Rebuilds m_summaryOf and m_shown from m_rows. It sends no signals, so callers wrap it in a model
// reset.
void SearchResultModel::Refilter() {
  m_summaryOf.resize(m_rows.size());
  m_shown.clear();
  m_shown.reserve(m_rows.size());
  const bool filtering = !m_language.isEmpty() || !m_genre.isEmpty();
  // No sort (-1) and the title sort (0) need no facts; the columns after the title do.
  const bool lookUp = filtering || m_sortColumn > TitleColumn;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    // Without a filter or a sort by a fact the summaries are looked up only when drawn.
    m_summaryOf[i] = lookUp ? &Summary(m_rows[i].AbookID) : nullptr;
    if (!filtering || Passes(*m_summaryOf[i])) m_shown.push_back(static_cast<int>(i));
  }
  SortShown();
}

void SearchResultModel::SortShown() {
  if (m_sortColumn > TitleColumn) {
    // sort() can switch to a fact column without a Refilter, so entries left null by an earlier
    // lazy pass are filled before the comparison follows them.
    for (size_t i = 0; i < m_rows.size(); ++i)
      if (m_summaryOf[i] == nullptr) m_summaryOf[i] = &Summary(m_rows[i].AbookID);
  }
  const auto fact = [this](int i) -> const BookSummary& {
    return *m_summaryOf[static_cast<size_t>(i)];
  };
  const auto key = [&](int a, int b) -> int {
    switch (m_sortColumn) {
      case TitleColumn:
        return CompareText(m_rows[static_cast<size_t>(a)].Title,
                           m_rows[static_cast<size_t>(b)].Title);
      case AuthorsColumn:
        return CompareText(fact(a).Authors, fact(b).Authors);
      case LanguageColumn:
        return CompareText(fact(a).Language, fact(b).Language);
      case LengthColumn:
        return fact(a).Seconds < fact(b).Seconds ? -1 : fact(a).Seconds > fact(b).Seconds ? 1 : 0;
      case ReadByColumn:
        // The number of readers decides first; the solo reader's name only separates books with
        // the same number.
        if (fact(a).ReaderCount != fact(b).ReaderCount)
          return fact(a).ReaderCount < fact(b).ReaderCount ? -1 : 1;
        return CompareText(fact(a).SoloReader, fact(b).SoloReader);
      default:
        return 0;
    }
  };
  // Rows with equal keys, and every row without a sort, keep the order the query gave them.
  if (m_sortColumn < 0) {
    // The entries are positions in m_rows, so sorting them as plain numbers brings back the
    // query's order.
    std::sort(m_shown.begin(), m_shown.end());
    return;
  }
  const bool descending = m_sortOrder == Qt::DescendingOrder;
  std::sort(m_shown.begin(), m_shown.end(), [&](int a, int b) {
    const int order = key(a, b);
    // Descending turns the key comparison round but not the tie-break: records 3 and 7 with the
    // same title stay 3, 7 in both directions. Comparing positions also keeps the result definite
    // although std::sort is not stable.
    if (order != 0) return descending ? order > 0 : order < 0;
    return a < b;
  });
}

void SearchResultModel::sort(int column, Qt::SortOrder order) {
  if (column < -1 || column >= ColumnCount) return;
  m_sortColumn = column;
  m_sortOrder = order;
  // This goes out before the persistent indexes are listed, because a selection model may create
  // its own in answer to the signal.
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes (the selection, the current row) follow their records.
  const QModelIndexList before = persistentIndexList();
  // Notes which record each persistent index stands on while m_shown still has the old order.
  std::vector<int> records;
  records.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& index : before)
    records.push_back(m_shown[static_cast<size_t>(index.row())]);
  SortShown();
  // The inverse of m_shown: with three records and m_shown 2, 0 it becomes 1, -1, 0. Sorting does
  // not change which records are shown, so a remembered record never meets the -1 of a filtered
  // one.
  std::vector<int> rowOf(m_rows.size(), -1);
  for (size_t row = 0; row < m_shown.size(); ++row)
    rowOf[static_cast<size_t>(m_shown[row])] = static_cast<int>(row);
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i)
    after.append(createIndex(rowOf[static_cast<size_t>(records[static_cast<size_t>(i)])],
                             before[i].column()));
  // The two lists are matched by position, so after is built in the order of before, with the
  // columns unchanged.
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
