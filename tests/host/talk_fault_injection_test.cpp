// Fault injection: the program runs in a child process (this test binary re-run) with the
// host's recorder against the stand-in shop of this process, and is killed at chosen points. The
// next start in the same home folder must take the talk up and complete it.
#include "audio_decoding.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "features/talk/talk_session.h"
#include "features/talk/talk_event.h"
#include "talk_fault_child.h"

#include "commons/storage/shared_helper.h"

#include <QAudioDevice>
#include <QDirIterator>
#include <QMediaDevices>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Run only as the child: the real program in the home folder the parent names.
TEST(TalkFaultChildProcess, DISABLED_RunsTheProgram)
{
    // The parent passes this child its home folder through the environment. An empty value means
    // gtest reached this disabled test outside a launch, so the test skips.
    const QByteArray home = qgetenv(TalkFaultChild::kHomeVariable);
    if (home.isEmpty())
        GTEST_SKIP() << "only run as the child of a fault-injection test";
    // The killed run and the resume share one home folder. That shared folder is how a later start
    // finds the session folders an earlier one left.
    TestEnv::pointHomeAt(QString::fromUtf8(home));
    SharedHelper::resetForTests();
    // The mode is one of the strings the tests pass ("record", "finish", "close" or "resume"), and
    // the server is the parent's baseUrl(). The returned code becomes this child test's result,
    // which the parent reads as the process exit code.
    const int code = TalkFaultChild::run(QString::fromUtf8(qgetenv(TalkFaultChild::kModeVariable)),
                                         QString::fromUtf8(qgetenv(TalkFaultChild::kServerVariable)));
    EXPECT_EQ(code, 0);
}

