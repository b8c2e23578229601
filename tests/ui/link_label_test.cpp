// The colours of link labels: blue and red under a light palette, readable under a dark one.
#include "ui/link_label.h"

#include <gtest/gtest.h>

#include <QPalette>

namespace {

QPalette Palette(QColor window, QColor link) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::Link, link);
  return palette;
}

TEST(LinkLabelTest, ColoursFollowThePalette) {
  const struct {
    const char* Name;
    QPalette Palette;
    QColor Normal;
    QColor Hovered;
  } cases[] = {
      {"light, default link", Palette(QColor(0xef, 0xef, 0xef), Qt::blue), Qt::blue, Qt::red},
      {"light, themed link", Palette(Qt::white, QColor(0x29, 0x80, 0xb9)), Qt::blue, Qt::red},
      {"dark, light link", Palette(QColor(0x2b, 0x2b, 0x2b), QColor(0x4f, 0xa8, 0xff)),
       QColor(0x4f, 0xa8, 0xff), QColor(0xff, 0x80, 0x80)},
      {"dark, deep blue link", Palette(QColor(0x20, 0x20, 0x20), QColor(0x00, 0x00, 0xff)),
       QColor(0x80, 0xb0, 0xff), QColor(0xff, 0x80, 0x80)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinkColour(c.Palette, false), c.Normal) << c.Name;
    EXPECT_EQ(LinkColour(c.Palette, true), c.Hovered) << c.Name;
    // Readable: clearly lighter or darker than the window behind it.
    const int window = c.Palette.color(QPalette::Window).lightness();
    EXPECT_GE(std::abs(LinkColour(c.Palette, false).lightness() - window), 60) << c.Name;
  }
}

}  // namespace
