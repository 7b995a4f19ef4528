// Talks from start to server with the real recorder (a null microphone of the test services) and
// the stand-in shop: registration, duration reports, the finish, the background upload, and the
// faults on the way.
#include "support/file_modes.h"
#include "talk_controller_fixture.h"

// Runs one talk from start to finish. It checks the registration, two duration reports, the
// finish, and the upload. The stored record, the event post, the audio bytes `standin` serves and
// the closing call must all agree, and the talk folders must be closed to other users.
TEST_F(TalkSessionControllerTest, ATalkRecordsReportsAndReachesTheServerWhole)
{
    REQUIRE_MICROPHONE();
    // Collects each bool the controller posts on talkAudioExclusive. The test can then check that
    // the flag goes true at the start and is false again after the upload.
    QList<bool> exclusive;
    const auto listener = bus().on("talkAudioExclusive", [&](const Json &payload) { exclusive << payload.get<bool>(); });

    ASSERT_EQ(start(), std::nullopt);
    // Copied while recording, before the finish changes the held talk, so the later checks compare
    // the completed record against the recording-time values.
    const TalkSession recording = *controller->currentTalk();
    const QString localId = recording.clientRequestId;
    EXPECT_EQ(recording.status, TalkSessionStatus::recording);
    // The local id is 20 characters with a TS prefix, the same shape as the hand-built ids like
    // TS202501010000000001 that the other tests pass to leftBehind.
    EXPECT_TRUE(localId.startsWith("TS"));
    EXPECT_EQ(localId.size(), 20);
    EXPECT_TRUE(recording.talkSessionId.startsWith("TSV")) << "the server's id replaces the local one";
    EXPECT_TRUE(recording.cloudSynced);
    EXPECT_EQ(recording.customerId, "c42");
    // The active pointer keeps the local id, not the server's TSV id, because the store files the
    // talk under the id it was saved with.
    EXPECT_EQ(activePointer(), localId);
    EXPECT_EQ(exclusive, QList<bool>{true});
    const QList<StandinRequest> starts = requests("start");
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].field("client_request_id"), localId);
    EXPECT_EQ(starts[0].field("customer_name"), "王女士");
    // A second start while recording is refused with the in-progress message. The final count of
    // start requests shows it sent no second registration.
    EXPECT_EQ(TestEnv::run(controller->startTalk()), "当前正在讲单，请勿重复开始。");
    EXPECT_FALSE(controller->canChangeCustomer());

    // Adds a page_enter event that the finish later closes with a page_leave.
    controller->onPageEnter("作品", "artWork", "", "", "");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return requests("progress").size() >= 2; }, 15000));
    const QList<StandinRequest> progress = requests("progress");
    // The first report comes at least 0.7 s after registration. The second comes at least 2.7 s
    // after it, which is 3000 ms minus 300 ms of slack for timer jitter.
    EXPECT_GE(starts[0].receivedAt.msecsTo(progress[0].receivedAt), 700);
    EXPECT_GE(starts[0].receivedAt.msecsTo(progress[1].receivedAt), 2700) << "then every 3 s from the start";
    EXPECT_EQ(progress[0].field("talk_session_id"), recording.talkSessionId);
    EXPECT_GT(controller->currentTalk()->durationMs, 0) << "the reported duration is kept";

    QElapsedTimer ui;
    ui.start();
    // An empty result means the finish was accepted. Only the foreground part is timed here; the
    // background upload is awaited separately through uploaded().
    ASSERT_EQ(finish(), std::nullopt);
    EXPECT_LT(ui.elapsed(), 8000) << "the recorder stop, the closing events and the save are bounded";
    EXPECT_EQ(controller->status(), TalkSessionStatus::idle);
    EXPECT_TRUE(controller->canChangeCustomer());
    ASSERT_TRUE(uploaded());

    // The events, the first one included, all under the server's id.
    const QList<StandinRequest> eventPosts = requests("events");
    // All four events go in one post, including the session_start written before the server id
    // existed.
    ASSERT_EQ(eventPosts.size(), 1);
    const Json events = *parseJson(eventPosts[0].field("events"));
    EXPECT_EQ(typesOf(events), (QStringList{"session_start", "page_enter", "page_leave", "session_end"}));
    // A finish() with no action gives the default end action as the session_end action name.
    EXPECT_EQ(jsonText(events.back()["action_name"]), "结束讲单");
    for (const Json &event : events)
        EXPECT_EQ(jsonText(event["talk_session_id"]), recording.talkSessionId);

    // The audio on the server is the file on disk, cut to whole fragments.
    const TalkSession done = *stored(localId);
    const QList<StandinRequest> audio = requests("audio");
    ASSERT_FALSE(audio.isEmpty());
    const QByteArray file = TestEnv::readFile(done.audio.filePath);
    EXPECT_GT(file.size(), 0);
    // Compares what `standin` serves at the audioUrl path with the file on disk, byte for byte.
    EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), file);
    EXPECT_EQ(done.audio.fileSize, file.size());
    // More than 2 s of audio, since the talk ran past two duration reports before finishing.
    EXPECT_GT(done.audio.durationMs, 2000);

    const QList<StandinRequest> finishes = requests("finish");
    ASSERT_EQ(finishes.size(), 1);
    // event_count matches the four events posted, and audio_size matches the file length.
    EXPECT_EQ(finishes[0].field("event_count"), "4");
    EXPECT_EQ(finishes[0].field("audio_size"), QString::number(file.size()));
    // Still one registration in total: neither the refused duplicate start nor the upload
    // registered again.
    EXPECT_EQ(requests("start").size(), 1);

    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    EXPECT_EQ(done.statusMessage, "上传完成");
    EXPECT_EQ(done.talkSessionId, recording.talkSessionId);
    EXPECT_TRUE(done.cloudSynced && done.eventsUploaded && done.audioUploaded && done.audioSealed);
    EXPECT_EQ(done.eventCount, 4);
    EXPECT_TRUE(done.endedAt.has_value());
    // After completion the pointer reads nohave, the value these tests treat as no active talk.
    EXPECT_TRUE(activePointer() == "nohave") << activePointer().toStdString();
    EXPECT_EQ(exclusive.first(), true);
    EXPECT_EQ(exclusive.last(), false);
    bus().off("talkAudioExclusive", listener);

    // Customers' names and the recorded talk stay the account owner's alone.
    const QString folder = QFileInfo(done.audio.filePath).absolutePath();
    // The backup record and the event log sit beside the audio in the talk's own folder.
    EXPECT_TRUE(QFileInfo::exists(folder + "/session.json.bak"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/events.jsonl"));
    EXPECT_EQ(FileModes::openToOthers(folder), QStringList());
    // In Qt's permission flags, 0x0070 are the group bits and 0x0007 the other bits, so the parent
    // talks folder must grant nothing to group or others.
    EXPECT_EQ(int(QFileInfo(QFileInfo(folder).absolutePath()).permissions()) & 0x0077, 0) << "the talks folder";
}

// Each row causes one kind of refused start. The test then checks the message, that the controller
// stays idle, what happened to a preset pointer, and that session kicks are not left suspended.
TEST_F(TalkSessionControllerTest, RefusalsOfStartAndFinishAsTable)
{
    REQUIRE_MICROPHONE();
    const QString noUser = "登录状态已失效，请重新登录。";
    const QString permission = "无法访问麦克风，请前往系统设置，为本应用开启麦克风权限后重试。";
    // The first three rows are refused before anything is saved. The last two fail after the
    // record was saved, so the preset pointer is cleared to nohave.
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        QString message;
        bool pointerCleared; // the start had saved its record
    } starts[] = {
        {"recording switched off", [] { SharedHelper::removeValue("is_open_luyin"); }, "未开启录音", false},
        {"nobody signed in", [] { SharedHelper::setString("username", "nohave"); }, noUser, false},
        {"microphone refused", [this] { recorder->permission = false; }, permission, false},
        {"no audio input", [] { TalkAudioRecorderPlugin::setInputProbeForTests([] { return false; }); },
         TalkRecorderException::noInputMessage, true},
        {"host broke the start", [this] { recorder->breakStart = true; },
         "无法开始录音。请检查麦克风输入设备是否正常，并关闭占用麦克风的其他应用后重试。", true},
    };
    for (const auto &row : starts) {
        SCOPED_TRACE(row.name);
        // Every row begins from the same state: recording on, a signed-in user, a stale pointer
        // "earlier", permission granted, no broken start and an empty input probe. This way one
        // row's arrange never carries into the next.
        SharedHelper::setString("is_open_luyin", "1");
        SharedHelper::setString("username", "sales");
        SharedHelper::setString(TalkSessionLocalStore::activePointerKey, "earlier");
        recorder->permission = true;
        recorder->breakStart = false;
        TalkAudioRecorderPlugin::setInputProbeForTests({});
        row.arrange();
        EXPECT_EQ(start(), row.message);
        EXPECT_EQ(controller->status(), TalkSessionStatus::idle);
        EXPECT_EQ(activePointer(), row.pointerCleared ? "nohave" : "earlier");
        // No refusal may leave session kicks suspended, whichever step failed.
        EXPECT_FALSE(DioClient::isSessionKickSuspended());
    }
    // None of the five refusals reached the server's registration.
    EXPECT_TRUE(requests("start").isEmpty());
    EXPECT_FALSE(LogCapture::mirrorLinesWith("recorder_start_failed_user_message=").isEmpty());

    // A start that failed after its record was saved leaves that record in its folder.
    const QStringList folders = TestEnv::run(TalkSessionLocalStore::listSessionIds());
    // Two folders remain, one per row whose failure came after the save, and the first listed
    // still holds its record in the starting state.
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(stored(folders[0])->status, TalkSessionStatus::starting);

    // Finishing with nothing held is refused.
    EXPECT_EQ(finish(), "没有进行中的讲单。");
    TalkSession held;
    held.talkSessionId = held.clientRequestId = "TS202501010000000001";
    held.shopId = "10086";
    held.status = TalkSessionStatus::interrupted;
    // A held interrupted talk blocks a new start until it is dealt with.
    controller->hold(held);
    EXPECT_EQ(start(), "请先处理未完成的讲单。");
    held.status = TalkSessionStatus::completed;
    controller->hold(held);
    // A completed talk cannot be finished again.
    EXPECT_EQ(finish(), "当前状态无法结束讲单。");

    // A second finish while one runs returns at once.
    held.status = TalkSessionStatus::failed;
    controller->hold(held);
    // The first finish is created but not yet awaited, so it is the finish in flight when the
    // second runs. The second returns no message at once, and only the log line tells it apart
    // from a real finish.
    QCoro::Task<TalkSessionController::Message> first = controller->finishTalk();
    EXPECT_EQ(finish(), std::nullopt);
    EXPECT_FALSE(LogCapture::mirrorLinesWith("finishTalk_ignored already_finishing").isEmpty());
    // The first finish still runs to its own end with no message.
    EXPECT_EQ(TestEnv::run(std::move(first)), std::nullopt);
}

