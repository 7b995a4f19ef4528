// The chrome kit measured with numbers: glyph boxes, stroke, the key points of each glyph, and
// the frosted chip over a published backdrop.
#include "widgets/pic_look_backdrop.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/pic_look_chrome_icon_painter.h"
#include "widgets/pic_look_chrome_label_button.h"
#include "widgets/pic_look_chrome_style.h"

#include <QPainterPath>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Kind = PicLookChromeIconKind;

// True when the path passes through (x, y) (fractions of the box) at one of its element points.
bool hasPoint(const QPainterPath &path, double side, double x, double y)
{
    // The wanted point is the box fraction times the side; the tolerance scales with the side and
    // keeps a tiny absolute floor.
    const QPointF want(x * side, y * side);
    // Only element points are compared (ends of lines, and both the ends and the control points of
    // curves), never points in the middle of a segment.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (QLineF(QPointF(e.x, e.y), want).length() < 1e-6 * side + 1e-9)
            return true;
    }
    return false;
}

// Each glyph box is a fixed fraction of the 40 px button: 22.4 is 0.56, 20.8 is 0.52 and 18.4 is
// 0.46 of 40.
TEST(PicLookChromeIconButtonTest, GlyphBoxesFollowTheKindFactor)
{
    const struct
    {
        Kind kind;
        double side;
    } cases[] = {{Kind::compare, 22.4}, {Kind::customers, 20.8}, {Kind::menu, 18.4}, {Kind::recordActive, 20.8},
                 {Kind::addCustomer, 20.8}, {Kind::play, 18.4}};
    for (const auto &c : cases) {
        // Arguments: the kind, an empty tap callback, an empty tooltip and a 40 px square.
        PicLookChromeIconButton button(c.kind, {}, {}, 40);
        const QRectF box = button.glyphBox();
        EXPECT_NEAR(box.width(), c.side, 1e-9) << PicLookChromeIconPainter::kindName(c.kind).toStdString();
        EXPECT_NEAR(box.height(), c.side, 1e-9);
        // 20 is half of 40, so the box sits at the disc's centre whatever its side.
        EXPECT_NEAR(box.center().x(), 20, 1e-9) << "the glyph box is centred in the disc";
        EXPECT_NEAR(box.center().y(), 20, 1e-9);
    }
    // Compared exactly, so the stroke width is one constant and not scaled with the glyph box.
    EXPECT_EQ(PicLookChromeIconPainter::strokeWidth, 1.35) << "one stroke width at every size";
}

TEST(PicLookChromeIconPainterTest, KeyPointsOfEveryGlyphScaleWithTheBox)
{
    const struct
    {
        Kind kind;
        std::vector<std::pair<double, double>> points;
    } cases[] = {
        {Kind::back, {{0.30, 0.70}, {0.52, 0.70}, {0.52, 0.30}, {0.18, 0.30}, {0.40, 0.179}, {0.40, 0.421}}},
        {Kind::menu, {{0.12, 0.22}, {0.88, 0.22}, {0.12, 0.50}, {0.88, 0.78}}},
        {Kind::previous, {{0.68, 0.22}, {0.32, 0.50}, {0.68, 0.78}}},
        {Kind::next, {{0.32, 0.22}, {0.68, 0.50}, {0.32, 0.78}}},
        {Kind::compare, {{0.00, 0.26}, {0.16, 0.76}, {0.32, 0.26}, {0.905, 0.38}, {0.615, 0.38}, {0.905, 0.62}, {0.615, 0.62}}},
        {Kind::layout, {{0.14, 0.22}, {0.82, 0.22}, {0.86, 0.22}, {0.66, 0.136}, {0.66, 0.304}, {0.18, 0.78}, {0.34, 0.864}}},
        {Kind::fullscreen, {{0.10, 0.10}, {0.38, 0.10}, {0.10, 0.38}, {0.90, 0.90}, {0.62, 0.90}}},
        {Kind::exitFullscreen, {{0.38, 0.38}, {0.10, 0.38}, {0.38, 0.10}, {0.62, 0.62}, {0.90, 0.62}}},
        {Kind::download, {{0.50, 0.08}, {0.50, 0.62}, {0.28, 0.40}, {0.72, 0.40}, {0.04, 0.76}, {0.96, 0.94}}},
        {Kind::close, {{0.18, 0.18}, {0.82, 0.82}, {0.82, 0.18}, {0.18, 0.82}}},
        {Kind::customers, {{0.06, 0.92}, {0.62, 0.92}, {0.70, 0.36}, {0.98, 0.52}, {0.9016, 0.68}}},
        {Kind::addCustomer, {{0.16, 0.14}, {0.56, 0.14}, {0.72, 0.32}, {0.16, 0.88}, {0.38, 0.74}, {0.82, 0.22}, {0.90, 0.32}, {0.72, 0.28}}},
        {Kind::recordActive, {{0.04, 0.92}, {0.60, 0.92}, {0.80, 0.36 - 0.38 * 0.22}, {0.80, 0.36 - 0.22}, {0.80 + 0.22, 0.36}}},
        {Kind::play, {{0.30, 0.18}, {0.84, 0.50}, {0.30, 0.82}}},
        {Kind::pause, {{0.34, 0.18}, {0.34, 0.82}, {0.66, 0.18}, {0.66, 0.82}}},
    };
    // 18.4 is the smallest glyph box above and 40 a whole button, so the same fractions must hold
    // at both sides.
    for (double side : {18.4, 40.0}) {
        for (const auto &c : cases) {
            const QPainterPath path = PicLookChromeIconPainter(c.kind).strokePath(side);
            for (const auto &[x, y] : c.points) {
                EXPECT_TRUE(hasPoint(path, side, x, y))
                    << PicLookChromeIconPainter::kindName(c.kind).toStdString() << " lacks (" << x << ", " << y
                    << ") at side " << side;
            }
        }
    }
}

