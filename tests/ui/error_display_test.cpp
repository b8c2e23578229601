// The general error display: the full-stop rule and the handler guard.
#include "ui/error_display.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Checks the text rule of ErrorDisplayText with a table, then sends thrown errors through
// RunReportingErrors into a sink that collects them. The rule compares the last character with
// '.', so a blank, a quote or a line break, which all sort below it, leaves the text as it is.
TEST(ErrorDisplayTest, AFullStopIsAppendedOnlyAfterCharactersAboveIt) {
  const struct {
    QString message;
    QString shown;
  } cases[] = {
      {QStringLiteral("Could not retrieve data"), QStringLiteral("Could not retrieve data.")},
      {QStringLiteral("Done."), QStringLiteral("Done.")},
      {QStringLiteral("Trailing blank "), QStringLiteral("Trailing blank ")},
      {QStringLiteral("Line\r\n"), QStringLiteral("Line\r\n")},
      {QStringLiteral("a-"), QStringLiteral("a-")},  // '-' is below '.'
      {QStringLiteral("\"quoted\""), QStringLiteral("\"quoted\"")},
      {QStringLiteral("path/"), QStringLiteral("path/.")},  // '/' is above '.'
      {QStringLiteral("fin\u00e9"), QStringLiteral("fin\u00e9.")},
      {QString(), QString()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorDisplayText(c.message), c.shown) << c.message.toStdString();
}

TEST(ErrorDisplayTest, HandlersReportTheirErrorsAndCarryOn) {
  QStringList shown;
  SetErrorDisplaySink([&shown](QWidget*, const QString& text) { shown.append(text); });
  RunReportingErrors(nullptr, [] { throw std::runtime_error("Field not found in dataset: X"); });
  // A handler that does not throw must show nothing, so the list still holds the one text of the
  // call before.
  RunReportingErrors(nullptr, [] {});
  SetErrorDisplaySink({});
  EXPECT_EQ(shown, QStringList{QStringLiteral("Field not found in dataset: X.")});
}

}  // namespace