TEST_F(TalkSessionControllerTest, AFailedAudioUploadKeepsItsProgressAndTheRetryCompletesWithoutRegisteringAgain)
{
    // 300000 bytes of fake audio, so the failed upload leaves the record's file size to check.
    const QByteArray audio(300000, 'a');
    const TalkSession left = leftBehind("TS202501010000000002", audio);
    // Without once(), the 500 on every audio request stays until clearScripts. So the first finish
    // registers and sends events, then fails on the audio.
    standin.script("Talksession", "audio").status(500);
    controller->hold(left);
    // The same action name the start-up recovery writes into the session_end it sends.
    ASSERT_EQ(finish("自动续传未完成讲单", true), std::nullopt);
    EXPECT_FALSE(uploaded());

    const TalkSession failed = *stored(left.clientRequestId);
    EXPECT_EQ(failed.status, TalkSessionStatus::failed);
    EXPECT_EQ(failed.statusMessage, "录音上传失败，请检查网络后重试。");
    EXPECT_EQ(failed.uploadError, failed.statusMessage);
    EXPECT_TRUE(failed.talkSessionId.startsWith("TSV"));
    EXPECT_TRUE(failed.cloudSynced);
    EXPECT_TRUE(failed.eventsUploaded);
    EXPECT_FALSE(failed.audioUploaded);
    EXPECT_EQ(activePointer(), left.clientRequestId) << "a failed talk is found again at the next start";
    // A closed record keeps its end, length and size.
    EXPECT_EQ(failed.endedAt, left.endedAt);
    // A failed upload keeps the end, the duration and the file size the record carried in, rather
    // than recomputing them.
    EXPECT_EQ(failed.durationMs, 65000);
    EXPECT_EQ(failed.audio.fileSize, audio.size());

    // The next run finds it and uploads it again.
    standin.clearScripts();
    // A fresh controller on a fresh recorder client acts as the next run. It gets the talk from
    // the store through the active pointer, not from memory.
    controller = std::make_unique<Controller>(std::make_unique<TalkRecorderClient>());
    controller->attachApi(DioClient());
    controller->hold(*TestEnv::run(TalkSessionLocalStore::loadActiveSession()));
    ASSERT_EQ(finish("自动续传未完成讲单", true), std::nullopt);
    ASSERT_TRUE(uploaded());
    const TalkSession done = *stored(left.clientRequestId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    EXPECT_EQ(done.endedAt, left.endedAt);
    // The request log was not cleared, so this is one registration across both runs: the retry
    // reuses the server id kept in the failed record.
    EXPECT_EQ(requests("start").size(), 1);
    EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), audio);
    const QList<StandinRequest> finishes = requests("finish");
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_EQ(finishes[0].field("duration_ms"), "65000");
    EXPECT_EQ(finishes[0].field("talk_session_id"), failed.talkSessionId);
    EXPECT_EQ(activePointer(), "nohave");
}

