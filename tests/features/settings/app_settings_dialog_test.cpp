// The settings dialog as the salesperson meets it: opened from Home's function panel hook and
// driven by object name; what reaches the preference store, the disk and the stand-in.
#include "commons/event_bus.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/navigator.h"
#include "commons/ui/toast_overlay.h"
#include "features/home/home.h"
#include "features/home/home_startup_guards.h"
#include "support/accessibility_walk.h"
#include "support/home_test_fixture.h"
#include "provider/animation_effect_settings.h"
#include "features/settings/app_settings_dialog.h"
#include "features/settings/cache_settings_panel.h"
#include "provider/nav_font_settings.h"
#include "support/test_env.h"
#include "sync/refresh_all_remote_chain.h"
#include "features/settings/delete_orphan_photos_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gmock/gmock.h>

// The home screen's own steps, run directly.
class HomeTestPeer
{
public:
    // Calls Home's private step that opens the settings dialog, the same path the function panel
    // uses.
    static void openDisplaySettings(Home &home) { home._openDisplaySettings(); }
};

using ::testing::ElementsAre;

namespace {

// Takes the URLs handed to the system's "file" handler.
class FileUrlCatcher final : public QObject
{
    Q_OBJECT
public:
    // Collects, in order, every URL passed to the "file" handler while this object is registered.
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

class AppSettingsDialogTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // The home start-up is not under test here.
        HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs();
        window.resize(1280, 1000);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // The navigator is made global for the dialog's route and cleared again in TearDown.
        Navigator::setGlobal(navigator);
        home = new Home();
        navigator->push(QStringLiteral("home"), home);
        window.show();
        // The refresh chain's delays are replaced for these tests and restored to their defaults
        // in TearDown.
        RefreshAllRemoteChain::setDelaysForTests(std::nullopt, 20);
        HomeRefreshCoordinator::resetForTests();
    }
    void TearDown() override
    {
        // The handler is removed so that a catcher living on a finished test's stack is never
        // called again.
        QDesktopServices::unsetUrlHandler("file");
        Navigator::setGlobal(nullptr);
        HomeStartupGuards::resetForTests();
        RefreshAllRemoteChain::setDelaysForTests(std::nullopt, std::nullopt);
        HomeFixture::TearDown();
    }

    // Opens the dialog through Home and checks it became the current route, then returns it by
    // object name.
    AppSettingsDialog *open()
    {
        HomeTestPeer::openDisplaySettings(*home);
        EXPECT_EQ(navigator->currentRouteName(), AppSettingsDialog::kRouteName);
        return dialog();
    }
    AppSettingsDialog *dialog() const { return window.findChild<AppSettingsDialog *>("appSettingsDialog"); }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return navigator->currentRoute() ? navigator->currentRoute()->widget()->findChild<T *>(name) : nullptr;
    }
    // The ASSERT inside a void helper only returns from the helper, so the calling test goes on
    // after a missing button.
    void click(const QString &name) const
    {
        auto *target = find<QAbstractButton>(name);
        ASSERT_TRUE(target) << name.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // Clicks near the top-left corner of the parent of the current route's content. The tests use
    // this to dismiss the route without pressing any of its buttons.
    void clickBarrier() const
    {
        QWidget *content = navigator->currentRoute()->widget();
        QTest::mouseClick(content->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    }
    bool dialogOpen() const { return navigator->currentRouteName() == AppSettingsDialog::kRouteName; }
    // Returns the messages of the toast bubbles currently shown, or an empty list when no overlay
    // exists yet.
    QStringList toasts() const
    {
        QStringList texts;
        if (auto *overlay = window.findChild<ToastOverlay *>())
            for (AppToastBubble *bubble : overlay->bubbles())
                texts << bubble->message();
        return texts;
    }
    // Opens the dialog, switches to the cache section and waits until the panel is visible and has
    // finished loading.
    CacheSettingsPanel *openCachePage()
    {
        open();
        click("settingsNav_cache");
        auto *panel = find<CacheSettingsPanel>("cacheSettingsPanel");
        EXPECT_TRUE(panel);
        // Shown as well: a hidden panel gets its size only when it is shown, so a loaded machine
        // could see it measured before that.
        EXPECT_TRUE(TestEnv::waitUntil([&] { return panel && panel->isVisible() && !panel->loading(); }, 20000));
        return panel;
    }

    QWidget window;
    QPointer<Navigator> navigator;
    QPointer<Home> home;
};

} // namespace

