// The local twins of the list dialogs, offscreen through the compare pane's opener in the local
// list mode: the rows come from the shop's list file, additions and new lists go through the list
// store, and a damaged or unwritable file is left as it is, with its text shown.
#include "commons/event_bus.h"
#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"
#include "features/lists/list_dialog_fixture.h"
#include "features/lists/qing_list_data.h"
#include "support/toast_watch.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>

namespace {

class LocalListDialogsTest : public ListDialogFixture<::testing::Test>
{
protected:
    void SetUp() override
    {
        const QString shop = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        SharedHelper::setString(QStringLiteral("keynumber"), shop);
        SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/velmora/") + shop;
        QDir().mkpath(dir);
        file = dir + QStringLiteral("/-collect.dat");
        ListDialogFixture::SetUp();
    }

    void openChooser(const Json &workId) { ListDialogFixture::openChooser(workId, "OrderDialog"); }
    Json fileLists() const { return parseJson(TestEnv::readFile(file)).value_or(Json()); }

    QString dir;
    QString file;
};

const QByteArray kTwoLists =
    R"([{"id":"1765000000002","name":"<b>B</b>","collectId":"","details":["1","2"]},)"
    R"({"id":"1765000000001","name":"A","collectId":"","details":[]}])";

TEST_F(LocalListDialogsTest, RowsShowTheFileAndAddingGoesInOnceAsText)
{
    TestEnv::writeFile(file, kTwoLists);
    openChooser(Json(12));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    EXPECT_EQ(rows(), (QStringList{"<b>B</b>|2个作品", "A|0个作品"}));
    auto *name = rowWidgets().first()->findChild<QLabel *>(QStringLiteral("orderDialogRowName"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);

    QTest::mouseClick(rowWidgets().first()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().value(0) == "<b>B</b>|3个作品"; }));
    EXPECT_EQ(fileLists()[0]["details"], (Json{"1", "2", "12"})) << "the viewer's 12 is stored as \"12\"";
    QTest::mouseClick(rowWidgets().first()->addButton(), Qt::LeftButton);
    QTest::qWait(150);
    EXPECT_EQ(fileLists()[0]["details"], (Json{"1", "2", "12"}));
    EXPECT_EQ(rows().value(0), "<b>B</b>|3个作品");
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(navigator->currentRouteName(), "OrderDialog") << "the dialog stays open";
}

// A shop that has kept its lists for years: the dialog makes the rows in view, hands them on as
// it scrolls, and a tap on a row scrolled to adds to the list that row shows.
TEST_F(LocalListDialogsTest, TwoThousandListsMakeOnlyTheRowsInView)
{
    Json lists = Json::array();
    for (int i = 0; i < 2000; ++i)
        lists.push_back(Json{{"id", std::to_string(1765000000000 + i)}, {"name", "清单" + std::to_string(i)},
                             {"collectId", ""}, {"details", Json::array()}});
    TestEnv::writeFile(file, QByteArray::fromStdString(lists.dump()));
    openChooser(Json(12));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !rowWidgets().isEmpty(); }));
    auto *scroll = find<QScrollArea>(QStringLiteral("orderDialogRows"));
    ASSERT_NE(scroll, nullptr);
    const int pitch = rowWidgets().first()->height();
    ASSERT_GT(pitch, 0);
    const int screenful = scroll->viewport()->height() / pitch + 1;
    EXPECT_LE(window.findChildren<OrderDialogRow *>().size(), screenful + 2 * 2 + 1);
    EXPECT_EQ(rows().first(), "清单0|0个作品");

    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_LE(window.findChildren<OrderDialogRow *>().size(), screenful + 2 * 2 + 1);
    EXPECT_EQ(rows().last(), "清单1999|0个作品");

    // Rows handed on keep Tab in the lists' order.
    const QList<OrderDialogRow *> shown = rowWidgets();
    shown[shown.size() - 2]->addButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), shown.last()->addButton());

    QTest::mouseClick(rowWidgets().last()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().last() == "清单1999|1个作品"; }));
    EXPECT_EQ(fileLists()[1999]["details"], (Json{"12"}));
    EXPECT_EQ(fileLists()[0]["details"], Json::array());
}

