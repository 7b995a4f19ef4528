/*
 * Tests the root state's session handling. A logout event resets a fixed set of account prefs and
 * shared commonDatas values in one store write, while keeping the sign-in keys and other settings.
 * The allowUpload flag follows the refreshAll, allowUpload and logout events, and no handler runs
 * once the state is destroyed. Start-up checks the stored index video file and removes a stored
 * shop's failure file. A peer class calls the retrying delete directly, so its logged attempts can
 * be checked.
 */
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/event_bus.h"
#include "commons/storage/shared_helper.h"
#include "main/my_app_state.h"
#include "provider/common_datas.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// The guarded file deletion on its own.
class MyAppStateTestPeer
{
public:
    // Forwards to the static _safeDeleteFile so a test can await it with its own stage tag.
    static QCoro::Task<bool> safeDeleteFile(QString file, QString stage) { return MyAppState::_safeDeleteFile(std::move(file), std::move(stage)); }
};

namespace {

Json storedPrefs()
{
    // Flushes first so pending writes reach the file; a missing or unparsable store reads as an
    // empty object.
    SharedHelper::flush();
    return parseJson(TestEnv::readFile(SharedHelper::storePath())).value_or(Json::object());
}

// An account that is signed in with every key the logout reset touches, and some it must keep.
void storeSignedInAccount()
{
    SharedHelper::setString("keynumber", "8001");
    SharedHelper::setString("username", "anna");
    SharedHelper::setString("isLogin", "yes");
    SharedHelper::setString("remember", "yes");
    SharedHelper::setString("pathDir", "/somewhere");
    SharedHelper::setString("animation_effect_enabled", "off");
    SharedHelper::setInt("home_nav_font_weight", 600);
    SharedHelper::setInt("health_snapshot_last_ms", 1234);
    SharedHelper::setString("session_token", "secret-token");
    SharedHelper::setString("isemployee", "0");
    SharedHelper::setString("imagesize_pad", "1200");
    SharedHelper::setString("imagesize_desk", "2250");
    SharedHelper::setString("imagesize_fm_desk", "1600");
    SharedHelper::setInt("last_check_time", 1700000000000);
    SharedHelper::setString("customername", "张三");
    SharedHelper::setString("customerphone", "13800000000");
    SharedHelper::setString("nowcustomephone", "13800000000");
    SharedHelper::setString("nowcustomername", "张三");
    SharedHelper::setString("qingdantype", "1");
    SharedHelper::setString("fonttype", "1");
    SharedHelper::setString("is_open_luyin", "1");
    SharedHelper::setInt("talk_max_record_minutes", 30);
    SharedHelper::setString("talk_session_active_id", "t-1");
}

} // namespace

TEST(MyAppStateLogout, ResetsExactlyTheAccountKeysAndKeepsTheRest)
{
    storeSignedInAccount();
    MyAppState state;
    state.initState();
    commonDatas &d = commonDatas::instance();
    d.changeCustomerName("张三");
    d.changeStoreid(5);
    d.isCheckIndexLocalVideo();
    // The way back of a list visit and a works section, left by signing out.
    d.changeIsQindan(true);
    d.changeIsQinDetail(true);
    d.changeQingdanZuopinId(7);
    d.changeQindanid("5");
    d.changeQindanName("周末");
    d.changeIsZuopin(true);
    d.changeartWorkcate(true);
    d.changeRouteName("qingDan");

    // Starts from the stored prefs, so every key not changed below, such as pathDir,
    // home_nav_font_weight and health_snapshot_last_ms, has to come through the logout untouched.
    Json expected = storedPrefs();
    // The key is set even though it was never stored, so the logout must write it.
    expected["index_video_url"] = "";
    expected["last_check_time"] = 0;
    expected["isemployee"] = "1";
    expected["imagesize_pad"] = "0";
    expected["imagesize_desk"] = "0";
    expected["imagesize_fm_desk"] = "0";
    for (const char *key : {"customername", "customerphone", "nowcustomephone", "nowcustomername", "qingdantype",
                            "fonttype", "is_open_luyin", "talk_max_record_minutes", "session_token",
                            "talk_session_active_id"})
        expected.erase(key);

    bus().emit("logout", "1");
    // The whole store is compared as indented text, so any extra, missing or changed key fails and
    // shows in a readable diff.
    EXPECT_EQ(dumpJson(storedPrefs(), 2), dumpJson(expected, 2));
    EXPECT_EQ(SharedHelper::getString("keynumber"), "8001");
    EXPECT_EQ(SharedHelper::getString("username"), "anna");
    EXPECT_EQ(SharedHelper::getString("isLogin"), "yes"); // its callers handle it
    EXPECT_EQ(commonDatas::instance().customername(), "");
    EXPECT_EQ(commonDatas::instance().storeid(), -1);
    EXPECT_FALSE(commonDatas::instance().isLocalIndexVideo());
    EXPECT_FALSE(state.allowUpload());
    // The next account starts as the first one of the run did.
    EXPECT_FALSE(d.isQingdan());
    EXPECT_FALSE(d.isQinDetail());
    EXPECT_EQ(d.qingdanZuopinId(), -1);
    EXPECT_EQ(d.qingdanid(), "");
    EXPECT_EQ(d.qingdanName(), "");
    EXPECT_FALSE(d.isZuopin());
    EXPECT_FALSE(d.isartWorkcate());
    EXPECT_EQ(d.routeName(), "");

    // A second logout resets the same values again without harm.
    bus().emit("logout", "1");
    EXPECT_EQ(dumpJson(storedPrefs(), 2), dumpJson(expected, 2));
}

