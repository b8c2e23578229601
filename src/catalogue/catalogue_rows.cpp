// Book facts to catalogue rows.
#include "catalogue/catalogue_rows.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <array>
#include <string_view>

namespace {

// Leading articles of the catalogue's languages (English, German, French, Spanish, Italian,
// Dutch, Portuguese, Swedish, Tagalog) as the address slugs write them: lower case, "l" for "l'".
constexpr std::array kSlugArticles = {
    "the", "a",   "an",  "der", "die", "das", "des", "ein", "eine", "le",  "la",  "les",
    "l",   "un",  "une", "el",  "los", "las", "una", "uno", "il",   "lo",  "gli", "i",
    "de",  "het", "een", "o",   "os",  "as",  "um",  "uma", "en",   "ett", "ang"};

// Matched with a blank added and in this exact case, so "A " does not catch "An Hour" and "Theory"
// is no article.
constexpr std::array kEnglishArticles = {"The", "A", "An"};

QString CollapseBlanks(const QString& text) { return text.simplified(); }

// The first run of letters and digits of the title, lower case.
QString FirstWord(const QString& title) {
  qsizetype start = 0;
  while (start < title.size() && !title.at(start).isLetterOrNumber()) ++start;
  qsizetype end = start;
  while (end < title.size() && title.at(end).isLetterOrNumber()) ++end;
  // A title without a letter or digit gives an empty word, which ArticleFromSlug takes as no
  // match.
  return title.mid(start, end - start).toLower();
}

// The ASCII spellings a slug may give a word: accents dropped, or German umlauts spelt out.
QStringList SlugSpellings(const QString& word) {
  QString spelledOut = word;
  // Only the small umlauts are replaced, so the word has to come in lower case, as FirstWord gives
  // it.
  spelledOut.replace(QChar(0xE4), QStringLiteral("ae"))
      .replace(QChar(0xF6), QStringLiteral("oe"))
      .replace(QChar(0xFC), QStringLiteral("ue"))
      .replace(QChar(0xDF), QStringLiteral("ss"));
  QStringList spellings;
  for (const QString& form : {word, spelledOut}) {
    QString ascii;
    // The decomposition splits an accented letter into its base letter and a mark, and the ASCII
    // test then drops the mark. So "häwelmann" gives "hawelmann" from the word itself and
    // "haewelmann" from the spelled-out form. A word in a non-Latin script gives empty spellings.
    for (const QChar c : form.normalized(QString::NormalizationForm_KD)) {
      if (c.unicode() < 128 && c.isLetterOrNumber()) ascii.append(c);
    }
    spellings.append(ascii);
  }
  return spellings;
}

// The words of the last path segment of the page address, lower case.
QStringList SlugWords(const QString& url) {
  QString path = url;
  const qsizetype query = path.indexOf(QLatin1Char('?'));
  // An address with a query is not read as a slug; without words the title gets no article from
  // it.
  if (query >= 0) return {};
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8()).toLower();
  // Skipping empty parts means no word is ever empty, so an empty spelling from SlugSpellings
  // cannot match one.
  return decoded.split(QLatin1Char('-'), Qt::SkipEmptyParts);
}

QString DisplayArticle(const QString& slugArticle) {
  QString article = slugArticle;
  // Needs a non-empty article; the caller passes only words found in kSlugArticles. "der" becomes
  // "Der" and "l" becomes "L'".
  article[0] = article.at(0).toUpper();
  if (slugArticle == QLatin1String("l")) article.append(QLatin1Char('\''));
  return article;
}

QString ArticleFromSlug(const QString& title, const QString& url) {
  if (url.isEmpty()) return {};
  const QStringList words = SlugWords(url);
  // Guards the two reads below: an article and a title word are both needed.
  if (words.size() < 2) return {};
  const QString first = FirstWord(title);
  // The title's first word must be the slug's second, which shows that the title lacks the slug's
  // first word. For "Kleine Häwelmann" and a slug starting "der-kleine", "kleine" matches and
  // "Der" is returned. For "The Raven" and "the-raven", "the" is compared with "raven", so nothing
  // is returned and TitleWithArticleBehind goes on to its English articles.
  if (first.isEmpty() || !SlugSpellings(first).contains(words.at(1))) return {};
  for (const char* article : kSlugArticles) {
    if (words.at(0) == QLatin1String(article)) return DisplayArticle(words.at(0));
  }
  return {};
}

