// Rows and grids that scroll their items over the screen behind them: filled while their screen is
// still hidden, then shown, the gaps between their items show that screen, not whatever the window
// held there before.
#include "features/works/artwork_nav_row.h"
#include "features/compare/artwork_compare_picker.h"
#include "features/compare/artwork_compare_strip.h"
#include "support/test_env.h"
#include "support/window_shot.h"
#include "features/viewer/pic_look_thumb_strip.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One widget kind per test instance; name becomes the test's suffix.
struct RowCase
{
    const char *name;
    // Builds the widget, with its items, in page at box.
    std::function<QWidget *(QWidget *page, const QRect &box)> make;
};

// Items with ids 1..count as JSON numbers, titled 作品1, 作品2 and so on, with an empty third field.
QList<ArtworkCompareItem> compareItems(int count)
{
    QList<ArtworkCompareItem> items;
    for (int i = 1; i <= count; ++i)
        items << ArtworkCompareItem{Json(i), QStringLiteral("作品%1").arg(i), std::nullopt};
    return items;
}

const RowCase kRows[] = {
    {"NavRow",
     [](QWidget *page, const QRect &box) -> QWidget * {
         auto *row = new ArtworkNavRow(44, 20, true, page);
         QList<QWidget *> tabs;
         for (int i = 0; i < 4; ++i) {
             // Grey tabs, 80x36 each, so the row has gaps between them for the test to read.
             QWidget *tab = WindowShot::filled(qRgb(60, 60, 60));
             tab->setFixedSize(80, 36);
             tabs << tab;
         }
         row->setItems(tabs);
         row->setGeometry(box.x(), box.y(), box.width(), 44);
         return row;
     }},
    {"ViewerThumbStrip",
     [](QWidget *page, const QRect &box) -> QWidget * {
         auto *strip = new PicLookThumbStrip(page);
         // Three items with no image, so only the strip and its spacing are drawn.
         strip->setItems({std::nullopt, std::nullopt, std::nullopt});
         strip->setGeometry(box.x(), box.y(), box.width(), 100);
         return strip;
     }},
    {"ComparePicker",
     [](QWidget *page, const QRect &box) -> QWidget * {
         // Empty callbacks, since the test only paints the widget.
         auto *picker = new ArtworkComparePicker(compareItems(5), {}, [](QList<ArtworkCompareItem>) {}, [] {},
                                                 std::nullopt, page);
         picker->setGeometry(box);
         return picker;
     }},
    {"CompareStrip",
     [](QWidget *page, const QRect &box) -> QWidget * {
         auto *strip = new ArtworkCompareStrip(compareItems(2), [](const ArtworkCompareItem &) {}, [] {}, page);
         strip->setGeometry(box.x(), box.y(), box.width(), 100);
         return strip;
     }},
};

class ScrolledRowBackgroundTest : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(ScrolledRowBackgroundTest, FilledBeforeItsScreenIsShownItsGapsShowThatScreen)
{
    // What the window showed before, in a colour none of these widgets draws.
    const QRgb before = qRgb(255, 0, 0);
    QWidget window;
    window.resize(900, 700);
    // A red filler over the whole window stands for its earlier content.
    WindowShot::filled(before, &window)->setGeometry(window.rect());
    window.show();
    const QPoint corner(5, 5);
    // Waits until the red is actually on screen, so the later check is against painted pixels.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return WindowShot::take(window).pixel(corner) == before; }));

    // This child is created after the window is shown, so it stays hidden until show(). That lets
    // the widget be built and filled while its screen is still hidden.
    QWidget *screen = WindowShot::filled(qRgb(0, 0, 0), &window);
    screen->setGeometry(window.rect());
    QWidget *widget = GetParam().make(screen, window.rect().adjusted(20, 20, -20, -20));
    screen->show();
    // The corner leaving red shows that the screen has painted.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return WindowShot::take(window).pixel(corner) != before; }));
    // Lets the widget's own pending paints run before the capture.
    QCoreApplication::processEvents();
    // No pixel of the old colour may remain where the widget sits.
    EXPECT_EQ(WindowShot::count(WindowShot::take(window), *widget, before), 0);
}

// gtest names each instance after RowCase::name, which must therefore contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ScrolledRowBackgroundTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowCase> &info) { return std::string(info.param.name); });

} // namespace
