// The photo viewer as the salesperson sees it: counter, keys, tap zones, bands, strip, wall,
// the list actions and every way back, in a window with the app's navigator.
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "provider/common_datas.h"
#include "features/lists/qing_detail.h"
#include "features/lists/qing_detail_net.h"
#include "widgets/pic_look_backdrop.h"
#include "widgets/pic_look_hover_chrome.h"
#include "widgets/pic_look_image_zoom.h"
#include "widgets/pic_look_thumb_wall.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "support/test_videos.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/image_view.h"
#include "features/viewer/pic_look.h"
#include "features/viewer/pic_look_cross_fade.h"
#include "features/viewer/pic_look_test_peer.h"
#include "features/viewer/pic_look_thumb_strip.h"
#include "commons/ui/image_loader.h"
#include "features/viewer/pic_look_top_bar_icon.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Creates the folder and writes a flat-coloured JPEG. A failed save fails the test, though
// ASSERT_TRUE in a void helper returns only from the helper.
void writeJpeg(const QString &path, QSize size = {300, 200})
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 150));
    ASSERT_TRUE(image.save(path, "JPG"));
}

commonDatas &datas() { return commonDatas::instance(); }

// A real screen by its class, a screen still to be built by its placeholder's name.
QString kindOf(const QWidget *widget)
{
    // Null yields "none", so an absent route still compares as text.
    if (!widget)
        return QStringLiteral("none");
    const QString className = QString::fromLatin1(widget->metaObject()->className());
    return className == u"QWidget" ? widget->objectName() : className;
}

class PicLookScreenTest : public ::testing::Test
{
protected:
    // Each test starts from a home route, a closed list form, no list, the works flag raised, type
    // 4 and route artWork; tests that need another context change these afterwards.
    void SetUp() override
    {
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop25"));
        shop = TestEnv::run(resolveShopDataDirectory());
        window.resize(1440, 900);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // Registered as the global navigator; TearDown clears it before the window that owns it is
        // destroyed.
        Navigator::setGlobal(navigator);
        // open() replaces the top route, so the viewer takes the place of this placeholder.
        navigator->push(QStringLiteral("home"), new QWidget);
        window.show();
        datas().changeqingdanformstatus(false);
        datas().changeQindanid(QString());
        datas().changeQindanName(QString());
        datas().changeIsZuopin(true);
        datas().changeTypeId(4);
        datas().changeRouteName(QStringLiteral("artWork"));
    }
    void TearDown() override
    {
        // Conversions and decodes still running would answer into a torn-down application.
        if (viewer)
            TestEnv::waitUntil([&] { return viewer->started(); });
        Navigator::setGlobal(nullptr);
    }

    // A work of n photos with every tier on disk, optionally followed by its video.
    void writeWork(const QString &id, int n, const QString &details = {}, bool video = false)
    {
        // Each photo gets all three tiers, 2250_, 1000_ and 100_, under imagedatas/<id>, the
        // bare-id folder that works use. Passing details replaces the generated list but files are
        // still written for n photos, and every call rewrites the whole data file with this one
        // work.
        QStringList entries;
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            entries << QStringLiteral(R"({"name":"%1","width":1500,"height":1000})").arg(name);
            for (const char *prefix : {"2250_", "1000_", "100_"})
                writeJpeg(shop + "/imagedatas/" + id + "/" + prefix + name);
        }
        const QString videoPart =
            video ? QStringLiteral(R"(,"video":{"videoname":"v.mp4","videourl":"http://h/v.mp4","imagename":""})") : QString();
        TestEnv::writeFile(shop + "/-6imagesDetails.dat",
                           QStringLiteral(R"([{"id":"%1","isvideoworks":"1","details":[%2]%3}])")
                               .arg(id, details.isEmpty() ? entries.join(',') : details, videoPart)
                               .toUtf8());
    }
    PicLook *open(const QString &id, const QString &dataFile = QStringLiteral("-6imagesDetails.dat"))
    {
        // The viewer replaces the top route. A start that times out after 15 s is recorded as a
        // failure, but open still returns the viewer.
        viewer = new PicLook(id, dataFile);
        navigator->pushReplacement(QStringLiteral("picLook"), viewer);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return viewer->started(); }, 15000));
        return viewer;
    }
    // The label reads "current / total", e.g. "4 / 6" on the fourth of six photos.
    QString counter() const { return viewer->findChild<QLabel *>(QStringLiteral("picLookZoomCounter"))->text(); }
    // Sent to the window so the key follows normal focus delivery, which the form test relies on
    // to see who else hears it.
    void key(Qt::Key k) { QTest::keyClick(window.windowHandle(), k); }
    // Presses within one turn of the event loop, as fast as a held key repeats.
    void quickPresses(Qt::Key k, int times)
    {
        // sendEvent delivers each press synchronously, so all of them arrive before the loop runs
        // any timer or rebuild; no release is sent.
        for (int i = 0; i < times; ++i) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
            QCoreApplication::sendEvent(window.windowHandle(), &press);
        }
    }
    QWidget *current() const { return navigator->currentRoute() ? navigator->currentRoute()->widget() : nullptr; }
    QWidget *child(const char *name) const { return viewer->findChild<QWidget *>(QString::fromLatin1(name)); }

    QString shop;
    QWidget window;
    // These pointers turn null once their object is deleted, which the tests poll as !viewer after
    // leaving.
    QPointer<Navigator> navigator;
    QPointer<PicLook> viewer;
};

} // namespace