// The lists the lists screen leaves out for their ids (path-like, of megabytes) are left out here
// too, and so is a list with no id at all, which the lists screen still shows: nothing could be
// added to any of them. The file keeps them as they are.
TEST_F(LocalListDialogsTest, ListsWithUnusableIdsAreLeftOutAndKept)
{
    const std::string hugeId(2 * 1024 * 1024, '7');
    const Json lists = Json::array({Json{{"id", "../x"}, {"name", "逃逸"}, {"collectId", ""}, {"details", Json::array()}},
                                    Json{{"id", hugeId}, {"name", "巨号"}, {"collectId", ""}, {"details", Json::array()}},
                                    Json{{"name", "无号"}, {"collectId", ""}, {"details", Json::array()}},
                                    Json{{"id", "1765000000001"}, {"name", "A"}, {"collectId", ""}, {"details", Json::array()}}});
    TestEnv::writeFile(file, QByteArray::fromStdString(lists.dump()));
    const Json shownOnTheListsScreen = QingListData::listItems(lists, Json::array(), QStringLiteral("nameS"));
    ASSERT_EQ(shownOnTheListsScreen.size(), 2u);
    EXPECT_EQ(shownOnTheListsScreen[0]["name"], "无号");
    openChooser(Json(12));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !rows().isEmpty(); }));
    EXPECT_EQ(rows(), QStringList{"A|0个作品"});

    QTest::mouseClick(rowWidgets().first()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().value(0) == "A|1个作品"; }));
    Json expected = lists;
    expected[3]["details"] = Json{"12"};
    EXPECT_EQ(fileLists(), expected);
}

TEST_F(LocalListDialogsTest, ANewListComesFirstAndBlanksDoNothing)
{
    TestEnv::writeFile(file, kTwoLists);
    openChooser(Json(12));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    tap(QStringLiteral("orderDialogCreateButton"));
    ASSERT_EQ(navigator->currentRouteName(), "OrderForm");
    auto *name = find<QLineEdit>(QStringLiteral("orderFormName"));
    QTest::keyClicks(name, QStringLiteral("   "));
    tap(QStringLiteral("orderFormConfirm"));
    QTest::qWait(100);
    EXPECT_EQ(TestEnv::readFile(file), kTwoLists);

    name->setText(QStringLiteral(" A "));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "OrderDialog"; }));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 3; }));
    EXPECT_EQ(rows().first(), " A |0个作品");
    EXPECT_EQ(fileLists()[0]["name"], " A ");
    EXPECT_TRUE(fileLists()[0]["id"].is_string());

    // However the chooser closes, it stops listening and the viewer's keys work again.
    tap(QStringLiteral("styledDialogCloseButton"));
    EXPECT_EQ(navigator->currentRouteName(), "picLook");
    EXPECT_FALSE(commonDatas::instance().qingdanformstatus());
    EXPECT_EQ(bus().listenerCount(QStringLiteral("addCollect")), 0u);
}

TEST_F(LocalListDialogsTest, ADamagedFileIsLeftAsItIs)
{
    const QByteArray damaged = "{\"id\": broken";
    TestEnv::writeFile(file, damaged);
    openChooser(Json(12));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return toasts().contains("清单文件已损坏，未做任何修改"); }));
    EXPECT_TRUE(rows().isEmpty());
    tap(QStringLiteral("orderDialogCreateButton"));
    find<QLineEdit>(QStringLiteral("orderFormName"))->setText(QStringLiteral("新"));
    ToastWatch toast(&window);
    tap(QStringLiteral("orderFormConfirm"));
    ASSERT_EQ(toast.next(), "清单文件已损坏，未做任何修改");
    EXPECT_EQ(navigator->currentRouteName(), "OrderForm") << "the form keeps its name";
    EXPECT_EQ(TestEnv::readFile(file), damaged);
}

TEST_F(LocalListDialogsTest, ASaveThatFailsShowsTheFileNotTheAddition)
{
    TestEnv::writeFile(file, kTwoLists);
    // The writer cannot put its temporary file where a folder stands.
    QDir().mkpath(file + QStringLiteral(".tmp/blocker"));
    openChooser(Json("7"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    QTest::mouseClick(rowWidgets().last()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return toasts().contains("清单保存失败，请重试"); }));
    EXPECT_EQ(rows(), (QStringList{"<b>B</b>|2个作品", "A|0个作品"}));
    EXPECT_EQ(TestEnv::readFile(file), kTwoLists);
    QDir(file + QStringLiteral(".tmp")).removeRecursively();
}

} // namespace