// Besides the titles, the card sizes are checked. It is 680 tall in a 1000-tall window and 340 in
// a 500-tall one, both 68% of the height. cardSize gives 640 wide, half of 1280.
TEST_F(AppSettingsDialogTest, OpensOnDetailImagesWithFourTabsAndConfirmOnTwo)
{
    AppSettingsDialog *settings = open();
    ASSERT_TRUE(settings);
    EXPECT_EQ(find<QLabel>("settingsTitle")->text(), QStringLiteral("详情图设置"));
    QStringList labels;
    for (const char *key : {"detailImage", "cache", "animation", "navFont"})
        labels << find(QStringLiteral("settingsNav_") + key)->accessibleName();
    EXPECT_THAT(labels, ElementsAre("详情图设置", "缓存设置", "动效设置", "导航字体设置"));
    const std::pair<const char *, bool> confirmShown[] = {
        {"detailImage", true}, {"cache", false}, {"animation", false}, {"navFont", true}};
    for (const auto &[key, shown] : confirmShown) {
        click(QStringLiteral("settingsNav_") + key);
        EXPECT_EQ(find("settingsConfirm")->isVisibleTo(settings), shown) << key;
    }
    EXPECT_EQ(settings->size().height(), 680);
    window.resize(1280, 500);
    // Processing events lets the window's new size reach the dialog before its height is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->size().height(), 340);
    EXPECT_EQ(AppSettingsDialog::cardSize({1280, 1000}), QSize(640, 680));
}

// Nodes of the tree under iface that a screen reader stops at with this name.
static int namedNodes(QAccessibleInterface *iface, const QString &name)
{
    // Invisible nodes are skipped together with everything under them, since a screen reader does
    // not stop in hidden subtrees.
    if (!iface || iface->state().invisible)
        return 0;
    int count = iface->text(QAccessible::Name) == name ? 1 : 0;
    for (int i = 0; i < iface->childCount(); ++i)
        count += namedNodes(iface->child(i), name);
    return count;
}

// A section entry is one control of the tree: pressed there or by the keyboard it opens its
// section, and it tells which section is chosen; no bare text of its name stands beside it.
TEST_F(AppSettingsDialogTest, SectionEntriesAreControlsForTheTreeAndTheKeyboard)
{
    AppSettingsDialog *settings = open();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAccessibleInterface *sidebar = QAccessible::queryAccessibleInterface(settings->findChild<QWidget *>("settingsSidebar"));
    const QStringList labels = {"详情图设置", "缓存设置", "动效设置", "导航字体设置"};
    for (const QString &label : labels) {
        SCOPED_TRACE(label.toStdString());
        // Exactly one node carries each name, so no separate text label repeats an entry's name.
        EXPECT_EQ(namedNodes(sidebar, label), 1);
        QAccessibleInterface *entry = AccessibilityWalk::control(settings, label);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->state().focusable);
        ASSERT_TRUE(AccessibilityWalk::press(settings, label));
        EXPECT_EQ(find<QLabel>("settingsTitle")->text(), label);
        // After a press, only the pressed entry reports itself as checked.
        for (const QString &other : labels)
            EXPECT_EQ(AccessibilityWalk::control(settings, other)->state().checked, other == label) << other.toStdString();
    }
    EXPECT_TRUE(AccessibilityWalk::offenders(settings->findChild<QWidget *>("settingsSidebar")).isEmpty());

    // Tab goes from entry to entry, and Space opens the one it reached.
    find("settingsNav_detailImage")->setFocus(Qt::TabFocusReason);
    // One Tab press must move focus from the first entry to the second, so the entries sit next to
    // each other in the tab order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), find("settingsNav_cache"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(find<QLabel>("settingsTitle")->text(), QStringLiteral("缓存设置"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(AccessibilityWalk::control(settings, QStringLiteral("缓存设置"))->state().checked) << "pressed again, still chosen";
    EXPECT_EQ(find<QLabel>("settingsTitle")->text(), QStringLiteral("缓存设置"));
}

