// The talk records of module `Talksession`. Five form actions and one multipart action, each with
// `token` and `shopid` first:
//   start    registers a talk by its `client_request_id` and answers `talk_session_id`, an id of
//            the server's own ("TSV…"); the same client_request_id gets the same id again.
//   events   `events`, a JSON array of the talk's events; progress `duration_ms`; finish and close
//            the talk's closing fields. Each is recorded with its talk and answered with code 1.
//   audio    the recording, whole or in chunks (`chunk`, `chunks`; chunk 0 starts the talk's audio
//            over), a live chunk (`live`) or the seal of live chunks (`seal`, `chunks_acked`).
//            Until the last chunk the answer is code "2"; the last chunk, a whole file and a seal
//            get code "1" with an `audio_url` where the joined bytes are served.
// An unknown talk_session_id gets code 0 with a reason. Tests script faults per action.
#include "shop_standin.h"
#include "standin_module_registry.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <memory>

namespace {

struct TalkRecord
{
    QString clientRequestId;
    int eventCount = 0;
    QList<qint64> progress;
    bool finished = false;
    bool closed = false;
    QList<QByteArray> audio; // the pieces as received; joined only when the audio is asked for

    bool hasAudio() const
    {
        return std::any_of(audio.cbegin(), audio.cend(), [](const QByteArray &piece) { return !piece.isEmpty(); });
    }
};

struct TalkState
{
    QHash<QString, QString> idByRequest; // client_request_id -> talk_session_id
    QHash<QString, TalkRecord> talks;    // by talk_session_id
    int nextId = 1;
};

StandinReply refuse(const char *message) { return StandinReply::json({{"code", 0}, {"msg", message}}); }

StandinReply ok() { return StandinReply::json({{"code", 1}, {"msg", "ok"}}); }

bool wholeNumber(const QString &text, qint64 *value = nullptr)
{
    bool okNumber = false;
    const qint64 n = text.toLongLong(&okNumber);
    if (value)
        *value = n;
    return okNumber && n >= 0;
}

} // namespace

SHOP_STANDIN_MODULE(talksession)
{
    auto state = std::make_shared<TalkState>();
    ShopStandin *self = &server;
    const QString group = QStringLiteral("Localg");
    const QString module = QStringLiteral("Talksession");

    // Every action needs the API token and a shop; all but start name a known talk.
    const auto talkOf = [state](const StandinRequest &r, TalkRecord **talk) -> std::optional<StandinReply> {
        if (r.field(QStringLiteral("token")).isEmpty() || r.field(QStringLiteral("shopid")).isEmpty())
            return refuse("非法请求");
        const auto it = state->talks.find(r.field(QStringLiteral("talk_session_id")));
        if (it == state->talks.end())
            return refuse("讲单不存在");
        *talk = &it.value();
        return std::nullopt;
    };

    server.setHandler(group, module, QStringLiteral("start"), [state](const StandinRequest &r) {
        if (r.field(QStringLiteral("token")).isEmpty() || r.field(QStringLiteral("shopid")).isEmpty())
            return refuse("非法请求");
        const QString requestId = r.field(QStringLiteral("client_request_id"));
        if (requestId.isEmpty())
            return refuse("缺少client_request_id");
        QString id = state->idByRequest.value(requestId);
        if (id.isEmpty()) {
            id = QStringLiteral("TSV%1").arg(state->nextId++, 6, 10, QLatin1Char('0'));
            state->idByRequest.insert(requestId, id);
            state->talks.insert(id, TalkRecord{requestId});
        }
        return StandinReply::json({{"code", 1}, {"msg", "ok"}, {"talk_session_id", id.toStdString()}});
    });

    server.setHandler(group, module, QStringLiteral("events"), [talkOf](const StandinRequest &r) {
        TalkRecord *talk = nullptr;
        if (auto refused = talkOf(r, &talk))
            return *refused;
        const QJsonDocument events = QJsonDocument::fromJson(r.field(QStringLiteral("events")).toUtf8());
        if (!events.isArray())
            return refuse("events格式错误");
        talk->eventCount += int(events.array().size());
        return StandinReply::json({{"code", 1}, {"msg", "ok"}, {"count", talk->eventCount}});
    });

    server.setHandler(group, module, QStringLiteral("progress"), [talkOf](const StandinRequest &r) {
        TalkRecord *talk = nullptr;
        if (auto refused = talkOf(r, &talk))
            return *refused;
        qint64 duration = 0;
        if (!wholeNumber(r.field(QStringLiteral("duration_ms")), &duration))
            return refuse("duration_ms无效");
        talk->progress << duration;
        return ok();
    });

    server.setHandler(group, module, QStringLiteral("finish"), [talkOf](const StandinRequest &r) {
        TalkRecord *talk = nullptr;
        if (auto refused = talkOf(r, &talk))
            return *refused;
        talk->finished = true;
        return ok();
    });

    server.setHandler(group, module, QStringLiteral("close"), [talkOf](const StandinRequest &r) {
        TalkRecord *talk = nullptr;
        if (auto refused = talkOf(r, &talk))
            return *refused;
        talk->closed = true;
        return ok();
    });

    server.setHandler(group, module, QStringLiteral("audio"), [talkOf, self](const StandinRequest &r) {
        TalkRecord *talk = nullptr;
        if (auto refused = talkOf(r, &talk))
            return *refused;
        const QString id = r.field(QStringLiteral("talk_session_id"));
        const QString format = r.field(QStringLiteral("format"));
        const QString urlPath = QStringLiteral("/talk_audio/%1.%2").arg(id, format.isEmpty() ? QStringLiteral("bin") : format);
        const auto published = [&] {
            self->serveFileParts(urlPath, talk->audio);
            return StandinReply::json(
                {{"code", 1}, {"msg", "ok"}, {"audio_url", self->fileUrl(urlPath).toStdString()}});
        };
        if (r.field(QStringLiteral("seal")) == QLatin1String("1")) {
            if (!talk->hasAudio())
                return refuse("没有可收口的录音分片");
            return published();
        }
        if (!r.hasFile(QStringLiteral("audio")))
            return refuse("缺少录音文件");
        const QByteArray bytes = r.file(QStringLiteral("audio"));
        if (!r.hasField(QStringLiteral("chunk"))) {
            talk->audio = {bytes};
            return published();
        }
        qint64 chunk = 0;
        qint64 chunks = 0;
        if (!wholeNumber(r.field(QStringLiteral("chunk")), &chunk) || !wholeNumber(r.field(QStringLiteral("chunks")), &chunks)
            || chunk >= chunks)
            return refuse("分片序号无效");
        if (chunk == 0)
            talk->audio.clear();
        talk->audio.append(bytes);
        if (r.field(QStringLiteral("live")) == QLatin1String("1") || chunk + 1 < chunks)
            return StandinReply::json({{"code", "2"}, {"msg", "分片已接收"}});
        return published();
    });
}