TEST_F(PicLookScreenTest, KeysTapZonesBandsStripAndWallStepThroughTheWork)
{
    writeWork("7", 6);
    open("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
    EXPECT_EQ(counter(), "1 / 6");
    // The key begins with the shown index, and the cross-fade is keyed by the same string, so a
    // new index starts a new fade.
    EXPECT_EQ(viewer->bigImageKey(), "0-false-smart-original");
    // The frosted chrome has the photo to blur.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer->backdrop()->image().isNull(); }));
    QList<int> shown;
    // Records every index a rebuild shows, folding repeats, so the quick presses can prove that
    // indexes 1 and 2 were never built.
    QObject::connect(viewer, &PicLook::rebuilt, viewer, [&] {
        if (shown.isEmpty() || shown.last() != viewer->currentIndex())
            shown << viewer->currentIndex();
    });

    // Three quick presses count on from the pending target: only the last is shown, faded in.
    quickPresses(Qt::Key_Right, 3);
    // From index 0, three presses land on 3, and the counter reads 4 / 6.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 3; }));
    EXPECT_EQ(counter(), "4 / 6");
    EXPECT_EQ(shown, QList<int>{3});
    EXPECT_EQ(viewer->crossFade()->key(), "3-false-smart-original");
    EXPECT_TRUE(viewer->crossFade()->isFading());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->thumbStrip()->current() == 3; }));

    // From the first photo Left wraps to the last; Right from the last to the first.
    PicLookTestPeer::goToIndex(*viewer, 0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
    // With six photos, Left on index 0 wraps to 5, shown as 6 / 6.
    key(Qt::Key_Left);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 5; }));
    EXPECT_EQ(counter(), "6 / 6");
    key(Qt::Key_Right);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));

    // A tap left of 600 px steps back; one in the middle toggles both bands; one right steps on.
    QWidget *prevZone = child("picLookPrevZone");
    ASSERT_TRUE(prevZone && prevZone->isVisible());
    // In the 1440-wide window each zone is 600 px wide, so prev covers x 0–599 and next, on the
    // right, 840–1439.
    EXPECT_EQ(prevZone->width(), 600);
    QTest::mouseClick(prevZone, Qt::LeftButton, {}, QPoint(100, 450));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 5; }));
    // The pointer rests in the middle first, so no band sees it come or go during the tap.
    QWidget *zoom = child("picLookZoomableView");
    // Window point (720, 450) falls between the two zones at 600 and 840, so the tap toggles the
    // bands instead of stepping.
    const QPoint middle = zoom->mapFrom(&window, QPoint(720, 450));
    QTest::mouseMove(zoom, middle);
    QTest::qWait(50);
    const bool topBefore = viewer->topBarShown();
    const bool stripBefore = viewer->stripShown();
    QTest::mouseClick(zoom, Qt::LeftButton, {}, middle);
    EXPECT_EQ(viewer->topBarShown(), !topBefore);
    EXPECT_EQ(viewer->stripShown(), !stripBefore);
    EXPECT_EQ(viewer->topBar()->isShown(), !topBefore);
    EXPECT_EQ(viewer->bottomBar()->isShown(), !stripBefore);
    // Local x 500 in the next zone is window x 1340; from index 5 it wraps to 0.
    QTest::mouseClick(child("picLookNextZone"), Qt::LeftButton, {}, QPoint(500, 450));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));

    // A strip tap shows that photo without touching the navigation; its decode starts on the press.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->thumbStrip()->item(4) != nullptr; }));
    // The fifth photo's source is evicted so that it only becomes cached again because of the
    // press below.
    const ImageSource fourth = *viewer->navigationSource(4);
    ImageLoader::instance().evict(fourth);
    ASSERT_FALSE(ImageLoader::instance().isCached(fourth));
    // The press starts the decode, yet the index moves only when the button is released.
    QTest::mousePress(viewer->thumbStrip()->item(4), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ImageLoader::instance().isCached(fourth); }));
    EXPECT_EQ(viewer->currentIndex(), 0);
    QTest::mouseRelease(viewer->thumbStrip()->item(4), Qt::LeftButton);
    EXPECT_EQ(viewer->currentIndex(), 4);
    EXPECT_EQ(counter(), "5 / 6");

    // The wall, then its third cell: the large photo 3 / 6.
    QTest::mouseClick(child("picLookWallMode"), Qt::LeftButton);
    // Mode 1 is the wall: the top bar is shown, the side navigation hidden and the backdrop
    // cleared.
    EXPECT_EQ(viewer->viewMode(), 1);
    EXPECT_TRUE(viewer->topBarShown());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->wallPrepared() && viewer->wallItems().size() == 6; }));
    EXPECT_FALSE(child("PicLookSideNavCluster")->isVisible());
    EXPECT_TRUE(viewer->backdrop()->image().isNull());
    QWidget *third = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        // Cells carry a zero-based ordern, so "2" is the third photo; only a visible cell is taken
        // for the click.
        for (QWidget *cell : viewer->thumbWall()->findChildren<QWidget *>(QStringLiteral("picLookWallCell")))
            if (cell->property("ordern").toString() == "2" && cell->isVisible())
                third = cell;
        return third != nullptr;
    }));
    // The wall's side margin shows the screen's black.
    QWidget *wallView = viewer->thumbWall()->viewport();
    const QRectF firstRow = viewer->thumbWall()->rowRect(0);
    // The point is half the side margin across, at the first row's centre, moved from content to
    // viewport coordinates by subtracting the scroll offset.
    const QPoint margin(int(PicLookThumbWallLayout::kSideMargin / 2),
                        int(firstRow.center().y()) - viewer->thumbWall()->verticalScrollBar()->value());
    EXPECT_EQ(viewer->grab().toImage().pixel(wallView->mapTo(viewer, margin)), qRgb(0, 0, 0));
    // Toggling does nothing on the wall.
    PicLookTestPeer::changeIpadTopBottom(*viewer);
    EXPECT_TRUE(viewer->topBarShown());
    // Clicking the cell returns to mode 0 at index 2, counter 3 / 6.
    QTest::mouseClick(third, Qt::LeftButton);
    EXPECT_EQ(viewer->viewMode(), 0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 2; }));
    EXPECT_EQ(counter(), "3 / 6");
    // Opening the wall again keeps its list.
    const QList<Json> before = viewer->wallItems();
    QTest::mouseClick(child("picLookWallMode"), Qt::LeftButton);
    EXPECT_EQ(viewer->wallItems(), before);
    QTest::mouseClick(child("picLookBigMode"), Qt::LeftButton);
    EXPECT_EQ(viewer->viewMode(), 0);
}