TEST(MyAppStateLogout, TheResetCostsOneFileWrite)
{
    storeSignedInAccount();
    MyAppState state;
    state.initState();
    // Flushes and lets queued events run, so earlier writes are counted in the baseline and not in
    // the logout's cost.
    ASSERT_TRUE(SharedHelper::flush());
    QCoreApplication::processEvents();
    const int before = SharedHelper::fileWriteCount();

    bus().emit("logout", "1");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return SharedHelper::fileWriteCount() > before; }));
    // Lets any further queued write happen before the count is checked to be exactly one more.
    QCoreApplication::processEvents();
    EXPECT_EQ(SharedHelper::fileWriteCount(), before + 1);
    // The token is erased from the file itself, not only from memory.
    EXPECT_FALSE(TestEnv::readFile(SharedHelper::storePath()).contains("secret-token"));
}

TEST(MyAppStateBus, UploadFlagFollowsTheSessionEventsAndDisposeUnsubscribes)
{
    auto state = std::make_unique<MyAppState>();
    state->initState();
    EXPECT_TRUE(state->allowUpload()); // a payload before any sign-in is synced
    bus().emit("refreshAll");
    EXPECT_FALSE(state->allowUpload());
    bus().emit("allowUpload");
    EXPECT_TRUE(state->allowUpload());
    bus().emit("logout");
    EXPECT_FALSE(state->allowUpload());
    bus().emit("allowUpload");
    EXPECT_TRUE(state->allowUpload());

    // This count must be updated whenever a subscription is added to or removed from the root
    // state.
    EXPECT_EQ(MyAppState::subscribedEvents().size(), 23);
    state.reset();
    SharedHelper::setString("customerphone", "1");
    bus().emit("logout"); // nobody listens any more
    // After the state is destroyed the logout reset no longer runs, so the phone number survives.
    EXPECT_EQ(SharedHelper::getString("customerphone"), "1");
}

TEST(MyAppStateStart, IndexVideoCountsAsLocalOnlyWhenItsFileExists)
{
    const QString shopDir = TestEnv::run(resolveShopDataDirectory());
    const QString video = shopDir + "/imagedatas/-6_1/a_b.mp4";
    // Only the file's existence matters; its 16 bytes of content are never read.
    TestEnv::writeFile(video, QByteArray(16, 'v'));

    SharedHelper::setString("index_video_url", video);
    {
        MyAppState state;
        state.initState();
        // Waits because the check of the video file runs asynchronously after initState.
        ASSERT_TRUE(TestEnv::waitUntil([] { return commonDatas::instance().isLocalIndexVideo(); }));
        EXPECT_EQ(commonDatas::instance().indexVideoUrl(), video);
    }

    QFile::remove(video);
    MyAppState state;
    state.initState();
    // With the file gone, start-up clears the stored URL and the video no longer counts as local.
    ASSERT_TRUE(TestEnv::waitUntil([] { return SharedHelper::getString("index_video_url").isEmpty(); }));
    EXPECT_FALSE(commonDatas::instance().isLocalIndexVideo());
}

TEST(MyAppStateStart, FailureFileIsDeletedOnlyForAStoredShop)
{
    // No enterprise ID: the "nohave" folder's failure file stays.
    const QString nohaveDir = TestEnv::run(resolveShopDataDirectory());
    TestEnv::writeFile(nohaveDir + "/errorimgs.txt", "[\"x\"]");
    {
        MyAppState state;
        state.initState();
        // A single round of events is processed, then the state is destroyed before the file is
        // checked.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QFileInfo::exists(nohaveDir + "/errorimgs.txt"));

    SharedHelper::setString("keynumber", "8001");
    // Re-resolved after storing keynumber, so this is the 8001 shop folder rather than nohave.
    const QString shopDir = TestEnv::run(resolveShopDataDirectory());
    TestEnv::writeFile(shopDir + "/errorimgs.txt", "[\"x\"]");
    MyAppState state;
    state.initState();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !QFileInfo::exists(shopDir + "/errorimgs.txt"); }));
}

TEST(MyAppStateStart, SafeDeleteRetriesAndReportsAFileThatCannotGo)
{
    // A folder with content cannot be removed as a file: every attempt fails and is logged.
    const QString dir = TestEnv::makeDir("stubborn");
    TestEnv::writeFile(dir + "/inner.txt", "x");
    // Fails every time; the four attempts are logged as 1/4 to 4/4 and the folder stays.
    EXPECT_FALSE(TestEnv::run(MyAppStateTestPeer::safeDeleteFile(dir, "test_stage")));
    EXPECT_TRUE(QFileInfo::exists(dir));
    // Flushes the logger before its mirror file is read, so the attempt lines are on disk.
    TestEnv::run(AppLogger::flush());
    const QString log = QString::fromUtf8(TestEnv::readFile(AppLogger::mirrorLogPath()));
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_TRUE(log.contains(QStringLiteral("[WARN][storage] stage=test_stage delete_file_failed attempt=%1/4 path=%2 error_code=")
                                     .arg(attempt).arg(dir)))
            << attempt;

    const QString file = dir + "/inner.txt";
    EXPECT_TRUE(TestEnv::run(MyAppStateTestPeer::safeDeleteFile(file, "test_stage")));
    EXPECT_FALSE(QFileInfo::exists(file));
    // A file that is already gone counts as deleted, so a repeated call returns true.
    EXPECT_TRUE(TestEnv::run(MyAppStateTestPeer::safeDeleteFile(file, "test_stage"))); // already gone
}