QString PercentEncoded(const QString& part) {
  return QString::fromLatin1(part.toUtf8().toPercentEncoding());
}

bool HasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
      return true;
  return false;
}

// Characters that reorder or break the text around them (bidirectional marks, embeddings,
// overrides and isolates; line and paragraph separators): a title that holds them shows
// something else than it says, or spans lines in the list.
bool IsLayoutControl(QChar c) {
  const char16_t u = c.unicode();
  // These are format characters, not control characters, so HasControlCharacter lets them through;
  // MakeAbookTitle removes them instead of the book being rejected.
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
         (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
}

[[noreturn]] void Reject(const QString& reason) { throw CatalogueRowsError(reason.toStdString()); }

void CheckFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
      name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      HasControlCharacter(name))
    Reject(QStringLiteral("file \"%1\" has no usable name").arg(name.toHtmlEscaped()));
}

void CheckBookTexts(const CatalogueBookFacts& book) {
  if (book.Title.trimmed().isEmpty()) Reject(QStringLiteral("the title is empty"));
  if (HasControlCharacter(book.Title) || HasControlCharacter(book.Language))
    Reject(QStringLiteral("the title or language holds control characters"));
  for (const CatalogueAuthor& author : book.Authors)
    if (HasControlCharacter(author.First) || HasControlCharacter(author.Last))
      Reject(QStringLiteral("an author holds control characters"));
}

}  // namespace

QList<BookPerson> SourceAuthors(const CatalogueBookFacts& book) {
  QList<BookPerson> authors;
  for (const CatalogueAuthor& author : book.Authors) {
    // Collapsing blanks after joining also removes the one left over when either part is empty.
    const QString name = (author.First + QLatin1Char(' ') + author.Last).simplified();
    if (!name.isEmpty()) authors.append({name, {}, {}});
  }
  return authors;
}

QString FormatAuthorName(const CatalogueAuthor& author) {
  const QString first = CollapseBlanks(author.First);
  const QString last = CollapseBlanks(author.Last);
  if (first.isEmpty()) return last;
  if (last.isEmpty()) return first;
  return last + QStringLiteral(", ") + first;
}

QString TitleWithArticleBehind(const QString& title, const QString& url) {
  const QString trimmed = title.trimmed();
  // The slug is asked first; an article found there ends the search, and the English ones are not
  // tried.
  const QString article = ArticleFromSlug(trimmed, url);
  if (!article.isEmpty()) return trimmed + QStringLiteral(", ") + article;
  for (const char* english : kEnglishArticles) {
    const QString prefix = QLatin1String(english) + QLatin1Char(' ');
    if (trimmed.startsWith(prefix) && trimmed.size() > prefix.size()) {
      return trimmed.mid(prefix.size()).trimmed() + QStringLiteral(", ") + QLatin1String(english);
    }
  }
  return trimmed;
}

QString MakeAbookTitle(const CatalogueBookFacts& book) {
  QString text;
  const QString language = CollapseBlanks(book.Language);
  if (!language.isEmpty() && language != QLatin1String("English")) {
    text = QLatin1Char('[') + language + QStringLiteral("] ");
  }
  QStringList authors;
  for (const CatalogueAuthor& author : book.Authors) {
    const QString name = FormatAuthorName(author);
    if (!name.isEmpty()) authors.append(name);
  }
  if (!authors.isEmpty()) {
    text += authors.join(QStringLiteral(" & "));
    // An author text ending in an initial, such as "Poe, Edgar A.", already has its full stop.
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    text += QLatin1Char(' ');
  }
  text += QLatin1Char('"') + TitleWithArticleBehind(book.Title, book.Url) + QLatin1Char('"');
  // Done last, so that one pass covers the language, the authors and the title alike.
  text.removeIf(IsLayoutControl);
  return text;
}

