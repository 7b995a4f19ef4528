#pragma once

#include "features/downloads/download_live_page.h"

// Every counted file of every category with the live state of its downloads; a finished
// download counts at once. Its list changes only when pulled down.
class DownloadQueueBoardPage final : public DownloadLivePage
{
    Q_OBJECT
public:
    explicit DownloadQueueBoardPage(Loader loader, QWidget *parent = nullptr);

protected:
    QString countLineFor(int done, int total) const override;
    int doneCount() const override;

private:
    mutable std::optional<quint64> _doneVersion;
    mutable int _done = 0;
};
