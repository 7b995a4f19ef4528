/*
 * Tests for the download-center widgets. `ActionIconPainter` glyph paths are checked against
 * fractions of their box, with the outlines read through two helpers that walk a path's elements.
 * The category sidebar is checked for how it derives count suffixes, reuses its items on refill
 * and highlights the selected item. The folder table is checked for its spinner and empty states,
 * for making rows only around the view and reusing them on scroll, and for keeping focus through
 * Tab, scrolling and refills. The loading spinner's turns are checked to repaint only the ring's
 * area.
 */
#include "features/downloads/action_icon_painter.h"
#include "features/downloads/download_category_sidebar.h"
#include "features/downloads/download_center_action_button.h"
#include "features/downloads/download_folder_table.h"
#include "widgets/loading_spinner.h"
#include "provider/animation_effect_settings.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

// The count suffix a sidebar row shows.
class DownloadCategorySidebarTestPeer
{
public:
    // Exposes the private static suffix rule: the text a sidebar row shows after its name, or
    // `nullopt` for no suffix.
    static std::optional<QString> itemSuffix(const Json &item) { return DownloadCategorySidebar::_itemSuffix(item); }
};

namespace {

// The points a path passes through, in order, rounded to 1/1000 of the box.
std::vector<QPointF> pointsOf(const QPainterPath &path)
{
    // Rounds each coordinate to three decimals so fractional geometry can be compared exactly, for
    // example 13.9999997 becomes 14.
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        points.emplace_back(std::round(e.x * 1000) / 1000, std::round(e.y * 1000) / 1000);
    }
    return points;
}

// Whether the path has a point within 1/100 of a pixel (of a 100 px box) of the given one.
bool passesThrough(const QPainterPath &path, QPointF point)
{
    // Checks only the path's element points, control points included, not points along its
    // segments; each axis must lie within 0.01.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (std::abs(e.x - point.x()) < 1e-2 && std::abs(e.y - point.y()) < 1e-2)
            return true;
    }
    return false;
}

} // namespace

TEST(DownloadCenterActionIcon, GlyphsFollowTheirFractionsOfTheBox)
{
    // A 100 by 100 box makes each fraction read directly as a percentage.
    const QSizeF box(100, 100);
    const QPainterPath folder = _ActionIconPainter::path(DownloadCenterActionIconKind::folder, box);
    // A closed outline that starts and ends at (14, 38): the tab rises to y 28 and slants back
    // down at x 46, and the body spans x 14 to 86 and y 38 to 78.
    const std::vector<QPointF> outline = {{14, 38}, {14, 28}, {38, 28}, {46, 38}, {86, 38}, {86, 78}, {14, 78}, {14, 38}};
    EXPECT_EQ(pointsOf(folder), outline);

    const QPainterPath move = _ActionIconPainter::path(DownloadCenterActionIconKind::moveFolder, box);
    const std::vector<QPointF> moved = pointsOf(move);
    ASSERT_GE(moved.size(), 8u);
    EXPECT_EQ(moved[0], QPointF(8, 38)); // the folder moved left by 6 % of the width
    // The body's top-right corner, 86 shifted left by 6, is 80.
    EXPECT_EQ(moved[4], QPointF(80, 38));
    // The arrow: a shaft from 52 to 90 at y 58, and head points at (78, 46) and (78, 70).
    for (QPointF p : {QPointF(52, 58), QPointF(90, 58), QPointF(78, 46), QPointF(78, 70)})
        EXPECT_TRUE(passesThrough(move, p)) << p.x() << "," << p.y();

    const QPainterPath removal = _ActionIconPainter::path(DownloadCenterActionIconKind::delete_, box);
    // Lid ends at y 22, handle ends at y 16, and two inner strokes at x 42 and 58 running from y
    // 38 to 70.
    for (QPointF p : {QPointF(28, 22), QPointF(72, 22), QPointF(40, 16), QPointF(60, 16), QPointF(42, 38),
                      QPointF(42, 70), QPointF(58, 38), QPointF(58, 70)})
        EXPECT_TRUE(passesThrough(removal, p)) << p.x() << "," << p.y();
    EXPECT_EQ(removal.boundingRect().toRect(), QRect(26, 16, 48, 68));

    // A wide box: insets follow the short side, fractions the own axis.
    const QPainterPath dashboard = _ActionIconPainter::path(DownloadCenterActionIconKind::dashboard, QSizeF(200, 100));
    // The 12-pixel inset comes from the short side on both axes, so the width is 200 - 24 = 176
    // and the height is 100 - 24 = 76.
    EXPECT_EQ(dashboard.boundingRect(), QRectF(12, 12, 176, 76));
    for (QPointF p : {QPointF(84, 12), QPointF(84, 88), QPointF(84, 50), QPointF(188, 50)})
        EXPECT_TRUE(passesThrough(dashboard, p)) << p.x() << "," << p.y();

    // Each arc starts at its arrowhead; the heads are 16 % of the short side long.
    const QPainterPath refresh = _ActionIconPainter::path(DownloadCenterActionIconKind::refresh, box);
    // Two arcs of radius 32 about (50, 50), half a turn apart. For start -0.35 the tip is about
    // (80.06, 39.03). Each head runs 16 pixels at the tangent plus 2.5 rad, and each arc ends 2.15
    // rad after its start.
    for (const double start : {-0.35, M_PI - 0.35}) {
        const QPointF tip(50 + 32 * std::cos(start), 50 + 32 * std::sin(start));
        EXPECT_TRUE(passesThrough(refresh, tip));
        const double tangent = start + M_PI / 2;
        const QPointF head(tip.x() + 16 * std::cos(tangent + 2.5), tip.y() + 16 * std::sin(tangent + 2.5));
        EXPECT_TRUE(passesThrough(refresh, head));
        const QPointF end(50 + 32 * std::cos(start + 2.15), 50 + 32 * std::sin(start + 2.15));
        EXPECT_TRUE(passesThrough(refresh, end)) << end.x() << "," << end.y();
    }
}

