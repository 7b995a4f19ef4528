/*
 * Drives TalkSessionApi against the standin server from StandinFixture and checks both what each
 * action sends and how each reply becomes a result. SetUp points DioClient at the standin and
 * stores the session values the forms read, and only then builds the api. Most tests first call
 * registered() to get a server id, run one action through TestEnv::run, and then read the recorded
 * requests by the Talksession route and action name. Scripts queued on the standin shape replies,
 * statuses and broken bodies. The LogCapture mirror shows which log lines a call wrote and that
 * neither token was logged.
 */
#include "commons/storage/shared_helper.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "features/talk/talk_api_request_error.h"
#include "features/talk/talk_session_api.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

const char *kApiToken = "api-t0ken-9f2c";
const char *kSessionToken = "sess-t0ken-77aa";

// Every form field gets a value, so an empty or missing field in a request points at the api and
// not at the record. Start and end are one minute apart, and finish turns that gap into
// duration_ms 60000.
TalkSession record()
{
    TalkSession s;
    s.talkSessionId = "TS202503050907030042";
    s.clientRequestId = "TS202503050907030042";
    s.shopId = "10086";
    s.userId = "sales";
    s.username = "sales";
    s.customerId = "c9";
    s.customerPhone = "13800000000";
    s.customerName = "王女士";
    s.platform = "linux";
    s.deviceName = "studio";
    s.osVersion = "Debian 12";
    s.appVersion = "26.09.29";
    s.appBuild = "7";
    s.startedAt = QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3));
    s.endedAt = QDateTime(QDate(2025, 3, 5), QTime(9, 8, 3));
    s.status = TalkSessionStatus::uploading;
    // Recording metadata supplies the audio fields. The tests see it send sample_rate 44100 and
    // file_size 0.
    s.audio = TalkAudioMetadata::recording("/x/audio.m4a");
    return s;
}

// Random contents make a misplaced or reordered chunk slice show up in the byte comparisons. Size
// 0 gives an empty array.
QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

class TalkSessionApiTest : public StandinFixture
{
protected:
    // The url and token setters run before DioClient() is built on the last line, so the api's
    // client talks to the standin with the test token. The stored strings are what the forms later
    // read as session values.
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        DioClient::setApiTokenForTests(kApiToken);
        SharedHelper::setString("session_token", kSessionToken);
        SharedHelper::setString("username", "sales");
        SharedHelper::setString("keynumber", "10086");
        dir = TestEnv::makeDir("talk_api");
        api.emplace(DioClient());
    }

    // Registers a talk with the stand-in and gives its server id.
    QString registered()
    {
        const auto started = TestEnv::run(api->start(record()));
        EXPECT_TRUE(started.ok()) << started.message().toStdString();
        // When the reply carries no data, this gives an empty id, so later checks fail on the id
        // instead of dereferencing nothing.
        return started.data() ? started.data()->talkSessionId : QString();
    }

    QString writeAudio(const QByteArray &bytes)
    {
        // Every call writes the same path, so each upload replaces the last file. The server sees
        // the name audio.m4a as the part's fileName.
        const QString path = dir + "/audio.m4a";
        TestEnv::writeFile(path, bytes);
        return path;
    }

    // The audio action's result, or the text of the request error it let through.
    template<typename T>
    static QCoro::Task<std::variant<QString, T>> catching(QCoro::Task<T> task)
    {
        // Only TalkApiRequestError becomes the QString alternative. A failed result that the
        // action returns normally stays in the T alternative, and any other exception still
        // propagates.
        try {
            co_return co_await std::move(task);
        } catch (const TalkApiRequestError &e) {
            co_return e.text();
        }
    }

    std::optional<TalkSessionApi> api; // made once the client points at the stand-in
    QString dir;
};

// The field names come in send order, followed by each file part as <name>, so one list comparison
// checks both the order and where the file sits. The audio row expects <audio> last.
QStringList namesOf(const StandinRequest &request)
{
    QStringList names = request.fieldNames();
    for (const StandinFilePart &file : request.files)
        names << "<" + file.name + ">";
    return names;
}

} // namespace