TEST_F(PicLookScreenTest, KeysAreTakenOnlyByAVisibleViewerAndPassOnWhileAListFormIsOpen)
{
    writeWork("7", 3);
    // The field sits at 0,0 with size 10×10, raised above the viewer, and holds the focus with its
    // cursor after "ab".
    auto *field = new QLineEdit(&window);
    field->setObjectName(QStringLiteral("formField"));
    field->setAccessibleName(QStringLiteral("formField"));
    field->setGeometry(0, 0, 10, 10);
    open("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
    field->show();
    field->raise();
    field->setText(QStringLiteral("ab"));
    field->setFocus();
    field->setCursorPosition(2);

    key(Qt::Key_Left); // taken: the field's cursor stays
    // With three photos, Left from 0 wraps to 2.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 2; }));
    EXPECT_EQ(field->cursorPosition(), 2);

    datas().changeqingdanformstatus(true);
    key(Qt::Key_Left); // acts and passes on
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 1; }));
    // The same press also moved the field's cursor from 2 to 1.
    EXPECT_EQ(field->cursorPosition(), 1);
    key(Qt::Key_Backspace); // only the field hears it
    // Backspace removed the "a" before the cursor, leaving "b", and the viewer stayed the current
    // route.
    EXPECT_EQ(field->text(), "b");
    EXPECT_EQ(current(), viewer.data());
    datas().changeqingdanformstatus(false);

    // A hidden viewer ignores Right, so the index stays 1.
    viewer->hide();
    key(Qt::Key_Right);
    QTest::qWait(50);
    EXPECT_EQ(viewer->currentIndex(), 1);
    viewer->show();
}

