// The list grid, card frame, painted glyphs and QR overlay on their own.
#include "features/works/artwork_grid_cover.h"
#include "features/lists/qing_empty_cover.h"
#include "features/lists/qing_list_action_button.h"
#include "features/lists/qing_list_action_icon_painter.h"
#include "features/lists/qing_list_card_frame.h"
#include "features/lists/qing_list_code_overlay.h"
#include "features/lists/qing_list_grid.h"
#include "support/test_env.h"
#include "widgets/image_view.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Hosts a QingListGrid filling a shown 1020x800 window; each show() replaces the grid's content
// and counts how many cards the builder made.
struct GridHost
{
    GridHost()
    {
        window.resize(1020, 800);
        grid = new QingListGrid(&window);
        grid->setGeometry(window.rect());
        window.show();
    }
    // Passes the column count twice, the second time as size_t, plus a callback that returns 100
    // for any index.
    void show(int columns, const Json &items)
    {
        // Reset first so built counts only this call's builder runs.
        built = 0;
        grid->setContent(
            columns, items,
            [this](const Json &item, QWidget *parent) -> QWidget * {
                // Runs once per card the grid builds; a null item is expected never to reach it.
                ++built;
                auto *label = new QLabel(QString::fromStdString(item.dump()), parent);
                return label;
            },
            size_t(columns), [](int) { return 100; });
        // Lets pending show and layout events run so card geometry is settled before a test reads
        // it.
        QCoreApplication::processEvents();
    }
    QWidget window;
    QingListGrid *grid = nullptr;
    int built = 0;
};

} // namespace

// 7 items in 5 columns take ceil(7 / 5) = 2 rows; cards[5] opens the second row, so it shares
// cards[0]'s x and width and sits lower.
TEST(QingListGrid, RowsColumnsAndEmptyCells)
{
    GridHost host;
    host.show(5, Json::array({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(host.grid->rowCount(), 2);
    const QList<QWidget *> cards = host.grid->builtCards();
    ASSERT_EQ(cards.size(), 7);
    EXPECT_EQ(cards[5]->width(), cards[0]->width()) << "a short last row keeps the card width";
    EXPECT_EQ(cards[5]->x(), cards[0]->x());
    EXPECT_GT(cards[5]->y(), cards[0]->y());

    // A column count of 0 is raised to 1, so 3 items take 3 rows.
    host.show(0, Json::array({1, 2, 3}));
    EXPECT_EQ(host.grid->columns(), 1) << "columns below 1 count as 1";
    EXPECT_EQ(host.grid->rowCount(), 3);

    // With -3 columns and a null middle item, the builder runs for the two non-null items only.
    host.show(-3, Json::array({1, nullptr, 3}));
    EXPECT_EQ(host.built, 2) << "a null item leaves its cell empty";

    host.show(4, Json::array());
    EXPECT_TRUE(host.grid->builtCards().isEmpty());
    // asList turns any non-array JSON into an empty array and passes an array through unchanged.
    EXPECT_EQ(QingListGrid::asList(Json("x")), Json::array());
    EXPECT_EQ(QingListGrid::asList(Json::array({1})), Json::array({1}));
}

TEST(QingListGlyphs, PlaceholderAspectAndRepaintRule)
{
    // Height follows the cover's height over width: 200 * 1600 / 1000 = 320; a height of 0 falls
    // back to the given width.
    EXPECT_EQ(QingEmptyCover(1000, 0).heightForWidth(200), 200) << "a cover height of 0 gives a square";
    EXPECT_EQ(QingEmptyCover(1000, 1600).heightForWidth(200), 320);

    // shouldRepaint is false only when both kind and colour match the other painter.
    const QingListActionIconPainter white(QingListActionIconKind::Qrcode, Qt::white);
    EXPECT_FALSE(QingListActionIconPainter(QingListActionIconKind::Qrcode, Qt::white).shouldRepaint(white));
    EXPECT_TRUE(QingListActionIconPainter(QingListActionIconKind::Qrcode, Qt::black).shouldRepaint(white));
    EXPECT_TRUE(QingListActionIconPainter(QingListActionIconKind::Delete, Qt::white).shouldRepaint(white));
    EXPECT_EQ(QingListActionButton(QingListActionIconKind::Delete, {}, Qt::white).size(), QSize(42, 42));
    EXPECT_EQ(QingListActionButton(QingListActionIconKind::Qrcode, {}, Qt::white).size(), QSize(24, 24));
}

TEST(QingListCardFrame, HighlightZoomsTheCoverOnlyWithAnimationsOn)
{
    for (const bool animate : {false, true}) {
        SCOPED_TRACE(animate);
        QWidget window;
        window.resize(400, 600);
        auto *cover = new ArtworkGridCover(std::nullopt, 1000, 1600);
        int taps = 0;
        std::vector<bool> hovers;
        QingListCardFrame::Look look{QColor(Qt::red), QFont(), animate};
        auto *share = new QingListActionButton(QingListActionIconKind::Qrcode, {}, Qt::white);
        auto *card = new QingListCardFrame(false, look, cover, QStringLiteral("周末(2)"), share, {}, [&] { ++taps; },
                                           [&](bool in) { hovers.push_back(in); }, &window);
        card->setGeometry(0, 0, 300, QingListCardFrame::heightFor(300, 1000, 1600, QFont(), true));
        window.show();
        // Highlighting recolours the QR glyph and, with animations on, zooms the cover to 1.08.
        card->setHighlighted(true);
        EXPECT_EQ(share->color(), QColor(Qt::black)) << "the QR glyph turns black on the accent";
        if (animate)
            EXPECT_TRUE(TestEnv::waitUntil([&] { return qFuzzyCompare(cover->imageView()->zoom(), 1.08); }));
        else
            EXPECT_EQ(cover->imageView()->zoom(), 1.0);
        // A click inside the card counts one tap; a click on the share button is taken by the
        // button and leaves the count at 1.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, card->height() - 5));
        EXPECT_EQ(taps, 1);
        QTest::mouseClick(share, Qt::LeftButton);
        EXPECT_EQ(taps, 1) << "the button takes its own tap";
    }
}

TEST(QingListCodeOverlay, LoadsOnlyWebAddressesAndHidesOnATap)
{
    int taps = 0;
    // file, javascript, empty and ftp addresses all leave the overlay without an image view.
    for (const char *address : {"file:///etc/passwd", "javascript:alert(1)", "", "ftp://host/x.png"}) {
        QingListCodeOverlay overlay(QString::fromLatin1(address), [&] { ++taps; });
        EXPECT_FALSE(overlay.image()) << address;
    }
    QingListCodeOverlay overlay(QStringLiteral("http://127.0.0.1:9/qr.png"), [&] { ++taps; });
    overlay.resize(300, 500);
    ASSERT_TRUE(overlay.image());
    overlay.show();
    QCoreApplication::processEvents();
    // For a 300x500 overlay: x = (300 - 160) / 2 = 70, y = (500 - 160) / 2 - 25 = 145.
    EXPECT_EQ(overlay.image()->geometry(), QRect(70, 145, 160, 160)) << "160 px, centred 25 px up";
    // A click at (5, 5), outside the image, calls the tap callback once.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 1);
}