TEST(DownloadCenterActionButton, PressesAndNamesItself)
{
    int pressed = 0;
    DownloadCenterActionButton button("刷新数据", DownloadCenterActionIconKind::refresh, [&] { ++pressed; }, "1");
    button.show();
    EXPECT_EQ(button.accessibleName(), "刷新数据");
    // The button has a fixed height of 36 and a pointing-hand cursor.
    EXPECT_EQ(button.height(), 36);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // One left click runs the callback once.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
}

TEST(DownloadCategorySidebar, SuffixesFromTextOrCounts)
{
    // Negative counts give "计算中". 3.0 counts as 3. A blank suffix falls back to the counts, while
    // a non-blank one is trimmed. A text count, a missing total, a non-text suffix without counts,
    // or a non-map item gives no suffix.
    struct Case
    {
        const char *item;
        std::optional<QString> suffix;
    } cases[] = {
        {R"({"nums":0,"totals":-1})", "计算中"},
        {R"({"nums":-1,"totals":5})", "计算中"},
        {R"({"nums":3.0,"totals":5})", "3 / 5"},
        {R"({"nums":3,"totals":5,"suffix":"   "})", "3 / 5"},
        {R"({"nums":1,"totals":2,"suffix":" 未下载完成 "})", "未下载完成"},
        {R"({"nums":"3","totals":5})", std::nullopt},
        {R"({"nums":3})", std::nullopt},
        {R"({"suffix":7})", std::nullopt},
        {R"("not a map")", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(DownloadCategorySidebarTestPeer::itemSuffix(Json::parse(c.item)), c.suffix);
    }
}

TEST(DownloadCategorySidebar, RefillKeepsItemsInPlaceWithNewTextsAndDropsTheSurplus)
{
    QStringList selected;
    DownloadCategorySidebar sidebar("导航", "1", [&](QString id) { selected.append(id); });
    sidebar.resize(300, 600);
    sidebar.show();
    // Item "a" is the selected id, so it starts highlighted.
    sidebar.setItems(Json::parse(R"([{"id":"a","name":"甲","nums":-1,"totals":-1},{"id":"b","name":"乙"},{"id":"c","name":"丙"}])"),
                     QStringLiteral("a"));
    ASSERT_EQ(sidebar.items().size(), 3);
    DownloadSidebarItem *first = sidebar.items()[0];
    EXPECT_TRUE(first->highlighted());

    // The refill skips the non-object "skip". Item "a" keeps its widget with new counts, the
    // second widget takes "d", and the third widget is dropped.
    sidebar.setItems(Json::parse(R"([{"id":"a","name":"甲","nums":2,"totals":5},"skip",{"id":"d","name":"丁"}])"),
                     QStringLiteral("d"));
    ASSERT_EQ(sidebar.items().size(), 2);
    EXPECT_EQ(sidebar.items()[0], first);
    EXPECT_EQ(first->suffix(), std::optional<QString>("2 / 5"));
    EXPECT_FALSE(first->highlighted());
    DownloadSidebarItem *second = sidebar.items()[1];
    EXPECT_EQ(second->id(), "d");
    EXPECT_EQ(second->name(), "丁");
    EXPECT_EQ(second->accessibleName(), "丁");
    // "d" has no counts, so it shows no suffix.
    EXPECT_EQ(second->suffix(), std::nullopt);
    EXPECT_TRUE(second->highlighted());
    EXPECT_EQ(sidebar.item("b"), nullptr);
    // A click reports the item's id to the callback.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(selected, QStringList({"d"}));
}

TEST(DownloadCategorySidebar, HighlightsTheSelectedItemAndEasesOnlyWithEffectsOn)
{
    QStringList tapped;
    DownloadCategorySidebar sidebar("导航", "1", [&](QString id) { tapped.append(id); });
    sidebar.resize(240, 600);
    // The numeric id 12 is used as the text "12". Its name is shown as plain text, tags included,
    // and with `nullopt` selected no item is highlighted.
    sidebar.setItems(Json::parse(R"([{"id":"home","name":"首页","nums":1,"totals":2},"skip",
                                     {"id":12,"name":"<b>婚纱</b>","nums":-1,"totals":-1}])"),
                     std::nullopt);
    sidebar.show();
    ASSERT_EQ(sidebar.items().size(), 2);
    for (DownloadSidebarItem *item : sidebar.items())
        EXPECT_FALSE(item->highlighted());
    EXPECT_EQ(sidebar.item("12")->name(), "<b>婚纱</b>");
    EXPECT_EQ(sidebar.item("12")->suffix(), "计算中");
    EXPECT_EQ(sidebar.item("home")->suffix(), "1 / 2");
    EXPECT_EQ(sidebar.findChild<QLabel *>("DownloadSidebarTitle")->text(), "导航");

    // With effects off, the highlight colour applies at once and no animation is made.
    AnimationEffectSettings::listenable().setValue(false);
    sidebar.setSelectedId(QString("12"));
    EXPECT_TRUE(sidebar.item("12")->highlighted());
    EXPECT_EQ(sidebar.item("12")->boxColour(), QColor(0xFF2C2C2Cu));
    EXPECT_EQ(sidebar.item("12")->highlightAnimation(), nullptr);

    // With effects on, selecting starts a 160 ms OutCubic easing. The item drops it when done and
    // ends on the same colour as the instant path.
    AnimationEffectSettings::listenable().setValue(true);
    sidebar.setSelectedId(QString("home"));
    QVariantAnimation *easing = sidebar.item("home")->highlightAnimation();
    ASSERT_NE(easing, nullptr);
    EXPECT_EQ(easing->duration(), 160);
    EXPECT_EQ(easing->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_FALSE(sidebar.item("12")->highlighted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar.item("home")->highlightAnimation() == nullptr; }, 5000));
    EXPECT_EQ(sidebar.item("home")->boxColour(), QColor(0xFF2C2C2Cu));
    // The deselected item's box ends fully transparent.
    EXPECT_EQ(sidebar.item("12")->boxColour().alpha(), 0);

    QTest::mouseClick(sidebar.item("12"), Qt::LeftButton);
    EXPECT_EQ(tapped, QStringList({"12"}));
    EXPECT_EQ(sidebar.item("12")->accessibleName(), "<b>婚纱</b>");
}

