// The Update Catalogue dialog shows its whole summary or failure: the text wraps, the dialog
// grows to show every line, and the text can be selected and copied.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "support/sandbox.h"
#include "ui/catalogue_refresh_dialog.h"
#include "ui_test_helpers.h"

namespace {

TEST(RefreshDialogTextsTest, ALongFailureIsShownWhole) {
  TestSandbox sandbox;
  // A catalogue that cannot be opened, in a folder with a long name: the failure names it.
  const QString folder = sandbox.Path(QString(120, QLatin1Char('f')) + QStringLiteral("/deeper/") +
                                      QString(60, QLatin1Char('g')));
  CatalogueRefreshOptions options;
  options.LibriVoxBase = QStringLiteral("http://127.0.0.1:9");
  options.ArchiveBase = QStringLiteral("http://127.0.0.1:9");
  options.Tries = 1;
  CatalogueRefreshDialog dialog(folder + QStringLiteral("/Mervath.dat"), options);
  dialog.show();
  ASSERT_TRUE(WaitWithEvents([&dialog] { return dialog.Finished(); }, 60000));
  QApplication::processEvents();
  QLabel* text = dialog.phaseLabel;
  ASSERT_FALSE(dialog.Failure().isEmpty());
  EXPECT_EQ(text->text(), dialog.Failure());
  EXPECT_GT(text->fontMetrics().horizontalAdvance(text->text()), text->width());  // it wraps
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));
  EXPECT_LE(text->geometry().bottom(), dialog.cancelButton->geometry().top());
  EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_EQ(dialog.cancelButton->text(), QStringLiteral("Close"));
}

}  // namespace
