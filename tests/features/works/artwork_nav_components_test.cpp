/*
 * Checks how a nav entry gets its English label, the chevron geometry and repaint rule of the
 * scroll arrow, and the hover zoom of a clipped picture. The label rules go through the shop types
 * set on AppGlobal, so each test sets them and clears them at the end. The zoom test switches the
 * shared animation setting while hovering to see that the zoom follows it at once.
 */
#include "provider/app_global.h"
#include "widgets/artwork_hover_zoom_clip.h"
#include "features/works/artwork_nav_english.h"
#include "features/works/artwork_nav_scroll_arrow_icon.h"
#include "provider/animation_effect_settings.h"
#include "support/test_env.h"
#include "widgets/image_view.h"

#include <QEnterEvent>
#include <gtest/gtest.h>

namespace {

// Builds a shop type from id, Chinese name, sort value and optional English name.
ShopTypeEntry type(const char *id, const char *name, const char *sort, std::optional<QString> english)
{
    return ShopTypeEntry{QString(id), QString(name), QString(sort), english};
}

// Sends synthetic enter or leave events straight to the widget; no real pointer is moved.
void hover(QWidget *widget, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

} // namespace

TEST(ArtworkNavEnglish, RecordAndShopTypeRules)
{
    // A record that is not an object has no English name.
    EXPECT_EQ(menuRecordEnglish(Json::array({1})), "");
    EXPECT_EQ(menuRecordEnglish(Json("text")), "");
    // Blank and null fields are skipped and the found value is trimmed; a number becomes its text.
    EXPECT_EQ(menuRecordEnglish(*parseJson(QByteArray(R"({"englishname":"  ","englishName":null,"name_e":"Wedding "})"))),
              "Wedding");
    EXPECT_EQ(menuRecordEnglish(*parseJson(QByteArray(R"({"nameE":12})"))), "12");

    // Order matters: the cases depend on which entry is met first.
    AppGlobal::instance().setShopTypes(QList<ShopTypeEntry>{
        type("1", "婚纱", "12", QString()),        // matches by sort, but has no English name
        type("2", "写真", "30", QString("Portrait")),
        type("12", "旅拍", "40", QString("Travel")), // matches 12 by id, later
        type("9", "儿童", "", std::nullopt),
    });
    struct Case
    {
        const char *name;
        QString chinese, home, record, typeId, expected;
    } cases[] = {
        {"sort match without english skips to a later id match", "", "", "", " 12 ", "Travel"},
        {"sort match", "", "", "", "30", "Portrait"},
        {"chinese name match", "写真", "", "", "77", "Portrait"},
        {"no match: record english", "无", "Home", " Rec ", "77", "Rec"},
        {"no match: home menu english", "无", " Home ", "", "77", "Home"},
        {"match without english anywhere", "儿童", "", "", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveArtworkNavEnglish(c.chinese, c.home, c.record, c.typeId), c.expected) << c.name;
    // Without shop types nothing matches, and with no fallbacks the label is empty.
    AppGlobal::instance().setShopTypes(std::nullopt);
    EXPECT_EQ(resolveArtworkNavEnglish("", "", "", "12"), "");
}

TEST(ArtworkNavScrollArrow, ChevronGeometryAndRepaints)
{
    const QSizeF box(18.4, 18.4);
    // The chevron runs between fractions of the box: x at 0.68 and 0.32, y at 0.22 and 0.78, with
    // both lines sharing the tip.
    const auto left = ArtworkNavScrollArrowPainter(true, Qt::white).lines(box);
    EXPECT_DOUBLE_EQ(left[0].p2().x(), 0.32 * 18.4);
    EXPECT_DOUBLE_EQ(left[0].p1().x(), 0.68 * 18.4);
    EXPECT_DOUBLE_EQ(left[0].p1().y(), 0.22 * 18.4);
    EXPECT_DOUBLE_EQ(left[1].p2().y(), 0.78 * 18.4);
    EXPECT_EQ(left[0].p2(), left[1].p1());
    const auto right = ArtworkNavScrollArrowPainter(false, Qt::white).lines(QSizeF(100, 50));
    // A right arrow puts its tip at 0.68 of the width and half the height: 68 and 25 for 100x50.
    EXPECT_DOUBLE_EQ(right[0].p2().x(), 68);
    EXPECT_DOUBLE_EQ(right[0].p2().y(), 25);

    const ArtworkNavScrollArrowPainter base(true, QColor("#e9ca97"));
    // A repaint is needed only when the colour or the direction differs.
    EXPECT_FALSE(ArtworkNavScrollArrowPainter(true, QColor("#e9ca97")).shouldRepaint(base));
    EXPECT_TRUE(ArtworkNavScrollArrowPainter(true, QColor("#ffffff")).shouldRepaint(base));
    EXPECT_TRUE(ArtworkNavScrollArrowPainter(false, QColor("#e9ca97")).shouldRepaint(base));
    ArtworkNavScrollArrowIcon icon(true, Qt::white);
    EXPECT_EQ(icon.size(), QSize(19, 19));
    EXPECT_TRUE(icon.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(ArtworkHoverZoomClip, ZoomsOnlyWhileHoveredWithAnimationsOn)
{
    // Animations start off, so hovering alone must not zoom.
    AnimationEffectSettings::listenable().setValue(false);
    auto *image = new ImageView();
    ArtworkHoverZoomClip clip(image);
    clip.resize(120, 80);
    clip.show();
    EXPECT_EQ(image->geometry(), QRect(0, 0, 120, 80)); // the picture is clipped to the cell

    hover(&clip, true);
    EXPECT_TRUE(clip.hovered());
    EXPECT_DOUBLE_EQ(image->zoom(), 1.0);

    // Switching animations on while the pointer rests on the cell zooms it.
    AnimationEffectSettings::listenable().setValue(true);
    EXPECT_DOUBLE_EQ(clip.targetScale(), 1.08);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return image->zoom() == 1.08; }, 3000));

    // Off while zoomed snaps back at once.
    AnimationEffectSettings::listenable().setValue(false);
    EXPECT_DOUBLE_EQ(image->zoom(), 1.0);

    AnimationEffectSettings::listenable().setValue(true);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return image->zoom() == 1.08; }, 3000));
    hover(&clip, false);
    EXPECT_FALSE(clip.hovered());
    // Leaving eases the zoom back, unlike switching animations off, which snaps.
    EXPECT_GT(image->zoom(), 1.0); // eased back, not snapped
    ASSERT_TRUE(TestEnv::waitUntil([&] { return image->zoom() == 1.0; }, 3000));
    EXPECT_EQ(clip.cursor().shape(), Qt::PointingHandCursor);
}
