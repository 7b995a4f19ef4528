// What keeps a talk from being lost: the start-up recovery of every unfinished talk, the exit
// guard of the sign-outs, the window-close path, and the recording limit, with the host's real
// recorder and the stand-in shop.
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/toast_overlay.h"
#include "commons/ui/window_manager.h"
#include "features/talk/talk_events.h"
#include "features/talk/talk_recording_limit.h"
#include "features/talk/talk_session_recovery.h"
#include "talk_controller_fixture.h"
#include "audio_decoding.h"

#include <QFile>
#include <QProcess>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Extends the controller fixture. Exit calls are collected instead of ending the process, and
// teardown waits out any recovery, then restores the exit handler and time scale and drops the
// window.
class TalkGuardsTest : public TalkSessionControllerTest
{
protected:
    void SetUp() override
    {
        TalkSessionControllerTest::SetUp();
        // Each requested exit code lands in exitCodes, so the window-close tests can see the
        // program would have ended and with which code.
        TalkSessionController::setExitHandlerForTests([this](int code) { exitCodes << code; });
    }
    void TearDown() override
    {
        // A recovery still running is awaited before the base teardown, so it does not act on a
        // torn-down fixture.
        if (controller)
            TestEnv::run(controller->recoveryResult());
        TalkSessionControllerTest::TearDown();
        TalkSessionController::setExitHandlerForTests({});
        TalkSessionController::setTimeScaleForTests(1.0);
        window.reset();
    }

    // The program's window, which the close guard holds and the toasts show over.
    void openWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(1024, 700);
        // Attaching the widget lets WindowManager's close guard and toast overlay act on it.
        WindowManager::instance().attach(window.get());
        window->show();
    }
    QStringList toasts() const
    {
        QStringList texts;
        // Empty when no window is open or no overlay was created.
        if (auto *overlay = window ? window->findChild<ToastOverlay *>() : nullptr)
            for (AppToastBubble *bubble : overlay->bubbles())
                texts << bubble->message();
        return texts;
    }

    // A new run of the program: a fresh controller that boots and takes up what it finds.
    void restart()
    {
        // The old controller's background upload is awaited first, so the new run never meets an
        // upload still in progress. A reset controller skips this.
        if (controller)
            TestEnv::run(controller->backgroundUploadResult());
        controller = std::make_unique<Controller>(std::make_unique<TalkRecorderClient>());
        controller->attachApi(DioClient());
        // bootstrap is where the new run looks for and takes up unfinished talks; recovered() then
        // awaits that result.
        TestEnv::run(controller->bootstrap());
    }
    bool recovered() { return TestEnv::run(controller->recoveryResult()); }

    // Gathers, in arrival order, every event `standin` received under one server id across all
    // event posts. A batch whose JSON does not parse adds nothing.
    Json serverEvents(const QString &serverId) const
    {
        Json all = Json::array();
        for (const StandinRequest &request : standin.requestsFor("Talksession", "events"))
            if (request.field("talk_session_id") == serverId) {
                const Json batch = parseJson(request.field("events")).value_or(Json::array());
                for (const Json &event : batch)
                    all.push_back(event);
            }
        return all;
    }

    std::unique_ptr<QWidget> window;
    QList<int> exitCodes;
};

// A record left by an earlier run in the given state, saved as it would have been.
TalkSession saveLeft(TalkSession record, TalkSessionStatus status, int minutesAgo)
{
    // startedAt lies minutesAgo back and endedAt 65 s later. For example, minutesAgo 50 starts it
    // 3000 s ago, so talks saved with larger values count as older.
    record.startedAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    record.endedAt = record.startedAt.addSecs(65);
    record = record.copyWith({.status = status});
    TestEnv::run(TalkSessionLocalStore::saveSession(record));
    return record;
}

