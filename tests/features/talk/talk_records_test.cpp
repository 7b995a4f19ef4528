/*
 * Tests the talk status names and predicates, the upload progress hints, and the files of
 * TalkSessionLocalStore. Those files are session.json with its .bak backup and events.jsonl, in
 * one folder per talk under <home>/Documents/…/<shop>/talk_sessions/<clientRequestId>, plus the
 * active-id setting. Saves go under the record's own shop id; loads use the keynumber setting
 * unless a shop is passed. Several tests write damaged files straight into a talk's folder to see
 * how the readers recover, and they count warnings through the log mirror.
 */
#include "commons/storage/shared_helper.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "features/talk/talk_session_guard.h"
#include "features/talk/talk_session_local_store.h"
#include "features/talk/talk_upload_progress.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Every field is filled so the golden text covers them all. The id is used for both ids, and the
// client request id names the folder.
TalkSession sampleRecord(const QString &id = "TS1700000000000123")
{
    TalkSession s;
    s.talkSessionId = id;
    s.clientRequestId = id;
    s.shopId = "8001";
    s.userId = "sales";
    s.username = "sales";
    s.customerId = "c9";
    s.customerPhone = "13800000000";
    s.customerName = "王女士";
    s.platform = "linux";
    s.deviceName = "studio-mac";
    s.osVersion = "Debian 12";
    s.appVersion = "26.09.29";
    s.appBuild = "1";
    s.startedAt = QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12, 345));
    s.status = TalkSessionStatus::recording;
    s.audio = TalkAudioMetadata::recording("/x/audio.m4a");
    return s;
}

// The talks folder of shop 8001 under the test home.
QString shopRoot() { return TestEnv::homePath() + "/Documents/velmora/8001/talk_sessions"; }

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    // Walks subfolders at any depth and includes dot-named files. The result is sorted so failure
    // messages come out in a stable order.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

} // namespace

TEST(TalkStatus, PredicatesAndNames)
{
    struct Row
    {
        TalkSessionStatus status;
        const char *name;
        bool canStart, needsRecovery, canSwitch;
    };
    // canStart holds for idle and for finished states. needsRecovery holds for the in-flight
    // states and for failed. interrupted lets the customer be switched but not a new talk started.
    const Row rows[] = {
        {TalkSessionStatus::idle, "idle", true, false, true},
        {TalkSessionStatus::starting, "starting", false, false, false},
        {TalkSessionStatus::recording, "recording", false, true, false},
        {TalkSessionStatus::stopping, "stopping", false, true, false},
        {TalkSessionStatus::uploading, "uploading", false, true, false},
        {TalkSessionStatus::uploaded, "uploaded", true, false, true},
        {TalkSessionStatus::processing, "processing", true, false, true},
        {TalkSessionStatus::completed, "completed", true, false, true},
        {TalkSessionStatus::failed, "failed", true, true, true},
        {TalkSessionStatus::interrupted, "interrupted", false, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TalkSessionStatuses::name(row.status), row.name);
        EXPECT_EQ(TalkSessionStatuses::fromName(row.name), row.status);
        EXPECT_EQ(TalkSessionStatuses::canStart(row.status), row.canStart);
        EXPECT_EQ(TalkSessionStatuses::needsRecovery(row.status), row.needsRecovery);
        EXPECT_EQ(TalkSessionGuard::canSwitchCustomer(row.status), row.canSwitch);
    }
    // fromName matches exact, case-sensitive names only; anything else, including the empty text,
    // reads as idle.
    for (const char *other : {"Recording", " recording", "", "done"})
        EXPECT_EQ(TalkSessionStatuses::fromName(other), TalkSessionStatus::idle) << other;
}

TEST(TalkUploadProgress, FractionPercentAndHints)
{
    // A total of 0 gives no percent. Done beyond total clamps the fraction to 1.0 and the percent
    // to 100. 1 of 8 is 12.5%, which rounds to 13.
    EXPECT_FALSE(TalkUploadProgress(TalkUploadPhase::audio, 3, 0).percent());
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::audio, 5, 4).fraction(), 1.0);
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::audio, 5, 4).percent(), 100);
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::audio, 1, 8).percent(), 13);
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::audio, 3, 12).hint(), "正在上传录音 3/12");
    // The counts appear in the hint only when done ≤ total and total > 0; 7 of 1 and 0 of 0 both
    // get the plain text.
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::audio, 7, 1).hint(), "正在上传录音...");
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::audio, 0, 0).hint(), "正在上传录音...");
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::none).hint(), "");
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::syncing).hint(), "正在同步讲单...");
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::events).hint(), "正在上传行为轨迹...");
    EXPECT_EQ(TalkUploadProgress(TalkUploadPhase::finishing).hint(), "正在提交讲单...");
}