QString AbookTitleRegister::UniqueTitle(const CatalogueBookFacts& book, bool* retitled) {
  QString title = MakeAbookTitle(book);
  CatalogueBookFacts version = book;
  for (int n = 2; m_used.contains(FolderKey(title)); ++n) {
    const QString suffix = QStringLiteral(" (version %1)").arg(n);
    // A folder name holds 255 bytes: a long title is shortened until its version fits in, or
    // every version of it would have the same folder name.
    QString base = book.Title.trimmed();
    for (;;) {
      version.Title = base + suffix;
      title = MakeAbookTitle(version);
      if (!TooLongForAFolder(title) || base.isEmpty()) break;
      base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
      base = base.trimmed();
    }
    // Not even a bare version fits beside the rest of the text: no version can give it a folder
    // of its own (the download then names the folder after the book's number as well).
    if (TooLongForAFolder(title)) break;
  }
  if (retitled != nullptr) *retitled = version.Title != book.Title;
  m_used.insert(FolderKey(title));
  return title;
}

bool AbookTitleRegister::TooLongForAFolder(const QString& title) {
  return title.toCaseFolded().toUtf8().size() > kFolderNameBytes;
}

QString AbookTitleRegister::FolderKey(const QString& title) {
  static constexpr char16_t kNotInNames[] = u"\\/:*?\"<>|^";
  QString key = title.toCaseFolded();
  for (QChar& c : key) {
    if (c.unicode() == 0 ||
        std::u16string_view(kNotInNames).find(c.unicode()) != std::u16string_view::npos)
      c = QLatin1Char('_');
  }
  QByteArray bytes = key.toUtf8();
  if (bytes.size() > kFolderNameBytes) bytes.truncate(kFolderNameBytes);
  return QString::fromUtf8(bytes);
}

QString MakeAbookURL(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
    return QStringLiteral("https://") + trimmed.mid(7);
  }
  return trimmed;
}

QString DefaultArchiveBase() { return QStringLiteral("https://archive.org"); }

QString MakeFileURI(const QString& archiveId, const QString& fileName, const QString& archiveBase) {
  for (const QString& part : {archiveId, fileName}) {
    // Percent-encoding leaves dots as they are, so "." and ".." would survive it as path steps and
    // have to be refused here.
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return {};
  }
  return archiveBase + QStringLiteral("/download/") + PercentEncoded(archiveId) + QLatin1Char('/') +
         PercentEncoded(fileName);
}

int FormatIdForArchiveFormat(const QString& formatName) {
  // The names are compared exactly, case included; any other spelling gives 0, and
  // MakeCatalogueBookRows leaves the file out.
  if (formatName == QLatin1String("64Kbps MP3")) return 1;
  if (formatName == QLatin1String("128Kbps MP3")) return 2;
  if (formatName == QLatin1String("Ogg Vorbis")) return 3;
  return 0;
}

CatalogueBookRows MakeCatalogueBookRows(const CatalogueBookFacts& book,
                                        const QString& archiveBase) {
  // Any rejection, here or in the loop, abandons the whole book: no partial rows are returned.
  CheckBookTexts(book);
  CatalogueBookRows rows;
  rows.Url = MakeAbookURL(book.Url);
  for (const CatalogueFileFacts& file : book.Files) {
    const int formatId = FormatIdForArchiveFormat(file.Format);
    // Decided before the name and size are checked, so a file of another format with an odd name
    // is only counted and cannot reject the book.
    if (formatId == 0) {
      ++rows.LeftOutFiles;
      continue;
    }
    CheckFileName(file.Name);
    const QString uri = MakeFileURI(book.ArchiveId, file.Name, archiveBase);
    // The file name has passed CheckFileName, so an empty address can only come from the archive
    // id. A book without files in the three formats never gets its id checked.
    if (uri.isEmpty()) Reject(QStringLiteral("the book has no usable archive item"));
    if (!file.Size) rows.UnknownSizes = true;
    // A book's sizes are added up in 64 bits: a size no audio file has would overflow them.
    if (file.Size && (*file.Size < 0 || *file.Size > kMaxCatalogueFileSize))
      Reject(QStringLiteral("file \"%1\" has an impossible size (%2 bytes)")
                 .arg(file.Name.toHtmlEscaped())
                 .arg(*file.Size));
    // An unknown size is stored as 0, but the optional beside it keeps a listed size of 0 apart
    // from a missing one.
    rows.Files.append({uri, file.Size.value_or(0), formatId, file.Size, NormalisedMd5(file.Md5)});
  }
  return rows;
}