// With a side of 100, each bounding edge reads directly as a percentage of the box.
TEST(PicLookChromeIconPainterTest, ArcsAndCirclesReachTheirExtremes)
{
    const double s = 100;
    const QRectF back = PicLookChromeIconPainter(Kind::back).strokePath(s).boundingRect();
    EXPECT_NEAR(back.right(), 72, 1e-6) << "the U-turn bulges right to x = 0.72";
    const QRectF compare = PicLookChromeIconPainter(Kind::compare).strokePath(s).boundingRect();
    // 23.5 = 100 × (0.38 − 0.145), and the bottom 76.5 = 100 × (0.62 + 0.145), the same radius
    // below the lower bowl's centre.
    EXPECT_NEAR(compare.top(), 23.5, 1e-6) << "the S's upper bowl reaches 0.38 - 0.145";
    EXPECT_NEAR(compare.bottom(), 76.5, 1e-6);

    const QRectF ring = PicLookChromeIconPainter(Kind::recordIdle).strokePath(s).boundingRect();
    // The idle ring is 0.76 of the box across; its filled dot is 0.28 across and centred at (50,
    // 50).
    EXPECT_NEAR(ring.width(), 76, 1e-6);
    const QPainterPath dot = PicLookChromeIconPainter(Kind::recordIdle).fillPath(s);
    EXPECT_NEAR(dot.boundingRect().width(), 28, 1e-6) << "only recordIdle has a filled dot";
    EXPECT_EQ(dot.boundingRect().center(), QPointF(50, 50));
    EXPECT_TRUE(PicLookChromeIconPainter(Kind::recordActive).fillPath(s).isEmpty());

    const QRectF head = PicLookChromeIconPainter(Kind::customers).strokePath(s).boundingRect();
    // 14 = 100 × (0.30 − 0.16): the head circle's centre height minus its radius.
    EXPECT_NEAR(head.top(), 14, 1e-6) << "the person's head circle tops at 0.30 - 0.16";
}

TEST(PicLookChromeIconPainterTest, RepaintsOnlyForAnotherKind)
{
    // Two painters of the same kind do not call for a repaint; a different kind does.
    EXPECT_FALSE(PicLookChromeIconPainter(Kind::menu).shouldRepaint(PicLookChromeIconPainter(Kind::menu)));
    EXPECT_TRUE(PicLookChromeIconPainter(Kind::menu).shouldRepaint(PicLookChromeIconPainter(Kind::close)));
}