TEST(TalkSessionStore, SessionJsonIsTheGoldenTextAndReadsBackEqual)
{
    SharedHelper::setString("keynumber", "8001");
    const TalkSession record = sampleRecord();
    const FileResult saved = TestEnv::run(TalkSessionLocalStore::saveSession(record));
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    const QString file = shopRoot() + "/TS1700000000000123/session.json";
    // The golden text fixes the key order and writes null for the unset ended_at. The audio block
    // carries the defaults from TalkAudioMetadata::recording.
    const QByteArray golden =
        R"({"talk_session_id":"TS1700000000000123","client_request_id":"TS1700000000000123","shop_id":"8001",)"
        R"("user_id":"sales","username":"sales","customer_id":"c9","customer_phone":"13800000000",)"
        R"("customer_name":"王女士","platform":"linux","device_name":"studio-mac","os_version":"Debian 12",)"
        R"("app_version":"26.09.29","app_build":"1","started_at":"2026-03-04T10:11:12.345","ended_at":null,)"
        R"("duration_ms":0,"status":"recording","audio":{"format":"m4a","mime_type":"audio/mp4","codec":"aac",)"
        R"("sample_rate":44100,"channels":1,"duration_ms":0,"file_size":0,"file_path":"/x/audio.m4a"},)"
        R"("audio_url":"","event_count":0,"cloud_synced":false,"events_uploaded":false,"audio_uploaded":false,)"
        R"("chunks_acked":0,"audio_sealed":false,"upload_error":"","status_message":""})";
    EXPECT_EQ(TestEnv::readFile(file), golden);
    // Saving also makes this talk the active one.
    EXPECT_EQ(SharedHelper::getString("talk_session_active_id"), "TS1700000000000123");
    EXPECT_EQ(TestEnv::run(TalkSessionLocalStore::loadSession("TS1700000000000123")), record);

    // The second save keeps the first as the backup; an end time, once set, stays.
    const TalkSession ended = record.copyWith({.status = TalkSessionStatus::uploading,
                                               .endedAt = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 0)),
                                               .durationMs = 527655});
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::saveSession(ended)).ok);
    // The second save moves the first file's exact text to the .bak file.
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), golden);
    const auto loaded = TestEnv::run(TalkSessionLocalStore::loadActiveSession());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, ended);
    // copyWith leaves endedAt alone when it is not given.
    EXPECT_EQ(loaded->copyWith({.status = TalkSessionStatus::failed}).endedAt, ended.endedAt);
}

