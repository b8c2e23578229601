// The application icon reaches every program that links the window library: each hicolor size
// is a resource with its own size and transparency, and a QIcon built from them serves any size.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QString>

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QString IconResource(int size) { return QStringLiteral(":/icons/talewick-pro-%1.png").arg(size); }

TEST(AppIconResource, EverySizeLoadsWithItsSizeAndTransparency) {
  for (const int size : kIconSizes) {
    SCOPED_TRACE(size);
    const QImage image(IconResource(size));
    ASSERT_FALSE(image.isNull()) << IconResource(size).toStdString();
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_TRUE(image.hasAlphaChannel());
    // The corners lie outside the rounded badge and must stay transparent on any panel colour.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0);
    // The centre is opaque artwork, not an empty picture.
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
  }
}

TEST(AppIconResource, IconBuiltFromTheSizesPicksTheExactSize) {
  QIcon icon;
  for (const int size : kIconSizes) icon.addFile(IconResource(size), QSize(size, size));
  for (const int size : kIconSizes) {
    SCOPED_TRACE(size);
    const QImage drawn = icon.pixmap(QSize(size, size))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(drawn,
              QImage(IconResource(size)).convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  EXPECT_TRUE(icon.availableSizes().contains(QSize(48, 48)));
}

TEST(AppIconResource, ScalableSourceIsAResourceToo) {
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/talewick-pro.svg")));
}

}  // namespace
