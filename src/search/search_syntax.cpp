// Reading a typed query.
#include "search/search_syntax.h"

#include <array>

#include "catalogue/search_folding.h"
#include "search/search_texts.h"

namespace {

struct FilterName {
  const char* Name;
  BookFilterKind Kind;
};
constexpr std::array kFilterNames = {
    FilterName{"author:", BookFilterKind::Author},
    FilterName{"reader:", BookFilterKind::Reader},
    FilterName{"genre:", BookFilterKind::Genre},
    FilterName{"language:", BookFilterKind::Language},
};

bool IsControl(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Letters and digits as the tokenizer keeps them, with the accents that belong to them.
bool IsWordCharacter(char32_t code) {
  const QChar::Category category = QChar::category(code);
  return QChar::isLetterOrNumber(code) || category == QChar::Mark_NonSpacing ||
         category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

// The runs of word characters of the text, in order.
QStringList WordsOf(const QString& text) {
  QStringList words;
  QString word;
  for (const char32_t code : text.toUcs4()) {
    if (IsWordCharacter(code)) {
      word += QString::fromUcs4(&code, 1);
    } else if (!word.isEmpty()) {
      words.append(word);
      word.clear();
    }
  }
  if (!word.isEmpty()) words.append(word);
  return words;
}

// The filter whose name starts the text at pos, or nullptr.
const FilterName* FilterAt(const QString& text, qsizetype pos) {
  for (const FilterName& filter : kFilterNames) {
    const QLatin1String name(filter.Name);
    if (QStringView(text).mid(pos).startsWith(name, Qt::CaseInsensitive)) return &filter;
  }
  return nullptr;
}

// A filter's value from pos: a quoted text (to its closing quote or the end) or the run of
// characters up to the next blank. pos is left after the value.
QString FilterValue(const QString& text, qsizetype& pos) {
  if (pos < text.size() && text.at(pos) == u'"') {
    const qsizetype close = text.indexOf(QLatin1Char('"'), pos + 1);
    const qsizetype end = close < 0 ? text.size() : close;
    const QString value = text.mid(pos + 1, end - pos - 1);
    pos = close < 0 ? text.size() : close + 1;
    return value;
  }
  const qsizetype start = pos;
  while (pos < text.size() && text.at(pos) != u' ') ++pos;
  return text.mid(start, pos - start);
}

}  // namespace

bool UsesFullTextSyntax(const QString& text) {
  for (const QChar c : text)
    if (c == u'"' || c == u'*' || c == u'(' || c == u')' || c == u':' || c == u'^') return true;
  for (const QStringView word : QStringView(text).split(u' ', Qt::SkipEmptyParts)) {
    if (word == u"OR" || word == u"AND" || word == u"NOT" || word == u"NEAR" ||
        word.startsWith(u"NEAR/"))
      return true;
  }
  return false;
}

BookSearch ParseSearchQuery(const QString& query) {
  if (query.size() > kMaxQueryLength)
    throw SearchQueryError(SearchTexts::tr(SearchTexts::kQueryTooLong).arg(kMaxQueryLength));
  QString text = query;
  for (QChar& c : text)
    if (IsControl(c)) c = QLatin1Char(' ');

  BookSearch search;
  // The text without its narrowings; a narrowing inside a quoted phrase is part of the phrase.
  QString rest;
  bool quoted = false;
  bool narrowed = false;
  for (qsizetype pos = 0; pos < text.size();) {
    const bool wordStart = pos == 0 || text.at(pos - 1) == u' ';
    const FilterName* filter = !quoted && wordStart ? FilterAt(text, pos) : nullptr;
    if (filter == nullptr) {
      if (text.at(pos) == u'"') quoted = !quoted;
      rest.append(text.at(pos++));
      continue;
    }
    narrowed = true;
    pos += qsizetype(qstrlen(filter->Name));
    const QStringList words =
        FoldForSearch(FilterValue(text, pos)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty()) search.Filters.append({filter->Kind, words});
  }
  if (!narrowed) rest = text;  // a full-text query goes on exactly as typed

  if (UsesFullTextSyntax(rest)) {
    search.TextKind = BookSearch::Text::FullText;
    search.FullText = rest.trimmed();
  } else {
    search.Words = WordsOf(rest.normalized(QString::NormalizationForm_C));
    if (!search.Words.isEmpty()) search.TextKind = BookSearch::Text::Words;
  }
  return search;
}
