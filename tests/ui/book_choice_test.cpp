// Choosing a book in the main window on the offscreen platform, over a real catalogue whose books'
// facts the test writes: the result list's columns, sorting by a header (kept across searches),
// the language and genre filters, the details pane (facts, unknown facts, hostile text, links),
// F9 and the pane's remembered state, and keyboard reach.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>

#include "app/application.h"
#include "app/ini_file.h"
#include "app/preferences.h"
#include "catalogue/book_details.h"
#include "catalogue/catalogue_database.h"
#include "search/search_result_model.h"
#include "support/book_facts_fixture.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"
#include "ui/book_details_pane.h"
#include "ui/error_display.h"
#include "ui/main_window.h"
#include "ui_test_helpers.h"

namespace {

using namespace Qt::StringLiterals;
using Column = SearchResultModel::Column;

// Runs the main window over a sandboxed catalogue of six books and compares what its list, filters
// and details pane show with facts the test wrote itself. The fixture opens the catalogue and
// stores the facts, CreateWindow then starts a window that reads them, and the helpers select,
// click and read back by book id, so that they work in any sort order. The helpers use the current
// window, so CreateWindow comes first. Facts changed while a window is open need LoadBookSummaries
// before the list shows them. Windows opened one after another in a test share the sandbox's
// settings file, which is how remembered state is checked.
BookSection Section(int number, const QString& title, const QString& reader, qint64 seconds) {
  return {number, title, reader.isEmpty() ? QStringList() : QStringList{reader}, seconds};
}

// Tests that need special facts write them before CreateWindow; the sample facts are already there
// by then.
class BookChoiceTest : public ::testing::Test {
 protected:
  // The sample facts go in last because they need the database opened by Initialise, and before
  // any window because a window reads the summaries as it starts.
  void SetUp() override {
    BuildCatalogueFixture(sandbox.Root());
    modules.Initialise();
    EnableInstantSearch = true;
    CheckForUpdates = false;
    SetErrorDisplaySink([this](QWidget*, const QString& text) { errors.append(text); });
    WriteSampleBookFacts(CatalogueDatabase());
  }

  // The window goes before the modules it reads from, and the sink, which captures this fixture,
  // is cleared before the fixture is destroyed.
  void TearDown() override {
    window.reset();
    modules.Shutdown();
    SetErrorDisplaySink({});
  }

  // Also used to open a second window in the same test. Reset the pointer first in that case: the
  // assignment builds the new window before it destroys the old one, so the new one could start
  // before the old one has gone.
  MainWindow& CreateWindow() {
    window = std::make_unique<MainWindow>();
    const QString suggestions = sandbox.Path(QStringLiteral("program/search_suggestions.txt"));
    TestSandbox::WriteFile(suggestions, "Dumas\n");
    window->SearchSuggestionsFileCandidates = QStringList{suggestions};
    window->StartUp();
    // A fixed size makes splitter sizes comparable between one window and the next.
    window->resize(1000, 600);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }

  // Ids in row order, so one comparison checks both which books are listed and how they are
  // sorted.
  QList<qint64> ListedIds() const {
    QList<qint64> ids;
    for (int row = 0; row < window->SearchResults().Count(); ++row)
      ids.append(window->SearchResults().Row(row)->AbookID);
    return ids;
  }

  // Gives -1 for a book that is not listed; a row number holds only until the next sort, filter or
  // search.
  int RowOf(qint64 id) const {
    for (int row = 0; row < window->SearchResults().Count(); ++row)
      if (window->SearchResults().Row(row)->AbookID == id) return row;
    return -1;
  }

  // The text as the list displays it. The book has to be listed, since the row comes straight from
  // RowOf.
  QString Cell(qint64 id, int column) const {
    return window->SearchResults().index(RowOf(id), column).data().toString();
  }

  // Makes the row current through the view, so the selection and the pane follow as they do for a
  // user. A failed ASSERT leaves only this helper, and the calling test goes on.
  void Select(qint64 id) {
    const int row = RowOf(id);
    ASSERT_GE(row, 0) << id;
    window->resultList->setCurrentIndex(window->SearchResults().index(row));
  }