// Each test owns at most one child at a time. The child's merged console text builds up in
// `output`, its files in `childHome`, and every request it sends is recorded by `standin` in this
// process. The helpers wait on or read those three things.
class TalkFaultInjectionTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        // Made once per test and reused by every launch in it. This lets `resume()` see what the
        // killed run wrote.
        childHome = TestEnv::makeDir("child-home");
    }
    void TearDown() override
    {
        // A child still running after a failed assertion is killed here, so it does not outlive
        // the test.
        if (child && child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(5000);
        }
    }

    void launch(const QString &mode)
    {
        // Cleared so that a step line printed by the previous run, such as "tapped", cannot
        // satisfy a wait on the new run.
        output.clear();
        // Replacing the pointer destroys the previous QProcess. The tests launch again only after
        // `killChild()` has seen the previous child end.
        child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(TalkFaultChild::kHomeVariable, childHome);
        // The child sends its requests to this process's `standin`, which is why `talkRequests`
        // can count them here.
        env.insert(TalkFaultChild::kServerVariable, baseUrl());
        env.insert(TalkFaultChild::kModeVariable, mode);
        child->setProcessEnvironment(env);
        // Merged channels put gtest's failure text and the child's FAULT_CHILD lines into one
        // stream. The assertion messages then print both.
        child->setProcessChannelMode(QProcess::MergedChannels);
        // readyRead is delivered only while this process's event loop turns. For that reason every
        // wait on the child goes through `TestEnv::waitUntil` and not the blocking `waitFor`
        // calls.
        QObject::connect(child.get(), &QProcess::readyRead, [this] { output += QString::fromUtf8(child->readAll()); });
        // The child is this same binary, filtered to the disabled child test. Without
        // `--gtest_also_run_disabled_tests` the filter would match nothing that runs.
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=TalkFaultChildProcess.*", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child->waitForStarted(10000));
    }
    // The stand-in answers from this process's event loop, so the wait keeps it turning.
    bool childSaid(const QString &step, int limitMs = 90000)
    {
        // This is a substring match on "FAULT_CHILD <step>". A step of "recovered ok=1" also
        // matches a longer line that begins with it.
        return TestEnv::waitUntil([&] { return output.contains("FAULT_CHILD " + step); }, limitMs);
    }
    bool childEnded(int limitMs)
    {
        return TestEnv::waitUntil([&] { return child->state() == QProcess::NotRunning; }, limitMs);
    }
    void killChild()
    {
        // On Unix, `kill()` sends SIGKILL, so the program gets no chance to save or tidy anything.
        // The disk holds only what it had already written.
        child->kill(); // SIGKILL
        ASSERT_TRUE(childEnded(10000));
    }
    // A run that takes up what the last one left, to its end.
    void resume()
    {
        // The resume gets up to 90 s to report its recovery, then 30 s more to exit. A zero exit
        // code means the child gtest run passed.
        launch("resume");
        ASSERT_TRUE(childSaid("recovered ok=1")) << output.toStdString();
        ASSERT_TRUE(childEnded(30000));
        EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
    }

    // Every talk record in the child's home folder, by its folder.
    QMap<QString, TalkSession> talksOnDisk() const
    {
        // Talks are keyed by the folder that holds their session.json, so two talks never
        // overwrite each other. A file that fails to parse is left out instead of failing here.
        QMap<QString, TalkSession> talks;
        QDirIterator it(childHome, {"session.json"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (const std::optional<Json> json = parseJson(TestEnv::readFile(path)))
                talks.insert(QFileInfo(path).path(), TalkSession::fromJson(*json));
        }
        return talks;
    }
    // These are the requests `standin` recorded for the "Talksession" module and the given action.
    // The tests read index 0 as the first one received.
    QList<StandinRequest> talkRequests(const char *action) const { return standin.requestsFor("Talksession", action); }
    Json serverEvents(const QString &serverId) const
    {
        // Concatenates the "events" batches sent for one server id, in request order. So `front()`
        // is the first event sent and `back()` the last. A batch that does not parse counts as
        // empty.
        Json all = Json::array();
        for (const StandinRequest &request : talkRequests("events"))
            if (request.field("talk_session_id") == serverId) {
                const Json batch = parseJson(request.field("events")).value_or(Json::array());
                for (const Json &event : batch)
                    all.push_back(event);
            }
        return all;
    }
    bool childLogged(const QString &fragment) const
    {
        // Searches every .log and .txt file under the home folder, at any depth. It returns true
        // at the first file that contains the fragment.
        QDirIterator it(childHome, {"*.log", "*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (QString::fromUtf8(TestEnv::readFile(it.next())).contains(fragment))
                return true;
        return false;
    }

    QString childHome;
    std::unique_ptr<QProcess> child;
    // Everything the current child has printed since its launch.
    QString output;
};

// Each test here records audio, so it skips on a machine with no input device. The macro expands
// to a bare `if`, so it must stand alone as a statement.
#define REQUIRE_MICROPHONE()                                                                                           \
    if (QMediaDevices::audioInputs().isEmpty())                                                                        \
    GTEST_SKIP() << "no audio input: run under scripts/with-test-services"

} // namespace

TEST_F(TalkFaultInjectionTest, KilledWhileRecordingIsCompletedByTheNextStart)
{
    REQUIRE_MICROPHONE();
    launch("record");
    // "tapped" marks the press of the talk button. Waiting for two progress requests shows that
    // the recording ran long enough to report twice before the kill.
    ASSERT_TRUE(childSaid("tapped")) << output.toStdString();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return talkRequests("progress").size() >= 2; }, 60000)) << output.toStdString();
    // The server's receipt of the single start request is the earliest point the recording is
    // measured from.
    const QDateTime registered = talkRequests("start").first().receivedAt;
    killChild();
    // This is measured after the child has ended, from registration to now. For example, 12000 ms
    // here requires the decoded file to last at least 10500 ms below.
    const qint64 recordedAtLeastMs = registered.msecsTo(QDateTime::currentDateTime());
    QMap<QString, TalkSession> left = talksOnDisk();
    // Exactly one session folder remains, and it is still marked recording, because the kill left
    // no chance to change its status.
    ASSERT_EQ(left.size(), 1);
    ASSERT_EQ(left.first().status, TalkSessionStatus::recording);

    resume();
    // Searched in the child's own log files, not in its console output.
    EXPECT_TRUE(childLogged("recovery_found")) << "the next start logs what it found";
    EXPECT_TRUE(childLogged("auto_resume_upload"));
    const TalkSession done = talksOnDisk().first();
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    // Still one start: the resume finishes the talk under the server id it already had and does
    // not register it again.
    EXPECT_EQ(talkRequests("start").size(), 1) << "one talk on the server";
    const Json events = serverEvents(done.talkSessionId);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(jsonText(events.front()["event_type"]), "session_start");
    EXPECT_EQ(jsonText(events.back()["event_type"]), "session_end");
    // The closing event carries the action name the resume path writes. This distinguishes it from
    // a talk ended by the user.
    EXPECT_EQ(jsonText(events.back()["action_name"]), "自动续传未完成讲单");
    const QByteArray file = TestEnv::readFile(done.audio.filePath);
    // The bytes `standin` holds at the audio URL's path must equal the local file byte for byte.
    EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), file);
    // The file was cut off by SIGKILL, yet after the resume it must decode.
    const DecodedAudio decoded = decodeAudioFile(done.audio.filePath);
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    EXPECT_GE(decoded.durationMs, recordedAtLeastMs - 1500) << "the recording up to the kill, but its last second";
    // Exactly one finish: the resume finished the talk once and did not repeat it.
    ASSERT_EQ(talkRequests("finish").size(), 1);
}

