// The works grid makes rows ahead of a scroll in idle turns, so the frame that brings a row into
// view finds its cards made; the cells stay in item order with empty cells left empty.
#include "features/works/artwork_works_grid.h"
#include "support/test_env.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// 400×300 viewport, 2 columns, rows 150 px apart: at offset 0 rows 0–4 lie in the made band.
struct GridHost
{
    ArtworkWorksGrid grid;
    int made = 0;

    explicit GridHost(const Json &items)
    {
        grid.resize(400, 300);
        grid.show();
        ArtworkWorksGrid::Rows rows;
        rows.columns = 2;
        rows.cardHeight = [](int) { return 120; };
        grid.setContent(items, rows, [this](const Json &item, QWidget *parent) {
            ++made;
            auto *card = new QWidget(parent);
            card->setProperty("itemId", item.value("id", -1));
            return card;
        });
    }
};

Json numbered(int count)
{
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(Json{{"id", i}});
    return items;
}

} // namespace

TEST(ArtworkWorksGrid, AScrolledGridMakesTheNextRowAheadSoBringingItInMakesNoCard)
{
    GridHost host(numbered(40));
    // Unscrolled: only the band, nothing ahead, even after idle turns.
    QTest::qWait(30);
    EXPECT_EQ(host.grid.builtRows(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(host.made, 10);

    host.grid.jumpTo(40);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return host.grid.builtRows().contains(5) && host.made == 12; }))
        << host.made;
    const int before = host.made;
    host.grid.jumpTo(150); // row 5 enters the band
    EXPECT_EQ(host.made, before);

    // Scrolling back up makes the row above ahead too; rows far below are dropped.
    host.grid.jumpTo(2000);
    host.grid.jumpTo(1960);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return host.grid.builtRows().contains(9); }));
    EXPECT_EQ(host.grid.builtRows().first(), 9);
    EXPECT_LE(host.grid.builtRows().last(), 18);
    const int afterUp = host.made;
    host.grid.jumpTo(1800); // row 9 enters the band: made ahead already
    EXPECT_EQ(host.made, afterUp);
}

TEST(ArtworkWorksGrid, RowsMadeAheadKeepItemOrderAndEmptyCells)
{
    Json items = numbered(30);
    items[11] = nullptr; // row 5, second cell
    items[12] = nullptr; // row 6, first cell
    GridHost host(items);
    host.grid.jumpTo(40);
    host.grid.jumpTo(200);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return host.grid.builtRows().contains(6) && host.made == 12; }));
    host.grid.jumpTo(330); // rows 5 and 6, both made ahead, now inside the band
    const double cell = host.grid.cellWidth();
    for (QWidget *card : host.grid.builtCards()) {
        const int id = card->property("itemId").toInt();
        ASSERT_NE(id, 11);
        ASSERT_NE(id, 12);
        EXPECT_EQ(card->y(), host.grid.rowTop(id / 2) - host.grid.offset()) << id;
        EXPECT_EQ(card->x() > cell / 2, id % 2 == 1) << id;
        EXPECT_TRUE(card->isVisible()) << id;
    }
    QList<int> ids;
    for (QWidget *card : host.grid.builtCards())
        ids << card->property("itemId").toInt();
    EXPECT_TRUE(ids.contains(10) && ids.contains(13));

    // A new list starts over: nothing made ahead until it is scrolled again.
    host.grid.setContent(numbered(40), ArtworkWorksGrid::Rows{2, 0, 30, [](int) { return 120; }},
                         [](const Json &, QWidget *parent) { return new QWidget(parent); });
    QTest::qWait(30);
    EXPECT_EQ(host.grid.builtRows(), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
}