// A record already registered, with its audio uploaded and sealed, needs only its events and the
// closing call.
TEST_F(TalkSessionControllerTest, ASealedTalkSendsOnlyItsEventsAndTheClosingCall)
{
    TalkSession left = leftBehind("TS202501010000000003", "sealed audio");
    const QString serverId = registerWithServer(left);
    left = left.copyWith({.talkSessionId = serverId, .audioUrl = "http://x/a.m4a", .cloudSynced = true,
                          .audioUploaded = true, .audioSealed = true});
    TestEnv::run(TalkSessionLocalStore::saveSession(left));
    // Cleared after registerWithServer so the list below holds only what the finish sent.
    standin.clearRequests();
    controller->hold(left);
    ASSERT_EQ(finish("自动续传未完成讲单", true), std::nullopt);
    ASSERT_TRUE(uploaded());
    QStringList actions;
    for (const StandinRequest &request : standin.requests())
        actions << request.action;
    EXPECT_EQ(actions, (QStringList{"events", "finish"}));
    const Json events = *parseJson(requests("events")[0].field("events"));
    // Only the start event and the finish's end event, with the start event carrying the server id
    // saved in the record.
    EXPECT_EQ(typesOf(events), (QStringList{"session_start", "session_end"}));
    EXPECT_EQ(jsonText(events[0]["talk_session_id"]), serverId);
    EXPECT_EQ(jsonText(events[1]["action_name"]), "自动续传未完成讲单");
    // The audioUrl is unchanged because no audio was sent again.
    EXPECT_EQ(stored(left.clientRequestId)->audioUrl, "http://x/a.m4a");
}

