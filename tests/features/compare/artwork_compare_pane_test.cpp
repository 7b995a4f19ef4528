/*
 * Exercises the compare pane that shows one work's photos. ArtworkPhotoLoader reads a shop
 * folder's details file into ArtworkPhoto entries. ArtworkComparePane starts on a thumbnail wall,
 * opens a big view when a cell is tapped, and wraps its navigation at both ends. ShopFolder writes
 * the folder to disk: the details file plus the 100_, 1000_ and 2250_ sizes of each photo.
 * ShownPane builds and shows a pane and waits for its load before tests click named children.
 * Further tests cover decode sizes, zoom, original mode, ids and names that would reach outside
 * the shop folder, and the add-list chooser for each stored mode.
 */
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "features/compare/artwork_compare_add_list.h"
#include "features/compare/artwork_compare_pane.h"
#include "features/compare/artwork_photo_loader.h"
#include "provider/pic_look_display_settings.h"
#include "widgets/pic_look_hover_chrome.h"
#include "widgets/pic_look_image_zoom.h"
#include "widgets/pic_look_thumb_wall.h"
#include "widgets/pic_look_zoomable_view.h"
#include "support/test_env.h"
#include "widgets/image_view.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Opens the add-to-list form straight away, without the desktop's own first step.
class ArtworkCompareAddListTestPeer
{
public:
    // Forwards to the private _openForm. Passing true for serverLists leads to OrderFormNet and
    // false to OrderForm, as the last test checks.
    static void openForm(QWidget *context, bool serverLists) { ArtworkCompareAddList::_openForm(context, serverLists); }
};

// Shows one work big, as the film strip's tap does.
class ArtworkComparePaneTestPeer
{
public:
    static void showBigAt(ArtworkComparePane &pane, int i) { pane._showBigAt(i); }
};

namespace {

Json j(const char *text)
{
    return *parseJson(QByteArray(text));
}

QStringList namesOf(const QList<ArtworkPhoto> &photos)
{
    QStringList names;
    // The 1000-pixel file name serves as a photo's identity in the comparisons below.
    for (const ArtworkPhoto &photo : photos)
        names.append(photo.url1000);
    return names;
}

// A shop folder with a details file and the three stored sizes of each named photo.
struct ShopFolder
{
    QString dir;

    explicit ShopFolder(const QString &name) : dir(TestEnv::makeDir(name)) {}

    // The details file always goes at the folder root under the name -6imagesDetails.dat, and the
    // loader reads it from there.
    void details(const QByteArray &text) const { TestEnv::writeFile(dir + "/-6imagesDetails.dat", text); }

    // Each name is saved three times, prefixed 100_, 1000_ and 2250_, under imagedatas/<id>/. The
    // image is a plain 40x30 fill because only the files' presence and decoding matter.
    void photos(const QString &id, const QStringList &names) const
    {
        QDir().mkpath(dir + "/imagedatas/" + id);
        for (const QString &name : names) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            for (const char *prefix : {"100_", "1000_", "2250_"})
                image.save(dir + "/imagedatas/" + id + "/" + prefix + name, "PNG");
        }
    }
};

QList<ArtworkPhoto> load(const QString &dir, const Json &id)
{
    // TestEnv::run drives the loader's task to completion and returns its photo list.
    return TestEnv::run(ArtworkPhotoLoader::load(dir, id));
}

ArtworkCompareItem itemOf(const char *json)
{
    return ArtworkCompareItem::fromListItem(j(json));
}

// A shown pane whose load has finished.
struct ShownPane
{
    std::unique_ptr<ArtworkComparePane> pane;

