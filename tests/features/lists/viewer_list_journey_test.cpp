// From the photo viewer's "加入清单" to the list dialogs and back, in both list modes: the chooser
// over the viewer, an addition, a new list on top, and Backspace leaving the viewer again once the
// chooser has closed. While a dialog is open the viewer under it answers neither its keys nor the
// accessibility tree's presses.
#include "commons/net/dio_client.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/route.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "support/accessibility_walk.h"
#include "support/standin_fixture.h"
#include "features/lists/list_dialog_fixture.h"
#include "features/viewer/pic_look.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>

namespace {

class ViewerListJourneyTest : public ListDialogFixture<StandinFixture>
{
protected:
    // Base SetUp runs first, so that baseUrl(), the navigator and the window exist before anything
    // below uses them.
    void SetUp() override
    {
        ListDialogFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        // Stored login values, written before the shop directory is resolved below.
        for (const auto &[key, value] : {std::pair{"keynumber", "10086"}, {"username", "sales"}, {"session_token", "s-1"},
                                         {"isLogin", "yes"}}) {
            SharedHelper::setString(QString::fromLatin1(key), QString::fromLatin1(value));
        }
        // The photos and the details file below are written under this directory.
        shop = TestEnv::run(resolveShopDataDirectory());
        // One work of one photo, every size on disk.
        for (const char *prefix : {"2250_", "1000_", "100_"}) {
            const QString path = shop + QStringLiteral("/imagedatas/7/") + prefix + QStringLiteral("p.jpg");
            // QImage::save does not create folders, so imagedatas/7 is made first.
            QDir().mkpath(QFileInfo(path).path());
            // 300x200 keeps the 3:2 shape the details file declares for p.jpg, 1500x1000.
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(QColor(90, 120, 150));
            ASSERT_TRUE(image.save(path, "JPG"));
        }
        // The viewer is opened on this file name and work id "7", which must match the entry here.
        TestEnv::writeFile(shop + QStringLiteral("/-6imagesDetails.dat"),
                           R"([{"id":"7","details":[{"name":"p.jpg","width":1500,"height":1000}]}])");
        // commonDatas is a singleton that keeps its state between cases, so every flag the viewer
        // reads is reset here.
        commonDatas &datas = commonDatas::instance();
        // openViewer asserts this flag turns true on the tap, so each case has to start with it
        // false.
        datas.changeqingdanformstatus(false);
        datas.changeIsZuopin(true);
        datas.changeTypeId(4);
        datas.changeRouteName(QStringLiteral("artWork"));
    }
    void TearDown() override
    {
        // A viewer still alive at the end is let finish starting before the base TearDown runs;
        // after closeAndGoBack the QPointer is null and there is no wait.
        if (viewer)
            TestEnv::waitUntil([&] { return viewer->started(); });
        ListDialogFixture::TearDown();
    }

    void showViewer()
    {
        viewer = new PicLook(QStringLiteral("7"), QStringLiteral("-6imagesDetails.dat"));
        // The viewer replaces the current route, so going back from it lands on the route beneath.
        navigator->pushReplacement(QStringLiteral("picLook"), viewer);
        // The case goes on only once the viewer has started and shows the first photo, index 0,
        // within 15 s.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->started() && viewer->currentIndex() == 0; }, 15000));
    }
    void openViewer()
    {
        showViewer();
        QTest::mouseClick(viewer->findChild<QWidget *>(QStringLiteral("picLookAddToList")), Qt::LeftButton);
        // Checked with no wait: the flag has to be set while the click itself is handled.
        ASSERT_TRUE(commonDatas::instance().qingdanformstatus());
    }
    // Closes the chooser by its frame's button; Backspace then leaves the viewer.
    void closeAndGoBack()
    {
        tap(QStringLiteral("styledDialogCloseButton"));
        // The chooser is gone once the flag drops, and the viewer must then be the top route
        // again.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !commonDatas::instance().qingdanformstatus(); }));
        EXPECT_EQ(navigator->currentRoute()->widget(), viewer.data());
        // The key goes to the window, not to a widget, the way a user's key press would arrive.
        QTest::keyClick(window.windowHandle(), Qt::Key_Backspace);
        // The QPointer turns null only when the viewer widget is deleted.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }));
        EXPECT_EQ(QString::fromLatin1(navigator->currentRoute()->widget()->metaObject()->className()), "ArtWork");
    }

    // Every route's name, bottom first.
    QStringList routeNames() const
    {
        QStringList names;
        for (const Route *route : navigator->routes())
            names << route->name();
        return names;
    }