TEST_F(TalkFaultInjectionTest, KilledWhileUploadingIsCompletedWithoutASecondRegistrationAndALeftTalkToo)
{
    REQUIRE_MICROPHONE();
    // The audio answer is delayed by 120 s, which holds the upload open long enough to kill the
    // child in the middle of it.
    standin.script("Talksession", "audio").delay(120000);
    launch("finish");
    ASSERT_TRUE(childSaid("finishing")) << output.toStdString();
    // The audio request has reached `standin`, so the kill falls during the upload and not before
    // it.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !talkRequests("audio").isEmpty(); }, 60000)) << output.toStdString();
    killChild();
    // Scripts are dropped before the resume, so its audio upload is answered at once.
    standin.clearScripts();
    QMap<QString, TalkSession> left = talksOnDisk();
    ASSERT_EQ(left.size(), 1);
    const QString folder = left.firstKey();
    EXPECT_EQ(left.first().status, TalkSessionStatus::uploading);

    // An older talk whose upload failed, left behind a newer one that holds the pointer.
    TalkSession older = left.first();
    // The id serves as both the client request id and the folder name below. It differs from the
    // killed talk's id, and the flags cleared on the next lines mark this talk as never
    // registered.
    older.clientRequestId = older.talkSessionId = "TS202401010900000001";
    // One day earlier, so this talk is the older of the two when the resume orders them.
    older.startedAt = older.startedAt.addDays(-1);
    older.endedAt = older.startedAt.addSecs(30);
    older.cloudSynced = older.eventsUploaded = older.audioUploaded = older.audioSealed = false;
    older.status = TalkSessionStatus::failed;
    // A sibling of the killed talk's folder, under the same parent.
    const QString olderFolder = QFileInfo(folder).path() + "/" + older.clientRequestId;
    QDir().mkpath(olderFolder);
    older.audio.filePath = olderFolder + "/" + older.clientRequestId + ".m4a";
    // Copying the killed talk's audio gives the older talk a real file to upload.
    QFile::copy(left.first().audio.filePath, older.audio.filePath);
    TestEnv::writeFile(olderFolder + "/session.json", dumpJson(older.toJson()).toUtf8());
    // The first run's start and audio requests are dropped, so the counts below cover only the
    // resume.
    standin.clearRequests();

    resume();
    const QMap<QString, TalkSession> after = talksOnDisk();
    ASSERT_EQ(after.size(), 2);
    // Both talks must end completed, each with its own uploaded bytes matching its file.
    for (const TalkSession &talk : after) {
        EXPECT_EQ(talk.status, TalkSessionStatus::completed) << talk.clientRequestId.toStdString();
        EXPECT_EQ(standin.servedBytes(QUrl(talk.audioUrl).path()), TestEnv::readFile(talk.audio.filePath));
    }
    // Only the left-behind talk, which the server never saw, was registered.
    const QList<StandinRequest> starts = talkRequests("start");
    ASSERT_EQ(starts.size(), 1);
    // The killed talk already had a server id, so the only start belongs to the talk that was
    // never registered.
    EXPECT_EQ(starts[0].field("client_request_id"), older.clientRequestId);
    const QList<StandinRequest> finishes = talkRequests("finish");
    ASSERT_EQ(finishes.size(), 2);
    // `after.value(olderFolder)` finds the older talk by its folder key. Its finish must be
    // received first.
    EXPECT_EQ(finishes[0].field("talk_session_id"), after.value(olderFolder).talkSessionId) << "oldest first";
}

TEST_F(TalkFaultInjectionTest, ClosingTheWindowWhileRecordingSendsTheTalkAndEndsWithZero)
{
    REQUIRE_MICROPHONE();
    // In "close" mode the child closes its window while a talk is recording, and the program must
    // end the talk on its own.
    launch("close");
    ASSERT_TRUE(childSaid("closing")) << output.toStdString();
    // The timer starts at the "closing" line, so it measures only the shutdown.
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(childEnded(40000)) << output.toStdString();
    // The wait allows 40 s but the shutdown must take under 30 s. A slow exit therefore fails on
    // this timing check rather than as an unended child.
    EXPECT_LT(closing.elapsed(), 30000);
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    // The child prints the program's own exit code. `NormalExit` alone shows only that the process
    // was not killed or crashed.
    EXPECT_TRUE(output.contains("FAULT_CHILD exit code=0")) << output.toStdString();
    const TalkSession done = talksOnDisk().first();
    EXPECT_EQ(done.status, TalkSessionStatus::completed);
    const Json events = serverEvents(done.talkSessionId);
    ASSERT_FALSE(events.empty());
    // This is the action name written when a talk is ended on exit.
    EXPECT_EQ(jsonText(events.back()["action_name"]), "退出时自动结束并上传");
    EXPECT_EQ(standin.servedBytes(QUrl(done.audioUrl).path()), TestEnv::readFile(done.audio.filePath));
    const QList<StandinRequest> finishes = talkRequests("finish");
    ASSERT_EQ(finishes.size(), 1);
    // The finish request reports how many events the talk had, and the count must be above zero.
    EXPECT_GT(finishes[0].field("event_count").toInt(), 0);
}
