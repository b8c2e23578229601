// The suggestions file: encodings by byte-order mark, line ends, NUL, unreadable files, the pick.
#include "search/search_suggestions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringEncoder>
#include <chrono>
#include <future>

#include "catalogue/catalogue_database.h"
#include "search/search_query.h"
#include "support/sandbox.h"

namespace {

QStringList S(std::initializer_list<const char*> lines) {
  QStringList list;
  for (const char* line : lines) list.append(QString::fromUtf8(line));
  return list;
}

QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding) {
  QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
  return encoder.encode(text);
}

TEST(SearchSuggestionsTest, LineEndsEmptyLinesAndBlanks) {
  const struct {
    QByteArray bytes;
    QStringList lines;
  } cases[] = {
      {QByteArray(), {}},
      {QByteArray("\xEF\xBB\xBF"), {}},
      {QByteArray("Dickens"), {QStringLiteral("Dickens")}},
      {QByteArray("a\r\nb\nc\rd"), S({"a", "b", "c", "d"})},
      // A break at the very end adds nothing; one inside the text is an empty entry.
      {QByteArray("a\r\n"), S({"a"})},
      {QByteArray("a\n\nb\n"), S({"a", "", "b"})},
      {QByteArray("a\r\rb"), S({"a", "", "b"})},
      {QByteArray("\n"), S({""})},
      {QByteArray("  twain  \n\tpoe"), S({"  twain  ", "\tpoe"})},
      // A NUL ends the text.
      {QByteArray("a\nb\0c\nd", 7), S({"a", "b"})},
      // Without a mark the text is UTF-8.
      {QByteArray("Br\xC3\xB4nte"), {QString::fromUtf8("Br\xC3\xB4nte")}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeSearchSuggestions(c.bytes), c.lines) << c.bytes.toHex().toStdString();
}

TEST(SearchSuggestionsTest, EveryByteOrderMarkGivesTheSameSuggestions) {
  const QString text =
      QString::fromUtf8("Jules Verne\r\nGerman M\xC3\xA4rchen\r\n\"fairy tales\"\r\n");
  const QStringList expected{QStringLiteral("Jules Verne"),
                             QString::fromUtf8("German M\xC3\xA4rchen"),
                             QStringLiteral("\"fairy tales\"")};
  const QByteArray files[] = {
      text.toUtf8(),
      QByteArray("\xEF\xBB\xBF") + text.toUtf8(),
      Utf16(text, QStringConverter::Utf16LE),
      Utf16(text, QStringConverter::Utf16BE),
  };
  for (const QByteArray& bytes : files)
    EXPECT_EQ(DecodeSearchSuggestions(bytes), expected) << bytes.left(4).toHex().toStdString();
  // A NUL in UTF-16 ends the text as well, and an odd last byte is no character.
  QByteArray cut = Utf16(QStringLiteral("a\nb"), QStringConverter::Utf16LE);
  cut += QByteArray("\0\0z\0", 4) + "\x01";
  EXPECT_EQ(DecodeSearchSuggestions(cut), S({"a", "b"}));
}

TEST(SearchSuggestionsTest, UnreadableFilesLeaveTheListEmpty) {
  TestSandbox sandbox;
  QStringList suggestions{QStringLiteral("left over")};
  EXPECT_FALSE(LoadSearchSuggestions(sandbox.Path(QStringLiteral("missing.txt")), suggestions));
  EXPECT_TRUE(suggestions.isEmpty());
  QDir(sandbox.Root()).mkdir(QStringLiteral("folder.txt"));
  suggestions = QStringList{QStringLiteral("left over")};
  EXPECT_FALSE(LoadSearchSuggestions(sandbox.Path(QStringLiteral("folder.txt")), suggestions));
  EXPECT_TRUE(suggestions.isEmpty());

  const QString path = sandbox.Path(QStringLiteral("search_suggestions.txt"));
  TestSandbox::WriteFile(path, "Dickens\nTwain\n");
  EXPECT_TRUE(LoadSearchSuggestions(path, suggestions));
  EXPECT_EQ(suggestions, S({"Dickens", "Twain"}));
}

// Anything but a regular file of sane size counts as unreadable, at once: a FIFO nobody writes
// to (which would block the start in open()), a link to /dev/zero (endless), a huge file.
TEST(SearchSuggestionsTest, OnlyARegularFileOfSaneSizeIsRead) {
  TestSandbox sandbox;
  const QString fifo = sandbox.Path(QStringLiteral("fifo.txt"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString zero = sandbox.Path(QStringLiteral("zero.txt"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
  const QString huge = sandbox.Path(QStringLiteral("huge.txt"));
  TestSandbox::WriteFile(huge, QByteArray(kMaxSearchSuggestionsFileBytes + 1, 'a'));
  const QString largest = sandbox.Path(QStringLiteral("largest.txt"));
  TestSandbox::WriteFile(largest, QByteArray(kMaxSearchSuggestionsFileBytes - 2, 'a') + "\nb");

  for (const QString& path : {fifo, zero, huge}) {
    std::future<bool> loaded = std::async(std::launch::async, [path] {
      QStringList suggestions{QStringLiteral("left over")};
      return LoadSearchSuggestions(path, suggestions) || !suggestions.isEmpty();
    });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << path.toStdString() << " blocks";
      // Let a reader stuck on the FIFO or the endless device go before the sandbox goes.
      const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_FALSE(loaded.get()) << path.toStdString();
  }
  QStringList suggestions;
  EXPECT_TRUE(LoadSearchSuggestions(largest, suggestions));
  EXPECT_EQ(suggestions.size(), 2);
}

TEST(SearchSuggestionsTest, ThePickIsUniformOverAllEntriesAndSafeWhenThereAreNone) {
  SuggestionPicker picker(12345);
  EXPECT_FALSE(picker.Pick({}).has_value());
  const QStringList suggestions = S({"a", "b", "", "b"});
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const std::optional<QString> pick = picker.Pick(suggestions);
    ASSERT_TRUE(pick.has_value());
    seen.insert(*pick);
  }
  const QStringList distinct = S({"a", "b", ""});
  EXPECT_EQ(seen, QSet<QString>(distinct.begin(), distinct.end()));
}

// The shipped file: every line is a query, none is empty, and the file is plain UTF-8.
TEST(SearchSuggestionsTest, TheShippedFileReadsAsPlainQueries) {
  QStringList suggestions;
  ASSERT_TRUE(LoadSearchSuggestions(
      QStringLiteral(TALEWICK_TEST_SOURCE_DIR "/../data/search_suggestions.txt"), suggestions));
  EXPECT_GE(suggestions.size(), 100);
  for (const QString& line : suggestions) {
    EXPECT_FALSE(line.trimmed().isEmpty());
    EXPECT_EQ(line, line.trimmed());
  }
}

#ifdef TALEWICK_BUILTIN_CATALOGUE_DATABASE
// Every shipped suggestion is a valid query that finds at least one book of the built-in catalogue.
TEST(SearchSuggestionsTest, EveryShippedSuggestionFindsBooksInTheBuiltInCatalogue) {
  const QString catalogue = QStringLiteral(TALEWICK_BUILTIN_CATALOGUE_DATABASE);
  if (!QFileInfo::exists(catalogue)) GTEST_SKIP() << "the built-in catalogue has not been built";
  QStringList suggestions;
  ASSERT_TRUE(LoadSearchSuggestions(
      QStringLiteral(TALEWICK_TEST_SOURCE_DIR "/../data/search_suggestions.txt"), suggestions));
  OpenCatalogueDatabase(catalogue);
  for (const QString& query : suggestions) {
    std::vector<TSearchResultData> rows;
    try {
      CollectSearchRows(query, rows);
    } catch (const std::exception& error) {
      ADD_FAILURE() << query.toStdString() << ": " << error.what();
    }
    EXPECT_FALSE(rows.empty()) << query.toStdString();
  }
  CloseCatalogueDatabase();
}

QSet<qint64> MatchingBooks(const QString& query) {
  QSet<qint64> books;
  SearchBooks(query, [&books](TSQLiteTable& row) {
    books.insert(row.FieldAsInteger(QStringLiteral("AbookID")));
    return true;
  });
  return books;
}

// The words a suggestion means to leave out: the word after each NOT, and a word written with a
// leading '-', which reads like an exclusion whether or not the search takes it as one.
QStringList ExcludedWords(const QString& query) {
  const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QStringList excluded;
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (words[i] == QLatin1String("NOT") && i + 1 < words.size()) excluded << words[i + 1];
    if (words[i].size() > 1 && words[i].startsWith(QLatin1Char('-'))) excluded << words[i].mid(1);
  }
  return excluded;
}

// A suggestion that leaves a word out finds books, and none of them holds that word.
TEST(SearchSuggestionsTest, ShippedExclusionsLeaveOutEveryBookWithTheWord) {
  const QString catalogue = QStringLiteral(TALEWICK_BUILTIN_CATALOGUE_DATABASE);
  if (!QFileInfo::exists(catalogue)) GTEST_SKIP() << "the built-in catalogue has not been built";
  QStringList suggestions;
  ASSERT_TRUE(LoadSearchSuggestions(
      QStringLiteral(TALEWICK_TEST_SOURCE_DIR "/../data/search_suggestions.txt"), suggestions));
  OpenCatalogueDatabase(catalogue);
  int exclusions = 0;
  for (const QString& query : suggestions) {
    for (const QString& word : ExcludedWords(query)) {
      ++exclusions;
      const QSet<qint64> found = MatchingBooks(query);
      EXPECT_FALSE(found.isEmpty()) << query.toStdString();
      const QSet<qint64> withWord = MatchingBooks(word);
      EXPECT_FALSE(withWord.isEmpty()) << word.toStdString();
      EXPECT_FALSE(found.intersects(withWord))
          << query.toStdString() << " finds books holding " << word.toStdString();
    }
  }
  EXPECT_GE(exclusions, 2);
  CloseCatalogueDatabase();
}
#endif

}  // namespace