// Ends this process's recording stream at the sound server, as a lost device would.
bool endOwnRecordingStream()
{
    QProcess pactl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL=C keeps pactl's output untranslated, so the fixed English prefixes below match.
    env.insert("LC_ALL", "C");
    pactl.setProcessEnvironment(env);
    pactl.start("pactl", {"list", "source-outputs"});
    pactl.waitForFinished(10000);
    const QString ownPid = QString("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    QString index;
    QString found;
    // Each "Source Output #N" header sets the current index. A property line with this process's
    // id then records it, so found ends as the last stream of this process.
    for (const QString &line : QString::fromUtf8(pactl.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("Source Output #"))
            index = line.mid(int(strlen("Source Output #"))).trimmed();
        else if (line.trimmed() == ownPid && !index.isEmpty())
            found = index;
    }
    if (found.isEmpty()) {
        ADD_FAILURE() << "no recording stream of this process: " << pactl.readAll().toStdString();
        return false;
    }
    // pacmd is tried first. If it does not exit with 0, pactl's kill-source-output is tried, and
    // the result is that command's success.
    QProcess kill;
    kill.start("pacmd", {"kill-source-output", found});
    if (kill.waitForFinished(10000) && kill.exitCode() == 0)
        return true;
    kill.start("pactl", {"kill-source-output", found});
    return kill.waitForFinished(10000) && kill.exitCode() == 0;
}

// Spoils a record in place while keeping what marks its version (size, inode and change time), so
// only a reader that goes by that version passes it by.
void spoilKeepingVersion(const QString &path)
{
    struct stat before = {};
    // The size and times are read before the write so they can be put back after it.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Opened in place and overwritten with as many '#' bytes as before, so the inode and the size
    // stay the same while the content no longer parses.
    file.write(QByteArray(qsizetype(before.st_size), '#'));
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Restores the access and modification times read beforehand.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST_F(TalkGuardsTest, TheNextStartTakesUpEveryUnfinishedTalkOfTheShopOldestFirst)
{
    // Three talks the last run left unfinished; the pointer names only the newest.
    const TalkSession failedOld = saveLeft(leftBehind("TS202501010000000011", QByteArray(4000, 'f')),
                                           TalkSessionStatus::failed, 50);
    // Saved 50, 40 and 30 minutes ago, so recovery must take them up in the order failedOld,
    // uploading, interrupted.
    const TalkSession uploading = saveLeft(leftBehind("TS202501010000000012", QByteArray(5000, 'u')),
                                           TalkSessionStatus::uploading, 40);
    const TalkSession interrupted = saveLeft(leftBehind("TS202501010000000013", QByteArray(6000, 'i')),
                                             TalkSessionStatus::interrupted, 30);
    // Left alone: a finished talk, a record of another shop, an unreadable record, and a talk cut
    // off before its recorder wrote a whole fragment.
    const TalkSession done = saveLeft(leftBehind("TS202501010000000014", "done"), TalkSessionStatus::completed, 20);
    TalkSession foreign = leftBehind("TS202501010000000015", "foreign");
    foreign.shopId = "20001";
    // Written as plain JSON at the path the store would use, with only its shop id setting it
    // apart.
    const QString foreignFile = *TestEnv::run(TalkSessionLocalStore::sessionFile(foreign.clientRequestId));
    TestEnv::writeFile(foreignFile, dumpJson(foreign.toJson()).toUtf8());
    const QString broken = *TestEnv::run(TalkSessionLocalStore::sessionFile("TS202501010000000016"));
    TestEnv::writeFile(broken, "{ not json");
    // Saved as still recording, then its audio file is emptied, so recovery meets a recording with
    // no whole fragment.
    const TalkSession empty = saveLeft(leftBehind("TS202501010000000017", QByteArray()), TalkSessionStatus::recording, 10);
    TestEnv::writeFile(empty.audio.filePath, "");
    // The pointer names only the newest unfinished talk; the other two must be found by listing
    // the store.
    SharedHelper::setString(TalkSessionLocalStore::activePointerKey, interrupted.clientRequestId);

    restart();
    EXPECT_EQ(controller->status(), TalkSessionStatus::idle) << "a taken-up talk does not block a new one";
    // recovered() is true only once every talk taken up has been sent.
    ASSERT_TRUE(recovered());

    // Each unfinished talk was registered, sent and closed, in the order the talks began.
    QStringList finished;
    // Closing calls in arrival order, compared with the server ids of the three talks walked
    // oldest first.
    for (const StandinRequest &request : requests("finish"))
        finished << request.field("talk_session_id");
    ASSERT_EQ(finished.size(), 3);
    QStringList expected;
    for (const TalkSession &left : {failedOld, uploading, interrupted}) {
        const TalkSession now = *stored(left.clientRequestId);
        EXPECT_EQ(now.status, TalkSessionStatus::completed) << left.clientRequestId.toStdString();
        EXPECT_EQ(standin.servedBytes(QUrl(now.audioUrl).path()), TestEnv::readFile(left.audio.filePath));
        const Json events = serverEvents(now.talkSessionId);
        EXPECT_EQ(typesOf(events), (QStringList{"session_start", "session_end"}));
        EXPECT_EQ(jsonText(events.back()["action_name"]), "自动续传未完成讲单");
        expected << now.talkSessionId;
    }
    EXPECT_EQ(finished, expected);
    // One found line and one resume line per talk taken up, with none for the completed, foreign,
    // broken or empty ones.
    EXPECT_EQ(LogCapture::mirrorLinesWith("recovery_found").size(), 3);
    EXPECT_EQ(LogCapture::mirrorLinesWith("auto_resume_upload id=").size(), 3);

    // What was left alone is as it was.
    EXPECT_EQ(stored(done.clientRequestId)->status, TalkSessionStatus::completed);
    EXPECT_EQ(TestEnv::readFile(foreignFile), dumpJson(foreign.toJson()).toUtf8());
    EXPECT_EQ(TestEnv::readFile(broken), "{ not json");
    EXPECT_EQ(LogCapture::mirrorLinesWith("recovery_foreign_shop id=TS202501010000000015").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("recovery_unreadable id=TS202501010000000016").size(), 1);
    // The empty talk stays recording and is only logged as discarded.
    EXPECT_EQ(stored(empty.clientRequestId)->status, TalkSessionStatus::recording);
    EXPECT_EQ(LogCapture::mirrorLinesWith("discard_mid_recording_session id=TS202501010000000017").size(), 1);
    EXPECT_TRUE(QFileInfo::exists(empty.audio.filePath)) << "a talk set aside keeps its folder";
    // Recovery leaves no active pointer once everything it took up is done.
    EXPECT_EQ(activePointer(), "nohave");

    // A second start of the home screen in the same run does not look again.
    standin.clearRequests();
    TestEnv::run(controller->bootstrap());
    EXPECT_TRUE(standin.requests().isEmpty());

    // A later look passes a completed talk by without reading its record again, unless the record
    // changed since.
    spoilKeepingVersion(*TestEnv::run(TalkSessionLocalStore::sessionFile(done.clientRequestId)));
    TestEnv::writeFile(*TestEnv::run(TalkSessionLocalStore::sessionFile(failedOld.clientRequestId)), "{ not json");
    restart();
    ASSERT_TRUE(recovered());
    // Nothing is sent: the completed talk is passed by and the now-broken record is only logged.
    EXPECT_TRUE(standin.requests().isEmpty());
    EXPECT_TRUE(LogCapture::mirrorLinesWith("recovery_unreadable id=" + done.clientRequestId).isEmpty());
    EXPECT_EQ(LogCapture::mirrorLinesWith("recovery_unreadable id=" + failedOld.clientRequestId).size(), 1);
}

// The server already holds the talk's registration and its first event, and the saved record says
// so. The retry must send only session_end, close with an event count of 2 and register nothing.
TEST_F(TalkGuardsTest, ARetrySendsOnlyTheEventsAndAudioTheServerLacks)
{
    TalkSession left = leftBehind("TS202501010000000021", QByteArray(3000, 'r'));
    const QString serverId = registerWithServer(left);
    // The last run sent the first event, then failed on the audio.
    TalkSessionApi api{DioClient()};
    // The talk's stored events at this point: only the session_start, which is sent as the earlier
    // run would have.
    const QList<TalkEvent> first = TestEnv::run(TalkSessionLocalStore::loadEvents(left.clientRequestId));
    ASSERT_TRUE(TestEnv::run(api.uploadEvents(first, "10086", serverId)).ok());
    left = left.copyWith({.talkSessionId = serverId, .eventCount = 1, .cloudSynced = true, .eventsUploaded = true});
    TestEnv::run(TalkSessionLocalStore::saveSession(left));
    standin.clearRequests();

    restart();
    ASSERT_TRUE(recovered());
    const QList<StandinRequest> sent = requests("events");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(typesOf(*parseJson(sent[0].field("events"))), QStringList{"session_end"});
    EXPECT_TRUE(requests("start").isEmpty()) << "registered once";
    ASSERT_EQ(requests("finish").size(), 1);
    EXPECT_EQ(requests("finish")[0].field("event_count"), "2");
    EXPECT_EQ(stored(left.clientRequestId)->status, TalkSessionStatus::completed);
}

TEST_F(TalkGuardsTest, ATalkCutOffWhileRecordingIsCutToWholeFragmentsAndUploaded)
{
    REQUIRE_MICROPHONE();
    ASSERT_EQ(start(), std::nullopt);
    const TalkSession recording = *controller->currentTalk();
    wait(3200);
    // The run ends without a finish; its recorder lets go of the file as a process end would.
    TestEnv::run(controller->backgroundUploadResult());
    controller.reset();
    ASSERT_EQ(stored(recording.clientRequestId)->status, TalkSessionStatus::recording);
    // The host ends the recording on its own queue; the file is left as it was at the end.
    qint64 size = -1;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        const qint64 now = QFileInfo(recording.audio.filePath).size();
        const bool still = now == size;
        size = now;
        wait(700);
        return still;
    }, 15000));
    standin.clearRequests();

    restart();
    ASSERT_TRUE(recovered());
    const TalkSession done = *stored(recording.clientRequestId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    const QByteArray file = TestEnv::readFile(done.audio.filePath);
    EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), file);
    const DecodedAudio decoded = decodeAudioFile(done.audio.filePath);
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    // The stored audio length must be within 100 ms of what decoding the cut file gives.
    EXPECT_NEAR(double(done.audio.durationMs), double(decoded.durationMs), 100.0);
    EXPECT_EQ(done.durationMs, done.audio.durationMs) << "the talk lasted as long as its recording";
    // The end is the start plus the recorded length, not the time of the recovery.
    EXPECT_EQ(done.endedAt, done.startedAt.addMSecs(done.durationMs));
    const Json events = serverEvents(done.talkSessionId);
    EXPECT_EQ(jsonText(events.front()["event_type"]), "session_start");
    EXPECT_EQ(jsonText(events.back()["action_name"]), "自动续传未完成讲单");
    EXPECT_TRUE(requests("start").isEmpty()) << "the talk was registered by the run that recorded it";
}