// A choice is discarded when the dialog is closed, or dismissed by clicking outside it. Confirm
// stores both the display mode and the image size.
TEST_F(AppSettingsDialogTest, DetailImageChoiceIsStoredOnlyByConfirm)
{
    open();
    click("displayModeOriginal");
    EXPECT_TRUE(find("displayModeWarning")->isVisibleTo(dialog()));
    click("settingsClose");
    EXPECT_FALSE(dialogOpen());
    // The previous stored value is not set by this test, so the check only shows it did not become
    // "original".
    EXPECT_NE(SharedHelper::getString("piclook_display_mode"), "original");

    open();
    click("displayModeOriginal");
    clickBarrier();
    EXPECT_FALSE(dialogOpen());
    EXPECT_NE(SharedHelper::getString("piclook_display_mode"), "original");

    open();
    click("displayModeOriginal");
    click("imageSizeFullscreen");
    click("settingsConfirm");
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !dialogOpen(); }));
    EXPECT_EQ(SharedHelper::getString("piclook_display_mode"), "original");
    EXPECT_EQ(SharedHelper::getString("piclook_image_size"), "fullscreen");
}

// The switch writes "off" and updates the live setting on the click itself, and closing afterwards
// does not undo it.
TEST_F(AppSettingsDialogTest, AnimationSwitchIsStoredAtOnce)
{
    open();
    click("settingsNav_animation");
    auto *toggle = find<QCheckBox>("animationSwitch");
    ASSERT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_EQ(SharedHelper::getString("animation_effect_enabled"), "off");
    EXPECT_FALSE(AnimationEffectSettings::listenable().value());
    click("settingsClose");
    EXPECT_EQ(SharedHelper::getString("animation_effect_enabled"), "off");
}

TEST_F(AppSettingsDialogTest, NavigationFontKeepsTheValuesTheSlidersShow)
{
    open();
    click("settingsNav_navFont");
    // The weight slider counts tenths. 6124 shows 612.4 and is stored as 612.
    find<QSlider>("navFontWeightSlider")->setValue(6124); // 612.4
    // The size slider counts ten-thousandths, so 10000 is a scale of 1.0.
    find<QSlider>("navFontSizeSlider")->setValue(10000);  // 1.0
    click("settingsConfirm");
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !dialogOpen(); }));
    EXPECT_EQ(SharedHelper::getInt("home_nav_font_weight"), 612);
    EXPECT_DOUBLE_EQ(SharedHelper::getDouble("home_nav_font_size_scale"), 1.0);
    // Confirming also stores the "configured" flag.
    EXPECT_EQ(SharedHelper::getString("home_nav_font_configured"), "1");
    EXPECT_EQ(NavFontSettings::listenable().value().weight, 612);
}

// The folder label shows the image storage parent, and the free-space label has a value. The
// buttons sit in a row at 360 + 56 wide and leave the row one pixel narrower.
TEST_F(AppSettingsDialogTest, CachePageButtonsAndPhotoFolder)
{
    CacheSettingsPanel *panel = openCachePage();
    EXPECT_EQ(find<QLabel>("cacheDirValue")->text(), TestEnv::run(resolveImageStorageParentDirectory()));
    EXPECT_NE(find<QLabel>("cacheFreeValue")->text(), "--");
    panel->resize(360 + 56, panel->height());
    EXPECT_TRUE(panel->buttonsInRow());
    panel->resize(359 + 56, panel->height());
    EXPECT_FALSE(panel->buttonsInRow());

    FileUrlCatcher catcher;
    // The handler intercepts "file" URLs, so no real file manager opens and the opened URL can be
    // checked.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const QString photos = shopDir() + "/imagedatas";
    // The folder is removed first, so the check after the click shows it is created before it is
    // opened.
    QDir(photos).removeRecursively();
    click("cacheOpenPhotos");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !catcher.urls.isEmpty(); }));
    EXPECT_EQ(catcher.urls.first(), QUrl::fromLocalFile(photos));
    EXPECT_TRUE(QFileInfo(photos).isDir());

    // A file where the folder should be: the folder cannot be made.
    QDir(photos).removeRecursively();
    // A plain file at the folder's path stops the folder from being made. The failure appears as a
    // toast starting with the fixed prefix.
    TestEnv::writeFile(photos, "not a folder");
    click("cacheOpenPhotos");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_TRUE(toasts().first().startsWith(QStringLiteral("打开照片目录失败："))) << toasts().first().toStdString();
    // The file is removed so the folder can be made again later.
    QFile::remove(photos);
}

