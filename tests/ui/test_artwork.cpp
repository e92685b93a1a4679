// Kapsel widget tests - the program's artwork, drawn once and shared by
// threads.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <thread>
#include <vector>

#include "resources/artwork.h"

// The artwork is drawn once per process: a second thread asking for it
// while the main thread does sees the same, complete pictures, and the tool
// bar's images are the strip's with the key colour clear.
TEST(Artwork, DrawnOnceWhicheverThreadAsksFirst)
{
    QImage otherStrip, otherIcon;
    std::thread other([&] {
        otherStrip = res::ToolbarBitmap(false);
        otherIcon = res::ProgramIconImage(128, 32);
    });
    std::vector<QImage> images;
    for (int n = 0; n < res::kToolImageCount; ++n)
        for (bool hot : {false, true})
            images.push_back(res::ToolbarImage(n, hot).toImage());
    const QIcon icon = res::ProgramIcon(128);
    other.join();

    for (bool hot : {false, true}) {
        const QImage strip = res::ToolbarBitmap(hot);
        ASSERT_EQ(strip.size(), QSize(res::kToolImageSize * res::kToolImageCount, res::kToolImageSize));
        const QRgb key = hot ? qRgb(255, 0, 255) : qRgb(255, 255, 255);
        for (int n = 0; n < res::kToolImageCount; ++n) {
            SCOPED_TRACE(testing::Message() << "image " << n << (hot ? " hot" : " normal"));
            const QImage& image = images[static_cast<std::size_t>(n * 2 + (hot ? 1 : 0))];
            ASSERT_EQ(image.size(), QSize(res::kToolImageSize, res::kToolImageSize));
            int drawn = 0, clear = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb s = strip.pixel(n * res::kToolImageSize + x, y);
                    const QRgb p = image.pixel(x, y);
                    if ((s & 0xFFFFFF) == (key & 0xFFFFFF)) {
                        EXPECT_EQ(qAlpha(p), 0) << x << "," << y;
                        ++clear;
                    } else {
                        EXPECT_EQ(p, s | 0xFF000000u) << x << "," << y;
                        ++drawn;
                    }
                }
            EXPECT_GT(drawn, 20);
            EXPECT_GT(clear, 20);
        }
    }
    EXPECT_EQ(otherStrip, res::ToolbarBitmap(false));
    EXPECT_EQ(otherIcon, res::ProgramIconImage(128, 32));
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_EQ(sizes.size(), 5);
    for (int s : {16, 24, 32, 48, 64}) {
        const QImage image = res::ProgramIconImage(128, s);
        ASSERT_EQ(image.size(), QSize(s, s));
        EXPECT_GT(qAlpha(image.pixel(s / 2, s / 2)), 0) << s; // the lens
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << s;         // beside the capsule
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    }
}
