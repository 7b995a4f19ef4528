// A work card's cover drawn at the screen's device pixels: a cover of one-pixel squares as large
// as the cover's box in device pixels keeps every square, at scale 1 and at scale 2.
#include "features/works/artwork_cover_helpers.h"
#include "features/works/artwork_grid_cover.h"
#include "features/works/artwork_work_card.h"
#include "support/device_pixel_check.h"
#include "support/test_env.h"
#include "widgets/image_view.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(ArtworkCardDevicePixels, ACheckerboardCoverKeepsItsPatternAtEachScale)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        QByteArray output;
        const int code = DevicePixelCheck::runChildAtScale(QStringLiteral("DISABLED_ArtworkCardScaledChild.*"), scale, &output);
        EXPECT_EQ(code, 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[       OK ]")) << output.toStdString();
    }
}

TEST(DISABLED_ArtworkCardScaledChild, ShowsTheCheckerboardAtDevicePixels)
{
    if (!DevicePixelCheck::inScaledChild())
        GTEST_SKIP() << "run by ArtworkCardDevicePixels";
    QWidget window;
    window.resize(1000, 600);
    window.show();
    const double ratio = window.devicePixelRatioF();

    ArtworkWorkCard::Look look;
    look.coverW = 300;
    look.coverH = 200;
    look.showTitle = false;
    look.animate = false;
    const int width = 300;
    const QSize box = ArtworkWorkCard::coverSizeFor(width, look);
    const QString path = TestEnv::makeDir(QStringLiteral("scaled-card")) + QStringLiteral("/1000_1_cover.png");
    ASSERT_TRUE(DevicePixelCheck::checkerboard((QSizeF(box) * ratio).toSize()).save(path));
    // The decode bound the works grid gives a card of a three-column grid in this window.
    const int side = artworkListThumbDecodeMaxSide(3, ratio, window.width());
    auto *card = new ArtworkWorkCard(Json{{"id", "1"}}, ImageSource::file(path).resized(side, side), look, false, {}, {},
                                     &window);
    card->setGeometry(0, 0, width, ArtworkWorkCard::heightFor(width, look));
    card->show();
    ImageView *cover = card->cover()->imageView();
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return cover->state() == ImageView::State::ready && !cover->restCopySize().isEmpty();
    }));
    EXPECT_GT(DevicePixelCheck::patternShareOf(*cover), 0.99)
        << "scale " << ratio << ", picture " << cover->imageSize().width() << "x" << cover->imageSize().height()
        << " in a box of " << box.width() << "x" << box.height();
}

} // namespace