TEST(PicLookChromeIconButtonTest, TooltipOnlyWhenGivenAndATapAnywhereInTheSquare)
{
    int taps = 0;
    // Given no tooltip, the button keeps an empty tooltip but still sets an accessible name.
    PicLookChromeIconButton none(Kind::download, [&] { ++taps; }, QString(), 40);
    EXPECT_TRUE(none.toolTip().isEmpty());
    EXPECT_EQ(none.accessibleName(), "下载中心") << "without a tooltip the glyph's meaning names it";
    PicLookChromeIconButton named(Kind::download, {}, QStringLiteral("下载中心"), 36);
    EXPECT_EQ(named.toolTip(), "下载中心");
    EXPECT_EQ(named.accessibleName(), "下载中心");
    EXPECT_EQ(named.size(), QSize(36, 36));
    EXPECT_EQ(named.cursor().shape(), Qt::PointingHandCursor);

    none.show();
    // (1, 1) lies outside the drawn disc, yet it taps, so the whole square takes clicks.
    QTest::mouseClick(&none, Qt::LeftButton, {}, QPoint(1, 1)); // a transparent corner
    EXPECT_EQ(taps, 1);
}

// A 40 px pill: the glyph box is 16.8 = 0.42 × 40 wide and starts 12 px in. The width must exceed
// 12 + 16.8 + 8 + 14 = 50.8, which leaves room for the label.
TEST(PicLookChromeLabelButtonTest, PillLayout)
{
    int taps = 0;
    PicLookChromeLabelButton button(Kind::addCustomer, QStringLiteral("录入客户信息"), [&] { ++taps; }, 40);
    EXPECT_EQ(button.height(), 40);
    EXPECT_NEAR(button.glyphBox().width(), 16.8, 1e-9);
    EXPECT_EQ(button.glyphBox().left(), 12);
    EXPECT_EQ(button.accessibleName(), "录入客户信息");
    EXPECT_GT(button.width(), 12 + 16.8 + 8 + 14);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 2, 20));
    EXPECT_EQ(taps, 1);
    // Unlike the round icon button, the pill ignores a click in a corner outside its rounded
    // outline.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // outside the rounded pill
    EXPECT_EQ(taps, 1);
}

