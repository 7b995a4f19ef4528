// Uploads a long talk's recording (100 MiB by default) to the stand-in shop as the talk upload
// does it (262144-byte chunks, one request each, one chunk in memory at a time) and, in the same
// run, as one plain multipart POST of the same bytes streamed from the file: the floor. Prints
// both times and their ratio, how far the resident memory grew during each, and the longest
// stall of the UI thread.
//
//   talk_upload_bench [MiB=100] [rounds=2]
//
// The stand-in runs as its own process (it keeps every byte it receives), so only the uploader's
// memory is measured here. It keeps its connections alive, as the shop's server does, for both
// the floor and the chunks.
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "features/talk/talk_session_api.h"
#include "bench_loop.h"
#include "ui_stall_watch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

const QString kApiToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// Resident memory of this process now, in bytes.
qint64 residentBytes()
{
    // Returns 0 when the proc file cannot be opened, so growth reads as zero there rather than
    // failing the run.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, taken as 4096 bytes each: 25600 pages gives
    // 104857600 bytes, 100 MiB.
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// The highest resident memory seen while it lives, sampled every 5 ms on the UI thread.
class RssWatch
{
public:
    // The start sample is taken before the timer runs, so growth is measured from construction,
    // and the peak starts equal to it.
    RssWatch() : _start(residentBytes()), _peak(_start)
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] { _peak = std::max(_peak, residentBytes()); });
        _timer.start();
    }
    // A last sample is taken here as well, so growth after the final 5 ms tick still counts: start
    // 200 MiB, peak 210 MiB, now 212 MiB gives 12.0.
    double growthMiB() const { return double(std::max(_peak, residentBytes()) - _start) / (1024.0 * 1024.0); }

private:
    QTimer _timer;
    qint64 _start;
    qint64 _peak;
};

// One measured upload: wall time, memory growth, longest UI stall and whether the shop's reply
// looked like a success.
struct Run
{
    double seconds = 0;
    double growthMiB = 0;
    double stallMs = 0;
    bool ok = false;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitForListening(quint16 port)
{
    // Up to 200 attempts of a 100 ms connect plus a 50 ms sleep, so about 30 s at most before
    // giving up.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void writeRecording(const QString &path, qint64 bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // 1 MiB of random words per block; the last write is cut to what is left, so 1.5 MiB writes 1
    // MiB then 0.5 MiB.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        // The count is in 32-bit words, a quarter of the block's byte size.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(left, block.size()));
    }
}

QHttpPart textPart(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    return part;
}

// The floor: the whole file in one multipart POST, streamed from disk by the HTTP client.
Run plainPost(const QString &entry, const QString &path, const QString &id, const TalkAudioMetadata &audio)
{
    // Every form field the chunked upload sends is sent here too, so both requests carry the same
    // metadata and token.
    auto *parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const QList<QPair<QString, QString>> fields = {
        {"token", kApiToken}, {"shopid", "10086"}, {"talk_session_id", id}, {"format", audio.format},
        {"mime_type", audio.mimeType}, {"codec", audio.codec}, {"sample_rate", QString::number(audio.sampleRate)},
        {"channels", QString::number(audio.channels)}, {"duration_ms", QString::number(audio.durationMs)},
        {"file_size", QString::number(audio.fileSize)}};
    for (const auto &[name, value] : fields)
        parts->append(textPart(name, value));
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"audio\"; filename=\"audio.m4a\""));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/mp4"));
    // The file is parented to the multipart, so it is closed and freed together with it.
    auto *file = new QFile(path, parts);
    file->open(QIODevice::ReadOnly);
    filePart.setBodyDevice(file);
    parts->append(filePart);

    Run run;
    RssWatch rss;
    UiStallWatch stall;
    // The entry address already carries a query, so the action is appended with an ampersand.
    QNetworkRequest request(QUrl(entry + QStringLiteral("&m=Talksession&a=audio")));
    QNetworkReply *reply = DioClient::dio()->post(request, parts);
    // Reparenting to the reply keeps the multipart and its file alive while the body streams, and
    // frees them when the reply is deleted below.
    parts->setParent(reply);
    run.seconds = bench::runUntil([reply] { return reply->isFinished(); });
    run.stallMs = stall.longestMs();
    run.growthMiB = rss.growthMiB();
    // A success needs both no network error and a body that mentions the audio URL.
    run.ok = reply->error() == QNetworkReply::NoError && reply->readAll().contains("audio_url");
    reply->deleteLater();
    return run;
}