    QString shop;
    QPointer<PicLook> viewer;
};

// Local mode: the lists come from the shop's collect file, shown in file order, B before A.
TEST_F(ViewerListJourneyTest, LocalListsFromTheViewer)
{
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
    const QString file = shop + QStringLiteral("/-collect.dat");
    TestEnv::writeFile(file, R"([{"id":"2","name":"B","collectId":"","details":["1"]},)"
                             R"({"id":"1","name":"A","collectId":"","details":[]}])");
    openViewer();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    EXPECT_EQ(rows(), (QStringList{"B|1个作品", "A|0个作品"}));

    // The first add puts work "7" in B, so its count goes from 1 to 2.
    QTest::mouseClick(rowWidgets().first()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().value(0) == "B|2个作品"; }));
    // A second add of the same work must not repeat it: the file still holds ["1","7"], not
    // ["1","7","7"]. The wait gives the write time to land.
    QTest::mouseClick(rowWidgets().first()->addButton(), Qt::LeftButton);
    QTest::qWait(150);
    EXPECT_EQ(parseJson(TestEnv::readFile(file)).value()[0]["details"], (Json{"1", "7"}));

    tap(QStringLiteral("orderDialogCreateButton"));
    auto *name = find<QLineEdit>(QStringLiteral("orderFormName"));
    ASSERT_NE(name, nullptr);
    // Return on an empty name creates nothing; the count stays at 2.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(rows().size(), 2) << "an empty name makes nothing";
    // A name with spaces, the same as an existing list once trimmed, is still taken as written.
    // The new list shows first, with 0 works.
    name->setText(QStringLiteral(" A "));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 3; }));
    EXPECT_EQ(rows().first(), " A |0个作品");
    closeAndGoBack();
}

TEST_F(ViewerListJourneyTest, ServerListsFromTheViewer)
{
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("1"));
    CustomerContext::storeCurrent(QStringLiteral("王小姐"), QStringLiteral("13800138000"), QStringLiteral("5001"));
    CustomerContext::showCurrentName(QStringLiteral("王小姐"));
    openViewer();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    QTest::mouseClick(rowWidgets().first()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().value(0) == "婚纱精选|3个作品"; }));
    EXPECT_EQ(standin.requestsFor("Qingdan", "addqingdanzuopin").last().field("product_id"), "7");
    closeAndGoBack();
}

TEST_F(ViewerListJourneyTest, TheViewerUnderADialogTakesNoPressAndNoKeyUntilItCloses)
{
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
    // One list, so the chooser's row count tells whether the chooser is still open.
    TestEnv::writeFile(shop + QStringLiteral("/-collect.dat"), R"([{"id":"1","name":"A","collectId":"","details":[]}])");
    // A second photo, so the arrow keys have somewhere to go.
    for (const char *prefix : {"2250_", "1000_", "100_"})
        ASSERT_TRUE(QFile::copy(shop + QStringLiteral("/imagedatas/7/") + prefix + QStringLiteral("p.jpg"),
                                shop + QStringLiteral("/imagedatas/7/") + prefix + QStringLiteral("q.jpg")));
    TestEnv::writeFile(shop + QStringLiteral("/-6imagesDetails.dat"),
                       R"([{"id":"7","details":[{"name":"p.jpg","width":1500,"height":1000},)"
                       R"({"name":"q.jpg","width":1500,"height":1000}]}])");

    openViewer(); // the add-to-list chooser over the viewer
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 1; }));
    // The route stack with the chooser on top, to check that no key or press below changes it.
    const QStringList withChooser = routeNames();
    // Both are viewer controls. While the dialog is open they are neither found nor pressed
    // through the accessibility tree.
    for (const QString &control : {QStringLiteral("返回"), QStringLiteral("查看清单")}) {
        SCOPED_TRACE(control.toStdString());
        EXPECT_FALSE(AccessibilityWalk::press(&window, control)) << "offered under the dialog";
        QAccessibleInterface *under = AccessibilityWalk::control(&window, control);
        EXPECT_EQ(under, nullptr);
    }
    // Had the viewer taken the key, Right would have moved it to photo 1.
    QTest::keyClick(window.windowHandle(), Qt::Key_Right);
    QTest::qWait(100);
    EXPECT_EQ(viewer->currentIndex(), 0) << "the photo changed under the dialog";
    EXPECT_EQ(routeNames(), withChooser);
    EXPECT_EQ(rows().size(), 1) << "the chooser is still there";
    tap(QStringLiteral("styledDialogCloseButton"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !commonDatas::instance().qingdanformstatus(); }));

    // Any dialog holds the viewer: Backspace under it would take the viewer away and leave the
    // dialog's route behind.
    QPointer<QLabel> probe = new QLabel(QStringLiteral("提示"));
    // Any dialog route, not only the chooser, must hold the viewer's keys.
    navigator->pushDialog(QStringLiteral("probe"), probe);
    // Backspace and Left are both ignored: the stack stays picLook and probe, and the photo stays
    // 0.
    QTest::keyClick(window.windowHandle(), Qt::Key_Backspace);
    QTest::keyClick(window.windowHandle(), Qt::Key_Left);
    QTest::qWait(100);
    EXPECT_EQ(routeNames(), (QStringList{"picLook", "probe"}));
    EXPECT_EQ(viewer->currentIndex(), 0);

    // Once it closes the viewer answers again, by keys and by the tree.
    navigator->removeRoute(navigator->currentRoute());
    EXPECT_NE(AccessibilityWalk::control(&window, QStringLiteral("返回")), nullptr);
    QTest::keyClick(window.windowHandle(), Qt::Key_Right);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 1; }));
    // Pressing 返回 through the tree takes the viewer away and returns to ArtWork, the same as
    // Backspace does.
    ASSERT_TRUE(AccessibilityWalk::press(&window, QStringLiteral("返回")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }));
    EXPECT_EQ(QString::fromLatin1(navigator->currentRoute()->widget()->metaObject()->className()), "ArtWork");
}

} // namespace
