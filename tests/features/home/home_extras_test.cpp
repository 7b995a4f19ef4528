// Home's backdrop video, the forced-update prompt, the hidden keys and the talk's audio hook, as
// a salesperson meets them: real widgets found by name, the stand-in behind the update check.
#include "commons/event_bus.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_route_observer.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "features/home/force_update_dialog.h"
#include "features/home/home.h"
#include "features/home/home_startup_guards.h"
#include "commons/ui/screen_targets.h"
#include "support/home_test_fixture.h"
#include "features/home/home_test_peer.h"
#include "features/home/swiper_pic.h"
#include "features/home/video_player_widget.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "support/test_videos.h"
#include "features/media/unified_video_player.h"

#include <QAudioOutput>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>

// Stands in for the system's opener of one URL scheme.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every URL passed to open(), in call order.
    QList<QUrl> opened;
public Q_SLOTS:
    // A slot, so QDesktopServices can invoke it by the name "open" given to setUrlHandler; the moc
    // include at the end of the file generates it.
    void open(const QUrl &url) { opened << url; }
};

namespace {

// Home is pushed onto a real Navigator in a 1280×800 window, and the log mirror shows what Home
// did.
class HomeExtrasTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // Past the start-up throttle: these tests see only the update check's traffic.
        HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs();
        // isCheckIndexLocalVideo2 plus an empty index video URL leave Home on its carousel; a test
        // that wants the video sets both itself.
        commonDatas::instance().isCheckIndexLocalVideo2();
        commonDatas::instance().changeIndexVideoUrl(QString());
        window.resize(1280, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // Route changes on this navigator are reported to appRouteObserver() while the tests push
        // and pop screens over Home.
        navigator->addObserver(&appRouteObserver());
        // Code that reaches the navigator globally gets this one, and TearDown clears it.
        Navigator::setGlobal(navigator);
        window.show();
        // Cleared after set-up, so log assertions count only lines written by the test body.
        LogCapture::clearMirror();
    }
    void TearDown() override
    {
        // The UrlRecorder handlers live on each test's stack; unsetting the schemes keeps the
        // desktop services from holding pointers to them after the test.
        for (const char *scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        delete window.findChild<Navigator *>();
        Navigator::setGlobal(nullptr);
        // Undoes the start-up time set in SetUp.
        HomeStartupGuards::resetForTests();
        HomeFixture::TearDown();
    }

    // home is a QPointer, so it reads null if the navigator deletes the screen.
    Home *pushHome()
    {
        home = new Home();
        navigator->push(QStringLiteral("home"), home);
        return home;
    }
    int checkRequests() const { return int(standin.requestsFor(QStringLiteral("version"), QStringLiteral("checkvostel")).size()); }
    // Waits until the update checks sent so far have been answered and handled.
    void settleChecks(int expected)
    {
        // First the request must have gone out, then Home must have logged api=check_update once
        // per check; the 50 ms wait then lets the answer's effects, such as a prompt, appear.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return checkRequests() >= expected; }));
        ASSERT_TRUE(TestEnv::waitUntil(
            [&] { return linesWith(QStringLiteral("api=check_update")).size() >= expected; }));
        QTest::qWait(50);
    }
    // Prompts anywhere under the window; prompt() returns null when there are none.
    QList<ForceUpdateDialog *> prompts() const { return window.findChildren<ForceUpdateDialog *>(); }
    ForceUpdateDialog *prompt() const { return prompts().value(0); }
    // Scripted without once(), so every later check gets this offer. The blank message lets
    // ThePromptWithoutAnAddressAsksToRetry check that such a message is hidden.
    void offer(const QString &url, const QString &version = QStringLiteral("26.10"))
    {
        standin.script(QStringLiteral("version"), QStringLiteral("checkvostel"))
            .reply({{"code", 1}, {"data", {{"version_mac", toStd(version)}, {"url", toStd(url)}, {"message", "  "}}}});
    }
    // Sends one key event through the window, as a real press or release arrives; repeat marks an
    // autorepeat press.
    void key(Qt::Key code, Qt::KeyboardModifiers mods = {}, bool press = true, bool repeat = false)
    {
        QString text;
        // Only plain letters carry text, in lower case, so a focused QLineEdit types "v", while
        // Ctrl combinations carry no text.
        if (code >= Qt::Key_A && code <= Qt::Key_Z && !mods.testFlag(Qt::ControlModifier))
            text = QChar(u'a' + (code - Qt::Key_A));
        QTest::simulateEvent(window.windowHandle(), press, code, mods, text, repeat);
        // Lets the handlers run before the next key.
        QCoreApplication::processEvents();
    }

    QWidget window;
    QPointer<Navigator> navigator;
    QPointer<Home> home;
};

TEST_F(HomeExtrasTest, TheIndexVideoPlaysMutedAndYieldsToCoveringScreensAndTalks)
{
    const QString path = shopDir() + QStringLiteral("/imagedatas/-6_1/index.mp4");
    QString why;
    // makeMp4 generates the test video and fills why if it fails.
    ASSERT_TRUE(TestVideos::makeMp4(path, 320, 180, 30, &why)) << why.toStdString();
    // The path is stored under index_video_url as well as handed to commonDatas after
    // isCheckIndexLocalVideo.
    SharedHelper::setString(QStringLiteral("index_video_url"), path);
    commonDatas::instance().isCheckIndexLocalVideo();
    commonDatas::instance().changeIndexVideoUrl(path);
    pushHome();
    auto *holder = home->findChild<VideoPlayerWidget *>(QStringLiteral("VideoPlayerWidget"));
    ASSERT_NE(holder, nullptr);
    // With the video as the backdrop, no carousel is built.
    EXPECT_EQ(home->findChild<SwiperPic *>(), nullptr);
    UnifiedVideoPlayer *player = holder->player();
    // Allows up to 30 s for the player to be ready and playing.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return player->isReady() && player->isPlaying(); }, 30000));
    EXPECT_EQ(player->enginePlayer()->audioOutput(), nullptr) << "muted: no sound device is opened";
    EXPECT_EQ(player->enginePlayer()->loops(), QMediaPlayer::Infinite);

    std::vector<Json> menuIndexes;
    // Collects homeMenuIndex payloads only until off() below.
    const auto listener = bus().on(QStringLiteral("homeMenuIndex"), [&](const Json &p) { menuIndexes.push_back(p); });
    // Where a user clicks: the deepest widget under the centre.
    QWidget *under = holder->childAt(holder->rect().center());
    ASSERT_NE(under, nullptr);
    // The click goes to that widget at the same centre, mapped into its own coordinates.
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(holder, holder->rect().center()));
    bus().off(QStringLiteral("homeMenuIndex"), listener);
    // One tap gives one -1.
    EXPECT_EQ(menuIndexes, std::vector<Json>{Json(-1)});

