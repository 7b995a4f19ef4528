/*
 * Tests ImageCache eviction by byte and by count limits in least recently used order, trimming
 * when limits are lowered, replacing a key, and refusing an image above the byte limit. Each tile
 * is 400 bytes, so byte limits translate into tile counts.
 */
#include "commons/ui/image_cache.h"

#include <gtest/gtest.h>

namespace {

// 10 x 10 pixels of 4 bytes: 400 bytes each.
QImage tile(QRgb colour = 0xff112233)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(ImageCache, EvictsLeastRecentlyUsedWhenBytesOverflow)
{
    ImageCache cache;
    // 1000 bytes holds two tiles. The third brings the total to 1200 and evicts b, which became
    // the oldest once find touched a.
    cache.setMaximumSizeBytes(1000);
    cache.insert("a", tile());
    cache.insert("b", tile());
    ASSERT_TRUE(cache.find("a")); // a is now more recent than b
    cache.insert("c", tile());
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("c"));
    EXPECT_EQ(cache.currentSizeBytes(), 800);
}

TEST(ImageCache, EvictsLeastRecentlyUsedWhenCountOverflows)
{
    ImageCache cache;
    cache.setMaximumSize(2);
    cache.insert("a", tile());
    cache.insert("b", tile());
    cache.insert("c", tile());
    EXPECT_FALSE(cache.contains("a"));
    EXPECT_EQ(cache.currentSize(), 2);
}

TEST(ImageCache, LoweringLimitsTrimsAndRestoringKeepsWhatIsLeft)
{
    // This is the shared instance, so its large limits are set back at the end for other tests.
    ImageCache &cache = ImageCache::instance();
    cache.setMaximumSizeBytes(335544320);
    cache.setMaximumSize(220);
    for (int i = 0; i < 200; ++i)
        cache.insert(QString::number(i), tile());
    // 200 tiles came in oldest first, so lowering the limit to 180 drops "0" through "19". Then
    // 60000 bytes holds 150 tiles.
    cache.setMaximumSize(180);
    EXPECT_EQ(cache.currentSize(), 180);
    EXPECT_FALSE(cache.contains("19"));
    EXPECT_TRUE(cache.contains("20"));
    cache.setMaximumSizeBytes(400 * 150);
    EXPECT_EQ(cache.currentSize(), 150);
    cache.setMaximumSize(220);
    cache.setMaximumSizeBytes(335544320);
    EXPECT_EQ(cache.currentSize(), 150);
}

TEST(ImageCache, ReplacesAKeyAndRefusesAnImageAboveTheByteLimit)
{
    ImageCache cache;
    cache.setMaximumSizeBytes(500);
    cache.insert("a", tile(0xff000000));
    cache.insert("a", tile(0xffffffff));
    EXPECT_EQ(cache.currentSize(), 1);
    EXPECT_EQ(cache.find("a")->pixel(0, 0), 0xffffffff);
    // A 20 x 20 image takes 1600 bytes, above the 500-byte limit, so it is refused and a stays.
    cache.insert("big", QImage(20, 20, QImage::Format_ARGB32));
    EXPECT_FALSE(cache.contains("big"));
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_TRUE(cache.evict("a"));
    EXPECT_EQ(cache.currentSizeBytes(), 0);
}