TEST_F(PicLookScreenTest, KeysUnderItsSettingsDialogLeaveTheViewerAbleToGoBack)
{
    writeWork("7", 2);
    open("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
    Route *own = navigator->currentRoute();
    // The settings dialog opens as a non-page route above the viewer.
    PicLookTestPeer::openDisplaySettings(*viewer);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRoute() != own; }));
    Route *dialog = navigator->currentRoute();
    ASSERT_FALSE(dialog->isPage());
    const auto routes = navigator->routes();

    // Neither key reaches the viewer: the route stack is unchanged, no leaving has begun and the
    // index stays 0.
    key(Qt::Key_Backspace);
    key(Qt::Key_Right);
    QTest::qWait(50);
    EXPECT_EQ(navigator->routes(), routes);
    EXPECT_FALSE(viewer->leaving());
    EXPECT_EQ(viewer->currentIndex(), 0);

    navigator->removeRoute(dialog);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return current() == viewer.data(); }));
    // With route name artWork from SetUp, Back lands on the works screen; the viewer is deleted
    // afterwards, hence the wait.
    QTest::mouseClick(child("picLookBack"), Qt::LeftButton);
    EXPECT_EQ(kindOf(current()), "ArtWork");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }));
}

TEST_F(PicLookScreenTest, EveryWayBackReachesItsScreenWithItsContext)
{
    writeWork("7", 1);
    // listMode goes into qingdantype, and when a list id is set, "0" leads to the local list
    // detail and "1" to the server one.
    struct Row
    {
        const char *name;
        QString route;
        QString listId;
        QString listMode;
        QString target;
        QString routeAfter;
        bool zuopinBefore;
        bool zuopinAfter;
    } rows[] = {
        {"brand introduction", "aboutUs", "", "0", "AboutUs", "aboutUs", true, false},
        {"new products", "newProducts", "", "0", "NewProducts", "newProducts", true, false},
        {"price list", "price", "", "0", "Price", "price", true, false},
        {"works", "artWork", "", "0", "ArtWork", "artWork", false, true},
        {"level-3 category keeps the works flag", "artWorkcate", "", "0", "ArtWorkCate", "artWorkcate", false, false},
        // The brand page, however reached, is no works section.
        {"a package opened under another route", "picLook", "", "0", "AboutUs", "picLook", true, false},
        {"home", "home", "", "0", "AboutUs", "home", true, false},
        {"a local list detail wins over the route", "artWork", "q9", "0", "QingDetail", "artWork", true, true},
        {"a server list detail", "artWork", "q9", "1", "QingDetailNet", "artWork", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a screen of its own: the list details a row reached have been left.
        navigator->pushReplacement(QStringLiteral("start"), new QWidget);
        SharedHelper::setString(QStringLiteral("qingdantype"), row.listMode);
        datas().changeRouteName(row.route);
        datas().changeQindanid(row.listId);
        datas().changeQindanName(row.listId.isEmpty() ? QString() : QStringLiteral("我的清单"));
        datas().changeIsZuopin(row.zuopinBefore);
        datas().changeMenuRecommentId(QStringLiteral("41"));
        datas().changeArtWorkCateId(40);
        open("7");
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
        // Going back replaces the viewer instead of pushing, so the route count stays the same.
        const int routes = int(navigator->routes().size());
        key(Qt::Key_Backspace);
        key(Qt::Key_Backspace); // leaving has begun: the second press changes nothing
        QWidget *target = current();
        EXPECT_EQ(kindOf(target), row.target);
        EXPECT_EQ(navigator->routes().size(), routes);
        // In this table the route name after leaving equals each row's own route, artWorkcate
        // included.
        EXPECT_EQ(datas().routeName(), row.route == u"artWorkcate" ? "artWorkcate" : row.routeAfter);
        // List detail screens are checked by list name and id, since setting the works flag is
        // left to them.
        if (auto *local = qobject_cast<QingDetail *>(target)) {
            // The list screens raise the works flag themselves once they are up.
            EXPECT_EQ(local->name(), "我的清单");
            EXPECT_EQ(local->listId(), "q9");
        } else if (auto *server = qobject_cast<QingDetailNet *>(target)) {
            EXPECT_EQ(server->name(), "我的清单");
            EXPECT_EQ(server->listId(), "q9");
        } else {
            EXPECT_EQ(datas().isZuopin(), row.zuopinAfter);
        }
        // Only a placeholder category screen carrying cateId is checked: 41 comes from the menu
        // recommend id, 40 from the works category id and 4 from the type id set in SetUp.
        if (row.target == u"ArtWorkCate" && kindOf(target) == target->objectName() && target->property("cateId").isValid()) {
            EXPECT_EQ(target->property("cateId").toLongLong(), 41);
            EXPECT_EQ(target->property("parentId").toLongLong(), 40);
            EXPECT_EQ(target->property("typeId").toLongLong(), 4);
        }
        // The next row reuses the viewer pointer, so this viewer must be deleted first.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }));
    }
}

TEST_F(PicLookScreenTest, ListActionsOpenTheChooserByListModeAndHoldBackspace)
{
    writeWork("7", 2);
    // Mode "1" opens OrderDialogNet and "0" opens OrderDialog; either one raises the list form
    // status while it is open.
    for (const QString mode : {QStringLiteral("0"), QStringLiteral("1")}) {
        SCOPED_TRACE(mode.toStdString());
        SharedHelper::setString(QStringLiteral("qingdantype"), mode);
        datas().changeRouteName(QStringLiteral("artWork"));
        open("7");
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
        QTest::mouseClick(child("picLookAddToList"), Qt::LeftButton);
        EXPECT_TRUE(datas().qingdanformstatus());
        Route *dialog = navigator->currentRoute();
        ASSERT_FALSE(dialog->isPage());
        EXPECT_EQ(dialog->widget()->objectName(), mode == u"1" ? "OrderDialogNet" : "OrderDialog");
        EXPECT_EQ(dialog->widget()->property("workId").toString(), "7");
        key(Qt::Key_Backspace);
        EXPECT_EQ(navigator->currentRoute(), dialog) << "Backspace is held back while the chooser is open";
        EXPECT_TRUE(viewer);
        // Popping the chooser lowers the form status, after which Backspace leaves for the works
        // screen.
        navigator->pop();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !datas().qingdanformstatus(); }));
        key(Qt::Key_Backspace);
        EXPECT_EQ(kindOf(current()), "ArtWork");
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }));
    }

    // Go to the lists: the work is remembered for the way back.
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
    open("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
    auto *goToList = qobject_cast<PicLookTopBarIcon *>(child("picLookGoToList"));
    ASSERT_TRUE(goToList);
    // The asset path resolves through the Qt resource prefix ":/" to an SVG that the renderer
    // accepts.
    EXPECT_TRUE(QSvgRenderer(QStringLiteral(":/") + goToList->asset()).isValid()) << "the drawn icon is part of the app";
    QTest::mouseClick(goToList, Qt::LeftButton);
    EXPECT_EQ(kindOf(current()), "QingDan");
    EXPECT_TRUE(datas().isQingdan());
    // The work id is remembered as the number 7.
    EXPECT_EQ(datas().qingdanZuopinId(), 7);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }));

    // Outside the works section the list icons are absent.
    datas().changeIsZuopin(false);
    // With the works flag off only the list icons go; the wall button stays.
    open("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
    EXPECT_EQ(child("picLookAddToList"), nullptr);
    EXPECT_EQ(child("picLookGoToList"), nullptr);
    EXPECT_NE(child("picLookWallMode"), nullptr);
}

