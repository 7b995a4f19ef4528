#include "sync/media_page_sync_fixture.h"

#include "commons/event_bus.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

void MediaPageSyncFixture::runChain(const QString &event, const Json &payload, const std::function<bool()> &busy)
{
    bus().emit(event, payload);
    // Fails the test if busy() still holds after 30 seconds; the event name is printed so a
    // stalled chain can be told apart.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !busy(); }, 30000)) << event.toStdString();
}

QStringList MediaPageSyncFixture::mediaFiles(const QString &folderPrefix) const
{
    const QString root = shopDir() + QStringLiteral("/imagedatas");
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The prefix is matched against the path relative to the media root, so a prefix such as
        // "-4_" picks every file of every folder whose name starts that way.
        const QString relative = QDir(root).relativeFilePath(it.next());
        if (relative.startsWith(folderPrefix))
            files << relative;
    }
    files.sort();
    return files;
}

QString MediaPageSyncFixture::storedName(const QString &mediaPath)
{
    const QFileInfo info(mediaPath);
    // The parent folder's name joined to the file name with "_", e.g. ".../video/abc.mp4" gives
    // "video_abc.mp4".
    return info.dir().dirName() + '_' + info.fileName();
}

QStringList MediaPageSyncFixture::stageLines(const QString &stage)
{
    static const QRegularExpression elapsed(QStringLiteral(" elapsed_ms=\\d+"));
    QStringList lines;
    for (const QString &line : LogCapture::mirrorLinesWith(QStringLiteral("][stage] ") + stage + ' ')) {
        // Keeps only the text after the first "] " of the mirrored line, so the log's bracketed
        // prefix is left out.
        QString message = line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        lines << message.remove(elapsed);
    }
    return lines;
}

int MediaPageSyncFixture::mediaRequestsUnder(const QString &prefix) const
{
    int n = 0;
    for (const StandinRequest &request : standin.requests())
        if (request.path.startsWith(prefix))
            ++n;
    return n;
}