  // Clicks the middle of the header section, away from the edges where a press would start
  // resizing the column. The position is relative to the viewport, which is the widget that
  // receives the mouse events.
  void ClickHeader(int column) {
    QHeaderView* header = window->resultList->header();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  // Picks the entry by its text, so the tests do not depend on the order of the entries. Choosing
  // the entry that is already current changes nothing and triggers no new filtering.
  void Choose(QComboBox* filter, const QString& entry) {
    const int index = filter->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    filter->setCurrentIndex(index);
  }

  QString PaneText() const { return window->DetailsPane()->PlainText(); }

  // Declared first and so destroyed last, after the members that may still use files in it.
  TestSandbox sandbox;
  ApplicationModules modules;
  QStringList errors;
  std::unique_ptr<MainWindow> window;
};

TEST_F(BookChoiceTest, TheColumnsShowEachBooksFacts) {
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("6 matches found"));
  QStringList headers;
  for (int column = 0; column < Column::ColumnCount; ++column)
    headers.append(w.SearchResults().headerData(column, Qt::Horizontal).toString());
  EXPECT_EQ(headers, (QStringList{QStringLiteral("Title"), QStringLiteral("Authors"),
                                  QStringLiteral("Language"), QStringLiteral("Length"),
                                  QStringLiteral("Read by")}));
  EXPECT_FALSE(w.resultList->header()->isHidden());
  // Lengths are in hours and minutes: 7 h 3 min shows as 7:03 and 50 minutes as 0:50. A single
  // reader is named after "Solo:", several are given as a count, and unknown facts leave the cell
  // empty.
  const struct {
    qint64 id;
    QStringList cells;  // Authors, Language, Length, Read by
  } rows[] = {
      {47, {u"Alexandre Dumas"_s, u"English"_s, u"7:03"_s, u"Solo: Bob Neufeld"_s}},
      {52, {u"Theodor Storm"_s, u"German"_s, u"0:50"_s, u"3 readers"_s}},
      {60, {u"First Author, Second Author"_s, u"English"_s, u""_s, u""_s}},
      // Only what the built-in source knows: its authors and language.
      {61, {u"Various"_s, u"English"_s, u""_s, u""_s}},
  };
  for (const auto& row : rows) {
    // The title is compared with the model's own row; the cells array starts at the authors, so
    // column 1 is found at cells[0].
    EXPECT_EQ(Cell(row.id, Column::TitleColumn), w.SearchResults().Row(RowOf(row.id))->Title);
    for (int column = Column::AuthorsColumn; column < Column::ColumnCount; ++column)
      EXPECT_EQ(Cell(row.id, column), row.cells[column - 1]) << row.id << " " << column;
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(BookChoiceTest, AHeaderClickSortsAndTheSortSurvivesANewSearch) {
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  // The order before any sort is the catalogue's, with ids ascending.
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 52, 60, 61, 75, 80}));
  ClickHeader(Column::LengthColumn);
  // Unknown lengths first, then 50 min, 2 h, 7 h 3 min; equal keys keep the catalogue's order.
  EXPECT_EQ(ListedIds(), (QList<qint64>{60, 61, 80, 52, 75, 47}));
  ClickHeader(Column::LengthColumn);
  // The second click reverses the lengths but not the ties: 60, 61 and 80 have no known length and
  // keep their catalogue order in both directions. Simply reversing the ascending list would give
  // 80, 61, 60.
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 75, 52, 60, 61, 80}));

  // The selected book stays selected through a sort.
  Select(52);
  ClickHeader(Column::LanguageColumn);
  // The row number of the book may change in the sort, so the test reads the id from whatever row
  // is now selected.
  ASSERT_EQ(w.resultList->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(w.SearchResults().Row(w.resultList->selectionModel()->selectedRows()[0].row())->AbookID,
            52);

  // A new search comes in the chosen order, with the usual count text.
  ClickHeader(Column::LengthColumn);
  // Setting the text searches at once because instant search is on. The OR words bring in several
  // books with different lengths.
  w.searchEdit->setText(QStringLiteral("the OR der OR various"));
  const QList<qint64> found = ListedIds();
  // With fewer than three books the order check below would say little.
  ASSERT_GE(found.size(), 3);
  QList<qint64> seconds;
  for (qint64 id : found) seconds.append(w.SearchResults().Summary(id).Seconds);
  // is_sorted accepts equal neighbours, so several books with an unknown length may stand side by
  // side.
  EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end())) << found.size();
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("%1 matches found").arg(found.size()));
}

