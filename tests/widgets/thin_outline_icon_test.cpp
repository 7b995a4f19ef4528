// The thin panel icons measured by their paths.
#include "widgets/thin_outline_icon.h"

#include <QPainterPath>
#include <cmath>
#include <gtest/gtest.h>

namespace {

bool hasPoint(const QPainterPath &path, QPointF want)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (QLineF(QPointF(e.x, e.y), want).length() < 1e-6)
            return true;
    }
    return false;
}

TEST(ThinOutlineIconTest, KeyPointsInASquareAndInAWideArea)
{
    using K = ThinOutlineIconKind;
    const QSizeF square(100, 100), wide(200, 100);
    // The cross keeps 0.22 of the shorter side from every edge.
    for (QPointF p : {QPointF(22, 22), QPointF(78, 78), QPointF(78, 22), QPointF(22, 78)})
        EXPECT_TRUE(hasPoint(ThinOutlineIcon::path(K::close, square), p));
    for (QPointF p : {QPointF(22, 22), QPointF(178, 78)})
        EXPECT_TRUE(hasPoint(ThinOutlineIcon::path(K::close, wide), p));
    // The door stretches with width and height.
    for (QPointF p : {QPointF(84, 18), QPointF(36, 82), QPointF(164, 50), QPointF(132, 34)})
        EXPECT_TRUE(hasPoint(ThinOutlineIcon::path(K::logout, wide), p));
    // The bin: handle ends, lid, one stripe left of the centre line.
    const QPainterPath bin = ThinOutlineIcon::path(K::trash, square);
    for (QPointF p : {QPointF(40, 22), QPointF(60, 22), QPointF(22, 28), QPointF(78, 28), QPointF(38, 58), QPointF(38, 76)})
        EXPECT_TRUE(hasPoint(bin, p));
    EXPECT_NEAR(bin.boundingRect().bottom(), 88, 1e-6);
    // The gear: rim and teeth around the centre of the shorter side.
    const QPainterPath gear = ThinOutlineIcon::path(K::settings, wide);
    EXPECT_TRUE(hasPoint(gear, QPointF(100, 50 - 40))) << "starts on the rim straight up";
    // The highest tooth corner lies 0.32 sixths of a turn right of straight up.
    EXPECT_NEAR(gear.boundingRect().top(), 50 - 51 * std::cos(0.32 / 6 * 2 * M_PI), 1e-6);
    EXPECT_NEAR(gear.boundingRect().center().x(), 100, 1.0);
}

TEST(ThinOutlineIconTest, KindTextAndRestyle)
{
    EXPECT_EQ(ThinOutlineIcon::kindText(ThinOutlineIconKind::trash), "ThinOutlineIconKind.trash");
    ThinOutlineIcon icon(ThinOutlineIconKind::trash, 22.88, Qt::white, 1.15);
    EXPECT_EQ(icon.size(), QSize(23, 23));
    icon.setStyle(Qt::white, 1.05);
    EXPECT_EQ(icon.strokeWidth(), 1.05);
}

} // namespace
