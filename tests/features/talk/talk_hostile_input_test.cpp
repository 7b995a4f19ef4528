// Talk replies and talk files as a proxy or a damaged disk may deliver them: the talk's readers
// never crash, and a request error is the only thing that reaches a caller.
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "features/talk/talk_api_request_error.h"
#include "features/talk/talk_session_api.h"
#include "features/talk/talk_session_local_store.h"
#include "support/json_fuzz.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The same id fills both talkSessionId and clientRequestId, so the files the store writes for
// fuzzRecord() can be found again with loadSession(kId), sessionFile(kId) and eventsFile(kId).
const QString kId = QStringLiteral("TS1700000000000456");

// Builds a fully filled record in uploading status, new on every call, so each fuzzed request
// starts from the same values.
TalkSession fuzzRecord()
{
    TalkSession s;
    s.talkSessionId = kId;
    s.clientRequestId = kId;
    s.shopId = "8002";
    s.userId = "sales";
    s.username = "sales";
    s.customerName = "王女士";
    s.customerPhone = "13800000000";
    s.startedAt = QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12));
    s.status = TalkSessionStatus::uploading;
    s.audio = TalkAudioMetadata::recording("/x/audio.m4a");
    return s;
}

class TalkHostileInputTest : public StandinFixture
{
protected:
    // Points DioClient at the fixture's server and stores a session token, user name and shop key
    // in shared settings before any request runs.
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString("session_token", "sess-fuzz");
        SharedHelper::setString("username", "sales");
        SharedHelper::setString("keynumber", "8002");
    }
};

} // namespace

TEST_F(TalkHostileInputTest, MutatedTalkRepliesGiveResults)
{
    TalkSessionApi api{DioClient()};
    const QList<QByteArray> seeds = {
        R"({"code":"1","msg":"","talk_session_id":"S-9","session":{"talk_session_id":"S-9"},"audio_url":"https://x/a.m4a"})",
        R"({"code":"2001","msg":"其它设备登录"})",
    };
    // Takes 300 mutations of two seeds: a successful reply that carries a session and an audio
    // URL, and a refusal with code 2001.
    const QList<QByteArray> replies = JsonFuzz::mutations(seeds, 300);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        // Clears the old scripts so each pass answers only with its own mutated body. All three
        // actions get that body, whichever request the switch below sends.
        standin.clearScripts();
        for (const char *action : {"start", "finish", "progress"})
            standin.script("Talksession", action).replyRaw(replies[i], "application/json");
        const QByteArray &body = replies[i];
        try {
            // i % 3 rotates through start, finish and progress, so each endpoint sees about a
            // third of the mutations. For example, i = 4 runs finish.
            switch (i % 3) {
            case 0:
                TestEnv::run(api.start(fuzzRecord()));
                break;
            case 1:
                TestEnv::run(api.finish(fuzzRecord(), 3));
                break;
            default:
                TestEnv::run(api.reportProgress(5000, "8002", "S-9"));
                break;
            }
        } catch (const TalkApiRequestError &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what() << " for " << body.left(200).toStdString();
        }
    }
}

TEST_F(TalkHostileInputTest, MutatedTalkFilesAreReadOrRefused)
{
    const TalkSession record = fuzzRecord();
    // The seeds come from files the store itself wrote, so every mutation starts from the exact
    // format it reads.
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::saveSession(record)).ok);
    TalkEvent event;
    event.talkSessionId = kId;
    event.eventType = "click";
    ASSERT_TRUE(TestEnv::run(TalkSessionLocalStore::appendEvents(record, {event, event})).ok);
    const QString session = *TestEnv::run(TalkSessionLocalStore::sessionFile(kId));
    const QString events = *TestEnv::run(TalkSessionLocalStore::eventsFile(kId));
    const QByteArray sessionSeed = TestEnv::readFile(session);
    const QByteArray eventSeed = TestEnv::readFile(events).split('\n').first();
    ASSERT_FALSE(sessionSeed.isEmpty());
    ASSERT_FALSE(eventSeed.isEmpty());

    for (const QByteArray &content : JsonFuzz::mutations({sessionSeed}, 600)) {
        TestEnv::writeFile(session, content);
        // Deletes any backup so each load has to read the mutated file itself. The result is
        // ignored; the load only has to return.
        QFile::remove(session + ".bak");
        TestEnv::run(TalkSessionLocalStore::loadSession(kId));
    }
    // An events file whose lines are damaged one by one, as a killed append leaves its last one.
    const QList<QByteArray> lines = JsonFuzz::mutations({eventSeed}, 1000, 3);
    // Files are built from groups of five damaged lines. The bound i + 5 <= size drops a tail
    // shorter than five.
    for (qsizetype i = 0; i + 5 <= lines.size(); i += 5) {
        // The untouched seed line goes first, so at least one event must survive whatever follows;
        // EXPECT_GE checks exactly that.
        QByteArray content = eventSeed + '\n';
        for (qsizetype j = i; j < i + 5; ++j)
            content += lines[j] + '\n';
        TestEnv::writeFile(events, content);
        EXPECT_GE(TestEnv::run(TalkSessionLocalStore::loadEvents(kId)).size(), 1);
    }
}
