// From the photo viewer's "加入清单" to the list dialogs and back, in both list modes: the chooser
// over the viewer, an addition, a new list on top, and Backspace leaving the viewer again once the
// chooser has closed.
#include "commons/net/dio_client.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/route.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "support/standin_fixture.h"
#include "features/lists/list_dialog_fixture.h"
#include "features/viewer/pic_look.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>

namespace {

class ViewerListJourneyTest : public ListDialogFixture<StandinFixture>
{
protected:
    void SetUp() override
    {
        ListDialogFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        for (const auto &[key, value] : {std::pair{"keynumber", "10086"}, {"username", "sales"}, {"session_token", "s-1"},
                                         {"isLogin", "yes"}}) {
            SharedHelper::setString(QString::fromLatin1(key), QString::fromLatin1(value));
        }
        shop = TestEnv::run(resolveShopDataDirectory());
        // One work of one photo, every size on disk.
        for (const char *prefix : {"2250_", "1000_", "100_"}) {
            const QString path = shop + QStringLiteral("/imagedatas/7/") + prefix + QStringLiteral("p.jpg");
            QDir().mkpath(QFileInfo(path).path());
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(QColor(90, 120, 150));
            ASSERT_TRUE(image.save(path, "JPG"));
        }
        TestEnv::writeFile(shop + QStringLiteral("/-6imagesDetails.dat"),
                           R"([{"id":"7","details":[{"name":"p.jpg","width":1500,"height":1000}]}])");
        commonDatas &datas = commonDatas::instance();
        datas.changeqingdanformstatus(false);
        datas.changeIsZuopin(true);
        datas.changeTypeId(4);
        datas.changeRouteName(QStringLiteral("artWork"));
    }
    void TearDown() override
    {
        if (viewer)
            TestEnv::waitUntil([&] { return viewer->started(); });
        ListDialogFixture::TearDown();
    }

    void openViewer()
    {
        viewer = new PicLook(QStringLiteral("7"), QStringLiteral("-6imagesDetails.dat"));
        navigator->pushReplacement(QStringLiteral("picLook"), viewer);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->started() && viewer->currentIndex() == 0; }, 15000));
        QTest::mouseClick(viewer->findChild<QWidget *>(QStringLiteral("picLookAddToList")), Qt::LeftButton);
        ASSERT_TRUE(commonDatas::instance().qingdanformstatus());
    }
    // Closes the chooser by its frame's button; Backspace then leaves the viewer.
    void closeAndGoBack()
    {
        tap(QStringLiteral("styledDialogCloseButton"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !commonDatas::instance().qingdanformstatus(); }));
        EXPECT_EQ(navigator->currentRoute()->widget(), viewer.data());
        QTest::keyClick(window.windowHandle(), Qt::Key_Backspace);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }));
        EXPECT_EQ(QString::fromLatin1(navigator->currentRoute()->widget()->metaObject()->className()), "ArtWork");
    }

    QString shop;
    QPointer<PicLook> viewer;
};

TEST_F(ViewerListJourneyTest, LocalListsFromTheViewer)
{
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
    const QString file = shop + QStringLiteral("/-collect.dat");
    TestEnv::writeFile(file, R"([{"id":"2","name":"B","collectId":"","details":["1"]},)"
                             R"({"id":"1","name":"A","collectId":"","details":[]}])");
    openViewer();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    EXPECT_EQ(rows(), (QStringList{"B|1个作品", "A|0个作品"}));

    QTest::mouseClick(rowWidgets().first()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().value(0) == "B|2个作品"; }));
    QTest::mouseClick(rowWidgets().first()->addButton(), Qt::LeftButton);
    QTest::qWait(150);
    EXPECT_EQ(parseJson(TestEnv::readFile(file)).value()[0]["details"], (Json{"1", "7"}));

    tap(QStringLiteral("orderDialogCreateButton"));
    auto *name = find<QLineEdit>(QStringLiteral("orderFormName"));
    ASSERT_NE(name, nullptr);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(rows().size(), 2) << "an empty name makes nothing";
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

} // namespace