    // Covering Home with the download center releases the player, and the release is logged once.
    navigator->push(QStringLiteral("downLoad"), new QLabel(QStringLiteral("下载中心")));
    EXPECT_TRUE(player->isReleased());
    EXPECT_EQ(linesWith(QStringLiteral("phase=release_for_background")).size(), 1);
    // A talk's release of the audio while covered does not bring the video back.
    bus().emit(QStringLiteral("talkAudioExclusive"), false);
    EXPECT_TRUE(player->isReleased());
    navigator->pop();
    // Popping back restores the player once, and it plays again.
    EXPECT_EQ(linesWith(QStringLiteral("phase=restore_for_foreground")).size(), 1);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return player->isPlaying(); }, 30000));

    // Clearing the mirror here leaves only the talk sequence for the order check.
    LogCapture::clearMirror();
    bus().emit(QStringLiteral("talkAudioExclusive"), true);
    EXPECT_TRUE(player->isReleased());
    // While a talk holds the audio exclusively, the engine player is gone, not merely paused.
    EXPECT_EQ(player->enginePlayer(), nullptr);
    bus().emit(QStringLiteral("talkAudioExclusive"), false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return player->isPlaying(); }, 30000));
    const QString log = LogCapture::mirrorText();
    QStringList order;
    // Records each line's first position in the log. The positions are kept as text in order and
    // compared as numbers below, so each step must come after the one before it.
    for (const char *line : {"[home] talk_audio_exclusive=true", "[home] talk_audio_exclusive_releaseForBackground",
                             "phase=release_for_background", "[home] talk_audio_exclusive_releaseForBackground_done",
                             "[home] talk_audio_exclusive=false", "[home] talk_audio_exclusive_restoreForForeground",
                             "phase=restore_for_foreground"}) {
        const qsizetype at = log.indexOf(QString::fromLatin1(line));
        EXPECT_GE(at, 0) << line;
        order << QString::number(at);
    }
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1].toLongLong(), order[i].toLongLong()) << "line " << i;
}

