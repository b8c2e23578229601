// The details pane beside the result list: everything the local catalogue knows of the selected
// book (people, running time, language, genres, description, formats, links) as a page, its
// chapters in a table below, and a plain word when its facts are not known yet. Links go to the
// desktop's browser; nothing the page names is ever loaded.
//
// Threads: user-interface thread only; reads the process-wide catalogue connection.
#pragma once

#include <QWidget>
#include <array>

#include "catalogue/book_format.h"
#include "search/book_facts_text.h"
#include "search/search_results.h"

class QLabel;
class QTextBrowser;
class QTreeWidget;
class QUrl;

class BookDetailsPane : public QWidget {
  Q_OBJECT
 public:
  explicit BookDetailsPane(QWidget* parent = nullptr);

  // Shows the book of the row from the catalogue; nullptr shows the hint to select a book.
  // Throws ESQLiteException when the catalogue cannot be read (the pane then shows no book).
  void ShowBook(const TSearchResultData* row);
  // The book shown; 0 when none.
  qint64 BookId() const { return m_bookId; }

  // A mark beside one format of the book shown (e.g. "downloaded"); empty removes it. Showing
  // another book clears every mark; set them again on BookShown.
  void SetFormatNote(BookFormat format, const QString& note);
  // A line under the title (e.g. "Listened: 3 h 10 min of 7 h 3 min"); empty removes it. Cleared
  // as the marks are.
  void SetListenedLine(const QString& line);

  // The text shown, as plain text (for tests and screen-reader checks).
  QString PlainText() const;
  QTextBrowser* Browser() const { return m_browser; }
  // The chapter table (number, title, reader, length); hidden for a book without chapters.
  QTreeWidget* Chapters() const { return m_chapters; }

 Q_SIGNALS:
  // A book has just been shown (its marks are empty); 0 after ShowBook(nullptr).
  void BookShown(qint64 abookId);

 private:
  void Render();
  void OpenLink(const QUrl& url);

  void ShowChapters(const QList<BookSection>& sections);

  QTextBrowser* m_browser = nullptr;
  QLabel* m_chaptersHeading = nullptr;
  QTreeWidget* m_chapters = nullptr;
  qint64 m_bookId = 0;
  BookFactsPage m_page;
};