    // The wait allows up to 20000 ms for loading() to turn false. It is an EXPECT, so a timeout is
    // recorded without stopping the constructor.
    ShownPane(const ArtworkCompareItem &item, const QString &dir, QSize size = {400, 700})
        : pane(std::make_unique<ArtworkComparePane>(item, dir, 2))
    {
        pane->resize(size);
        pane->show();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return !pane->loading(); }, 20000));
    }
    // Lets tests call pane methods directly on a ShownPane.
    ArtworkComparePane *operator->() const { return pane.get(); }

    template<typename T = QWidget>
    T *child(const QString &name) const
    {
        return pane->findChild<T *>(name);
    }
    void click(const QString &name) const
    {
        // ASSERT_NE inside a void helper only returns from this helper, so a missing child reports
        // a failure and skips the click.
        QWidget *widget = child(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // A press and release sent straight to the widget: no pointer moves, so no band hears a hover.
    void tap(const QString &name) const
    {
        QWidget *widget = child(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        const QPointF at = QRectF(widget->rect()).center();
        const QPointF global = widget->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, {}, {});
        // sendEvent delivers synchronously, so the tap's effect is visible as soon as tap returns.
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
    // The counter label reads "current / total" counted from one, e.g. "4 / 4" on the last of four
    // photos.
    QString counter() const { return child<QLabel>("picLookZoomCounter")->text(); }
    bool emptyShown() const { return child("comparePaneEmpty")->isVisible(); }
};

} // namespace

// A missing details file, and each malformed one in the table below, must give an empty list
// rather than a failure.
TEST(ArtworkPhotoLoader, BadFilesGiveNoPhotosAndIdsMatchByText)
{
    ShopFolder shop("loader");
    EXPECT_TRUE(load(shop.dir, Json(1)).isEmpty()); // no file

    // Each row is a details file that must yield no photos for id 1, and why labels the failure.
    // Details whose name is empty or missing, and entries that are not maps, are dropped. A list
    // with no entry matching id 1 also gives nothing.
    const struct
    {
        const char *text;
        const char *why;
    } bad[] = {
        {"", "empty"},
        {"{not json", "not JSON"},
        {R"({"id":1,"details":[{"name":"a.jpg"}]})", "not a list"},
        {R"([{"id":1,"details":{"name":"a.jpg"}}])", "details not a list"},
        {R"([{"id":1,"details":[{"name":""},{"title":"x"},3,null]}])", "no named detail"},
        {R"([[1],{"id":2,"details":[{"name":"a.jpg"}]}])", "no matching work"},
    };
    for (const auto &c : bad) {
        shop.details(c.text);
        EXPECT_TRUE(load(shop.dir, Json(1)).isEmpty()) << c.why;
    }

    // Work id 123 matches the string "123" requested below, and "9" matches Json(9), so ids
    // compare by their text. Of the first work's four details, the empty name is dropped and the
    // number 7 is kept as the name "7".
    shop.details(R"([{"id":123,"details":[{"name":"a.jpg","width":"  640 ","height":0},{"name":""},
                     {"name":7,"width":"x","height":480.5},{"name":"c.jpg","width":true}]},
                    {"id":"9","details":[{"name":"n.jpg"}]}])");
    const QList<ArtworkPhoto> photos = load(shop.dir, Json("123"));
    ASSERT_EQ(namesOf(photos), (QStringList{"1000_a.jpg", "1000_7", "1000_c.jpg"}));
    EXPECT_EQ(photos[0].url2250, "2250_a.jpg");
    EXPECT_EQ(photos[0].url100, "100_a.jpg");
    // The width "  640 " is read as 640 after trimming. A height of 0 and the unreadable width "x"
    // both fall back to 1000, while 480.5 stays a real number.
    EXPECT_EQ(photos[0].width, 640);
    EXPECT_EQ(photos[0].height, 1000);
    EXPECT_EQ(photos[1].width, 1000);
    EXPECT_EQ(photos[1].height, 480.5);
    // ordern counts the kept details from zero. c.jpg is fourth in the file but third kept, so it
    // gets 2, and toWallMap carries that number under ordern.
    EXPECT_EQ(photos[2].ordern, 2);
    EXPECT_EQ(photos[2].toWallMap()["ordern"], Json(2));
    EXPECT_EQ(namesOf(load(shop.dir, Json(9))), QStringList{"1000_n.jpg"});
}