// A 100000-byte orphan photo is planted in folder 999. Deleting opens the orphan photo dialog and
// keeps the panel busy, with its three buttons disabled, until that dialog closes. Meanwhile the
// cache is measured again.
TEST_F(AppSettingsDialogTest, DeletePhotosDisablesTheButtonsUntilTheDialogClosesAndMeasuresAgain)
{
    QDir().mkpath(shopDir() + "/imagedatas/999");
    TestEnv::writeFile(shopDir() + "/imagedatas/999/1000_999_orphan.jpg", QByteArray(100000, 'o'));
    CacheSettingsPanel *panel = openCachePage();
    const qint64 before = panel->info()->cacheBytes;
    ASSERT_GE(before, 100000);
    click("cacheDeletePhotos");
    ASSERT_EQ(navigator->currentRouteName(), DeleteOrphanPhotosDialog::kRouteName);
    EXPECT_TRUE(panel->busy());
    for (const char *name : {"cacheRefreshData", "cacheOpenPhotos", "cacheDeletePhotos"})
        EXPECT_FALSE(panel->findChild<QPushButton *>(name)->isEnabled()) << name;

    click("orphanPhotosAction");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return find<QPushButton>("orphanPhotosAction")->text() == QStringLiteral("完成"); }, 30000));
    // The new size must drop by the planted file's 100000 bytes, with 20000 bytes of slack for
    // other changes.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !panel->loading() && panel->info()->cacheBytes <= before - 100000 + 20000; }, 20000));
    click("orphanPhotosAction");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !panel->busy(); }));
    EXPECT_TRUE(panel->findChild<QPushButton *>("cacheDeletePhotos")->isEnabled());
}

// The confirmation can be refused by Cancel or by a click outside it, and both leave the settings
// dialog open and emit nothing. Confirming emits refreshAll once with "settings" and shows a
// toast. The chain goes on after the settings dialog closes.
TEST_F(AppSettingsDialogTest, RefreshDataAsksThenRunsTheChainEvenAfterTheDialogCloses)
{
    QStringList refreshes;
    const auto id = bus().on("refreshAll", [&](const Json &payload) { refreshes << jsonText(payload); });
    openCachePage();
    // Requests recorded while the page opened are cleared, so only requests made after the refresh
    // are counted and ordered.
    standin.clearRequests();

    click("cacheRefreshData");
    auto *message = find<QLabel>("refreshAllConfirmMessage");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->accessibleName(), QStringLiteral("刷新时间可能会很长，确定是否刷新？"));
    click("refreshAllCancel");
    click("cacheRefreshData");
    clickBarrier(); // answers no
    EXPECT_TRUE(refreshes.isEmpty());
    EXPECT_TRUE(dialogOpen());

    click("cacheRefreshData");
    click("refreshAllConfirm");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !refreshes.isEmpty(); }));
    EXPECT_THAT(refreshes, ElementsAre("settings"));
    EXPECT_TRUE(TestEnv::waitUntil([&] { return toasts().contains(QStringLiteral("已开始刷新数据")); }));
    click("settingsClose");
    // The test waits until at least two allworks requests have been recorded, allowing 30 s.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return requestCount("allworks") >= 2; }, 30000));
    // The version check may land at any time; only the chain's own requests are in order.
    QStringList chain = requestRoutes();
    // Only routes starting with "index/" are kept, so the chain's order can be checked whatever
    // else is interleaved.
    chain.removeIf([](const QString &route) { return !route.startsWith(QStringLiteral("index/")); });
    EXPECT_THAT(chain.mid(0, 4), ElementsAre("index/index", "index/cate", "index/get_all_shop_types", "index/allworks"));
    // The listener is removed because its lambda captures refreshes, a local of this test.
    bus().off("refreshAll", id);
}

#include "app_settings_dialog_test.moc"