TEST_F(TalkGuardsTest, TwoSignOutsShareOneExitThatUploadsTheTalk)
{
    REQUIRE_MICROPHONE();
    openWindow();
    // Binds the controller so TalkEvents::forceStopAndClear acts on it; unbound at the end.
    TalkEvents::bind(controller.get());
    ASSERT_EQ(start(), std::nullopt);
    const TalkSession recording = *controller->currentTalk();
    wait(1500);

    // The sign-out button and an ended session at once.
    QCoro::Task<> button = controller->prepareForExit("logout");
    // Both exits are started before either is awaited. The single prepare_exit log line below
    // shows the two share one exit.
    QCoro::Task<> ended = TalkEvents::forceStopAndClear();
    EXPECT_TRUE(toasts().contains("正在保存讲单...")) << toasts().join(',').toStdString();
    TestEnv::run(std::move(button));
    TestEnv::run(std::move(ended));
    EXPECT_EQ(controller->status(), TalkSessionStatus::idle);
    EXPECT_EQ(LogCapture::mirrorLinesWith("prepare_exit reason=").size(), 1);
    ASSERT_TRUE(uploaded());
    const TalkSession done = *stored(recording.clientRequestId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    EXPECT_EQ(jsonText(serverEvents(done.talkSessionId).back()["action_name"]), "退出时自动结束并上传");

    // The "logout" that follows the sign-out finds nothing left to do.
    bus().emit("logout", Json("1"));
    // A later logout event and another prepareForExit, with nothing held, must not run a hard
    // local clear.
    TestEnv::run(controller->prepareForExit("logout"));
    EXPECT_TRUE(LogCapture::mirrorLinesWith("hard_clear_local ").isEmpty());
    TalkEvents::unbind(controller.get());
}

TEST_F(TalkGuardsTest, AnExitBeforeTheRecorderRunsClearsTheStartWhichThenHoldsNothing)
{
    REQUIRE_MICROPHONE();
    // hasPermission is held back 1.2 s, so the exit lands while the start still waits on
    // permission.
    recorder->delays["hasPermission"] = 1200;
    QCoro::Task<TalkSessionController::Message> starting = controller->startTalk();
    ASSERT_EQ(controller->status(), TalkSessionStatus::starting);
    TestEnv::run(controller->prepareForExit("logout"));
    EXPECT_EQ(controller->status(), TalkSessionStatus::idle);
    EXPECT_EQ(LogCapture::mirrorLinesWith("hard_clear_local_done reason=logout").size(), 1);
    // The start then ends with no message, never calls the recorder's start, and saves nothing.
    EXPECT_EQ(TestEnv::run(std::move(starting)), std::nullopt);
    wait(500);
    EXPECT_EQ(controller->status(), TalkSessionStatus::idle) << "the start did not bring its talk back";
    EXPECT_FALSE(recorder->calls.contains("start"));
    EXPECT_TRUE(TestEnv::run(TalkSessionLocalStore::listSessionIds()).isEmpty()) << "nothing was saved";
}

TEST_F(TalkGuardsTest, AnExitWhileTheServerRegistersFinishesTheTalkAndTheStartLetsGo)
{
    REQUIRE_MICROPHONE();
    // Registration is held back 2.5 s once. Waiting for the post-start events log line means the
    // recorder runs and the record exists while the talk is still starting.
    standin.script("Talksession", "start").delay(2500).once();
    QCoro::Task<TalkSessionController::Message> starting = controller->startTalk();
    ASSERT_TRUE(TestEnv::waitUntil(
        [] { return !LogCapture::mirrorLinesWith("recorder_post_start_events_flushed").isEmpty(); }, 15000));
    ASSERT_EQ(controller->status(), TalkSessionStatus::starting);
    const QString localId = controller->currentTalk()->clientRequestId;
    // The exit finishes and uploads the talk that is still registering. When the start's
    // registration returns, it must not take the talk back.
    TestEnv::run(controller->prepareForExit("logout"));
    EXPECT_EQ(controller->status(), TalkSessionStatus::idle);
    EXPECT_EQ(TestEnv::run(std::move(starting)), std::nullopt);
    ASSERT_TRUE(uploaded());
    wait(300);
    EXPECT_EQ(controller->status(), TalkSessionStatus::idle) << "the start did not bring its talk back";
    const TalkSession done = *stored(localId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    EXPECT_EQ(jsonText(serverEvents(done.talkSessionId).back()["action_name"]), "退出时自动结束并上传");
    EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), TestEnv::readFile(done.audio.filePath));
    EXPECT_EQ(activePointer(), "nohave");
}

