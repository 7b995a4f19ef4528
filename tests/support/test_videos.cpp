/*
 * Makes small test videos by running gst-launch-1.0 as a child process. The pipeline is a
 * test-pattern source at the given size and 15 frames a second, then conversion, an encoder, an
 * MP4 muxer and a file sink at path. The encoders are tried in order until one works, and the
 * stderr of each failed try is gathered into the reason.
 */
#include "support/test_videos.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace TestVideos {

bool makeMp4(const QString &path, int width, int height, int frames, QString *why)
{
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launcher.isEmpty()) {
        if (why)
            *why = QStringLiteral("gst-launch-1.0 is not installed");
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // x264enc is tried first. The second entry carries its bitrate setting, which is split on the
    // space into its own pipeline argument.
    const QStringList encoders = {QStringLiteral("x264enc"), QStringLiteral("avenc_mpeg4 bitrate=800000")};
    QString errors;
    for (const QString &encoder : encoders) {
        QStringList args = {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
                            QStringLiteral("num-buffers=%1").arg(frames), QStringLiteral("!"),
                            QStringLiteral("video/x-raw,width=%1,height=%2,framerate=15/1").arg(width).arg(height),
                            QStringLiteral("!"), QStringLiteral("videoconvert"), QStringLiteral("!")};
        args << encoder.split(QLatin1Char(' ')) << QStringLiteral("!") << QStringLiteral("mp4mux") << QStringLiteral("!")
             << QStringLiteral("filesink") << QStringLiteral("location=") + path;
        QProcess gst;
        gst.start(launcher, args);
        // A try succeeds only when it finishes within 60 seconds, exits with code 0 and leaves a
        // non-empty file.
        if (gst.waitForFinished(60000) && gst.exitCode() == 0 && QFileInfo(path).size() > 0)
            return true;
        errors += encoder + QStringLiteral(": ") + QString::fromLocal8Bit(gst.readAllStandardError()).trimmed() + u'\n';
    }
    if (why)
        *why = errors;
    return false;
}

} // namespace TestVideos
