#pragma once

#include "features/downloads/download_live_page.h"

// The files of one category with the live state of their downloads, reloaded from the disk
// every 2 seconds; the count line counts what the disk held at the last reload.
class DownloadDetailsPage final : public DownloadLivePage
{
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 2000;

    DownloadDetailsPage(QString title, Loader loader, int refreshIntervalMs = kRefreshIntervalMs,
                        QWidget *parent = nullptr);

protected:
    QString countLineFor(int done, int total) const override;
    int doneCount() const override;

private:
    QString _title;
    QTimer _reloadTimer;
};