// A completed talk is held at a logout. The hard clear runs, but the folder's file list and the
// audio bytes stay as they were.
TEST_F(TalkGuardsTest, AClearOfAnInactiveTalkKeepsEveryFile)
{
    const TalkSession left = leftBehind("TS202501010000000031", "kept audio");
    const TalkSession completed = saveLeft(left, TalkSessionStatus::completed, 5);
    const QString folder = QFileInfo(*TestEnv::run(TalkSessionLocalStore::sessionFile(left.clientRequestId))).path();
    const QStringList before = QDir(folder).entryList(QDir::Files);
    controller->hold(completed);
    TestEnv::run(controller->prepareForExit("logout"));
    EXPECT_EQ(controller->status(), TalkSessionStatus::idle);
    EXPECT_EQ(LogCapture::mirrorLinesWith("hard_clear_local_done reason=logout").size(), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
    EXPECT_EQ(TestEnv::readFile(left.audio.filePath), "kept audio");
    EXPECT_EQ(activePointer(), "nohave");
}

TEST_F(TalkGuardsTest, ClosingTheWindowWhileRecordingSendsEverythingThenEndsWithZero)
{
    REQUIRE_MICROPHONE();
    openWindow();
    // After ensureExitGuards the window manager prevents the close, which this test checks before
    // starting.
    TestEnv::run(controller->ensureExitGuards());
    ASSERT_TRUE(WindowManager::instance().isPreventClose());
    ASSERT_EQ(start(), std::nullopt);
    const TalkSession recording = *controller->currentTalk();
    controller->onPageEnter("作品", "artWork", "", "", "");
    wait(2200);

    QElapsedTimer closing;
    closing.start();
    // The close is held while the talk is finished and sent. The exit handler installed in SetUp
    // then records code 0, with 27 s allowed out of the 30 s wait.
    window->close();
    // A finish from the talk button meanwhile keeps away from the talk the close path holds.
    EXPECT_EQ(finish(), std::nullopt);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !exitCodes.isEmpty(); }, 30000));
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_LT(closing.elapsed(), 27000);
    EXPECT_TRUE(window->isVisible()) << "the guard held the window until the talk was sent";

    const TalkSession done = *stored(recording.clientRequestId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    const Json events = serverEvents(done.talkSessionId);
    EXPECT_EQ(typesOf(events), (QStringList{"session_start", "page_enter", "page_leave", "session_end"}));
    EXPECT_EQ(jsonText(events.back()["action_name"]), "退出时自动结束并上传");
    EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), TestEnv::readFile(done.audio.filePath));
    const QList<StandinRequest> finishes = requests("finish");
    ASSERT_EQ(finishes.size(), 1);
    // The four events are start, page visit, page leave and end, with the page visit closed by the
    // exit's finish.
    EXPECT_EQ(finishes[0].field("event_count"), "4");
    // The events went before the closing call.
    EXPECT_LT(requests("events").last().receivedAt, finishes[0].receivedAt);
    EXPECT_EQ(activePointer(), "nohave");
}