TEST_F(BookChoiceTest, TheFiltersNarrowWhatASearchOrListAllShows) {
  MainWindow& w = CreateWindow();
  // "All" comes first, followed by the languages in alphabetical order, each listed once.
  QStringList languages;
  for (int i = 0; i < w.LanguageFilter()->count(); ++i)
    languages.append(w.LanguageFilter()->itemText(i));
  EXPECT_EQ(languages, (QStringList{QStringLiteral("All"), QStringLiteral("English"),
                                    QStringLiteral("French"), QStringLiteral("German")}));
  EXPECT_EQ(w.GenreFilter()->currentText(), QStringLiteral("All"));
  EXPECT_EQ(w.GenreFilter()->count(), 3);  // All, Adventure, Poetry

  w.listAllAction->trigger();
  Choose(w.LanguageFilter(), QStringLiteral("German"));
  EXPECT_EQ(ListedIds(), QList<qint64>{52});
  // The count text has no singular form.
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("1 matches found"));
  Choose(w.LanguageFilter(), QStringLiteral("All"));
  Choose(w.GenreFilter(), QStringLiteral("Poetry"));
  // The two filters combine: poetry alone leaves 52 and 75, and adding French leaves 75. Book 80
  // is French too, but the genre filter keeps it out.
  EXPECT_EQ(ListedIds(), (QList<qint64>{52, 75}));
  Choose(w.LanguageFilter(), QStringLiteral("French"));
  EXPECT_EQ(ListedIds(), QList<qint64>{75});

  // The filters stay for the next search: an English word finds no French book.
  Choose(w.GenreFilter(), QStringLiteral("All"));
  Choose(w.LanguageFilter(), QStringLiteral("English"));
  // The list is not reset between filter and search, so this also shows that a new search starts
  // from the filters already chosen.
  w.searchEdit->setText(QStringLiteral("the OR der"));
  for (qint64 id : ListedIds())
    EXPECT_EQ(w.SearchResults().Summary(id).Language, QStringLiteral("English")) << id;
  EXPECT_FALSE(ListedIds().contains(52));
  EXPECT_EQ(w.StatusPanelText(1), QStringLiteral("%1 matches found").arg(ListedIds().size()));
  // The built-in source's languages count as well as the fetched ones.
  w.listAllAction->trigger();
  // Book 61 has no fetched facts, yet it passes the English filter through the language the
  // built-in source gives it.
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 60, 61}));
  Choose(w.LanguageFilter(), QStringLiteral("All"));
  EXPECT_EQ(ListedIds().size(), 6);
}