// The record's audio path points at a file outside the talks folder. The finish must not send it,
// must keep the record with a message to contact an administrator, and must leave that file as it
// was.
TEST_F(TalkSessionControllerTest, AudioOutsideTheTalksFolderIsNotUploaded)
{
    TalkSession left = leftBehind("TS202501010000000004", "inside");
    const QString elsewhere = TestEnv::makeDir("elsewhere") + "/audio.m4a";
    TestEnv::writeFile(elsewhere, "a file of someone else");
    // Only the file path of the audio info is replaced; the other two fields are passed as
    // nullopt.
    left = left.copyWith({.audio = left.audio.copyWith(std::nullopt, std::nullopt, elsewhere)});
    controller->hold(left);
    ASSERT_EQ(finish("自动续传未完成讲单", true), std::nullopt);
    EXPECT_FALSE(uploaded());
    EXPECT_EQ(stored(left.clientRequestId)->statusMessage, "未找到录音文件，已保留讲单记录，请联系管理员。");
    EXPECT_TRUE(requests("audio").isEmpty());
    EXPECT_FALSE(LogCapture::mirrorLinesWith("audio_path_outside_talk").isEmpty());
    EXPECT_EQ(TestEnv::readFile(elsewhere), "a file of someone else");
}

TEST_F(TalkSessionControllerTest, AnUploadOutlastingItsLimitIsFailedThenRecordsItsOwnEnd)
{
    const TalkSession left = leftBehind("TS202501010000000005", QByteArray(1000, 'b'));
    // The 1.5 s limit is shorter than the 4 s `standin` holds the audio reply. So the finish gives
    // up first and marks the talk failed with the timeout message.
    controller->setUploadLimitMsForTests(1500);
    standin.script("Talksession", "audio").delay(4000);
    controller->hold(left);
    ASSERT_EQ(finish("自动续传未完成讲单", true), std::nullopt);
    EXPECT_FALSE(uploaded());
    TestEnv::run(AppLogger::flush());
    wait(200); // the failed save is queued, not waited for
    const TalkSession timedOut = *stored(left.clientRequestId);
    EXPECT_EQ(timedOut.status, TalkSessionStatus::failed);
    EXPECT_EQ(timedOut.statusMessage, "上传超时，请稍后重试。");

    // The upload already on its way still lands, and the talk then records its own completion and
    // clears the pointer with no further call from the test.
    ASSERT_TRUE(TestEnv::waitUntil(
        [&] { return stored(left.clientRequestId)->status == TalkSessionStatus::completed && activePointer() == "nohave"; },
        20000));
    const TalkSession done = *stored(left.clientRequestId);
    EXPECT_EQ(done.statusMessage, "上传完成");
    EXPECT_TRUE(done.audioSealed);
    EXPECT_EQ(activePointer(), "nohave");
}