TEST_F(TalkGuardsTest, ClosingTheWindowWithTheServerDownLeavesTheTalkForTheNextStart)
{
    REQUIRE_MICROPHONE();
    openWindow();
    TestEnv::run(controller->ensureExitGuards());
    ASSERT_EQ(start(), std::nullopt);
    const TalkSession recording = *controller->currentTalk();
    wait(2200);
    // Every later request to /index.php has its connection closed, so the exit's upload fails. The
    // exit still ends with 0 and leaves the talk uploading.
    standin.scriptPath("/index.php").closeConnection();
    window->close();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !exitCodes.isEmpty(); }, 30000));
    EXPECT_EQ(exitCodes, QList<int>{0});
    const TalkSession left = *stored(recording.clientRequestId);
    EXPECT_EQ(left.status, TalkSessionStatus::uploading);
    EXPECT_FALSE(LogCapture::mirrorLinesWith("window_close_notify").isEmpty());

    standin.clearScripts();
    standin.clearRequests();
    // The old controller is dropped first, so restart awaits no upload of the failed run and the
    // requests below belong to the recovery alone.
    controller.reset();
    restart();
    ASSERT_TRUE(recovered());
    const TalkSession done = *stored(recording.clientRequestId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    // No registration: the talk was registered by the run that recorded it, before the server went
    // down.
    EXPECT_TRUE(requests("start").isEmpty());
    const Json events = serverEvents(done.talkSessionId);
    EXPECT_EQ(typesOf(events), (QStringList{"session_start", "session_end"})) << "one ending, sent once";
    EXPECT_EQ(jsonText(events.back()["action_name"]), "退出时自动结束并上传");
    EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), TestEnv::readFile(done.audio.filePath));
}