TEST(DownloadFolderTable, SpinnerWhileLoadingThenEmptyTextOrRows)
{
    QList<QString> tapped;
    DownloadFolderTable table("1", [&](const DownloadFolderGroup &group) { tapped.append(group.key()); });
    table.resize(700, 500);
    table.show();
    // The spinner shows before any groups are set.
    EXPECT_TRUE(table.showsSpinner());

    // An empty list while still loading keeps the spinner and not the empty text.
    table.setGroups({}, true);
    EXPECT_TRUE(table.showsSpinner());
    EXPECT_FALSE(table.showsEmptyText());

    // Only an empty list after loading shows "暂无下载项".
    table.setGroups({}, false);
    EXPECT_TRUE(table.showsEmptyText());
    EXPECT_EQ(table.findChild<QLabel *>("DownloadTableEmpty")->text(), "暂无下载项");

    // Each group is given as key, title, byte size and two counts. In these cases the status reads
    // "已下载" only where the two counts match.
    table.setGroups({{"501", "作品一", 2 * 1048576, 2, 2}, {"502", "", 0, 1, 2}}, false);
    ASSERT_EQ(table.rows().size(), 2);
    const _TableRow *done = table.rows()[0];
    // The title is "key - title", or the key alone when the title is empty.
    EXPECT_EQ(done->titleText(), "501 - 作品一");
    // 2 × 1048576 bytes reads "2.00M"; a zero size reads "--".
    EXPECT_EQ(done->sizeText(), "2.00M");
    EXPECT_EQ(done->statusText(), "已下载");
    EXPECT_EQ(done->statusColour(), QColor(0xFF07C160u));
    const _TableRow *partial = table.rows()[1];
    EXPECT_EQ(partial->titleText(), "502");
    EXPECT_EQ(partial->sizeText(), "--");
    EXPECT_EQ(partial->statusText(), "未下载");
    EXPECT_EQ(partial->statusColour(), QColor(0xFF8E8E8Eu));
    EXPECT_EQ(partial->height(), 52);

    QTest::mouseClick(table.rows()[1], Qt::LeftButton);
    EXPECT_EQ(tapped, QList<QString>({"502"}));

    // A refill shows the new groups in the rows already there and drops the surplus.
    _TableRow *kept = table.rows()[0];
    table.setGroups({{"503", "作品三", 0, 0, 1}}, false);
    ASSERT_EQ(table.rows().size(), 1);
    EXPECT_EQ(table.rows()[0], kept);
    EXPECT_EQ(kept->titleText(), "503 - 作品三");
    EXPECT_EQ(kept->accessibleName(), "503 - 作品三");
    EXPECT_EQ(kept->sizeText(), "--");
    EXPECT_EQ(kept->statusText(), "未下载");
    EXPECT_EQ(kept->statusColour(), QColor(0xFF8E8E8Eu));
    // Confirms the reused row repaints its status label in the new grey, with exactly one label
    // showing that text.
    QStringList shown;
    for (const QLabel *label : kept->findChildren<QLabel *>()) {
        if (label->text() == "未下载")
            shown.append(label->palette().color(label->foregroundRole()).name());
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "#8e8e8e");
    QTest::mouseClick(kept, Qt::LeftButton);
    EXPECT_EQ(tapped, QList<QString>({"502", "503"}));

    // A longer refill keeps the existing row and adds one for the extra group.
    table.setGroups({{"503", "作品三", 1048576, 1, 1}, {"504", "", 0, 0, 1}}, false);
    ASSERT_EQ(table.rows().size(), 2);
    EXPECT_EQ(table.rows()[0], kept);
    EXPECT_EQ(kept->statusText(), "已下载");
    EXPECT_EQ(kept->sizeText(), "1.00M");
    EXPECT_EQ(table.rows()[1]->titleText(), "504");
    QTest::mouseClick(table.rows()[1], Qt::LeftButton);
    EXPECT_EQ(tapped, QList<QString>({"502", "503", "504"}));
}

