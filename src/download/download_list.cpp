// The list of downloads.
#include "download/download_list.h"

#include <QCoreApplication>
#include <algorithm>

#include "app/common_helpers.h"
#include "download/download_planning.h"
#include "download/time_left.h"

namespace {

// Must equal the context named in every QT_TRANSLATE_NOOP below. The macro only marks a literal
// for extraction and leaves it untranslated; Tr looks it up under this context at each call, so a
// mismatch would leave the text in English.
const char* const kContext = "DownloadsView";

const char* const kStarting = QT_TRANSLATE_NOOP("DownloadsView", "Starting\u2026");
const char* const kDownloading = QT_TRANSLATE_NOOP("DownloadsView", "Downloading\u2026");
const char* const kPaused = QT_TRANSLATE_NOOP("DownloadsView", "Paused");
const char* const kError = QT_TRANSLATE_NOOP("DownloadsView", "Error");
const char* const kFinished = QT_TRANSLATE_NOOP("DownloadsView", "Finished");
const char* const kFilesMissing =
    QT_TRANSLATE_NOOP("DownloadsView", "Finished \u2013 some files are no longer in its folder");
const char* const kFolderGone =
    QT_TRANSLATE_NOOP("DownloadsView", "Finished \u2013 its folder is no longer there");
// Indexed by column number in headerData, so the order must follow the column enumeration and
// there must be an entry for each column below ColumnCount.
const char* const kHeaders[] = {
    QT_TRANSLATE_NOOP("DownloadsView", "Title"),     QT_TRANSLATE_NOOP("DownloadsView", "Format"),
    QT_TRANSLATE_NOOP("DownloadsView", "State"),     QT_TRANSLATE_NOOP("DownloadsView", "Progress"),
    QT_TRANSLATE_NOOP("DownloadsView", "Size"),      QT_TRANSLATE_NOOP("DownloadsView", "Speed"),
    QT_TRANSLATE_NOOP("DownloadsView", "Time left"), QT_TRANSLATE_NOOP("DownloadsView", "Listened"),
};
// Format id 1 is the first entry; FormatName subtracts one and checks the range.
const char* const kFormats[] = {
    QT_TRANSLATE_NOOP("DownloadsView", "MP3 @ 64 kbps"),
    QT_TRANSLATE_NOOP("DownloadsView", "MP3 @ 128 kbps"),
    QT_TRANSLATE_NOOP("DownloadsView", "Ogg Vorbis"),
};

QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }

// Compares book and format position by position, so the same books in another order count as
// different. Progress, state and the other fields are ignored.
bool SameBooks(const QList<DownloadRow>& a, const QList<DownloadRow>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].AudiobookID != b[i].AudiobookID || a[i].FormatID != b[i].FormatID) return false;
  }
  return true;
}

}  // namespace

// The user's pause overrides a running or not yet started book, but never a finished or failed
// one. waitingForRetry matters only while downloading without such a pause.
RowState RunningRowState(TDownloadState state, bool pausedByUser, bool waitingForRetry) {
  switch (state) {
    case dsFinished:
      return RowState::Finished;
    case dsError:
      return RowState::Failed;
    case dsPaused:
      return RowState::Paused;
    case dsDownloading:
      if (pausedByUser) return RowState::Paused;  // winding down
      return waitingForRetry ? RowState::Retrying : RowState::Downloading;
    case dsUnknown:
      break;
  }
  return pausedByUser ? RowState::Paused : RowState::Starting;
}

QString RowStateText(RowState state) {
  switch (state) {
    case RowState::Starting:
      return Tr(kStarting);
    case RowState::Downloading:
    // A retrying row reads the same as a downloading one here; data() still tells them apart by
    // State.
    case RowState::Retrying:
      return Tr(kDownloading);
    case RowState::Paused:
      return Tr(kPaused);
    case RowState::Failed:
      return Tr(kError);
    case RowState::Finished:
      return Tr(kFinished);
    case RowState::FilesMissing:
      return Tr(kFilesMissing);
    case RowState::FolderGone:
      return Tr(kFolderGone);
  }
  return {};
}

// Downloaded and Size both take the size recorded at the finish, so the row shows full progress
// even when files have since gone from the disk.
DownloadRow HistoryRow(const FinishedBook& book, BookOnDisk onDisk) {
  DownloadRow row;
  row.AudiobookID = book.AudiobookID;
  row.FormatID = book.FormatID;
  row.Title = book.AudiobookTitle;
  row.Folder = book.AudiobookFolder;
  row.State = onDisk == BookOnDisk::Complete       ? RowState::Finished
              : onDisk == BookOnDisk::FilesMissing ? RowState::FilesMissing
                                                   : RowState::FolderGone;
  row.StateText = RowStateText(row.State);
  row.Downloaded = book.Size;
  row.Size = book.Size;
  row.When = book.FinishedAt;
  return row;
}