TEST_F(TalkGuardsTest, AFailedUploadIsSentWhileTheProgramRunsOnceTheServerAnswersAgain)
{
    struct Case
    {
        const char *name;
        int firstPauseMs;
        bool otherRequestAnswers; // another request finds the server answering again
        const char *reason;
    };
    // The first case's 300 ms pause lets the timer start the retry. The second's 600000 ms pause
    // outlasts the test, so only a server answer can start it.
    const Case cases[] = {
        {"after its pause", 300, false, "upload_retry_begin reason=timer"},
        {"when the server answers again", 600000, true, "upload_retry_begin reason=server_answered"},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second value is eight times the first pause, for example 300 and 2400.
        TalkSessionRecovery::setRetryPausesForTests(c.firstPauseMs, c.firstPauseMs * 8);
        // A 19-character prefix plus the case number gives 20-character ids ending in 1 and 2.
        const TalkSession left = saveLeft(leftBehind(QStringLiteral("TS20250101000000007%1").arg(++number), QByteArray(3000, 'r')),
                                          TalkSessionStatus::failed, 5);
        // Every registration fails with 500 until clearScripts, so the recovery at restart fails.
        standin.script("Talksession", "start").status(500);
        restart();
        EXPECT_FALSE(recovered());
        if (c.otherRequestAnswers) { // its pause outlasts the test: only the server's answer can start it
            EXPECT_EQ(stored(left.clientRequestId)->status, TalkSessionStatus::failed);
            EXPECT_TRUE(controller->uploadRetryPending());
        }

        if (!c.otherRequestAnswers) { // a try while the server still fails waits twice as long
            ASSERT_TRUE(TestEnv::waitUntil([&] {
                // For the 300 ms case this waits for in_ms=600, which shows one more timed try
                // failed before the scripts are cleared.
                return !LogCapture::mirrorLinesWith("upload_retry_scheduled in_ms=" + QString::number(2 * c.firstPauseMs)).isEmpty();
            }));
        }
        standin.clearScripts();
        if (c.otherRequestAnswers)
            TestEnv::run(DioClient().post("login", "getmessage", {}, {.showErrorToast = false}));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return stored(left.clientRequestId)->status == TalkSessionStatus::completed; }));
        EXPECT_GE(LogCapture::mirrorLinesWith(c.reason).size(), 1);
        // The first pause was scheduled at least once in either case.
        EXPECT_GE(LogCapture::mirrorLinesWith("upload_retry_scheduled in_ms=" + QString::number(c.firstPauseMs)).size(), 1);
        const TalkSession done = *stored(left.clientRequestId);
        EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), TestEnv::readFile(left.audio.filePath));
        // However many tries ran, the server holds one session_start and one session_end.
        EXPECT_EQ(typesOf(serverEvents(done.talkSessionId)), (QStringList{"session_start", "session_end"}))
            << "the tries add no second end";
    }
}