TEST_F(TalkSessionControllerTest, AFailedOrHungStopStillUploadsTheRecording)
{
    REQUIRE_MICROPHONE();
    // Runs the same talk twice, once with a stop that fails and once with one that never returns.
    for (const ScriptedRecorder::Stop stop : {ScriptedRecorder::Stop::fail, ScriptedRecorder::Stop::hang}) {
        SCOPED_TRACE(stop == ScriptedRecorder::Stop::fail ? "fail" : "hang");
        standin.clearRequests();
        // Reset to a normal stop before each start, so only the finish meets the scripted stop.
        recorder->stop = ScriptedRecorder::Stop::normal;
        ASSERT_EQ(start(), std::nullopt);
        const QString localId = controller->currentTalk()->clientRequestId;
        // 2.5 s of recording, enough for the more-than-1 s audio length checked below.
        wait(2500);
        recorder->stop = stop;
        QElapsedTimer ui;
        ui.start();
        ASSERT_EQ(finish(), std::nullopt);
        // Even a stop that never returns must let the finish return within 9 s.
        EXPECT_LT(ui.elapsed(), 9000);
        ASSERT_TRUE(uploaded());
        const TalkSession done = *stored(localId);
        EXPECT_EQ(done.status, TalkSessionStatus::completed);
        const QByteArray file = TestEnv::readFile(done.audio.filePath);
        EXPECT_GT(file.size(), 0);
        EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), file);
        EXPECT_GT(done.audio.durationMs, 1000);
    }
}

// `standin` refuses the first registration with code 0. The talk still records under its local id,
// sends no duration reports, and is registered by the upload.
TEST_F(TalkSessionControllerTest, ARefusedRegistrationRecordsOnWithoutReportsAndRegistersAtTheUpload)
{
    REQUIRE_MICROPHONE();
    standin.script("Talksession", "start").reply({{"code", 0}, {"msg", "门店已停用"}}).once();
    ASSERT_EQ(start(), std::nullopt);
    const TalkSession recording = *controller->currentTalk();
    EXPECT_EQ(recording.status, TalkSessionStatus::recording);
    EXPECT_FALSE(recording.cloudSynced);
    EXPECT_EQ(recording.talkSessionId, recording.clientRequestId);
    // 4.5 s is longer than the 3 s report period, so a report would have been due had the talk
    // been registered.
    wait(4500);
    EXPECT_TRUE(requests("progress").isEmpty());
    ASSERT_EQ(finish(), std::nullopt);
    ASSERT_TRUE(uploaded());
    // Two registrations: the refused one at the start and the accepted one at the upload.
    EXPECT_EQ(requests("start").size(), 2);
    const TalkSession done = *stored(recording.clientRequestId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    EXPECT_TRUE(done.talkSessionId.startsWith("TSV"));
}