TEST_F(HomeExtrasTest, WithoutAVideoTheCarouselIsTheBackdropAndATapClosesTheMenus)
{
    pushHome();
    auto *carousel = home->findChild<SwiperPic *>(QStringLiteral("SwiperPic"));
    ASSERT_NE(carousel, nullptr);
    // Without a video there is no video holder.
    EXPECT_EQ(home->videoHolder(), nullptr);
    std::vector<Json> menuIndexes;
    const auto listener = bus().on(QStringLiteral("homeMenuIndex"), [&](const Json &p) { menuIndexes.push_back(p); });
    // Two taps at different points each close the menus.
    QTest::mouseClick(carousel, Qt::LeftButton, {}, QPoint(20, 400));
    QTest::mouseClick(carousel, Qt::LeftButton, {}, QPoint(600, 300));
    bus().off(QStringLiteral("homeMenuIndex"), listener);
    EXPECT_EQ(menuIndexes, (std::vector<Json>{Json(-1), Json(-1)}));
    // Covering Home without a video releases nothing and fails nothing.
    navigator->push(QStringLiteral("downLoad"), new QLabel);
    navigator->pop();
    // No release line is logged on the push or the pop.
    EXPECT_TRUE(linesWith(QStringLiteral("release_for_background")).isEmpty());
}

struct VersionCase
{
    const char *offered;
    // Whether the offer counts as newer and so opens the prompt.
    bool prompts;
};
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.offered; }

class HomeUpdateVersions : public HomeExtrasTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(HomeUpdateVersions, OpenThePromptOnlyWhenNewer)
{
    standin.setOfferedVersion(QString::fromLatin1(GetParam().offered));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    pushHome();
    settleChecks(1);
    EXPECT_EQ(prompts().size(), GetParam().prompts ? 1 : 0);
    EXPECT_EQ(home->isUpdateDialogShowing(), GetParam().prompts);
    // The check stores its time in last_check_time, at or after the push.
    EXPECT_GE(SharedHelper::getInt(QStringLiteral("last_check_time")), before);
    const StandinRequest request = standin.requestsFor(QStringLiteral("version"), QStringLiteral("checkvostel")).first();
    // The check is a GET that carries the shop id in its query.
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.query.contains(QStringLiteral("shopid=shop-42")));
}

