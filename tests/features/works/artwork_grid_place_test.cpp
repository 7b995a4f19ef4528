// The grid place of the works screens: the offset saved for a return waits for the first list
// (every list starts at the top), and the scrolling flag follows the grid.
#include "provider/common_datas.h"
#include "features/works/artwork_grid_place.h"
#include "features/works/artwork_works_grid.h"
#include "support/test_env.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

void fill(ArtworkWorksGrid &grid, int count)
{
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(Json{{"id", i}});
    ArtworkWorksGrid::Rows rows;
    rows.columns = 2;
    rows.cardHeight = [](int) { return 120; };
    grid.setContent(items, rows, [](const Json &, QWidget *parent) { return new QWidget(parent); });
}

} // namespace

TEST(ArtworkGridPlace, ASavedOffsetWaitsForTheFirstListAndTheScrollFlagFollowsTheGrid)
{
    commonDatas::instance().changeScrollTop(300);
    ArtworkWorksGrid grid;
    grid.resize(400, 300);
    grid.show();
    bool arrived = false;
    ArtworkGridPlace place(&grid, [&] { return arrived; }, [] { return true; }, nullptr);

    // The restore comes before any list: nothing to scroll yet, so it waits.
    QTest::qWait(ArtworkGridPlace::kRestoreMs + 100);
    EXPECT_EQ(grid.offset(), 0);

    fill(grid, 40);
    arrived = true;
    place._scrollWorkGridToTop();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return grid.offset() == 300; })) << grid.offset();

    // Later lists start at the top; the saved offset served once.
    place._scrollWorkGridToTop();
    QTest::qWait(50);
    EXPECT_EQ(grid.offset(), 0);

    grid.jumpTo(120);
    EXPECT_TRUE(place.isScrolling());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !place.isScrolling(); }));
    commonDatas::instance().changeScrollTop(0);
}

TEST(ArtworkGridPlace, AScreenOpenedAnewStartsAtItsTopWhateverWasSaved)
{
    commonDatas::instance().changeScrollTop(300);
    ArtworkWorksGrid grid;
    grid.resize(400, 300);
    grid.show();
    fill(grid, 40);
    ArtworkGridPlace place(&grid, [] { return true; }, [] { return false; }, nullptr);
    place._scrollWorkGridToTop();
    QTest::qWait(ArtworkGridPlace::kRestoreMs + 100);
    EXPECT_EQ(grid.offset(), 0);
    commonDatas::instance().changeScrollTop(0);
}
