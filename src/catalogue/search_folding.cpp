// Folding text for the forgiving search.
#include "catalogue/search_folding.h"

namespace {

bool IsAscii(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}

// The language tag's length with its blank ("[German] " is 9), 0 without a tag.
qsizetype TagLength(const QString& title) {
  // A "[" with no closing "]" counts as no tag, so the title is then read from its first
  // character.
  if (!title.startsWith(QLatin1Char('['))) return 0;
  const qsizetype close = title.indexOf(QLatin1Char(']'));
  if (close < 0) return 0;
  return close + 1 < title.size() && title.at(close + 1) == u' ' ? close + 2 : close + 1;
}

}  // namespace

QString FoldForSearch(const QString& text) {
  QString folded;
  folded.reserve(text.size());
  if (IsAscii(text)) {
    // Nearly every name and title: no table look-ups.
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u >= u'A' && u <= u'Z')
        folded.append(QChar(u + (u'a' - u'A')));
      else if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
        folded.append(c);
      else
        folded.append(QLatin1Char(' '));
    }
    return folded;
  }
  // Compatibility decomposition splits "ë" into "e" and a combining mark, which the loop drops; it
  // also turns a ligature such as "ﬁ" into the plain letters "fi".
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  for (qsizetype i = 0; i < decomposed.size(); ++i) {
    const char32_t code = decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size()
                              ? QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1))
                              : decomposed.at(i).unicode();
    // A character beyond U+FFFF takes two UTF-16 units, so the end of the loop steps over its
    // second half as well.
    const qsizetype width = code > 0xFFFF ? 2 : 1;
    const QChar::Category category = QChar::category(code);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing) {
      // An accent of the letter before it.
    } else if (QChar::isLetterOrNumber(code)) {
      // Case folding can lengthen the text: "ß" becomes "ss". Positions in the folded text
      // therefore need not match positions in the original.
      folded.append(QString::fromUcs4(&code, 1).toCaseFolded());
    } else {
      folded.append(QLatin1Char(' '));
    }
    i += width - 1;
  }
  return folded;
}

QString TitleAuthorsPart(const QString& abookTitle) {
  const qsizetype start = TagLength(abookTitle);
  // The search starts behind the tag, so a quote inside the brackets is not taken for the start of
  // the title.
  const qsizetype quote = abookTitle.indexOf(QLatin1Char('"'), start);
  if (quote < 0) return {};
  return abookTitle.mid(start, quote - start);
}

QString TitleLanguage(const QString& abookTitle) {
  const qsizetype tag = TagLength(abookTitle);
  if (tag == 0) return QStringLiteral("English");
  // For "[German] ..." the bracket closes at 7, and mid(1, 6) gives "German". A tag length above 0
  // guarantees that the bracket is there.
  return abookTitle.mid(1, abookTitle.indexOf(QLatin1Char(']')) - 1);
}