// A category of thousands of groups makes rows only around the view, and scrolling hands them on.
TEST(DownloadFolderTable, LongCategoryMakesOnlyTheRowsInView)
{
    QList<QString> tapped;
    DownloadFolderTable table("1", [&](const DownloadFolderGroup &group) { tapped.append(group.key()); });
    table.resize(700, 500);
    table.show();
    QList<DownloadFolderGroup> groups;
    for (int i = 0; i < 2000; ++i)
        groups.append({QString::number(i), QStringLiteral("作品%1").arg(i), i * 1024, 1, 1});
    table.setGroups(groups, false);

    QScrollBar *bar = table.scrollArea()->verticalScrollBar();
    const int viewport = table.scrollArea()->viewport()->height();
    // A screenful, the row cut at each edge, and the margin beyond each edge.
    const int screenful = viewport / _TableRow::kHeight + 2 + 2 * 2;
    // Checks that rows exist only around the view and that no hidden widgets stay behind. From
    // `firstRowIndex`, each row shows the next group in order at y = index × `kHeight` in the
    // content. One row covers the view's top edge.
    const auto rowsShowTheirGroups = [&](const char *where) {
        SCOPED_TRACE(where);
        const QList<_TableRow *> made = table.findChildren<_TableRow *>();
        EXPECT_LE(made.size(), screenful);
        EXPECT_EQ(made.size(), table.rows().size());
        bool viewTopShown = false;
        for (int k = 0; k < table.rows().size(); ++k) {
            const _TableRow *row = table.rows()[k];
            const int index = table.firstRowIndex() + k;
            EXPECT_EQ(row->group().key(), QString::number(index));
            EXPECT_EQ(row->y(), index * _TableRow::kHeight);
            EXPECT_TRUE(row->isVisible());
            viewTopShown |= row->geometry().contains(0, bar->value());
        }
        EXPECT_TRUE(viewTopShown);
    };
    // The content is as tall as all 2000 rows, so the scroll range is that height minus the
    // viewport.
    EXPECT_EQ(bar->maximum(), 2000 * _TableRow::kHeight - viewport);
    rowsShowTheirGroups("top");

    // Lands 20 pixels into row 1000, so a row is cut at the view's top.
    bar->setValue(1000 * _TableRow::kHeight + 20);
    rowsShowTheirGroups("middle");
    const QList<_TableRow *> before = table.rows();
    // One row further down reuses the same widgets. The first row moves to the end and the others
    // shift up by one, keeping their groups.
    bar->setValue(bar->value() + _TableRow::kHeight);
    // A short scroll makes no new rows, and the rows still in view keep their groups.
    const QList<_TableRow *> after = table.rows();
    EXPECT_EQ(QSet<_TableRow *>(after.cbegin(), after.cend()), QSet<_TableRow *>(before.cbegin(), before.cend()));
    EXPECT_EQ(after.mid(0, before.size() - 1), before.mid(1));
    // A click reports the group shown at that position, `firstRowIndex` + 3.
    QTest::mouseClick(table.rows()[3], Qt::LeftButton);
    EXPECT_EQ(tapped, QList<QString>({QString::number(table.firstRowIndex() + 3)}));

    bar->setValue(bar->maximum());
    rowsShowTheirGroups("end");
    EXPECT_EQ(table.rows().last()->group().key(), "1999");

    // The category shrinks while the view is at its end: the rows show the groups that remain.
    groups = groups.mid(0, 30);
    // Shrinking to 30 groups while scrolled to the end must show group 29 in the last row at once.
    table.setGroups(groups, false);
    EXPECT_EQ(table.rows().last()->group().key(), "29");
    // Lets the scroll range settle to the shorter content before the full check.
    QTest::qWait(0);
    rowsShowTheirGroups("shrunk");
}