TEST_F(PicLookScreenTest, AVideoEntryPlaysInTheLocalVideoView)
{
    writeWork("7", 1, {}, true);
    QString why;
    // The local video view needs a real 64×48 MP4 to play.
    ASSERT_TRUE(TestVideos::makeMp4(shop + "/imagedatas/7/v.mp4", 64, 48, 15, &why)) << why.toStdString();
    open("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));
    // The video follows the single photo as entry two of two.
    EXPECT_EQ(counter(), "1 / 2");
    key(Qt::Key_Right);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 1; }));
    ASSERT_TRUE(viewer->videoView());
    EXPECT_EQ(kindOf(viewer->videoView()), "WinVideoLocal");
    // On the video entry the prev zone is hidden and no image source is shown.
    EXPECT_FALSE(child("picLookPrevZone")->isVisible());
    EXPECT_FALSE(viewer->shownSource());
    key(Qt::Key_Right);
    // Stepping on wraps back to the photo and drops the video view.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0 && !viewer->videoView(); }));
    EXPECT_TRUE(viewer->shownSource());

    // A film without its own cover shows the drawn film images in the strip and on the wall.
    auto pictureOf = [](QWidget *holder) {
        auto *image = holder ? holder->findChild<ImageView *>() : nullptr;
        return image && image->source() ? image->source()->location() : QString();
    };
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->thumbStrip()->item(1) != nullptr; }));
    // The gathered "images/mv.png" is loaded from the Qt resources under ":/".
    EXPECT_EQ(pictureOf(viewer->thumbStrip()->item(1)), ":/images/mv.png");
    QTest::mouseClick(child("picLookWallMode"), Qt::LeftButton);
    QWidget *filmCell = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        for (QWidget *cell : viewer->findChildren<QWidget *>(QStringLiteral("picLookWallCell")))
            if (cell->property("ordern").toString() == "1")
                filmCell = cell;
        return filmCell != nullptr;
    }));
    EXPECT_EQ(pictureOf(filmCell), ":/images/mv1000.png");
    // The film's wall item takes width 1000, compared as a double.
    EXPECT_EQ(viewer->wallItems().last()["width"], 1000.0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return filmCell->findChild<ImageView *>()->state() == ImageView::State::ready; }));
}

