// The sync with the sRGB handler registered as the program registers it.
#include "channel_handler_registration.h"
#include "commons/net/media_download_service.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "demo_catalogue.h"
#include "icc_profile_probe.h"
#include "image_srgb_plugin.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "sync/home_image_sync.h"
#include "sync/sync_engine.h"

#include <QBuffer>
#include <QDir>
#include <QtEndian>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {

// Gives each test a shop directory under key "shopk" and the program's channel handlers, including
// the sRGB one. It also builds a SyncEngine whose image and video downloads go through
// MediaDownloadService.
class SrgbSyncTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shopk"));
        SharedHelper::setString(QStringLiteral("imagesize_desk"), QStringLiteral("2250"));
        shop = TestEnv::run(resolveShopDataDirectory());
        registerChannelHandlers(ChannelRegistry::instance(), ownChannelPlugins());
        SyncEngine::Downloaders downloaders;
        // The downloaders pass the URL, target path and progress callback through to the shared
        // service unchanged.
        downloaders.image = [](QString u, QString target, SyncEngine::ProgressFn progress) {
            return MediaDownloadService::instance().downloadImageWithProgress(u, target, progress);
        };
        downloaders.video = [](QString u, QString target, SyncEngine::ProgressFn progress) {
            return MediaDownloadService::instance().downloadVideoWithProgress(u, target, progress);
        };
        // The engine's second argument is a callable that returns true on every call.
        engine = std::make_unique<SyncEngine>(downloaders, [] { return true; });
    }
    void TearDown() override
    {
        // Teardown undoes SetUp in reverse order: the engine goes first, then the sRGB handler.
        engine.reset();
        ChannelRegistry::instance().removeHandler(ImageSrgbPlugin::channelName);
    }

    std::unique_ptr<SyncEngine> engine;
    QString shop;
};

// Returns true only when the file decodes and its colour space is one the plugin counts as sRGB,
// so an unreadable file counts as not sRGB.
bool isSrgb(const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    return !image.isNull() && ImageSrgbPlugin::isAlreadySrgb(image.colorSpace());
}

} // namespace

// A kill while a downloaded image was being converted leaves the partial download and the
// converter's temporary file, never a wide-gamut image under the final name; the next sync
// clears both and the image ends up in sRGB.
TEST_F(SrgbSyncTest, ConversionCutOffByAKillIsDoneByTheNextSync)
{
    const QByteArray wide = DemoCatalogue::makeImage(64, 48, 0x30c050, true, "jpg");
    standin.serveFile(QStringLiteral("/media/home/w.jpg"), wide, "image/jpeg");
    const QString folder = shop + QStringLiteral("/imagedatas/-5_1");
    const QString target = folder + QStringLiteral("/w.jpg");
    // These are the leftovers of a kill: a complete .part download and a 100-byte fragment of the
    // converter's dot-prefixed temporary file.
    TestEnv::writeFile(target + QStringLiteral(".part"), wide);
    TestEnv::writeFile(folder + QStringLiteral("/.srgb_0A1B_w.jpg.part"), wide.left(100));

    engine->receive(QStringLiteral("uploadImage"),
                    Json::array({Json{{"url", toStd(standin.fileUrl("/media/home/w.jpg"))}, {"name", "w.jpg"}}}));
    // Waits up to 20 s for the home-image sync to go idle.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->homeImages().busy(); }, 20000));

    EXPECT_TRUE(isSrgb(target));
    // QDir::Hidden makes the dot-prefixed temporary show up if it survived, so exactly one listed
    // name means both leftovers were cleared.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"w.jpg"});
    EXPECT_EQ(standin.requests().size(), 1);
}

// The profile alone tells an sRGB image from one that needs converting, without decoding.
TEST(IccProfileProbe, ProfileCheckTellsWideGamutFromSrgb)
{
    // Jpg and png files come from DemoCatalogue with a wide or an sRGB profile. A Qt-saved JPEG
    // with no profile must probe as NoProfile and still count as sRGB.
    const QString dir = TestEnv::makeDir("profiles");
    const struct
    {
        const char *name;
        QByteArray bytes;
        IccProfileProbe::Verdict verdict;
        bool srgb;
    } cases[] = {
        {"wide.jpg", DemoCatalogue::makeImage(40, 30, 0x30c050, true, "jpg"), IccProfileProbe::Verdict::Profile, false},
        {"srgb.jpg", DemoCatalogue::makeImage(40, 30, 0x30c050, false, "jpg"), IccProfileProbe::Verdict::Profile, true},
        {"wide.png", DemoCatalogue::makeImage(40, 30, 0x30c050, true, "png"), IccProfileProbe::Verdict::Profile, false},
        {"plain.jpg", [] {
             // The image is saved with no colour space set, which yields the NoProfile case.
             QImage image(8, 8, QImage::Format_RGB32);
             image.fill(Qt::gray);
             QByteArray bytes;
             QBuffer buffer(&bytes);
             buffer.open(QIODevice::WriteOnly);
             image.save(&buffer, "jpeg");
             return bytes;
         }(),
         IccProfileProbe::Verdict::NoProfile, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + '/' + c.name;
        TestEnv::writeFile(path, c.bytes);
        EXPECT_EQ(IccProfileProbe::probe(path).verdict, c.verdict);
        EXPECT_EQ(ImageSrgbPlugin::profileSaysSrgb(path), c.srgb);
        // The full conversion agrees: afterwards every file is sRGB.
        EXPECT_TRUE(ImageSrgbPlugin::normalizeToSrgb(path));
        // Decoding after normalizeToSrgb shows that every case, wide or not, ends up sRGB.
        EXPECT_TRUE(isSrgb(path));
        EXPECT_EQ(TestEnv::readFile(path) == c.bytes, c.srgb); // sRGB files are left untouched
    }

    // WebP keeps its profile in an ICCP chunk after VP8X; a simple WebP has none.
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    // Wraps chunks in a RIFF header whose little-endian size counts the 4 bytes of "WEBP" plus the
    // chunks.
    const auto riff = [](const QByteArray &chunks) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(4 + chunks.size()), reinterpret_cast<uchar *>(size.data()));
        return QByteArray("RIFF") + size + "WEBP" + chunks;
    };
    // Each chunk is a four-letter type, the little-endian data size and the data, plus one pad
    // byte when the size is odd.
    const auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(data.size()), reinterpret_cast<uchar *>(size.data()));
        return QByteArray(type) + size + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
    };
    // An extended WebP has a 10-byte VP8X body followed by the P3 profile in ICCP. The probe must
    // report a profile and return exactly those bytes.
    const auto extended = IccProfileProbe::probeBytes(riff(chunk("VP8X", QByteArray(10, '\x20')) + chunk("ICCP", icc)));
    EXPECT_EQ(extended.verdict, IccProfileProbe::Verdict::Profile);
    EXPECT_EQ(extended.icc, icc);
    // A lone "VP8 " chunk with 30 filler bytes must give NoProfile rather than Unknown.
    EXPECT_EQ(IccProfileProbe::probeBytes(riff(chunk("VP8 ", QByteArray(30, '\1')))).verdict,
              IccProfileProbe::Verdict::NoProfile);
    // Anything else is left to a full read.
    EXPECT_EQ(IccProfileProbe::probeBytes("GIF89a....").verdict, IccProfileProbe::Verdict::Unknown);
}