Run talkUpload(TalkSessionApi &api, const QString &path, const QString &id, const TalkAudioMetadata &audio)
{
    Run run;
    RssWatch rss;
    UiStallWatch stall;
    // Stays empty until the coroutine finishes; the event loop runs until it is filled.
    std::optional<TalkApiResult<QString>> result;
    auto upload = [&]() -> QCoro::Task<> {
        const QString shopId = QStringLiteral("10086");
        QCoro::Task<TalkApiResult<QString>> sending = api.uploadAudio(path, audio, shopId, id);
        result = co_await std::move(sending);
    };
    // The task is held here while the loop below drives the upload to completion.
    QCoro::Task<> running = upload();
    run.seconds = bench::runUntil([&] { return result.has_value(); });
    run.stallMs = stall.longestMs();
    run.growthMiB = rss.growthMiB();
    // A success needs an ok result that carries a non-empty string.
    run.ok = result->ok() && !result->data().value_or(QString()).isEmpty();
    return run;
}

void print(const char *what, const Run &run)
{
    std::printf("%-34s %8.3f s  rss growth %6.1f MiB  longest ui stall %6.1f ms  %s\n", what, run.seconds,
                run.growthMiB, run.stallMs, run.ok ? "ok" : "FAILED");
}

} // namespace

int main(int argc, char **argv)
{
    // The home and XDG folders point into a temporary folder before the application starts, so
    // nothing from earlier runs is read and the folder is removed when main returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    const qint64 mib = bench::argOr(argc, argv, 1, 100);
    const int rounds = bench::argOr(argc, argv, 2, 2);

    const quint16 port = freePort();
    QProcess standin;
    standin.setProgram(QCoreApplication::applicationDirPath() + "/../tools/shop-standin/shop-standin");
    standin.setArguments({"--port", QString::number(port), "--keep-alive"});
    standin.setStandardOutputFile(QProcess::nullDevice());
    standin.start();
    if (!standin.waitForStarted() || !waitForListening(port)) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(standin.program()));
        return 1;
    }
    DioClient::setServerUrlForTests(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    DioClient::setApiTokenForTests(kApiToken);
    SharedHelper::setString("session_token", "bench-session");
    SharedHelper::setString("username", "sales");
    SharedHelper::setString("keynumber", "10086");

    const QString path = home.path() + "/audio.m4a";
    writeRecording(path, mib * 1024 * 1024);
    TalkSessionApi api{DioClient()};
    TalkSession record;
    record.talkSessionId = record.clientRequestId = "TS202601010000000001";
    record.shopId = "10086";
    record.username = "sales";
    record.startedAt = QDateTime::currentDateTime();
    std::optional<QString> id;
    auto registering = [&]() -> QCoro::Task<> {
        QCoro::Task<TalkApiResult<TalkSessionStartResult>> starting = api.start(record);
        const auto started = co_await std::move(starting);
        // An answer with no data leaves an empty id rather than none, so the wait below still
        // ends.
        id = started.data() ? started.data()->talkSessionId : QString();
    };
    QCoro::Task<> registered = registering();
    bench::runUntil([&] { return id.has_value(); });
    const TalkAudioMetadata audio = TalkAudioMetadata::recording(path).copyWith(3600000, mib * 1024 * 1024);

    // The chunk count is rounded up: 100 MiB is 104857600 bytes, exactly 400 chunks of 262144, and
    // one byte more would make 401.
    std::printf("talk audio upload of %lld MiB to the stand-in (%lld chunks of %lld bytes)\n", mib,
                (mib * 1024 * 1024 + TalkSessionApi::kChunkBytes - 1) / TalkSessionApi::kChunkBytes,
                TalkSessionApi::kChunkBytes);
    double worstRatio = 0;
    // Each round runs the floor first and then the chunked upload, of the same file under the same
    // session id.
    for (int round = 1; round <= rounds; ++round) {
        const Run plain = plainPost(DioClient().entryAddress(), path, *id, audio);
        const Run talk = talkUpload(api, path, *id, audio);
        print("plain multipart POST (floor)", plain);
        print("talk upload (chunked)", talk);
        // The floor time is kept above zero so the ratio stays finite: 3.0 s against 2.0 s gives
        // 1.50.
        const double ratio = talk.seconds / std::max(plain.seconds, 1e-9);
        // Only the worst round is kept, so a single slow round decides the final figure.
        worstRatio = std::max(worstRatio, ratio);
        std::printf("round %d: ratio %.2f (goal at most 2.0), talk rss growth %.1f MiB (goal under 16), "
                    "talk ui stall %.1f ms (goal at most 16)\n",
                    round, ratio, talk.growthMiB, talk.stallMs);
    }
    std::printf("worst ratio %.2f\n", worstRatio);
    standin.kill();
    standin.waitForFinished();
    return 0;
}