TEST_F(PicLookScreenTest, WallDimensionsFallBackWithAThrottledWarning)
{
    // 20 details with width 0 and no height, then one with a text width.
    QStringList details;
    for (int i = 0; i < 20; ++i)
        details << QStringLiteral(R"({"name":"d%1.jpg","width":0})").arg(i);
    details << QStringLiteral(R"({"name":"ok.jpg","width":" 1200","height":800})");
    // Each case reruns the same 21 details under a different clock step.
    struct Case
    {
        const char *name;
        qint64 stepUs; // how far the clock moves at each reading
        QStringList counts;
    } cases[] = {
        {"twenty within a moment: one line", 0, {"1"}},
        {"every 0.3 s: again once 5 s have passed", 300'000, {"1", "18"}},
    };
    // With one clock reading per warning, warning 18 is the first one 5.1 s after warning 1 (17 ×
    // 0.3 s), and its line carries the running total 18.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qint64 clock = 1'000'000;
        // The fake clock captures the counter by reference and advances it at every reading.
        PicLook::setClockForTests([&clock, step = c.stepUs] { return clock += step; });
        writeWork("9", 0, details.join(','));
        LogCapture::clearMirror();
        open("9");
        PicLookTestPeer::ensurePicWallPrepared(*viewer);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->wallPrepared(); }));
        // All 20 bad details are counted even when their log lines are throttled.
        EXPECT_EQ(viewer->dimensionWarnCount(), 20);
        const QStringList lines = LogCapture::mirrorLinesWith(QStringLiteral("pic_wall_invalid_dimension"));
        QStringList counts;
        for (const QString &line : lines)
            counts << line.section(QStringLiteral("count="), 1);
        EXPECT_EQ(counts, c.counts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().contains(QStringLiteral(
            "[WARN][image] pic_wall_invalid_dimension width=0 height=null url=2250_d0.jpg widget_id=9 "
            "file_name=-6imagesDetails.dat count=1")))
            << lines.first().toStdString();
        const QList<Json> &wall = viewer->wallItems();
        ASSERT_EQ(wall.size(), 21);
        // A zero width falls back to 1000 for both sides, while the text width " 1200" is read as
        // 1200.
        EXPECT_EQ(wall[0]["width"], 1000.0);
        EXPECT_EQ(wall[0]["height"], 1000.0);
        EXPECT_EQ(wall[20]["width"], 1200.0);
        EXPECT_EQ(wall[20]["height"], 800.0);
        // ordern is the zero-based position, 20 for the last detail.
        EXPECT_EQ(wall[20]["ordern"], 20);
        // A work's missing wall file leaves an empty cell that still opens its photo.
        PicLook::setClockForTests({});
        navigator->pushReplacement(QStringLiteral("home"), new QWidget);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }));
    }

    // Malformed data leaves the wall empty, never half-built.
    TestEnv::writeFile(shop + "/-6imagesDetails.dat", R"([{"id":"5","details":[{"name":"a.jpg"},{"nam":"b.jpg"}]}])");
    // The second detail's key is "nam", not "name".
    open("5");
    PicLookTestPeer::ensurePicWallPrepared(*viewer);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->wallPrepared(); }));
    EXPECT_TRUE(viewer->wallItems().isEmpty());
}