// Tab from the last row in view scrolls the table on in the groups' order: a row keeps its group
// while the group stays in view, so the focus never sits on a row that is then given another.
TEST(DownloadFolderTable, TabWalksTheGroupsInOrderAcrossScrolls)
{
    DownloadFolderTable table("1", [](const DownloadFolderGroup &) {});
    table.resize(700, 500);
    QList<DownloadFolderGroup> groups;
    for (int i = 0; i < 300; ++i)
        groups.append({QString::number(i), QStringLiteral("作品%1").arg(i), 1024, 1, 1});
    table.setGroups(groups, false);
    table.show();
    // Key clicks need an active window for focus to move between rows.
    table.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
    QScrollBar *bar = table.scrollArea()->verticalScrollBar();
    const int viewport = table.scrollArea()->viewport()->height();
    const auto focused = [] { return qobject_cast<_TableRow *>(QApplication::focusWidget()); };
    // True only when the row lies wholly inside the visible part of the content.
    const auto inView = [&](const QWidget *row) {
        return row->y() >= bar->value() && row->y() + row->height() <= bar->value() + viewport;
    };
    const auto expectFocusOn = [&](int index, const char *where) {
        SCOPED_TRACE(where);
        const _TableRow *row = focused();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->group().key(), QString::number(index));
        EXPECT_TRUE(inView(row));
    };

    // Rows start at group 0 at the top, so this row holds the group with the same index.
    int index = viewport / _TableRow::kHeight - 1; // the last row wholly in view
    table.rows()[index]->setFocus(Qt::TabFocusReason);
    // Each Tab moves focus to the next group and scrolls it fully into view, 40 groups past the
    // first screenful.
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        expectFocusOn(++index, "tab");
    }
    EXPECT_GT(bar->value(), 0);
    // Shift+Tab goes back one group.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    expectFocusOn(--index, "shift+tab");

    // Scrolled far away, the focused row keeps its group and the view stays where it was put;
    // Tab then goes on from that group.
    _TableRow *row = focused();
    // Scrolls in half-row steps to row 120. The focused row never changes group and never pulls
    // the view back.
    for (int value = bar->value(); value < 120 * _TableRow::kHeight; value += _TableRow::kHeight / 2) {
        bar->setValue(value);
        ASSERT_EQ(focused(), row) << value;
        ASSERT_EQ(row->group().key(), QString::number(index)) << value;
        ASSERT_EQ(bar->value(), value);
    }
    // Tab from the row that is now out of view continues from its group and brings the next group
    // into view.
    QTest::keyClick(row, Qt::Key_Tab);
    expectFocusOn(++index, "tab after scrolling away");

    // The focused group is gone from a refill: the focus moves to the nearest group left.
    table.setGroups(groups.mid(0, 30), false);
    // Lets the focus move on the refill take place before checking.
    QTest::qWait(0);
    expectFocusOn(29, "shrunk");
}

