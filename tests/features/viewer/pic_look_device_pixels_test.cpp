// The viewer's large photo drawn at the screen's device pixels: a photo of one-pixel squares
// keeps every square at scale 1 and at scale 2.
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "features/viewer/pic_look.h"
#include "support/device_pixel_check.h"
#include "support/test_env.h"
#include "widgets/image_view.h"
#include "widgets/pic_look_image_zoom.h"
#include "widgets/pic_look_zoomable_view.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Each scale runs the child test in its own process at that device pixel ratio. Exit code 0 alone
// would also pass a skipped child, so gtest's OK marker in the output shows the check really ran.
TEST(PicLookDevicePixels, ACheckerboardPhotoKeepsItsPatternAtEachScale)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        QByteArray output;
        const int code = DevicePixelCheck::runChildAtScale(QStringLiteral("DISABLED_PicLookScaledChild.*"), scale, &output);
        EXPECT_EQ(code, 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[       OK ]")) << output.toStdString();
    }
}

TEST(DISABLED_PicLookScaledChild, ShowsTheCheckerboardAtDevicePixels)
{
    // Run directly, outside a scaled child process, the test skips instead of failing.
    if (!DevicePixelCheck::inScaledChild())
        GTEST_SKIP() << "run by PicLookDevicePixels";
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("scaled-viewer"));
    const QString shop = TestEnv::run(resolveShopDataDirectory());
    // One entry with id 11 lists n.png, and its large file is 2250_n.png in folder -2_11, the data
    // file's prefix joined to the id.
    TestEnv::writeFile(shop + "/-2imagesDetails.dat", R"([{"id":"11","name":"春季新品","details":[{"name":"n.png"}]}])");
    QDir().mkpath(shop + "/imagedatas/-2_11");
    ASSERT_TRUE(DevicePixelCheck::checkerboard(QSize(600, 400)).save(shop + "/imagedatas/-2_11/2250_n.png"));

    PicLook viewer(QStringLiteral("11"), QStringLiteral("-2imagesDetails.dat"));
    viewer.resize(1280, 800);
    viewer.show();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer.started(); }));
    ImageView *photo = viewer.zoomView()->content();
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return photo->state() == ImageView::State::ready && !photo->restCopySize().isEmpty();
    }));
    // Trimming one pixel from each side of the aligned rectangle keeps the sampled area inside the
    // picture's edges.
    const QRect shown = photo->pictureRect().toAlignedRect().adjusted(1, 1, -1, -1);
    EXPECT_GT(DevicePixelCheck::patternShareOf(*photo, shown), 0.99) << "scale " << viewer.devicePixelRatioF();
}

} // namespace