// Running books come first, newest first, even when a history entry is more recent; history then
// follows in its own order. With A started at 10:00, B at 11:00 and a history of B, C, the result
// is B, A, C. The same book in another format keeps its own row.
QList<DownloadRow> MergeRows(QList<DownloadRow> running, const DownloadHistory& history) {
  // Stable, so books with equal times keep the caller's order and do not swap places between
  // updates.
  std::stable_sort(running.begin(), running.end(),
                   [](const DownloadRow& a, const DownloadRow& b) { return a.When > b.When; });
  QList<DownloadRow> rows = running;
  for (qsizetype i = 0; i < history.Books().size(); ++i) {
    const FinishedBook& book = history.Books()[i];
    const bool runs = std::any_of(running.begin(), running.end(), [&book](const DownloadRow& r) {
      return r.AudiobookID == book.AudiobookID && r.FormatID == book.FormatID;
    });
    if (!runs) rows.append(HistoryRow(book, history.OnDisk(i)));
  }
  return rows;
}

DownloadListModel::DownloadListModel(QObject* parent) : QAbstractTableModel(parent) {}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : int(m_rows.size());
}

int DownloadListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QString DownloadListModel::FormatName(qint64 formatId) {
  // Records may hold any format number; those outside 1 to 3 give an empty name instead of reading
  // past the table.
  return formatId >= 1 && formatId <= 3 ? Tr(kFormats[formatId - 1]) : QString();
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const DownloadRow& row = m_rows[index.row()];
  const qint64 position = ProgressPosition(row.Downloaded, row.Size);
  // Answered for every column, before the filter on text roles below would reject it.
  if (role == ProgressRole) return position;
  if (role == Qt::TextAlignmentRole) {
    // Relies on the column order: everything from Progress on is right-aligned, except Listened.
    const bool figure = index.column() >= ProgressColumn && index.column() != ListenedColumn;
    return QVariant::fromValue(Qt::Alignment(figure ? Qt::AlignRight : Qt::AlignLeft) |
                               Qt::AlignVCenter);
  }
  const bool tip = role == Qt::ToolTipRole;
  if (role != Qt::DisplayRole && !tip && role != Qt::AccessibleTextRole) return {};
  // Retrying is left out, so speed and time left stay blank while a book waits for its next try.
  const bool moving = row.State == RowState::Downloading;
  switch (index.column()) {
    case TitleColumn:
      // The two-argument arg fills both places in one pass, so a title that contains "%2" is not
      // mistaken for the folder's place.
      return tip ? QStringLiteral("%1\n%2").arg(row.Title, row.Folder) : row.Title;
    case FormatColumn:
      return FormatName(row.FormatID);
    case StateColumn:
      return row.StateText;
    case ProgressColumn:
      // The position counts thousandths and the division drops the rest: 999 shows as 99%, and
      // only 1000 as 100%.
      return QStringLiteral("%1%").arg(position / 10);
    case SizeColumn:
      if (row.Size <= 0) return QString();
      if (row.IsUnfinished())
        return QStringLiteral("%1 / %2").arg(FormatByteSize(row.Downloaded),
                                             FormatByteSize(row.Size));
      return FormatByteSize(row.Size);
    case SpeedColumn:
      return moving && row.Rate > 0 ? FormatTransferRate(qint64(row.Rate)) : QString();
    case TimeLeftColumn:
      return moving ? TimeLeftText(row.SecondsLeft) : QString();
    case ListenedColumn:
      return row.Listened;
    default:
      return {};
  }
}

QVariant DownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= ColumnCount)
    return {};
  return Tr(kHeaders[section]);
}

void DownloadListModel::SetRows(QList<DownloadRow> rows) {
  // With the same books in the same order only the cell contents are announced, which lets views
  // keep their selection and scroll position through frequent progress updates. A model reset
  // would lose them.
  if (SameBooks(m_rows, rows)) {
    m_rows = std::move(rows);
    // An empty list has no cells, so there is no valid index range to announce.
    if (!m_rows.isEmpty())
      Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
    return;
  }
  // Views must be told before the rows change, as their existing indexes become invalid with the
  // reset.
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

// Gives the row number, or -1 when the book is not listed in that format. The number holds only
// until SetRows brings a different list.
int DownloadListModel::Find(qint64 audiobookId, qint64 formatId) const {
  for (qsizetype i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].AudiobookID == audiobookId && m_rows[i].FormatID == formatId) return int(i);
  }
  return -1;
}