// bigDecodeSide takes the pane's longer side times the pixel ratio, with a floor of 800 and a cap
// of 2250. For example, 900 at ratio 2 gives 1800 and at ratio 1 gives 900. A 300x400 pane gives
// 400, which is raised to 800. A 1300x1000 pane at ratio 2 gives 2600, which is capped at 2250.
TEST(ArtworkComparePane, SizesOfTheBigImageAndTheTapStrips)
{
    const struct
    {
        QSizeF pane;
        double ratio;
        int side;
    } sides[] = {{{700, 900}, 2, 1800}, {{700, 900}, 1, 900}, {{300, 400}, 1, 800}, {{1300, 1000}, 2, 2250}};
    for (const auto &c : sides)
        EXPECT_EQ(ArtworkComparePane::bigDecodeSide(c.pane, c.ratio), c.side) << c.pane.width() << "@" << c.ratio;
    // tapStripWidth is 0.28 of the pane width, clamped to 48..120. A width of 150 gives 42, raised
    // to 48. A width of 300 gives 84. A width of 429 gives 120.12, capped at 120.
    EXPECT_EQ(ArtworkComparePane::tapStripWidth(150), 48);
    EXPECT_DOUBLE_EQ(ArtworkComparePane::tapStripWidth(300), 84);
    EXPECT_EQ(ArtworkComparePane::tapStripWidth(429), 120);
    EXPECT_EQ(ArtworkComparePane::tapStripWidth(2000), 120);
}

TEST(ArtworkComparePane, WallFirstThenBigViewWithWrappingNavigation)
{
    ShopFolder shop("pane");
    // The empty name in the details is skipped, so four photos remain to match the four files
    // written below.
    shop.details(R"([{"id":123,"details":[{"name":"p0.png"},{"name":""},{"name":"p1.png"},{"name":"p2.png"},
                                            {"name":"p3.png"}]}])");
    shop.photos("123", {"p0.png", "p1.png", "p2.png", "p3.png"});
    ShownPane pane(itemOf(R"({"id":"123","title":"婚纱 A"})"), shop.dir);

    ASSERT_EQ(pane->photos().size(), 4);
    // The pane opens on the wall with only the top bar. The film band and the zoom controls belong
    // to the big view.
    EXPECT_TRUE(pane->wallMode());
    EXPECT_TRUE(pane->wall()->isVisible());
    EXPECT_TRUE(pane.child("comparePaneTopBar")->isVisible());
    EXPECT_FALSE(pane.child("comparePaneFilmBand")->isVisible());
    EXPECT_FALSE(pane.child("comparePaneZoomControls")->isVisible());
    EXPECT_EQ(pane.child("comparePaneTitle")->accessibleName(), "婚纱 A");

    // The fourth cell opens the fourth photo.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return pane.child("compareWallCell_3") != nullptr; }));
    // Cells exist only once the wall has laid them out, which is why the click waits for cell 3.
    pane.click("compareWallCell_3");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !pane->wallMode(); }));
    EXPECT_EQ(pane->index(), 3);
    EXPECT_EQ(pane.counter(), "4 / 4");
    EXPECT_TRUE(pane.child("comparePaneZoomControls")->isVisible());
    EXPECT_TRUE(pane.child("comparePaneBig")->isVisible());
    EXPECT_FALSE(pane.child("comparePaneMissing")->isVisible());
    const std::optional<ImageSource> source = pane->bigSource();
    ASSERT_TRUE(source);
    // The big view reads the 2250_ size of the photo.
    EXPECT_TRUE(source->location().endsWith("/imagedatas/123/2250_p3.png"));
    EXPECT_EQ(source->fitBox(), QSize(800, 800)); // "smart" on a small pane: the lower bound

    // Next on the last wraps to the first; previous on the first wraps back; so do the tap strips.
    pane.click("picLookNext");
    // Index 3 is the last of four, so next wraps to 0 and the counter shows 1 / 4.
    EXPECT_EQ(pane->index(), 0);
    EXPECT_EQ(pane.counter(), "1 / 4");
    pane.click("picLookPrevious");
    EXPECT_EQ(pane->index(), 3);
    pane.click("comparePaneNextStrip");
    EXPECT_EQ(pane->index(), 0);
    pane.click("comparePanePrevStrip");
    EXPECT_EQ(pane->index(), 3);
    EXPECT_EQ(pane.child("comparePanePrevStrip")->width(), 112); // 0.28 x 400

    // A film box opens its photo; each change of photo resets the zoom.
    pane.click("picLookZoomIn");
    // One zoom-in step scales past 1.2. The zoom test below pins a single step at 1.25.
    EXPECT_GT(PicLookImageZoom::maxScaleOnAxis(pane->transformController()->value()), 1.2);
    ArtworkComparePaneTestPeer::showBigAt(*pane.pane, 2); // the film strip's own tap, below
    // Changing photo resets the transform to unit scale.
    EXPECT_DOUBLE_EQ(PicLookImageZoom::maxScaleOnAxis(pane->transformController()->value()), 1.0);
    pane.click("compareFilmItem_1");
    // The film item's tap takes effect asynchronously, so the index is polled.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return pane->index() == 1; }));

    // A tap in the big view flips both bars; the wall button brings back the wall with the top bar.
    QWidget *view = pane.child("picLookZoomableView");
    // Moving the pointer in and processing events lets any hover reaction finish first, so the bar
    // states read next are the ones the tap then flips.
    QTest::mouseMove(view, view->rect().center());
    QCoreApplication::processEvents();
    const bool top = pane->topBarVisible();
    const bool bottom = pane->bottomBarVisible();
    pane.tap("picLookZoomableView");
    EXPECT_NE(pane->topBarVisible(), top);
    EXPECT_NE(pane->bottomBarVisible(), bottom);
    pane.click("compareWallButton");
    // Going back to the wall forces the top bar visible.
    EXPECT_TRUE(pane->wallMode());
    EXPECT_TRUE(pane->topBarVisible());
    // In the wall a leave does not hide the bar; in the big view it does.
    auto *bar = pane.child<PicLookHoverChrome>("comparePaneTopBar");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    // In wall mode the hover chrome ignores a Leave event and stays shown.
    EXPECT_TRUE(bar->isShown());
    pane.click("compareBigButton");
    EXPECT_FALSE(pane->wallMode());
    // Switching back to the big view reopens the photo last shown, index 1.
    EXPECT_EQ(pane->index(), 1);
    QApplication::sendEvent(bar, &leave);
    EXPECT_FALSE(pane->topBarVisible());
    EXPECT_FALSE(bar->isShown());
}