TEST(PicLookFrostedChipTest, BlursThePublishedPictureAndFollowsItsChanges)
{
    QWidget host;
    host.resize(400, 300);
    QWidget surface(&host);
    surface.setGeometry(host.rect());
    // The backdrop is placed over `surface`, with `host` as its parent; the button is found under
    // it by position.
    auto *backdrop = new PicLookBackdrop(&surface, &host);
    PicLookChromeIconButton button(Kind::menu, {}, {}, 40, &host);
    button.move(100, 100);
    host.show();

    // `grab` forces a paint, after which `blurredLastPaint` tells whether that paint used the
    // backdrop.
    button.grab();
    EXPECT_FALSE(button.blurredLastPaint()) << "no picture (a video): plain fill";

    QImage picture(400, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    // The first 120 columns are black, so the 40 px button at x = 100 spans the black-to-white
    // edge at x = 120.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 120; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 0));
    backdrop->setImage(picture);
    button.grab();
    EXPECT_TRUE(button.blurredLastPaint());
    EXPECT_EQ(PicLookBackdrop::under(&button), backdrop);

    // Publishing a null image returns the chip to the plain fill on its next paint.
    backdrop->setImage({});
    button.grab();
    EXPECT_FALSE(button.blurredLastPaint());
}

// A cross-fade is published as its two photos with their opacities; a chip over it must show
// what it shows over the blended frame itself, since both stand for the same picture.
TEST(PicLookFrostedChipTest, AFadeOfTwoPhotosLooksAsItsBlendedFrameDoes)
{
    QWidget host;
    host.resize(400, 300);
    QWidget surface(&host);
    surface.setGeometry(host.rect());
    auto *backdrop = new PicLookBackdrop(&surface, &host);
    // The chip spans x = 60 to 300 and y = 80 to 170, crossing several stripes and the colour
    // split at x = 180.
    PicLookFrostedChip chip(nullptr, PicLookFrostedChip::Radii::all(20), 8, &host);
    chip.setGeometry(60, 80, 240, 90);
    host.show();

    // Stripes alternate every 40 px: x / 40 even is black, odd is white.
    QImage stripes(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            stripes.setPixel(x, y, (x / 40) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QImage halves(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            halves.setPixel(x, y, x < 180 ? qRgb(220, 30, 30) : qRgb(20, 40, 200));

    // Opacities 0.35 and 0.65 sum to 1, so the layers stand for one opaque frame.
    backdrop->setLayers({{stripes, 0.35}, {halves, 0.65}});
    const QImage layered = chip.grab().toImage();
    ASSERT_TRUE(chip.blurredLastPaint());
    // At (40, 150) the stripes are white (40 / 40 = 1, odd), so a frame that differs there holds
    // the red half as well.
    const QImage blended = backdrop->image();
    EXPECT_NE(blended.pixel(40, 150), stripes.pixel(40, 150)) << "the frame holds both photos";
    // The same picture is republished as one flat image, so the two grabs differ only in how the
    // backdrop was published.
    backdrop->setImage(blended);
    const QImage whole = chip.grab().toImage();
    ASSERT_TRUE(chip.blurredLastPaint());

    ASSERT_EQ(layered.size(), whole.size());
    int worst = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QColor a = layered.pixelColor(x, y), b = whole.pixelColor(x, y);
            // Partly transparent edge pixels blend with the grab's background and are left out of
            // the comparison.
            if (b.alpha() < 255) // the rounded edge's fringe
                continue;
            worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
        }
    // At most 6 of 255 levels apart in any channel.
    EXPECT_LE(worst, 6);
}

// Window 1000 × 500, pane 300 × 200. Until a box is declared, `inner` gets 70 and 150 from the
// window; once its parent pane is declared, the values follow the pane instead: 28 and 129.
TEST(PicLookChromeStyleTest, MediaSizeIsTheWindowOrADeclaredBox)
{
    QWidget window;
    window.resize(1000, 500);
    QWidget pane(&window);
    pane.resize(300, 200);
    QWidget inner(&pane);
    EXPECT_DOUBLE_EQ(PicLookChromeStyle::sideControlsBottom(&inner), 70);
    EXPECT_DOUBLE_EQ(PicLookChromeStyle::playbackBarRightInset(&inner), 150);
    PicLookChromeStyle::declareMediaBox(&pane);
    EXPECT_DOUBLE_EQ(PicLookChromeStyle::sideControlsBottom(&inner), 28);
    EXPECT_DOUBLE_EQ(PicLookChromeStyle::playbackBarRightInset(&inner), 129);
}

} // namespace

#include "widgets/pic_look_backdrop_blur.h"

namespace {

// A black-to-white step at x = 200 blurred with 22: 3 × 22 = 66 < 80, so 80 px away on either side
// the grey is already near its end value.
TEST(PicLookBackdropBlurTest, AnEdgeSpreadsOverAboutThreeSigmaOnEachSide)
{
    QImage step(400, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            step.setPixel(x, y, x < 200 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QImage out = PicLookBackdropBlur::blurred(step, step.rect(), 22);
    ASSERT_EQ(out.size(), step.size());
    const auto grey = [&out](int x) { return qRed(out.pixel(x, 50)); };
    EXPECT_LT(grey(200 - 80), 30);
    EXPECT_GT(grey(200 + 80), 225);
    // At the edge itself the grey lies between the two ends, between 70 and 185.
    EXPECT_GT(grey(200), 70);
    EXPECT_LT(grey(200), 185);
    EXPECT_LT(grey(190), grey(210)) << "the transition rises monotonically";
    // An empty rectangle gives a null image, not a copy of the input.
    EXPECT_TRUE(PicLookBackdropBlur::blurred(step, QRect(), 22).isNull());
}

} // namespace

// The disc and glyph are kept between paints: another glyph or size must still be drawn, and an
// unchanged button draws the same every time.
TEST(PicLookChromeIconButtonTest, AnotherGlyphOrSizeIsDrawnAndAnUnchangedButtonDrawsTheSame)
{
    // Two grabs of an unchanged button must give the same pixels.
    PicLookChromeIconButton button(Kind::menu, {}, {}, 40);
    const QImage menu = button.grab().toImage();
    EXPECT_EQ(button.grab().toImage(), menu);

    button.setKind(Kind::back, {});
    const QImage back = button.grab().toImage();
    EXPECT_NE(back, menu);
    // Switching back to menu must redraw exactly the first image, so the kept disc and glyph are
    // replaced on each change of kind.
    button.setKind(Kind::menu, {});
    EXPECT_EQ(button.grab().toImage(), menu);

    // (30, 55) is 25 px from the new disc's centre (30, 30), inside its 30 px radius but below the
    // old 40 px square; the corner (0, 0) is outside the disc.
    button.setButtonSize(60);
    const QImage large = button.grab().toImage();
    ASSERT_EQ(large.size(), QSize(60, 60));
    // The disc fills the larger square: a point inside it but outside the old 40 px square differs
    // from the corner outside the disc.
    EXPECT_NE(large.pixel(30, 55), large.pixel(0, 0));
}
