// The viewer's thumbnail pass with the sRGB handler registered as the program registers it.
#include "channel_handler_registration.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "demo_catalogue.h"
#include "image_srgb_plugin.h"
#include "support/test_env.h"
#include "features/viewer/pic_look.h"

#include <QDir>
#include <QImageReader>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Only p is expected to be converted; q's thumbnail key must survive, and a second viewer must
// find nothing left to convert.
TEST(PicLookSrgb, AWideGamutStripThumbnailIsConvertedOnceAndItsKeysEvicted)
{
    // The sRGB handler is registered as the program registers it, so the viewer's pass reaches it;
    // it is removed again at the end.
    registerChannelHandlers(ChannelRegistry::instance(), ownChannelPlugins());
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shopsrgb"));
    const QString shop = TestEnv::run(resolveShopDataDirectory());
    const QString folder = shop + "/imagedatas/7/";
    QDir().mkpath(folder);
    // The true flag gives the wide-gamut image p and false gives the sRGB image q, as the checks
    // below expect.
    TestEnv::writeFile(folder + "100_p.jpg", DemoCatalogue::makeImage(120, 80, 0x3366aa, true, "jpg"));
    TestEnv::writeFile(folder + "100_q.jpg", DemoCatalogue::makeImage(120, 80, 0x3366aa, false, "jpg"));
    // The details file lists both images under item 7, which is the item the viewer is built with.
    TestEnv::writeFile(shop + "/-6imagesDetails.dat", R"([{"id":"7","details":[{"name":"p.jpg"},{"name":"q.jpg"}]}])");

    // Decodes made before the conversion, under every key the viewer shows a thumbnail with.
    const ImageSource plain = ImageSource::file(folder + "100_p.jpg");
    // The keys for the original size and for the 144 and 1000 square resizes; the conversion must
    // evict all three.
    const QStringList keys{plain.key(), plain.resized(144, 144).key(), plain.resized(1000, 1000).key()};
    const QImage stale(QSize(8, 8), QImage::Format_RGB32);
    for (const QString &key : keys)
        ImageCache::instance().insert(key, stale);
    const QString other = ImageSource::file(folder + "100_q.jpg").resized(144, 144).key();
    ImageCache::instance().insert(other, stale);

    // Each pass builds a fresh viewer, waits up to 90 s for thumbsChecked and returns the paths
    // from its last emission, or an empty list if it never came.
    auto runPass = [&] {
        PicLook viewer("7", "-6imagesDetails.dat");
        QSignalSpy checked(&viewer, &PicLook::thumbsChecked);
        EXPECT_TRUE(checked.wait(90000));
        return checked.isEmpty() ? QStringList() : checked.last().at(0).toStringList();
    };
    EXPECT_EQ(runPass(), QStringList{folder + "100_p.jpg"});
    for (const QString &key : keys)
        EXPECT_FALSE(ImageCache::instance().contains(key)) << key.toStdString();
    EXPECT_TRUE(ImageCache::instance().contains(other)); // already sRGB: left alone
    QImageReader reader(folder + "100_p.jpg");
    // The file on disk was rewritten, so a fresh decode now reports sRGB.
    EXPECT_TRUE(ImageSrgbPlugin::isAlreadySrgb(reader.read().colorSpace()));

    // Once per run: the next viewer converts nothing.
    EXPECT_TRUE(runPass().isEmpty());
    ChannelRegistry::instance().removeHandler(ImageSrgbPlugin::channelName);
}