TEST(ArtworkComparePane, ZoomButtonsZoomAboutThePaneCentre)
{
    ShopFolder shop("zoom");
    shop.details(R"([{"id":5,"details":[{"name":"z.png"}]}])");
    shop.photos("5", {"z.png"});
    ShownPane pane(itemOf(R"({"id":5,"title":"Z"})"), shop.dir, {500, 600});
    ArtworkComparePaneTestPeer::showBigAt(*pane.pane, 0);
    // The pane is 500x600, so its centre is (250, 300). A 1.25 scale that keeps this point fixed
    // needs a translation of -0.25 times the centre, i.e. -62.5 on x and -75 on y.
    const QPointF centre(250, 300);
    pane.click("picLookZoomIn");
    const QTransform t = pane->transformController()->value();
    EXPECT_NEAR(t.m11(), 1.25, 1e-9);
    EXPECT_NEAR(t.map(centre).x(), centre.x(), 1e-6);
    EXPECT_NEAR(t.map(centre).y(), centre.y(), 1e-6);
}

TEST(ArtworkComparePane, OriginalModeDecodesTheWholeFile)
{
    ShopFolder shop("original");
    shop.details(R"([{"id":5,"details":[{"name":"z.png"}]}])");
    shop.photos("5", {"z.png"});
    // Both display settings are saved before the pane is built. In original mode the big source
    // has no fit box, so the whole file is decoded and the view fits it with contain.
    TestEnv::run(PicLookDisplaySettings::save(PicLookDisplaySettings::kOriginal));
    TestEnv::run(PicLookDisplaySettings::saveImageSize(PicLookDisplaySettings::kFullscreen));
    ShownPane pane(itemOf(R"({"id":5})"), shop.dir);
    ArtworkComparePaneTestPeer::showBigAt(*pane.pane, 0);
    ASSERT_TRUE(pane->bigSource());
    EXPECT_FALSE(pane->bigSource()->fitBox());
    EXPECT_EQ(pane->bigView()->content()->fit(), ImageView::Fit::contain);
}