INSTANTIATE_TEST_SUITE_P(Table, HomeUpdateVersions,
                         ::testing::Values(VersionCase{"26.09.30", true}, VersionCase{"26.09.29", false},
                                           VersionCase{"26.09.29.1", true}, VersionCase{"26.9", false},
                                           VersionCase{"26.10", true}, VersionCase{"", false}),
                         [](const auto &info) {
                             // gtest names allow only letters, digits and underscores, so the
                             // empty row becomes "empty" and dots become underscores, e.g.
                             // 26_09_30.
                             std::string name = info.param.offered[0] ? info.param.offered : "empty";
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(HomeExtrasTest, AnUnusableUpdateReplyOpensNoPrompt)
{
    // Three unusable answers in turn: a body that is not JSON, data as a bare string instead of an
    // object, and a 500. The second and third checks are triggered with V.
    standin.script(QStringLiteral("version"), QStringLiteral("checkvostel")).brokenBody().once();
    pushHome();
    settleChecks(1);
    standin.script(QStringLiteral("version"), QStringLiteral("checkvostel")).reply({{"code", 1}, {"data", "26.10"}}).once();
    key(Qt::Key_V);
    key(Qt::Key_V, {}, false);
    settleChecks(2);
    standin.script(QStringLiteral("version"), QStringLiteral("checkvostel")).status(500).once();
    key(Qt::Key_V);
    key(Qt::Key_V, {}, false);
    settleChecks(3);
    EXPECT_TRUE(prompts().isEmpty());
}

TEST_F(HomeExtrasTest, ThePromptWithoutAnAddressAsksToRetry)
{
    // The offered address is blank, only spaces.
    offer(QStringLiteral("   "));
    pushHome();
    settleChecks(1);
    ForceUpdateDialog *dialog = prompt();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("forceUpdateTitle"))->text(), "发现新版本");
    // The text names the offered version, 26.10.
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("forceUpdateText"))->text(),
              "检测到新版本 26.10，必须更新后才能继续使用。");
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("forceUpdateMessage")), nullptr) << "a blank message is not shown";
    auto *primary = dialog->findChild<QPushButton *>(QStringLiteral("forceUpdatePrimary"));
    EXPECT_EQ(primary->text(), "前往更新");
    EXPECT_FALSE(dialog->findChild<QLabel *>(QStringLiteral("forceUpdateError"))->isVisible());

    // With no address, the first click turns the button into retry and shows the error, and the
    // browser button stays hidden.
    QTest::mouseClick(primary, Qt::LeftButton);
    EXPECT_EQ(primary->text(), "重试");
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("forceUpdateError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "未配置下载地址，无法更新");
    EXPECT_FALSE(dialog->findChild<QPushButton *>(QStringLiteral("forceUpdateBrowser"))->isVisible());
    // A second click changes nothing, and no second prompt appears.
    QTest::mouseClick(primary, Qt::LeftButton);
    EXPECT_EQ(primary->text(), "重试");
    EXPECT_EQ(prompts().size(), 1);
}

