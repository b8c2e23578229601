// Text as the forgiving search compares it: without regard to case or accents, words apart from
// their punctuation; and the parts of a display text that stand in for the book facts a
// catalogue may not hold yet (its authors, its language). Pure functions; any thread.
#pragma once

#include <QString>

// The text case-folded, its accents removed ("Brontë" -> "bronte") and every character that is
// neither a letter nor a digit turned into a blank, so that a word starts after a blank.
QString FoldForSearch(const QString& text);

// The author part of a display text: what stands before the quoted title, without the language
// tag ("[German] Storm, Theodor. \"Schimmelreiter, Der\"" -> "Storm, Theodor. "); empty when
// there is no quoted title.
QString TitleAuthorsPart(const QString& abookTitle);

// The language a display text names in its tag ("German" for "[German] ..."); "English" when it
// has no tag, as English books carry none.
QString TitleLanguage(const QString& abookTitle);
