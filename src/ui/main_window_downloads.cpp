// The main window's list of downloads and the marks of books already downloaded.
#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QTreeView>

#include "app/ini_file.h"
#include "app/preferences.h"
#include "download/download_history.h"
#include "download/download_list.h"
#include "player/listening_time.h"
#include "player/position_store.h"
#include "search/search_result_model.h"
#include "ui/book_details_pane.h"
#include "ui/download_manager.h"
#include "ui/downloads_view.h"
#include "ui/downloads_view_texts.h"
#include "ui/main_window.h"

namespace {

using T = DownloadsViewTexts;

// Beside the window's place and size.
const QString kWindowSection = QStringLiteral("MainWindow");
const QString kDownloadsShownKey = QStringLiteral("DownloadsShown");

// A green disc with a tick (every file there), or an amber one with a down arrow (not complete
// yet, or files gone), as the download window's status pictures.
QIcon DownloadedMark(bool complete) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(complete ? QColor(0x2e, 0x9a, 0x3c) : QColor(0xe0, 0x9a, 0x10));
  p.drawEllipse(QRectF(1, 1, 30, 30));
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (complete) {
    p.drawPolyline(QPolygonF({QPointF(9, 17), QPointF(14, 22), QPointF(23, 11)}));
  } else {
    p.drawLine(QPointF(16, 8), QPointF(16, 23));
    p.drawPolyline(QPolygonF({QPointF(10, 17), QPointF(16, 23), QPointF(22, 17)}));
  }
  return QIcon(pixmap);
}

}  // namespace

void MainWindow::CreateDownloadsView() {
  connect(m_detailsPane, &BookDetailsPane::BookShown, this, &MainWindow::MarkShownBook);
  m_downloadsView = new DownloadsView(m_downloadManager);
  m_downloadsDock = new QDockWidget(T::tr(T::kTitle), this);
  m_downloadsDock->setObjectName(QStringLiteral("DownloadsDock"));
  m_downloadsDock->setWidget(m_downloadsView);
  m_downloadsDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
  addDockWidget(Qt::BottomDockWidgetArea, m_downloadsDock);
  m_downloadsDock->hide();

  m_showDownloads = m_downloadsDock->toggleViewAction();
  m_showDownloads->setText(T::tr(T::kShowDownloads));
  m_showDownloads->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
  const QString hint = T::tr(T::kShowDownloadsHint);
  m_showDownloads->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  m_showDownloads->setStatusTip(hint.section(QLatin1Char('|'), 1));
  addAction(m_showDownloads);  // Ctrl+J works without the menu open
  m_viewMenu->addAction(m_showDownloads);
  // The list opens as it was left; opening it moves the keyboard into it.
  if (!IniFilePath.isEmpty() &&
      IniFile(IniFilePath).ReadBool(kWindowSection, kDownloadsShownKey, false))
    m_downloadsDock->show();
  connect(m_showDownloads, &QAction::triggered, this, [this](bool shown) {
    if (shown) m_downloadsView->List->setFocus();
    if (IniFilePath.isEmpty() || !QFileInfo::exists(IniFilePath)) return;
    IniFile ini(IniFilePath);
    ini.WriteBool(kWindowSection, kDownloadsShownKey, shown);
    ini.Save();  // a file that cannot be written keeps the list closed next time
  });

  // The result list marks the books on disk, by format and whether they are complete.
  DownloadHistory& history = m_downloadManager->History();
  m_searchResults->SetDecorator([&history](qint64 abookId, int role) -> QVariant {
    if (role != Qt::DecorationRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
      return {};
    const QList<FormatOnDisk> formats = history.FormatsOnDisk(abookId);
    if (formats.isEmpty()) return {};
    bool complete = false;
    QStringList names;
    for (const FormatOnDisk& format : formats) {
      complete = complete || format.Complete;
      const QString name = DownloadListModel::FormatName(format.FormatID);
      names.append(format.Complete ? name : T::tr(T::kPartlyMark).arg(name));
    }
    if (role == Qt::DecorationRole) {
      static const QIcon whole = DownloadedMark(true);
      static const QIcon part = DownloadedMark(false);
      return complete ? whole : part;
    }
    return T::tr(T::kDownloadedMark).arg(names.join(QStringLiteral(", ")));
  });
  connect(m_downloadManager, &DownloadManager::DownloadsChanged, m_searchResults,
          &SearchResultModel::DecorationsChanged);
  // Small enough for the rows of the list to stay as they are.
  resultList->setIconSize(QSize(12, 12));

  // Windows restored at start-up come up in front of this window once it is up.
  QTimer::singleShot(0, m_downloadManager, [this] {
    if (isVisible()) m_downloadManager->RaiseRestoredWindows();
  });
}

void MainWindow::RevealDownload(qint64 abookId, BookFormat format) {
  if (OpenWindowForEachDownload) return;
  m_downloadsDock->show();
  m_downloadsView->Refresh();
  m_downloadsView->Select(abookId, FormatId(format));
}

void MainWindow::MarkShownBook(qint64 abookId) {
  // The formats on disk, from the history alone: nothing is read from the book folders here.
  for (const FormatOnDisk& format : m_downloadManager->History().FormatsOnDisk(abookId)) {
    if (const auto known = BookFormatFromId(format.FormatID))
      m_detailsPane->SetFormatNote(*known, format.Complete ? T::tr(T::kFormatDownloaded)
                                                           : T::tr(T::kFormatPartlyDownloaded));
  }
  // How far the book was listened to, in the folder of its latest download.
  QString folder;
  for (const FinishedBook& book : m_downloadManager->History().Books())
    if (book.AudiobookID == abookId) folder = book.AudiobookFolder;
  if (folder.isEmpty()) return;
  PositionStore positions(PositionStore::DefaultPath());
  if (!positions.Load()) return;
  if (const auto place = positions.Find(folder)) {
    m_detailsPane->SetListenedLine(
        ListenedText(ListenedMs(place->durationsMs, place->chapter, place->positionMs),
                     TotalMs(place->durationsMs)));
  }
}