TEST_F(HomeExtrasTest, ThePromptOpensOnlyWebAddressesAndCannotBeDismissed)
{
    UrlRecorder web;
    UrlRecorder files;
    // The https and file openers are recorded instead of reaching the system.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &web, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");

    // The address is offered with spaces around it.
    offer(QStringLiteral(" https://example.invalid/kestrova.dmg "));
    pushHome();
    settleChecks(1);
    ASSERT_NE(prompt(), nullptr);
    auto *primary = prompt()->findChild<QPushButton *>(QStringLiteral("forceUpdatePrimary"));
    QTest::mouseClick(primary, Qt::LeftButton);
    // It is opened once, trimmed.
    EXPECT_EQ(web.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/kestrova.dmg"))});
    EXPECT_EQ(primary->text(), "前往更新") << "the prompt stays as it was";

    // Escape and a click beside it leave it open.
    QTest::keyClick(prompt(), Qt::Key_Escape);
    // The barrier is the prompt's parent, and (4, 4) is a corner beside the prompt.
    QWidget *barrier = prompt()->parentWidget();
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts().size(), 1);
    // The prompt is still the current route.
    EXPECT_EQ(navigator->currentRouteName(), "forceUpdate");

    // A file address from the server never reaches the system.
    EXPECT_FALSE(HomeTestPeer::launchUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(HomeTestPeer::launchUrl(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(files.opened.isEmpty());
    EXPECT_EQ(linesWith(QStringLiteral("launch_url_refused scheme=file")).size(), 1);
}

TEST_F(HomeExtrasTest, AFileAddressInThePromptIsRefusedAndThePromptStays)
{
    UrlRecorder files;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
    // This time the prompt itself offers a file address.
    offer(QStringLiteral("file:///tmp/evil.app"));
    pushHome();
    settleChecks(1);
    ASSERT_NE(prompt(), nullptr);
    QTest::mouseClick(prompt()->findChild<QPushButton *>(QStringLiteral("forceUpdatePrimary")), Qt::LeftButton);
    EXPECT_TRUE(files.opened.isEmpty());
    // The refused click leaves the prompt open.
    EXPECT_EQ(prompts().size(), 1);
    EXPECT_EQ(linesWith(QStringLiteral("launch_url_refused scheme=file")).size(), 1);
}

TEST_F(HomeExtrasTest, VChecksOnKeyDownsMeantForHomeOnly)
{
    pushHome();
    settleChecks(1);

    key(Qt::Key_V);                   // V goes down
    key(Qt::Key_V, {}, true, true);   // two repeats: no key-downs
    key(Qt::Key_V, {}, true, true);
    key(Qt::Key_B);                   // another key while V is held
    key(Qt::Key_B, {}, false);
    key(Qt::Key_V, {}, false);        // V let go
    // Three checks: the one at start, V going down, and B pressed while V was held. Repeats and
    // releases add none.
    settleChecks(3);
    key(Qt::Key_B);                   // without V: nothing
    key(Qt::Key_B, {}, false);

    // A v typed into the customer form over Home, into a text field on Home, or pressed while
    // another screen covers Home is not Home's.
    Route *form = navigator->pushDialog(QStringLiteral("customerForm"), ScreenTargets::customerForm(), {}, true);
    auto *phone = window.findChild<QLineEdit *>(QStringLiteral("customerFormPhone"));
    ASSERT_NE(phone, nullptr);
    phone->setFocus();
    key(Qt::Key_V);
    key(Qt::Key_V, {}, false);
    navigator->removeRoute(form);
    auto *field = new QLineEdit(home);
    field->show();
    field->setFocus();
    key(Qt::Key_V);
    key(Qt::Key_V, {}, false);
    // The v reached the field, not Home.
    EXPECT_EQ(field->text(), "v");
    delete field;
    navigator->push(QStringLiteral("downLoad"), new QLabel(QStringLiteral("下载中心")));
    key(Qt::Key_V);
    key(Qt::Key_V, {}, false);
    navigator->pop();

    // Back on Home, V checks again: the one check after the three above.
    key(Qt::Key_V);
    key(Qt::Key_V, {}, false);
    settleChecks(4);
    QTest::qWait(50);
    // After the extra wait the count is exactly four, so the presses in the form, in the focused
    // field and on the covering screen sent nothing.
    EXPECT_EQ(checkRequests(), 4);
}

TEST_F(HomeExtrasTest, HoldingVOpensOnePrompt)
{
    offer(QStringLiteral("https://example.invalid/k.dmg"));
    pushHome();
    settleChecks(1);
    ASSERT_EQ(prompts().size(), 1);
    // V while the prompt is open sends no check.
    key(Qt::Key_V);
    key(Qt::Key_V, {}, false);
    QTest::qWait(50);
    EXPECT_EQ(checkRequests(), 1) << "the prompt lies over Home";
    EXPECT_EQ(prompts().size(), 1);
}

TEST_F(HomeExtrasTest, CtrlShiftDExportsTheDiagnosticsWhateverCoversHome)
{
    pushHome();
    settleChecks(1);
    // Plain D, or Ctrl+D, exports nothing.
    key(Qt::Key_D, Qt::ControlModifier);
    key(Qt::Key_D, Qt::ControlModifier, false);

    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, true, true); // a repeat is no second press
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, false);
    // The export dialog appears under the window once the bundle is written.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return window.findChild<QWidget *>(QStringLiteral("diagnosticsExportDialog")); }));
    QWidget *dialog = window.findChild<QWidget *>(QStringLiteral("diagnosticsExportDialog"));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("styledDialogTitle"))->text(), "诊断包已导出");
    const QString text = dialog->findChild<QLabel *>(QStringLiteral("diagnosticsExportText"))->text();
    ASSERT_TRUE(text.startsWith(QStringLiteral("导出目录：\n")));
    // mid(6) drops the six characters of the prefix checked above, line break included, and leaves
    // the folder path.
    const QString folder = text.mid(6);
    EXPECT_TRUE(folder.startsWith(shopDir() + QStringLiteral("/diagnostics/export_")));
    // The folder holds summary.json.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/summary.json")));
    EXPECT_EQ(linesWith(QStringLiteral("[diag] manual export requested")).size(), 1);
    EXPECT_EQ(linesWith(QStringLiteral("[diag] manual export done path=") + folder).size(), 1);

    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("diagnosticsExportOk")), Qt::LeftButton);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == QLatin1String("home"); }));
    QTest::qWait(50);
    // Still one request after the dialog closed, so the press, its repeat and its release made one
    // export.
    EXPECT_EQ(linesWith(QStringLiteral("manual export requested")).size(), 1);

    // The folder's dialog also closes on a tap beside it.
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == QLatin1String("diagnosticsExport"); }));
    // A tap at (5, 5) on the dialog's parent, beside the dialog, closes it.
    QTest::mouseClick(navigator->currentRoute()->widget()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(navigator->currentRouteName(), "home");

    // With the download center pushed over Home the bundle is written too, and its dialog shows
    // over the download center.
    navigator->push(QStringLiteral("downLoad"), ScreenTargets::downLoad().build());
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == QLatin1String("diagnosticsExport"); }));
    const QList<Route *> routes = navigator->routes();
    // The routes are home, downLoad and the dialog, so the dialog is pushed over the download
    // center.
    ASSERT_EQ(routes.size(), 3);
    EXPECT_EQ(routes.at(1)->name(), "downLoad");
    const QStringList done = linesWith(QStringLiteral("[diag] manual export done path="));
    // Three exports so far. The last one's path follows "path=" (five characters) and is checked
    // on disk.
    ASSERT_EQ(done.size(), 3);
    const QString overDownloads = done.last().mid(done.last().indexOf(QStringLiteral("path=")) + 5).trimmed();
    EXPECT_TRUE(QFileInfo::exists(overDownloads + QStringLiteral("/summary.json"))) << overDownloads.toStdString();
}

// A failed export is acknowledged by "确定" alone: neither a tap beside it, Escape nor a close
// button takes it away unread.
TEST_F(HomeExtrasTest, AFailedDiagnosticsExportClosesOnlyByItsButton)
{
    pushHome();
    settleChecks(1);
    // A plain file where the diagnostics folder would go makes the export fail.
    TestEnv::writeFile(shopDir() + QStringLiteral("/diagnostics"), "a file where the export folder goes");
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == QLatin1String("diagnosticsExport"); }));
    QWidget *dialog = navigator->currentRoute()->widget();
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("styledDialogTitle"))->text(), "导出失败");
    EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("diagnosticsExportText"))->text().startsWith(QStringLiteral("诊断包导出失败：")));
    // The failure dialog hides its close button.
    EXPECT_FALSE(dialog->findChild<QWidget *>(QStringLiteral("styledDialogCloseButton"))->isVisible());

    QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    QTest::qWait(50);
    // The tap beside it and Escape both left it current.
    EXPECT_EQ(navigator->currentRouteName(), "diagnosticsExport");
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("diagnosticsExportOk")), Qt::LeftButton);
    // Only its OK button returns to Home.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == QLatin1String("home"); }));
}

} // namespace

#include "home_extras_test.moc"