TEST(TalkSessionStore, ReaderToleratesDamagedValues)
{
    struct Case
    {
        const char *name;
        const char *json;
        std::function<void(const TalkSession &)> check;
    };
    // The cases cover how each damaged value is read. Integer text is parsed, but a real number
    // becomes 0. Flags must be JSON booleans, so text or 1 reads as false. An unknown status
    // becomes idle. An audio value that is not an object gives empty metadata, while camel-case
    // keys are accepted. Numbers become text and null becomes empty. Unreadable times give epoch 0
    // and no end.
    const std::vector<Case> cases = {
        {"chunks_acked as text", R"({"chunks_acked":"3"})", [](const TalkSession &s) { EXPECT_EQ(s.chunksAcked, 3); }},
        {"sample_rate as real", R"({"audio":{"sample_rate":44100.0}})",
         [](const TalkSession &s) { EXPECT_EQ(s.audio.sampleRate, 0); }},
        {"flag as text", R"({"cloud_synced":"true","audio_sealed":1})",
         [](const TalkSession &s) {
             EXPECT_FALSE(s.cloudSynced);
             EXPECT_FALSE(s.audioSealed);
         }},
        {"unknown status", R"({"status":"paused"})",
         [](const TalkSession &s) { EXPECT_EQ(s.status, TalkSessionStatus::idle); }},
        {"stored processing", R"({"status":"processing"})",
         [](const TalkSession &s) { EXPECT_EQ(s.status, TalkSessionStatus::processing); }},
        {"no audio object", R"({"audio":"x"})", [](const TalkSession &s) { EXPECT_EQ(s.audio, TalkAudioMetadata::empty); }},
        {"camel-case audio", R"({"audio":{"format":"m4a","mimeType":"audio/mp4","sampleRate":44100,"durationMs":"12","fileSize":9,"filePath":"/a"}})",
         [](const TalkSession &s) {
             TalkAudioMetadata expected;
             expected.format = "m4a";
             expected.mimeType = "audio/mp4";
             expected.sampleRate = 44100;
             expected.durationMs = 12;
             expected.fileSize = 9;
             expected.filePath = "/a";
             EXPECT_EQ(s.audio, expected);
         }},
        {"numbers and nulls as texts", R"({"shop_id":8001,"username":null})",
         [](const TalkSession &s) {
             EXPECT_EQ(s.shopId, "8001");
             EXPECT_EQ(s.username, "");
         }},
        {"bad times", R"({"started_at":"yesterday","ended_at":"never"})",
         [](const TalkSession &s) {
             EXPECT_EQ(s.startedAt.toMSecsSinceEpoch(), 0);
             EXPECT_FALSE(s.endedAt);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The ids R0, R1, … come from the case's index, so each case gets its own folder.
        const QString id = QString("R") + QString::number(&c - cases.data());
        TestEnv::writeFile(shopRoot() + "/" + id + "/session.json", c.json);
        SharedHelper::setString("keynumber", "8001");
        const auto loaded = TestEnv::run(TalkSessionLocalStore::loadSession(id));
        ASSERT_TRUE(loaded);
        c.check(*loaded);
    }
}

TEST(TalkSessionStore, UnreadableRecordsGiveNoneAndBlankOnesLogNothing)
{
    SharedHelper::setString("keynumber", "8001");
    TestEnv::writeFile(shopRoot() + "/blank/session.json", "  \n");
    TestEnv::writeFile(shopRoot() + "/array/session.json", "[1,2]");
    TestEnv::writeFile(shopRoot() + "/broken/session.json", "{\"a\":");
    // A whitespace-only file gives nothing and logs nothing. A top-level array logs once. A
    // truncated object also gives nothing.
    EXPECT_FALSE(TestEnv::run(TalkSessionLocalStore::loadSession("blank")));
    EXPECT_TRUE(LogCapture::mirrorLinesWith("session_load_failed id=blank").isEmpty());
    EXPECT_FALSE(TestEnv::run(TalkSessionLocalStore::loadSession("array")));
    EXPECT_EQ(LogCapture::mirrorLinesWith("session_load_failed id=array").size(), 1);
    EXPECT_FALSE(TestEnv::run(TalkSessionLocalStore::loadSession("broken")));

    // An empty or blank active id gives no session.
    for (const char *pointer : {"", "   "}) {
        SharedHelper::setString("talk_session_active_id", pointer);
        EXPECT_FALSE(TestEnv::run(TalkSessionLocalStore::loadActiveSession()));
    }
    SharedHelper::setString("talk_session_active_id", "TSmissing");
    EXPECT_FALSE(TestEnv::run(TalkSessionLocalStore::loadActiveSession()));
    // After the failed load of a missing active id, a folder for that id exists.
    EXPECT_TRUE(QFileInfo(shopRoot() + "/TSmissing").isDir());
}

TEST(TalkSessionStore, OverlappingSavesLeaveAWholeFileWithTheLaterRecord)
{
    const TalkSession record = sampleRecord();
    // All twenty tasks are created before any of them is awaited, so the saves overlap. The file
    // must still parse and hold the last record, 20 × 1000 = 20000 ms.
    std::vector<QCoro::Task<FileResult>> saves;
    for (int i = 1; i <= 20; ++i)
        saves.push_back(TalkSessionLocalStore::saveSession(record.copyWith({.durationMs = i * 1000})));
    for (auto &save : saves)
        EXPECT_TRUE(TestEnv::run(std::move(save)).ok);
    // The shop is passed explicitly because this test sets no keynumber.
    const auto loaded = TestEnv::run(TalkSessionLocalStore::loadSession(record.clientRequestId, "8001"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->durationMs, 20000);
}

TEST(TalkSessionStore, AServerIdKeepsTheTalkInItsOneFolderOfItsOwnShop)
{
    // The record's shop is 8001 and its folder is named by the client request id. Neither the
    // signed-in shop 9009 nor the server id srv-77 produces a folder.
    SharedHelper::setString("keynumber", "9009"); // a later sign-in to another shop
    const TalkSession record = sampleRecord().copyWith({.talkSessionId = "srv-77"});
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::saveSession(record)).ok);
    TalkEvent event;
    event.talkSessionId = "srv-77";
    event.eventType = "click";
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::appendEvents(record, {event})).ok);
    EXPECT_EQ(QDir(shopRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"TS1700000000000123"});
    EXPECT_EQ(SharedHelper::getString("talk_session_active_id"), "TS1700000000000123");
    EXPECT_FALSE(QFileInfo::exists(TestEnv::homePath() + "/Documents/velmora/9009/talk_sessions/srv-77"));
    const auto loaded = TestEnv::run(TalkSessionLocalStore::loadSession("TS1700000000000123", "8001"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->talkSessionId, "srv-77");
}

