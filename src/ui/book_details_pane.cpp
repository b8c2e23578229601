// The details pane beside the result list.
#include "ui/book_details_pane.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextOption>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "catalogue/book_details.h"
#include "catalogue/catalogue_database.h"
#include "ui/web_links.h"

namespace {

// A page whose resources are never fetched: the catalogue's texts are escaped, and this stops
// anything that slipped through from reaching for files or the network.
class OfflineBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  // An invalid QVariant answers every type and address. The page itself still appears, because
  // setHtml hands over its text directly and does not load it through here.
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

BookDetailsPane::BookDetailsPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BookDetailsPane"));
  m_browser = new OfflineBrowser(this);
  m_browser->setObjectName(QStringLiteral("BookDetailsText"));
  m_browser->setAccessibleName(BookFactsTexts::tr("Book details"));
  m_browser->setAccessibleDescription(BookFactsTexts::tr(
      "The selected book's facts. Tab moves through its links; Enter opens one."));
  // With both settings off, a click only emits anchorClicked and OpenLink decides what happens.
  // Otherwise the browser would follow the link itself and replace the book's page.
  m_browser->setOpenLinks(false);
  m_browser->setOpenExternalLinks(false);
  m_browser->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
  // A word longer than the pane (an address, a hostile title) breaks anywhere instead of widening
  // the page.
  m_browser->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_browser->setMinimumWidth(120);
  connect(m_browser, &QTextBrowser::anchorClicked, this, &BookDetailsPane::OpenLink);

  using T = BookFactsTexts;
  m_chaptersHeading = new QLabel(T::tr("Cha&pters"), this);
  m_chapters = new QTreeWidget(this);
  m_chapters->setObjectName(QStringLiteral("BookChapters"));
  m_chapters->setAccessibleName(T::tr(T::kChaptersHeading));
  m_chaptersHeading->setBuddy(m_chapters);
  m_chapters->setColumnCount(4);
  m_chapters->setHeaderLabels({T::tr(T::kChapterNumber), T::tr(T::kChapterTitle),
                               T::tr(T::kChapterReader), T::tr(T::kChapterLength)});
  m_chapters->setRootIsDecorated(false);
  m_chapters->setUniformRowHeights(true);
  m_chapters->setAllColumnsShowFocus(true);
  m_chapters->setSelectionMode(QAbstractItemView::SingleSelection);
  m_chapters->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* header = m_chapters->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  // The title column takes the width the others leave. This must follow the call for all sections,
  // which would overwrite it.
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  // Widths follow the font: with an M 10 pixels wide, the number column gets 30, the reader 80 and
  // the length 50, and no column can be dragged below 20.
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  header->resizeSection(0, 3 * em);
  header->resizeSection(2, 8 * em);
  header->resizeSection(3, 5 * em);
  header->setMinimumSectionSize(2 * em);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_browser, 3);
  layout->addWidget(m_chaptersHeading);
  layout->addWidget(m_chapters, 2);
  setFocusProxy(m_browser);
  setTabOrder(m_browser, m_chapters);
  // The same look as after ShowBook(nullptr), but without the BookShown signal.
  ShowChapters({});
  m_browser->setHtml(NoBookHtml());
}

void BookDetailsPane::ShowBook(const TSearchResultData* row) {
  // Cleared before the catalogue is read: if a read below throws, BookId() is 0, and SetFormatNote
  // and SetListenedLine ignore their calls until a book is shown. This also drops the previous
  // book's marks.
  m_page = {};
  m_bookId = 0;
  if (row == nullptr) {
    m_browser->setHtml(NoBookHtml());
    ShowChapters({});
    Q_EMIT BookShown(0);
    return;
  }
  // Filled apart from m_page, which receives it only once both reads have succeeded.
  BookFactsPage page;
  page.Title = row->Title;
  page.PageUrl = row->URL;
  page.Details = GetBookDetails(row->AbookID);
  // A book without details gets no format totals either; its page has just the row's title and
  // address to go on.
  if (page.Details) page.Formats = ReadBookFormatTotals(CatalogueDatabase(), row->AbookID);
  m_page = std::move(page);
  m_bookId = row->AbookID;
  Render();
  ShowChapters(m_page.Details ? m_page.Details->Sections : QList<BookSection>());
  // Comes last, because a listener may set marks at once, and the setters need m_bookId and m_page
  // to be those of the new book.
  Q_EMIT BookShown(m_bookId);
}

void BookDetailsPane::SetFormatNote(BookFormat format, const QString& note) {
  // Format ids count from 1 and the array from 0, so id 1 uses slot 0. An id of 0 would wrap round
  // to a huge index.
  QString& slot = m_page.FormatNotes[static_cast<size_t>(FormatId(format) - 1)];
  // An unchanged note must not reach Render, which would throw the reader back to the top of the
  // page.
  if (m_bookId == 0 || slot == note) return;
  slot = note;
  Render();
}

void BookDetailsPane::SetListenedLine(const QString& line) {
  if (m_bookId == 0 || m_page.ListenedLine == line) return;
  m_page.ListenedLine = line;
  Render();
}

// Each chapter follows the page's text on a line of its own, its four columns separated by tabs,
// so a first chapter could add "\n1\tTitle\tReader\t12:30".
QString BookDetailsPane::PlainText() const {
  QString text = m_browser->toPlainText();
  for (int i = 0; i < m_chapters->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = m_chapters->topLevelItem(i);
    text += u'\n';
    for (int column = 0; column < 4; ++column)
      text += (column > 0 ? QStringLiteral("\t") : QString()) + item->text(column);
  }
  return text;
}

// Replaces the whole table; clear() deletes the old items. With no sections the heading and the
// table are both hidden, which leaves their room to the page.
void BookDetailsPane::ShowChapters(const QList<BookSection>& sections) {
  m_chapters->clear();
  const bool any = !sections.isEmpty();
  m_chaptersHeading->setVisible(any);
  m_chapters->setVisible(any);
  if (!any) return;
  QList<QTreeWidgetItem*> items;
  items.reserve(sections.size());
  // The items are made without a parent and added in one call, so the view is updated once for the
  // whole list; the tree then owns them.
  for (const std::array<QString, 4>& row : BookSectionRows(sections)) {
    auto* item = new QTreeWidgetItem(QStringList{row[0], row[1], row[2], row[3]});
    item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    // Title and reader may be cut off by the column width; the tooltip gives them in full.
    item->setToolTip(1, row[1]);
    item->setToolTip(2, row[2]);
    items.append(item);
  }
  m_chapters->addTopLevelItems(items);
}

// Rebuilds the whole page from m_page, so callers change m_page first and then call this.
void BookDetailsPane::Render() {
  // A new page starts at its top.
  m_browser->setHtml(BookFactsHtml(m_page));
  m_browser->verticalScrollBar()->setValue(0);
}

// Only web addresses are passed on, whatever the case of their scheme. A link with another scheme,
// such as file:, or with none does nothing when clicked.
void BookDetailsPane::OpenLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
    OpenWebPage(url.toString(QUrl::FullyEncoded), window());
}
