/*
 * The board page is the shared live page with a fixed title and the flag set to true. It writes
 * its count line as "done / total" and caches the done count per status version.
 */
#include "features/downloads/download_queue_board_page.h"

DownloadQueueBoardPage::DownloadQueueBoardPage(Loader loader, QWidget *parent)
    : DownloadLivePage(QStringLiteral("总下载进度看板"), std::move(loader), true, parent)
{
    setObjectName(QStringLiteral("DownloadQueueBoardPage"));
}

QString DownloadQueueBoardPage::countLineFor(int done, int total) const
{
    return QStringLiteral("全量进度: %1 / %2").arg(done).arg(total);
}

int DownloadQueueBoardPage::doneCount() const
{
    // Only a status change or a reload can change it.
    const quint64 version = liveState().statusVersion();
    // _doneVersion starts empty, so the first call always counts.
    if (_doneVersion != version) {
        _done = liveState().doneCount(entries());
        _doneVersion = version;
    }
    return _done;
}