TEST_F(TalkGuardsTest, ATalkEndsItselfAtTheAccountsLimit)
{
    REQUIRE_MICROPHONE();
    // Once the talk has started, one minute of it passes in three seconds of the clock: enough
    // ticks for every heartbeat even when a loaded machine delays some.
    TalkSessionController::setTimeScaleForTests(20);
    // The login reply sets a one-minute limit. Through the time scale of 20, that minute passes in
    // 60 / 20 = 3 s of the clock.
    standin.script("login", "getmessage")
        .reply({{"code", 1}, {"msg", "ok"}, {"user", {{"username", "sales"}, {"talk_max_record_minutes", "1"}}}});
    ASSERT_EQ(start(), std::nullopt);
    EXPECT_EQ(SharedHelper::getInt("talk_max_record_minutes"), 1) << "the start stored the server's limit";
    EXPECT_EQ(controller->maxRecordingDuration(), std::chrono::minutes(1));
    const TalkSession recording = *controller->currentTalk();
    // The talk must end itself and return the controller to idle within 20 s.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return controller->status() == TalkSessionStatus::idle; }, 20000));
    ASSERT_TRUE(uploaded());
    const TalkSession done = *stored(recording.clientRequestId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    EXPECT_EQ(jsonText(serverEvents(done.talkSessionId).back()["action_name"]), "录音超过1分钟，已自动结束并上传");
    EXPECT_EQ(LogCapture::mirrorLinesWith("recorder_max_duration").size(), 1);
    // Exactly one max-duration line and exactly 30 heartbeat lines, however the ticks were spread.
    EXPECT_EQ(LogCapture::mirrorLinesWith("recorder_heartbeat sec=").size(), 30) << "heartbeats stop after 30 ticks";
}

TEST_F(TalkGuardsTest, TheApplicationGoingToTheBackgroundSavesTheTalkAndAPauseChecksTheRecorder)
{
    using State = TalkSessionController::AppLifecycleState;
    // Qt's four application states map one to one onto the controller's lifecycle states.
    EXPECT_EQ(TalkSessionController::lifecycleStateOf(Qt::ApplicationActive), State::resumed);
    EXPECT_EQ(TalkSessionController::lifecycleStateOf(Qt::ApplicationInactive), State::inactive);
    EXPECT_EQ(TalkSessionController::lifecycleStateOf(Qt::ApplicationHidden), State::hidden);
    EXPECT_EQ(TalkSessionController::lifecycleStateOf(Qt::ApplicationSuspended), State::paused);

    REQUIRE_MICROPHONE();
    ASSERT_EQ(start(), std::nullopt);
    const QString localId = controller->currentTalk()->clientRequestId;
    controller->onPageEnter("作品", "artWork", "", "", "");
    // Going inactive must write the buffered page_enter to the stored events, giving the
    // session_start plus that one event.
    controller->didChangeAppLifecycleState(State::inactive);
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return TestEnv::run(TalkSessionLocalStore::loadEvents(localId)).size() == 2;
    })) << "the buffered page event is written at once";
    // A pause while the recorder still records changes nothing.
    controller->didChangeAppLifecycleState(State::paused);
    wait(300);
    EXPECT_EQ(controller->status(), TalkSessionStatus::recording);
    EXPECT_TRUE(LogCapture::mirrorLinesWith("recorder_interrupted").isEmpty());
    ASSERT_EQ(finish(), std::nullopt);
    ASSERT_TRUE(uploaded());
}

