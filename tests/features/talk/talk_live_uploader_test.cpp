/*
 * Tests TalkLiveUploader against a scripted server: the progress reports it sends while a talk
 * records, the cases where it sends nothing, the pump that uploads the unacknowledged tail of the
 * audio file, and its duration estimate from a PCM byte count. The fixture first registers a talk
 * through TalkSessionApi::start and adopts the server's id and the cloudSynced flag, so each test
 * begins with a talk the server knows. Assertions read what the uploader sent from the server's
 * request log rather than from the uploader.
 */
#include "commons/storage/shared_helper.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "features/talk/talk_live_uploader.h"
#include "features/talk/talk_session_api.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

class TalkLiveUploaderTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString("keynumber", "10086");
        api = std::make_shared<TalkSessionApi>(DioClient());
        talk.talkSessionId = talk.clientRequestId = "TS202503050907030042";
        talk.shopId = "10086";
        // The talk started ten seconds ago, so the first reported duration must be at least 10000
        // ms, as the first test checks.
        talk.startedAt = QDateTime::currentDateTime().addSecs(-10);
        talk.status = TalkSessionStatus::recording;
        talk.audio = TalkAudioMetadata::recording(TestEnv::makeDir("live") + "/audio.m4a");
        const auto started = TestEnv::run(api->start(talk));
        ASSERT_TRUE(started.ok());
        talk.talkSessionId = started.data()->talkSessionId;
        talk.cloudSynced = true;
    }

    // Counts the progress requests the server has received so far.
    qsizetype reports() const { return standin.requestsFor("Talksession", "progress").size(); }

    std::shared_ptr<TalkSessionApi> api;
    TalkSession talk;
};

} // namespace

TEST_F(TalkLiveUploaderTest, ReportsAfterFourFifthsOfASecondThenEveryThreeAndHandsBackTheDuration)
{
    TalkLiveUploader uploader(api);
    QList<TalkSession> updates;
    QElapsedTimer clock;
    clock.start();
    // The getter hands back a copy of the fixture's talk on every call. The callback collects
    // every updated record the uploader produces.
    uploader.startWithGetter([&] { return std::optional(talk); }, [&](const TalkSession &r) { updates << r; });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return reports() >= 1; }, 20000));
    // The first report may not come before 750 ms have passed.
    EXPECT_GE(clock.elapsed(), 750);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return reports() >= 2 && updates.size() >= 2; }, 20000));
    uploader.stop();
    const auto requests = standin.requestsFor("Talksession", "progress");
    // Consecutive reports must be at least 1500 ms apart, a loose lower bound on the period.
    EXPECT_GE(requests[0].receivedAt.msecsTo(requests[1].receivedAt), 1500);

    const TalkSession &first = updates.first();
    EXPECT_EQ(QString::number(first.durationMs), requests[0].field("duration_ms"));
    EXPECT_GE(first.durationMs, 10000);
    // Restoring the old duration through copyWith must give back talk exactly, which shows the
    // update touched only durationMs.
    EXPECT_EQ(first.copyWith({.durationMs = talk.durationMs}), talk); // nothing else changed
}

TEST_F(TalkLiveUploaderTest, NothingIsReportedForAnUnknownOrSealedTalkOrAfterAnEarlyStop)
{
    // The rows cover three cases: a talk the server never registered (not cloudSynced), one whose
    // audio is sealed, and one stopped before the first delay has run out.
    const struct
    {
        const char *name;
        bool synced;
        bool sealed;
        bool stopAtOnce;
    } rows[] = {
        {"not registered", false, false, false},
        {"sealed", true, true, false},
        {"stopped within the first delay", true, false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        standin.clearRequests();
        TalkSession record = talk;
        record.cloudSynced = row.synced;
        record.audioSealed = row.sealed;
        TalkLiveUploader uploader(api);
        int updates = 0;
        uploader.startWithGetter([&] { return std::optional(record); }, [&](const TalkSession &) { ++updates; });
        if (row.stopAtOnce)
            uploader.stop();
        // Waits a fixed 1500 ms with a predicate that never holds. This is longer than the 750 ms
        // after which a first report would be expected.
        TestEnv::waitUntil([] { return false; }, 1500);
        EXPECT_EQ(reports(), 0);
        EXPECT_EQ(updates, 0);
    }
}

TEST_F(TalkLiveUploaderTest, PumpSendsTheUnacknowledgedRestAsOneLiveChunk)
{
    const qint64 chunk = TalkSessionApi::kChunkBytes;
    // The file is two and a half chunks long, with varying byte values so that a wrongly sliced
    // upload shows up in the comparison with bytes.mid.
    QByteArray bytes(chunk * 2 + chunk / 2, 'a');
    for (qint64 i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    TestEnv::writeFile(talk.audio.filePath, bytes);
    // With two chunks already acknowledged, only the last half chunk is sent: one request with
    // chunk index 2, marked live.
    talk.chunksAcked = 2;
    TalkLiveUploader uploader(api);
    std::optional<TalkSession> updated;
    const auto getter = [&] { return std::optional(talk); };
    const std::optional<TalkSession> latest =
        TestEnv::run(uploader.pump(true, [&](const TalkSession &r) { updated = r; }, getter));

    const auto requests = standin.requestsFor("Talksession", "audio");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].field("chunk"), "2");
    EXPECT_EQ(requests[0].field("chunks"), "4");
    EXPECT_EQ(requests[0].field("live"), "1");
    EXPECT_EQ(requests[0].field("file_size"), QString::number(bytes.size()));
    EXPECT_EQ(requests[0].file("audio"), bytes.mid(chunk * 2));
    ASSERT_TRUE(updated && latest);
    // The acknowledgement count rises to 3 both in the record passed to the callback and in the
    // returned record. The returned record also takes the file's length as its size.
    EXPECT_EQ(updated->chunksAcked, 3);
    EXPECT_EQ(latest->chunksAcked, 3);
    EXPECT_EQ(latest->audio.fileSize, bytes.size());

    // Everything acknowledged: nothing to send.
    talk = *latest;
    standin.clearRequests();
    // Once everything is acknowledged, the pump sends no audio request at all.
    TestEnv::run(uploader.pump(true, [](const TalkSession &) {}, getter));
    EXPECT_TRUE(standin.requestsFor("Talksession", "audio").isEmpty());
}

TEST(TalkLiveUploaderEstimate, PcmLengthBehindTheHeader)
{
    TalkSession record;
    const struct
    {
        qint64 rate;
        qint64 channels;
        qint64 length;
        qint64 ms;
    } rows[] = {
        {0, 1, 44 + 96000, 1000}, // 48000 Hz assumed
        {0, 1, 44, 0},
        {0, 1, 10, 0},
        {44100, 2, 44 + 176400 / 2, 500},
        {8000, 0, 44 + 3, 0}, // 0.1875 ms rounds down
        {8000, 1, 44 + 8, 1}, // 0.5 ms rounds away from zero
    };
    for (const auto &row : rows) {
        record.audio.sampleRate = row.rate;
        record.audio.channels = row.channels;
        EXPECT_EQ(TalkLiveUploader::estimateDurationMs(record, row.length), row.ms) << row.rate << " " << row.length;
    }
}