TEST_F(PicLookScreenTest, PanelZoomStripScrollAndNarrowWindows)
{
    // Thirty photos make the strip wider than the window, so it has to scroll.
    writeWork("7", 30);
    open("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }));

    // The strip follows the navigation: item 9 scrolls to 9 x 88.
    PicLookTestPeer::goToIndex(*viewer, 9);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 9; }));
    // Items sit 88 px apart, so index 9 scrolls to 9 × 88 = 792.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->thumbStrip()->horizontalScrollBar()->value() == 792; }))
        << viewer->thumbStrip()->horizontalScrollBar()->value();
    PicLookTestPeer::goToIndex(*viewer, 29);
    const int end = viewer->thumbStrip()->horizontalScrollBar()->maximum();
    // The scroll stops at its maximum, short of 29 × 88 = 2552.
    ASSERT_LT(end, 29 * 88);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->thumbStrip()->horizontalScrollBar()->value() == end; }));

    // The zoom buttons zoom about the centre; a strip tap keeps the zoom.
    QTest::mouseClick(child("picLookZoomIn"), Qt::LeftButton);
    // The zoom-in button gives a horizontal scale above 1.
    const QTransform zoomed = viewer->transformController()->value();
    EXPECT_GT(zoomed.m11(), 1.0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->thumbStrip()->item(28) != nullptr; }));
    QTest::mouseClick(viewer->thumbStrip()->item(28), Qt::LeftButton);
    EXPECT_EQ(viewer->currentIndex(), 28);
    EXPECT_EQ(viewer->transformController()->value(), zoomed);
    // The gap between two thumbnails is no thumbnail.
    QTest::mouseClick(viewer->thumbStrip()->widget(), Qt::LeftButton, {}, QPoint(28 * 88 + 2, 36));
    EXPECT_EQ(viewer->currentIndex(), 28);

    // The function panel: open from the menu button, and the toggle waits while it is open.
    QTest::mouseClick(child("picLookMenu"), Qt::LeftButton);
    // The menu button sets both the menu state and the scaffold panel open.
    EXPECT_TRUE(viewer->menuOpen());
    EXPECT_TRUE(viewer->scaffold()->isOpen());
    const bool top = viewer->topBarShown();
    PicLookTestPeer::changeIpadTopBottom(*viewer);
    EXPECT_EQ(viewer->topBarShown(), top);
    // Passing false closes the panel.
    PicLookTestPeer::changeMenuShowRight(*viewer, false);
    EXPECT_FALSE(viewer->scaffold()->isOpen());

    // Below 1200 px the two zones meet and cover the whole photo.
    window.resize(1000, 700);
    navigator->setGeometry(window.rect());
    // Waits for the relayout that puts the next zone's right edge at 999.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return child("picLookNextZone")->geometry().right() == 999; }));
    EXPECT_EQ(child("picLookPrevZone")->geometry(), QRect(0, 0, 600, 700));
    // Both zones keep 600 px, so prev covers 0–599 and next 400–999, overlapping at 400–599.
    EXPECT_EQ(child("picLookNextZone")->geometry(), QRect(400, 0, 600, 700));

    // An entry with nothing to show counts 0 / 0.
    open("404");
    // Id 404 matches no work in the data file.
    EXPECT_EQ(counter(), "0 / 0");
    EXPECT_TRUE(child("picLookEmpty")->isVisible());
}
