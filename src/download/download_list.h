// The list of downloads: one row per book and format, whether it is downloading now (a book the
// program runs) or finished in an earlier session (the history), with its state in words and its
// figures; and the table model the list view shows. Qt Core only.
//
// Threads: the user-interface thread.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "download/download_history.h"
#include "download/download_state.h"

// Where a row stands.
enum class RowState {
  Starting,     // started, nothing reported yet
  Downloading,  // a file is transferring
  Retrying,     // a file waits for its next try (StateText says why and when)
  Paused,
  Failed,        // StateText says why
  Finished,      // its files are there
  FilesMissing,  // finished, but files have gone from its folder since
  FolderGone,    // finished, but its folder has gone
};

struct DownloadRow {
  qint64 AudiobookID = 0;
  qint64 FormatID = 0;
  QString Title;
  QString Folder;  // ends in '/'
  RowState State = RowState::Starting;
  QString StateText;  // the state in words
  qint64 Downloaded = 0;
  qint64 Size = 0;
  double Rate = 0;                    // bytes per second, 0 when nothing moves
  std::optional<qint64> SecondsLeft;  // while known
  QDateTime When;                     // started (running) or finished (history), for the order
  bool Running = false;               // the program runs it now (a window, shown or not)
  QString Listened;  // "Listened: 2 h 10 min of 7 h 3 min"; empty when it was never played

  bool IsUnfinished() const {
    return State == RowState::Starting || State == RowState::Downloading ||
           State == RowState::Retrying || State == RowState::Paused || State == RowState::Failed;
  }
};

// The row of a book the program runs, from its state and the status line it shows (the retry
// wait or the error, in words). A finished running book is a Finished row.
RowState RunningRowState(TDownloadState state, bool pausedByUser, bool waitingForRetry);
// The row of a history entry (not running now).
DownloadRow HistoryRow(const FinishedBook& book, BookOnDisk onDisk);
// The state in words for the states whose words do not come from elsewhere: "Starting…",
// "Downloading…", "Paused", "Finished", "Finished – some files are no longer in its folder",
// "Finished – its folder is no longer there".
QString RowStateText(RowState state);
// The running rows, then the history's rows of the books not running, newest first.
QList<DownloadRow> MergeRows(QList<DownloadRow> running, const DownloadHistory& history);

class DownloadListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    TitleColumn,
    FormatColumn,
    StateColumn,
    ProgressColumn,
    SizeColumn,
    SpeedColumn,
    TimeLeftColumn,
    ListenedColumn,
    ColumnCount
  };
  // ProgressColumn's value out of 1000 (for the bar), under this role.
  static constexpr int ProgressRole = Qt::UserRole + 1;

  explicit DownloadListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Replaces the rows: the same books in the same order only change their cells (a view keeps
  // its selection and scroll position); otherwise the model is reset.
  void SetRows(QList<DownloadRow> rows);
  const QList<DownloadRow>& Rows() const { return m_rows; }
  // The row of a book and format, -1 when it is not listed.
  int Find(qint64 audiobookId, qint64 formatId) const;

  static QString FormatName(qint64 formatId);

 private:
  QList<DownloadRow> m_rows;
};