// A turn repaints the ring and what its stroke covers, not the whole list area the spinner fills.
TEST(LoadingSpinner, TurnsRepaintOnlyTheRing)
{
    // Records each paint rectangle and returns false, so painting still happens.
    struct PaintedAreas : QObject
    {
        QList<QRect> areas;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                areas.append(static_cast<QPaintEvent *>(event)->rect());
            return false;
        }
    } painted;
    // Two ring sizes, each with its own stroke width.
    for (const auto &[side, stroke] : {std::pair{32, 3.0}, std::pair{48, 2.5}}) {
        SCOPED_TRACE(side);
        QWidget window;
        window.resize(1000, 900);
        auto *spinner = new LoadingSpinner(&window);
        // The spinner covers the whole 1000 by 900 window, so a full repaint would be far wider
        // than the ring.
        spinner->setGeometry(window.rect());
        spinner->setRing(side, stroke, Qt::white);
        spinner->installEventFilter(&painted);
        painted.areas.clear();
        window.show();
        // The first paint covers the whole spinner; the turns come after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.areas.isEmpty(); }, 5000));
        painted.areas.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return painted.areas.size() >= 2; }, 5000));
        // The inked area is the circle grown by half the stroke on each side, centred in the
        // spinner.
        const QRectF inked = spinner->circle().adjusted(-stroke / 2, -stroke / 2, stroke / 2, stroke / 2);
        EXPECT_EQ(inked.center(), QRectF(spinner->rect()).center());
        for (const QRect &area : std::as_const(painted.areas)) {
            // Each turn's rectangle holds the whole inked ring and is at most side + stroke + 6
            // wide, for example 32 + 3 + 6 = 41 pixels.
            EXPECT_TRUE(QRectF(area).contains(inked)) << area.x() << ',' << area.y() << ' ' << area.width();
            EXPECT_LE(area.width(), side + stroke + 6);
        }
    }
}