TEST(ArtworkComparePane, RefusedNamesAndBadDataReadNothingOutsideTheShop)
{
    ShopFolder shop("refused");
    // A file beside the shop folder that a crafted id or name would reach.
    ShopFolder outside("outside");
    // The outside folder sits beside the shop folder. The id of the first work and the first name
    // of work 7 both use .. to point into it.
    outside.photos("x", {"secret.png"});
    shop.details(R"([{"id":"../../outside/imagedatas/x","details":[{"name":"secret.png"}]},
                     {"id":7,"details":[{"name":"../../../../outside/imagedatas/x/secret.png"},{"name":"ok.png"}]},
                     {"id":8}])");
    shop.photos("7", {"ok.png"});

    // The escaping id yields no photos, so the pane shows its empty state and builds no top bar.
    ShownPane escaping(itemOf(R"({"id":"../../outside/imagedatas/x"})"), shop.dir);
    EXPECT_TRUE(escaping->photos().isEmpty());
    EXPECT_TRUE(escaping.emptyShown());
    EXPECT_EQ(escaping.child("comparePaneTopBar"), nullptr);

    ShownPane named(itemOf(R"({"id":7})"), shop.dir);
    ASSERT_EQ(named->photos().size(), 2);
    ArtworkComparePaneTestPeer::showBigAt(*named.pane, 0);
    // Photo 0 is the refused name. It still counts as a photo but has no source, so the missing
    // label shows and the view holds nothing.
    EXPECT_FALSE(named->bigSource());
    EXPECT_TRUE(named.child("comparePaneMissing")->isVisible());
    EXPECT_FALSE(named->bigView()->content()->source());
    ArtworkComparePaneTestPeer::showBigAt(*named.pane, 1);
    EXPECT_TRUE(named->bigSource());
    EXPECT_FALSE(named.child("comparePaneMissing")->isVisible());

    // Work 8 has no details key, so it loads as empty and offers no add-to-list button.
    ShownPane bare(itemOf(R"({"id":8})"), shop.dir);
    EXPECT_TRUE(bare.emptyShown());
    EXPECT_EQ(bare.child("compareAddListButton"), nullptr);
}

TEST(ArtworkCompareAddList, OpensTheChooserOfTheStoredListMode)
{
    ShopFolder shop("addlist");
    shop.details(R"([{"id":5,"details":[{"name":"z.png"}]}])");
    Navigator navigator;
    navigator.resize(800, 700);
    auto *pane = new ArtworkComparePane(itemOf(R"({"id":5})"), shop.dir, 2);
    navigator.push("artWorkCompare", pane);
    navigator.show();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !pane->loading(); }, 20000));

    // Each row sets or clears the stored qingdantype value and gives the chooser route it should
    // open. "1" opens the server chooser, while "0", an empty string and an absent value all open
    // the local one.
    const struct
    {
        std::optional<QString> mode;
        const char *dialog;
    } cases[] = {{QString("1"), "OrderDialogNet"}, {QString("0"), "OrderDialog"}, {QString(""), "OrderDialog"},
                 {std::nullopt, "OrderDialog"}};
    for (const auto &c : cases) {
        if (c.mode)
            SharedHelper::setString("qingdantype", *c.mode);
        else
            SharedHelper::removeValue("qingdantype");
        // The form-status flag is cleared before each click, and the click must set it again.
        commonDatas::instance().changeqingdanformstatus(false);
        QTest::mouseClick(pane->findChild<QPushButton *>("compareAddListButton"), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator.routes().size() == 2; }));
        EXPECT_EQ(navigator.currentRouteName(), c.dialog);
        // The chooser receives the work id as its workId property, here "5" from the numeric id 5.
        EXPECT_EQ(navigator.currentRoute()->widget()->property("workId").toString(), "5");
        EXPECT_TRUE(commonDatas::instance().qingdanformstatus());
        // The chooser's create callback stacks the form of the same mode above it.
        ArtworkCompareAddListTestPeer::openForm(navigator.currentRoute()->widget(), c.dialog == QString("OrderDialogNet"));
        EXPECT_EQ(navigator.currentRouteName(), c.dialog == QString("OrderDialogNet") ? "OrderFormNet" : "OrderForm");
        // Two pops remove the form and then the chooser, leaving the pane as the only route.
        navigator.pop();
        navigator.pop();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator.routes().size() == 1; }));
    }
}