TEST_F(BookChoiceTest, ThePaneShowsTheSelectedBooksFactsAndOpensItsLinks) {
  MainWindow& w = CreateWindow();
  // The pane is shown by default and asks for a selection while there is none.
  EXPECT_TRUE(w.DetailsPane()->isVisible());
  EXPECT_TRUE(PaneText().contains(QStringLiteral("Select a book")));
  w.listAllAction->trigger();
  Select(47);
  const QString text = PaneText();
  for (const char* expected :
       {"Alexandre Dumas (1802\u20131870)", "Read by:\nBob Neufeld", "7 h 3 min", "English",
        "Adventure", "1844", "A sailor wrongly imprisoned.", "He escapes.", "Marseilles", "25:00",
        "Father and Son", "MP3 @ 64 kbps: 3 files", "MP3 @ 128 kbps: 3 files",
        "Ogg Vorbis: 3 files", "LibriVox page", "Text source", "RSS feed"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                            << text.toStdString();
  // Every fact of this book is known, so the hint about missing facts must be absent.
  EXPECT_FALSE(text.contains(QStringLiteral("not known yet")));
  // The chapters are a table of their own, reached by Tab from the page.
  QTreeWidget* chapters = w.DetailsPane()->Chapters();
  ASSERT_TRUE(chapters->isVisible());
  EXPECT_EQ(chapters->topLevelItemCount(), 2);
  EXPECT_EQ(chapters->headerItem()->text(2), QStringLiteral("Reader"));
  EXPECT_FALSE(chapters->accessibleName().isEmpty());
  // The chain also holds widgets that Tab passes over, so the walk goes on to the next one that
  // accepts Tab focus.
  QWidget* next = w.DetailsPane()->Browser()->nextInFocusChain();
  while (next != nullptr && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  EXPECT_EQ(next, chapters);

  // The hooks for other owners: a mark per format and a listened line, gone with the next book.
  w.DetailsPane()->SetFormatNote(BookFormat::Mp3High, QStringLiteral("downloaded"));
  w.DetailsPane()->SetListenedLine(QStringLiteral("Listened: 1 h 2 min"));
  EXPECT_TRUE(PaneText().contains(QStringLiteral("downloaded")));
  EXPECT_TRUE(PaneText().contains(QStringLiteral("Listened: 1 h 2 min")));

  // The links go through the desktop hand-off, by mouse or by keyboard.
  UrlRecorder recorder;
  QTextBrowser* browser = w.DetailsPane()->Browser();
  browser->setFocus();
  // Tab moves to a link in the page, which the browser marks as a text selection, and Return opens
  // it. The loop allows three tries and ends as soon as an address has been recorded.
  for (int i = 0; i < 3 && recorder.Opened.isEmpty(); ++i) {
    QTest::keyClick(browser, Qt::Key_Tab);
    if (browser->textCursor().hasSelection()) QTest::keyClick(browser, Qt::Key_Return);
  }
  // Runs events while waiting, so a link opened from the event loop is caught as well.
  ASSERT_TRUE(WaitWithEvents([&] { return !recorder.Opened.isEmpty(); }, 5000));
  EXPECT_TRUE(recorder.Urls().constFirst().startsWith(QStringLiteral("http")))
      << recorder.Urls().join(u' ').toStdString();

  Select(60);
  // The notes set for book 47 must not carry over to another book.
  EXPECT_FALSE(PaneText().contains(QStringLiteral("downloaded")));
  EXPECT_TRUE(PaneText().contains(QStringLiteral("First Author, Second Author")));
  EXPECT_TRUE(PaneText().contains(
      QStringLiteral("are not known yet. Edit \u25b8 Update Catalogue\u2026 fetches them.")));
  // A book without chapters hides the table, where an empty one would only be a dead stop for Tab.
  EXPECT_FALSE(w.DetailsPane()->Chapters()->isVisible());
  Select(61);
  EXPECT_TRUE(PaneText().contains(QStringLiteral("not known yet")));
  EXPECT_TRUE(PaneText().contains(QStringLiteral("No files in the catalogue.")));
  // A new list empties the selection and the pane.
  w.listAllAction->trigger();
  EXPECT_TRUE(PaneText().contains(QStringLiteral("Select a book")));
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(BookChoiceTest, HostileLongTextDoesNotBreakTheLayout) {
  // Book 75 gets new facts before the window exists, so the oversized text reaches the list, the
  // filters and the pane alike.
  BookDetails hostile;
  hostile.AbookId = 75;
  hostile.FeedFacts = true;
  // 4000 letters without a space offer no place to break a line, so the pane has to break inside
  // the word or it would need a horizontal scroll bar.
  const QString endless(4000, u'W');
  hostile.Language = endless;
  // The markup has to be shown as text: as a real table, the long cell could widen the page. The
  // 200 line breaks add height as well.
  hostile.Description = QStringLiteral("<table><tr><td>") + endless +
                        QStringLiteral("</td></tr></table>\n") + QString(200, u'\n') + endless;
  hostile.Authors = {{endless, endless, {}}};
  hostile.Genres = {endless};
  for (int i = 1; i <= 40; ++i) hostile.Sections.append(Section(i, endless, endless, 60));
  hostile.Readers = BookReadersFromSections(hostile.Sections);
  WriteBookDetails(CatalogueDatabase(), hostile);

  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  // Lets pending layout work finish, so the sizes noted next are settled ones.
  QTest::qWait(0);
  const QSize windowSize = w.size();
  const QList<int> sizes = w.ResultSplitter()->sizes();
  Select(75);
  // The layout reacts to the new text in later events. Without this line the sizes would be
  // compared before anything could have moved.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.size(), windowSize);
  EXPECT_EQ(w.ResultSplitter()->sizes(), sizes);
  QTextBrowser* browser = w.DetailsPane()->Browser();
  EXPECT_FALSE(browser->horizontalScrollBar()->isVisible());
  // The ideal width is a fraction and the viewport's a whole number, so one pixel is allowed for
  // rounding.
  EXPECT_LE(browser->document()->idealWidth(), browser->viewport()->width() + 1);
  // Looks for the first 100 letters only, which a pane that shortens very long text still
  // satisfies.
  EXPECT_TRUE(PaneText().contains(endless.left(100)));
  // The row's cell stays one line; the column is not widened by it.
  EXPECT_EQ(Cell(75, Column::LanguageColumn), endless);
  // The model hands out the whole text, so it is the column's width that has to stay bounded.
  EXPECT_LT(w.resultList->header()->sectionSize(Column::LanguageColumn), 400);
}

TEST_F(BookChoiceTest, F9TogglesThePaneAndItsStateIsKeptBetweenRuns) {
  MainWindow& w = CreateWindow();
  w.activateWindow();
  // The shortcut needs an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  EXPECT_EQ(w.BookDetailsAction()->shortcut(), QKeySequence(Qt::Key_F9));
  EXPECT_TRUE(w.BookDetailsAction()->isChecked());
  QTest::keyClick(&w, Qt::Key_F9);
  EXPECT_FALSE(w.DetailsPane()->isVisible());
  // Hidden, it reads nothing; shown again, it fills with the selection.
  w.listAllAction->trigger();
  Select(52);
  // Book 52 is selected, but a hidden pane holds no book, which its id of 0 shows.
  EXPECT_EQ(w.DetailsPane()->BookId(), 0);
  QTest::keyClick(&w, Qt::Key_F9);
  EXPECT_TRUE(w.DetailsPane()->isVisible());
  EXPECT_EQ(w.DetailsPane()->BookId(), 52);

  w.ResultSplitter()->setSizes({600, 300});
  // The splitter scales the request to the width it has, so the sizes are read back and not taken
  // as 600 and 300.
  const QList<int> sizes = w.ResultSplitter()->sizes();
  // The first window is gone before the second starts, so the state it leaves behind is complete
  // when it is read.
  window.reset();
  MainWindow& second = CreateWindow();
  EXPECT_TRUE(second.DetailsPane()->isVisible());
  // Equal sizes can be expected because CreateWindow gives both windows the same dimensions.
  EXPECT_EQ(second.ResultSplitter()->sizes(), sizes);
  // Hides the pane through the action, so that the next window has to remember the hidden state as
  // well as the shown one.
  second.BookDetailsAction()->trigger();
  window.reset();
  MainWindow& third = CreateWindow();
  EXPECT_FALSE(third.DetailsPane()->isVisible());
  EXPECT_FALSE(third.BookDetailsAction()->isChecked());

  // Damaged entries leave the designed state.
  window.reset();
  // Written while no window exists, so no window saves its own state over these entries before the
  // next one reads them.
  IniFile ini(IniFilePath);
  ini.WriteString(QStringLiteral("MainWindow"), QStringLiteral("DetailsPane"),
                  QStringLiteral("yes"));
  // One size is negative, so the pair cannot be used as it stands.
  ini.WriteString(QStringLiteral("MainWindow"), QStringLiteral("DetailsPaneSizes"),
                  QStringLiteral("1,-5"));
  ASSERT_TRUE(ini.Save());
  MainWindow& fourth = CreateWindow();
  EXPECT_TRUE(fourth.DetailsPane()->isVisible());
  // value(1) gives 0 when there is no second size, so this fails both for a missing entry and for
  // a pane squeezed to almost nothing.
  EXPECT_GT(fourth.ResultSplitter()->sizes().value(1), 50);
}

TEST_F(BookChoiceTest, TheKeyboardAndScreenReadersReachEveryNewControl) {
  MainWindow& w = CreateWindow();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.listAllAction->trigger();
  // Tab from the search box: the two filters, the list, the pane.
  w.searchEdit->setFocus();
  QList<QWidget*> reached;
  for (int i = 0; i < 4; ++i) {
    // Each Tab is sent to the widget that has the focus at that moment, as a real keyboard would
    // do.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.append(QApplication::focusWidget());
  }
  EXPECT_EQ(reached, (QList<QWidget*>{w.LanguageFilter(), w.GenreFilter(), w.resultList,
                                      w.DetailsPane()->Browser()}));
  for (QWidget* widget :
       {static_cast<QWidget*>(w.LanguageFilter()), static_cast<QWidget*>(w.GenreFilter()),
        static_cast<QWidget*>(w.DetailsPane()->Browser())})
    EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
  // The filters' access keys, and the keyboard choosing an entry.
  QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), w.LanguageFilter());
  // Down moves from "All" to the next entry, English, and the list is filtered at once with no
  // further key.
  QTest::keyClick(w.LanguageFilter(), Qt::Key_Down);
  EXPECT_EQ(w.LanguageFilter()->currentText(), QStringLiteral("English"));
  EXPECT_EQ(ListedIds(), (QList<qint64>{47, 60, 61}));
  QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), w.GenreFilter());
  // The list's header sorts from the keyboard's side too: the command is the model's sort.
  w.resultList->sortByColumn(Column::AuthorsColumn, Qt::DescendingOrder);
  // With the English filter still on, three books remain. Sorted by authors from the end of the
  // alphabet they are Various (61), First Author (60) and Alexandre Dumas (47).
  EXPECT_EQ(ListedIds(), (QList<qint64>{61, 60, 47}));
}