TEST(TalkSessionStore, HostileIdsStayInsideTheTalksFolder)
{
    SharedHelper::setString("keynumber", "8001");
    const QString shop = TestEnv::homePath() + "/Documents/velmora/8001";
    // '.', '/' and ' ' in an id are each replaced by '_', so "../x" becomes ___x and "a/b c"
    // becomes a_b_c. The empty id is refused for the save and for the append, which is why two
    // refusal lines are logged.
    for (const char *id : {"../x", "a/b c", ""}) {
        SCOPED_TRACE(id);
        TalkSession record = sampleRecord(id);
        const FileResult saved = TestEnv::run(TalkSessionLocalStore::saveSession(record));
        TalkEvent event;
        event.eventType = "click";
        TestEnv::run(TalkSessionLocalStore::appendEvents(record, {event}));
        EXPECT_EQ(saved.ok, QString(id) != "");
    }
    for (const QString &file : filesUnder(TestEnv::homePath() + "/Documents"))
        EXPECT_TRUE(file.startsWith(shop + "/talk_sessions/")) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(shop + "/talk_sessions/___x/session.json"));
    EXPECT_TRUE(QFileInfo::exists(shop + "/talk_sessions/a_b_c/session.json"));
    // The stored clientRequestId keeps its original text; only the folder name is rewritten.
    EXPECT_EQ(TestEnv::run(TalkSessionLocalStore::loadSession("a/b c"))->clientRequestId, "a/b c");
    EXPECT_EQ(LogCapture::mirrorLinesWith("session_id_refused reason=empty").size(), 2);
}

// An events file of hundreds of bad lines costs the log 500 lines and one that counts the rest.
TEST(TalkSessionStore, AFloodOfBadEventLinesIsNamedFiveHundredTimes)
{
    SharedHelper::setString("keynumber", "8001");
    LogCapture::clearMirror();
    const TalkSession record = sampleRecord("TS3");
    TalkEvent event;
    event.talkSessionId = "TS3";
    event.eventType = "session_start";
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::appendEvents(record, {event})).ok);
    // Writes 800 bad lines directly after the one valid event.
    QFile file(shopRoot() + "/TS3/events.jsonl");
    ASSERT_TRUE(file.open(QIODevice::Append));
    for (int i = 0; i < 800; ++i)
        file.write("not json\n");
    file.close();

    EXPECT_EQ(TestEnv::run(TalkSessionLocalStore::loadEvents("TS3")).size(), 1);
    // The first 500 bad lines are each named in the log, and one further line counts the other
    // 300.
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][talk] event_line_skip id=TS3").size(), 500);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][talk] event_line_skip_more count=300").size(), 1);
}

TEST(TalkSessionStore, EventsAppendInOrderAndBadLinesAreSkipped)
{
    SharedHelper::setString("keynumber", "8001");
    const TalkSession record = sampleRecord("TS2");
    // An empty batch succeeds without creating the events file.
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::appendEvents(record, {})).ok);
    EXPECT_FALSE(QFileInfo::exists(shopRoot() + "/TS2/events.jsonl"));

    TalkEvent first;
    first.talkSessionId = "TS2";
    first.eventType = "session_start";
    first.eventTime = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0, 5));
    first.metadata = Json{{"title", "封面"}};
    TalkEvent third = first;
    third.eventType = "page_leave";
    third.durationMs = 1200;
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::appendEvents(record, {first})).ok);
    QFile file(shopRoot() + "/TS2/events.jsonl");
    ASSERT_TRUE(file.open(QIODevice::Append));
    // A bad line between two appends is skipped and logged once. The trailing blank line is
    // skipped without a log line.
    file.write("not json\n");
    file.close();
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::appendEvents(record, {third})).ok);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\n");
    file.close();

    const QList<TalkEvent> events = TestEnv::run(TalkSessionLocalStore::loadEvents("TS2"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0), first);
    EXPECT_EQ(events.at(1), third);
    EXPECT_EQ(LogCapture::mirrorLinesWith("event_line_skip id=TS2").size(), 1);
    // Each event is one newline-terminated line in fixed key order. Unset text fields are empty,
    // offset_ms is 0 and an unset duration is null.
    EXPECT_TRUE(TestEnv::readFile(shopRoot() + "/TS2/events.jsonl")
                    .startsWith(R"({"talk_session_id":"TS2","user_id":"","customer_id":"","event_type":"session_start",)"
                                R"("event_time":"2026-03-04T10:00:00.005","offset_ms":0,"route_name":"","page_name":"",)"
                                R"("action_name":"","target_type":"","target_id":"","duration_ms":null,)"
                                R"("metadata":{"title":"封面"}})"
                                "\n"));
}
