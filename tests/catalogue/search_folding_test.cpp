// Folding text for the forgiving search, and the parts of a display text that stand in for the
// book facts.
#include "catalogue/search_folding.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a text with its exact folding. A punctuation mark turns into one space and the
// spaces already there stay, so "Dickens, Charles." gives two spaces between the names and one at
// the end, and " & " gives three. Nothing is trimmed or collapsed.
TEST(SearchFoldingTest, FoldsCaseAccentsAndPunctuation) {
  const struct {
    QString text;
    QString folded;
  } cases[] = {
      {QStringLiteral("Kara Shallenberg"), QStringLiteral("kara shallenberg")},
      {QStringLiteral("Dickens, Charles."), QStringLiteral("dickens  charles ")},
      {QStringLiteral("Brontë"), QStringLiteral("bronte")},
      {QStringLiteral("FRANÇOIS Pétrarque"), QStringLiteral("francois petrarque")},
      // A decomposed accent goes with its letter; other scripts fold their case.
      {QStringLiteral("Mise\u0301rables"), QStringLiteral("miserables")},
      {QStringLiteral("Достоевский"), QStringLiteral("достоевскии")},
      {QStringLiteral("ΟΔΥΣΣΕΙΑ"), QStringLiteral("οδυσσεια")},
      {QStringLiteral("Action & Adventure"), QStringLiteral("action   adventure")},
      {QString(), QString()},
  };
  // The source text is printed on a mismatch, since the folded strings alone may not show which
  // row failed.
  for (const auto& c : cases) EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text.toStdString();
}

// The authors part runs from after a closed language tag to the first quotation mark and keeps its
// trailing space. Without a quoted title it is empty, even when there is other text.
TEST(SearchFoldingTest, TheDisplayTextGivesItsAuthorsAndLanguage) {
  const struct {
    QString title;
    QString authors;
    // English is the answer when no closed tag opens the text. "[Broken tag" has no closing
    // bracket, so it counts as author text instead.
    QString language;
  } cases[] = {
      {QStringLiteral("Dickens, Charles. \"Christmas Carol, A\""),
       QStringLiteral("Dickens, Charles. "), QStringLiteral("English")},
      {QStringLiteral("[German] Kafka, Franz. \"Verwandlung, Die\""),
       QStringLiteral("Kafka, Franz. "), QStringLiteral("German")},
      {QStringLiteral("[French] \"Misérables - tome 1, Les\""), QString(),
       QStringLiteral("French")},
      {QStringLiteral("No quoted title"), QString(), QStringLiteral("English")},
      {QStringLiteral("[Broken tag \"x\""), QStringLiteral("[Broken tag "),
       QStringLiteral("English")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleAuthorsPart(c.title), c.authors) << c.title.toStdString();
    EXPECT_EQ(TitleLanguage(c.title), c.language) << c.title.toStdString();
  }
}

}  // namespace