TEST_F(TalkGuardsTest, ALostMicrophoneInterruptsTheTalkWhichTheButtonThenFinishes)
{
    REQUIRE_MICROPHONE();
    ASSERT_EQ(start(), std::nullopt);
    const QString localId = controller->currentTalk()->clientRequestId;
    wait(1500);
    // Kills this process's recording stream at the sound server after 1.5 s of recording.
    ASSERT_TRUE(endOwnRecordingStream());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return controller->status() == TalkSessionStatus::interrupted; }, 20000));
    // The interrupted talk keeps its message in memory and in the store, allows a customer change,
    // and blocks a new start.
    EXPECT_EQ(controller->currentTalk()->statusMessage, "录音被中断，请尽快结束并上传。");
    EXPECT_TRUE(TestEnv::waitUntil([&] { return stored(localId)->status == TalkSessionStatus::interrupted; }));
    EXPECT_TRUE(controller->canChangeCustomer());
    EXPECT_EQ(start(), "请先处理未完成的讲单。");

    // Finishing the interrupted talk with the default action sends an interruption event between
    // its start and end events.
    ASSERT_EQ(finish(TalkSessionController::defaultEndAction, true), std::nullopt);
    ASSERT_TRUE(uploaded());
    const TalkSession done = *stored(localId);
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    const Json events = serverEvents(done.talkSessionId);
    EXPECT_EQ(typesOf(events), (QStringList{"session_start", "interruption", "session_end"}));
    EXPECT_EQ(jsonText(events[1]["action_name"]), "录音被系统中断");
}
