/*
 * Supplies the count line and done count to DownloadLivePage, and reloads the page through _reload
 * on a timer started at construction.
 */
#include "features/downloads/download_details_page.h"

DownloadDetailsPage::DownloadDetailsPage(QString title, Loader loader, int refreshIntervalMs, QWidget *parent)
    : DownloadLivePage(title + QStringLiteral(" 下载明细"), std::move(loader), false, parent), _title(std::move(title))
{
    setObjectName(QStringLiteral("DownloadDetailsPage"));
    _reloadTimer.setInterval(refreshIntervalMs);
    connect(&_reloadTimer, &QTimer::timeout, this, [this] { _reload(); });
    _reloadTimer.start();
}

QString DownloadDetailsPage::countLineFor(int done, int total) const
{
    // For title "A", 3 done of 10 gives "A进度: 3 / 10".
    return _title + QStringLiteral("进度: %1 / %2").arg(done).arg(total);
}

int DownloadDetailsPage::doneCount() const
{
    int done = 0;
    // Counts only entries whose done flag was set at the last load.
    for (const DownloadEntry &entry : entries())
        done += entry.done ? 1 : 0;
    return done;
}