TEST_F(TalkSessionApiTest, EveryActionSendsItsFieldsInOrder)
{
    const QString id = registered();
    // The standin gives ids starting with TSV, which tells them apart from the record's own TS
    // client request id.
    ASSERT_TRUE(id.startsWith("TSV")) << id.toStdString();
    TalkSession talk = record();
    talk.talkSessionId = id;
    TalkEvent event;
    event.talkSessionId = id;
    event.eventType = "session_start";
    // Each action runs exactly once, which is why every row below expects a single request.
    ASSERT_TRUE(TestEnv::run(api->uploadEvents({event}, "10086", id)).ok());
    ASSERT_TRUE(TestEnv::run(api->reportProgress(12345, "10086", id)).ok());
    ASSERT_TRUE(TestEnv::run(api->finish(talk, 1)).ok());
    ASSERT_TRUE(TestEnv::run(api->reportClose(talk, 60000)).ok());
    ASSERT_TRUE(TestEnv::run(api->uploadAudio(writeAudio("abc"), talk.audio, "10086", id)).ok());

    // session_token follows the named fields on every action, and all actions but start add
    // username after it. The audio form is the exception: it puts username before session_token
    // and ends with the file part.
    const QStringList session = {"session_token"};
    const struct
    {
        const char *action;
        QStringList names;
    } rows[] = {
        {"start", QStringList{"token", "shopid", "username", "client_request_id", "customer_id", "customer_phone",
                              "customer_name", "platform", "device_name", "os_version", "app_version", "app_build",
                              "started_at"} + session},
        {"events", QStringList{"token", "shopid", "talk_session_id", "events"} + session + QStringList{"username"}},
        {"progress", QStringList{"token", "shopid", "talk_session_id", "duration_ms"} + session + QStringList{"username"}},
        {"finish", QStringList{"token", "shopid", "talk_session_id", "client_request_id", "ended_at", "duration_ms",
                               "event_count", "audio_format", "audio_mime_type", "audio_codec", "audio_sample_rate",
                               "audio_channels", "audio_duration_ms", "audio_size"} + session + QStringList{"username"}},
        {"close", QStringList{"token", "shopid", "talk_session_id", "ended_at", "duration_ms", "chunks_acked", "format",
                              "mime_type", "codec", "sample_rate", "channels"} + session + QStringList{"username"}},
        {"audio", QStringList{"token", "shopid", "talk_session_id", "format", "mime_type", "codec", "sample_rate",
                              "channels", "duration_ms", "file_size", "username", "session_token", "<audio>"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.action);
        const auto requests = standin.requestsFor("Talksession", row.action);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(namesOf(requests[0]), row.names);
        // token carries the api token on every action, never the session token.
        EXPECT_EQ(requests[0].field("token"), kApiToken);
        EXPECT_EQ(requests[0].field("shopid"), "10086");
    }
    const StandinRequest start = standin.requestsFor("Talksession", "start").first();
    EXPECT_EQ(start.field("customer_name"), "王女士");
    // started_at is sent as ISO text with milliseconds and no zone suffix.
    EXPECT_EQ(start.field("started_at"), "2025-03-05T09:07:03.000");
    const StandinRequest finish = standin.requestsFor("Talksession", "finish").first();
    EXPECT_EQ(finish.field("duration_ms"), "60000"); // no duration: end minus start
    EXPECT_EQ(finish.field("audio_duration_ms"), "60000");
    EXPECT_EQ(finish.field("event_count"), "1");
    EXPECT_EQ(standin.requestsFor("Talksession", "progress").first().field("duration_ms"), "12345");
    // The events field is JSON text: an array of each event's toJson, in the order given.
    const Json events = *parseJson(standin.requestsFor("Talksession", "events").first().field("events"));
    EXPECT_EQ(events, Json::array({event.toJson()}));
    const StandinRequest audio = standin.requestsFor("Talksession", "audio").first();
    EXPECT_EQ(audio.files.first().fileName, "audio.m4a");
    // The sample rate comes from the recording metadata, not from the file, which holds only three
    // bytes.
    EXPECT_EQ(audio.field("sample_rate"), "44100");

    // A repeated registration of the same talk gets the same server id.
    EXPECT_EQ(registered(), id);
}

TEST_F(TalkSessionApiTest, StartRepliesAsTable)
{
    // Each row scripts one start reply and status, then states whether the call succeeds, the id
    // or message expected, and whether an api_parse_failed line is logged.
    const struct
    {
        const char *name;
        Json reply;
        int status;
        bool ok;
        QString idOrMessage;
        bool parseLogged;
    } rows[] = {
        {"top-level id", {{"code", 1}, {"talk_session_id", 77}}, 200, true, "77", false},
        {"id inside session", {{"code", "1"}, {"talk_session_id", nullptr}, {"session", {{"talk_session_id", "S-9"}}}}, 200, true, "S-9", false},
        {"no id at all", {{"code", 1}}, 200, true, "", false},
        {"session a number", {{"code", 1}, {"session", 5}}, 200, false, "服务异常，请稍后重试。", true},
        {"another code with msg", {{"code", 0}, {"msg", "门店已停用"}}, 200, false, "门店已停用", false},
        {"another code without msg", {{"code", "2001"}}, 200, false, "服务异常，请稍后重试。", false},
        {"server error", {{"code", 1}}, 500, false, "网络异常，请稍后重试。", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing the scripts and the log mirror keeps one row's reply and log lines out of the
        // next row.
        standin.clearScripts();
        standin.script("Talksession", "start").reply(row.reply).status(row.status);
        LogCapture::clearMirror();
        const auto result = TestEnv::run(api->start(record()));
        EXPECT_EQ(result.ok(), row.ok);
        // On success the server id is compared. The number 77 becomes "77", a null top-level id
        // falls back to session.talk_session_id, and a reply with no id still succeeds with an
        // empty id. On failure the message is compared.
        EXPECT_EQ(row.ok ? result.data()->talkSessionId : result.message(), row.idOrMessage);
        EXPECT_EQ(!LogCapture::mirrorLinesWith("api_parse_failed").isEmpty(), row.parseLogged);
    }
}

TEST_F(TalkSessionApiTest, AudioGoesWholeUpToOneChunkAndInChunksBeyond)
{
    const QString id = registered();
    // The sizes are 0, exactly one chunk, one byte over, and a multiple-chunk size, which covers
    // both sides of the whole-versus-chunked boundary.
    for (const qint64 size : {qint64(0), TalkSessionApi::kChunkBytes, TalkSessionApi::kChunkBytes + 1, qint64(700000)}) {
        SCOPED_TRACE(size);
        standin.clearRequests();
        const QByteArray bytes = randomBytes(size);
        QList<std::tuple<qint64, qint64, bool>> progress;
        const auto result = TestEnv::run(api->uploadAudio(
            writeAudio(bytes), TalkAudioMetadata::recording("a"), "10086", id,
            [&](qint64 done, qint64 total, bool chunked) { progress.append({done, total, chunked}); }));
        ASSERT_TRUE(result.ok()) << result.message().toStdString();
        // This is a ceiling division: kChunkBytes + 1 gives 2 chunks, kChunkBytes gives 1, and 0
        // gives 0, yet 0 still sends one whole request.
        const qint64 count = (size + TalkSessionApi::kChunkBytes - 1) / TalkSessionApi::kChunkBytes;
        const auto requests = standin.requestsFor("Talksession", "audio");
        ASSERT_EQ(requests.size(), std::max<qint64>(count, 1));
        if (count <= 1) {
            EXPECT_FALSE(requests[0].hasField("chunk"));
            EXPECT_FALSE(requests[0].hasField("chunks"));
            // A whole upload reports progress in bytes, starting at (0, size, false).
            EXPECT_EQ(progress.first(), std::make_tuple(qint64(0), size, false));
        } else {
            for (int i = 0; i < requests.size(); ++i) {
                EXPECT_EQ(requests[i].field("chunk"), QString::number(i));
                EXPECT_EQ(requests[i].field("chunks"), QString::number(count));
                // Chunk i carries exactly bytes [i*kChunkBytes, (i+1)*kChunkBytes), and the last
                // chunk is shorter.
                EXPECT_EQ(requests[i].file("audio"), bytes.mid(i * TalkSessionApi::kChunkBytes, TalkSessionApi::kChunkBytes));
            }
            // Chunked progress counts chunks rather than bytes, from (0, count) up to (count,
            // count).
            EXPECT_EQ(progress.first(), std::make_tuple(qint64(0), count, true));
            EXPECT_EQ(progress.last(), std::make_tuple(count, count, true));
        }
        EXPECT_EQ(requests[0].field("file_size"), "0"); // the metadata's, not the file's
        const QString url = *result.data();
        // The stored file at the returned url equals the original bytes, so the chunks are joined
        // in order with nothing lost or doubled.
        EXPECT_EQ(standin.servedBytes(QUrl(url).path()), bytes);
    }
}

TEST_F(TalkSessionApiTest, ChunkRetriesWaitOneThenTwoSecondsAndStopAtASignInFailure)
{
    const QString id = registered();
    const QString path = writeAudio(randomBytes(TalkSessionApi::kChunkBytes + 10));

    // Two failing replies, then the default success: chunk 0 is sent three times before chunk 1
    // goes.
    standin.script("Talksession", "audio").reply({{"code", 0}, {"msg", "服务器繁忙"}}).times(2);
    auto result = TestEnv::run(api->uploadAudio(path, TalkAudioMetadata::recording("a"), "10086", id));
    ASSERT_TRUE(result.ok()) << result.message().toStdString();
    auto requests = standin.requestsFor("Talksession", "audio");
    ASSERT_EQ(requests.size(), 4); // chunk 0 three times, then chunk 1
    // The 900 and 1900 ms floors allow for timer slack under waits of one and two seconds.
    EXPECT_GE(requests[0].receivedAt.msecsTo(requests[1].receivedAt), 900);
    EXPECT_GE(requests[1].receivedAt.msecsTo(requests[2].receivedAt), 1900);
    EXPECT_EQ(requests[3].field("chunk"), "1");

    standin.clearRequests();
    // Three failures use up the tries for the chunk. The call fails with the server's msg and
    // sends no fourth request.
    standin.script("Talksession", "audio").reply({{"code", 0}, {"msg", "服务器繁忙"}}).times(3);
    result = TestEnv::run(api->uploadAudio(path, TalkAudioMetadata::recording("a"), "10086", id));
    EXPECT_EQ(result.message(), "服务器繁忙");
    EXPECT_EQ(standin.requestsFor("Talksession", "audio").size(), 3);

    standin.clearRequests();
    // Code "2001" ends the upload at once with the sign-in message, with no retry.
    standin.script("Talksession", "audio").reply({{"code", "2001"}});
    result = TestEnv::run(api->uploadAudio(path, TalkAudioMetadata::recording("a"), "10086", id));
    EXPECT_EQ(result.message(), "登录状态异常，请重新登录后再上传讲单。");
    EXPECT_EQ(standin.requestsFor("Talksession", "audio").size(), 1);
}

TEST_F(TalkSessionApiTest, AudioFailuresAsTable)
{
    const QString id = registered();
    const QString path = writeAudio("small");
    // This queues one audio reply with a chosen HTTP status.
    const auto scripted = [&](int status, const Json &reply) { standin.script("Talksession", "audio").reply(reply).status(status); };
    // An empty message means the row expects success. logged is a substring that must appear in
    // the mirror, and an empty value means no check.
    const struct
    {
        const char *name;
        std::function<void()> script;
        QString path;
        QString message;
        QString logged;
    } rows[] = {
        {"missing file", [] {}, dir + "/none.m4a", "录音文件不存在，无法上传。", ""},
        {"server error", [&] { scripted(500, {{"code", 1}}); }, path, "录音上传失败，请检查网络后重试。",
         "audio_upload_failed id="},
        {"accepted status but not 200", [&] { scripted(202, {{"code", 1}}); }, path, "录音上传失败，请稍后重试。",
         "audio_upload_failed http_status=202"},
        {"broken body", [&] { standin.script("Talksession", "audio").brokenBody(); }, path,
         "录音上传失败，请检查网络后重试。", "audio_upload_failed id="},
        {"not an object", [&] { scripted(200, Json::array({1})); }, path, "录音上传失败，请稍后重试。", ""},
        {"other code with msg", [&] { scripted(200, {{"code", 0}, {"msg", "空间不足"}}); }, path, "空间不足", ""},
        {"code 2 accepts without address", [&] { scripted(200, {{"code", "2"}}); }, path, "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        standin.clearScripts();
        row.script();
        LogCapture::clearMirror();
        const auto result = TestEnv::run(api->uploadAudio(row.path, TalkAudioMetadata::recording("a"), "10086", id));
        // Only the code "2" row succeeds, and it returns an empty address. A missing file fails
        // before any request, and status 202 fails because only 200 is accepted.
        EXPECT_EQ(result.ok(), row.message.isEmpty());
        EXPECT_EQ(result.message(), row.message);
        if (!row.logged.isEmpty())
            EXPECT_FALSE(LogCapture::mirrorLinesWith(row.logged).isEmpty());
        // Whatever the failure, neither the api token nor the session token may appear anywhere in
        // the log.
        EXPECT_FALSE(LogCapture::mirrorText().contains(kApiToken));
        EXPECT_FALSE(LogCapture::mirrorText().contains(kSessionToken));
    }
}

TEST_F(TalkSessionApiTest, LiveChunksAndSeal)
{
    const QString id = registered();
    const TalkAudioMetadata wav{"wav", "audio/wav", "pcm", 48000, 1, 0, 0, ""};
    // Sealing with zero acknowledged chunks fails locally and sends nothing.
    EXPECT_EQ(TestEnv::run(api->sealAudio(0, wav, "10086", id)).message(), "没有可收口的录音分片");
    EXPECT_TRUE(standin.requestsFor("Talksession", "audio").isEmpty());

    ASSERT_TRUE(TestEnv::run(api->uploadAudioLiveChunk("first", 0, wav, "10086", id)).ok());
    ASSERT_TRUE(TestEnv::run(api->uploadAudioLiveChunk("second", 1, wav, "10086", id)).ok());
    // The call goes through catching so that a thrown request error would fail the
    // holds_alternative check instead of aborting the test.
    const auto sealed = TestEnv::run(catching(api->sealAudio(2, wav, "10086", id)));
    ASSERT_TRUE(std::holds_alternative<TalkApiResult<QString>>(sealed));
    const QString url = *std::get<TalkApiResult<QString>>(sealed).data();
    // The sealed file is the live chunks joined in chunk order.
    EXPECT_EQ(standin.servedBytes(QUrl(url).path()), "firstsecond");
    const auto requests = standin.requestsFor("Talksession", "audio");
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[1].field("chunk"), "1");
    EXPECT_EQ(requests[1].field("chunks"), "3");
    EXPECT_EQ(requests[1].field("live"), "1");
    // The part's file name follows the metadata format, here wav.
    EXPECT_EQ(requests[1].files.first().fileName, "audio.wav");
    EXPECT_EQ(requests[2].field("seal"), "1");
    EXPECT_EQ(requests[2].field("chunks_acked"), "2");
    // The seal request reports how many chunks were acknowledged and carries no audio part.
    EXPECT_FALSE(requests[2].hasFile("audio"));

    // Three failures with an empty msg give the fixed live-chunk message instead of an empty one.
    standin.script("Talksession", "audio").reply({{"code", 0}, {"msg", ""}}).times(3);
    EXPECT_EQ(TestEnv::run(api->uploadAudioLiveChunk("x", 2, wav, "10086", id)).message(), "录音分片上传失败");
    // A request error is the caller's to handle.
    standin.script("Talksession", "audio").status(500);
    // A 500 surfaces as a thrown TalkApiRequestError, which catching turns into the QString
    // alternative.
    const auto failed = TestEnv::run(catching(api->uploadAudioLiveChunk("x", 2, wav, "10086", id)));
    EXPECT_TRUE(std::holds_alternative<QString>(failed));
}

// A username of "nohave" and a whitespace-only session token both count as unset, so the audio
// form leaves both fields out.
TEST_F(TalkSessionApiTest, AudioFormLeavesOutUnsetSessionValues)
{
    const QString id = registered();
    SharedHelper::setString("username", "nohave");
    SharedHelper::setString("session_token", "  ");
    ASSERT_TRUE(TestEnv::run(api->uploadAudio(writeAudio("abc"), TalkAudioMetadata::recording("a"), "10086", id)).ok());
    const StandinRequest audio = standin.requestsFor("Talksession", "audio").first();
    EXPECT_FALSE(audio.hasField("username"));
    EXPECT_FALSE(audio.hasField("session_token"));
}