TEST_F(BookChoiceTest, SummariesAreReadAgainAfterTheCatalogueChanges) {
  MainWindow& w = CreateWindow();
  w.listAllAction->trigger();
  EXPECT_EQ(Cell(80, Column::LanguageColumn), QStringLiteral("French"));
  // A record with just an id and a language is enough here, because the test looks at no other
  // fact of the book.
  BookDetails french;
  french.AbookId = 80;
  french.Language = QStringLiteral("Esperanto");
  WriteBookDetails(CatalogueDatabase(), french);
  // The list keeps the summaries it has read, so a change in the database appears only after this
  // call, which also refills the language filter.
  w.LoadBookSummaries();
  EXPECT_EQ(Cell(80, Column::LanguageColumn), QStringLiteral("Esperanto"));
  // Index 0 belongs to "All" and -1 means not found, so 1 is the lowest index that proves the new
  // language is offered.
  EXPECT_GE(w.LanguageFilter()->findText(QStringLiteral("Esperanto")), 1);
}

}  // namespace

namespace {

// The genre table is replaced by one with a different column, so it exists but reading the genres
// from it fails. That failure must be reported once and must not stop the window from starting.
TEST_F(BookChoiceTest, UnreadableFactsShowTheirErrorAndStartUpGoesOn) {
  CatalogueDatabase().Execute(QStringLiteral("DROP TABLE BookGenres"));
  CatalogueDatabase().Execute(
      QStringLiteral("CREATE TABLE BookGenres (AbookID INTEGER, Position INTEGER, Other TEXT)"));
  MainWindow& w = CreateWindow();
  EXPECT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
  // The number of books is shown even though their facts could not be read.
  EXPECT_TRUE(w.StatusPanelText(1).startsWith(QStringLiteral("Books: 6")));
  w.listAllAction->trigger();
  EXPECT_EQ(w.SearchResults().Count(), 6);
  // Without summaries there are no languages to offer, so "All" is the one entry left, while List
  // All still brings up all six books.
  EXPECT_EQ(w.LanguageFilter()->count(), 1);
}

}  // namespace
