#pragma once

#include "commons/event_bus.h"
#include "features/downloads/download_entry.h"
#include "features/downloads/download_live_state.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QStackedLayout;
class DownloadEntryListView;
class DownloadCenterPageHeader;
class DownloadProgressStrip;

// What the details page and the queue board share: entries from a loader, the live state of each
// file from "downloadProgress", a redraw at most every 120 ms for events, the 450 ms dots, and
// single-flight reloads (a reload asked for during one runs once more after it, so an older list
// never replaces a newer one).
class DownloadLivePage : public QWidget
{
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<std::optional<DownloadEntryList>>()>;

    static constexpr int kProgressRedrawMs = 120;
    static constexpr int kDotsMs = 450;

    ~DownloadLivePage() override;

    const DownloadEntryList &entries() const { return _entries; }
    bool loading() const { return _loading; }
    DownloadLiveState &liveState() { return _live; }
    const DownloadLiveState &liveState() const { return _live; }
    DownloadEntryListView *listView() const { return _list; }
    QString countLine() const;
    // Redraws caused by events, and all redraws; for checks of the 120 ms limit.
    int progressRedraws() const { return _progressRedraws; }
    int redraws() const { return _redraws; }
    bool redrawPending() const { return _redrawTimer.isActive(); }

Q_SIGNALS:
    void reloaded();

protected:
    DownloadLivePage(QString headerTitle, Loader loader, bool board, QWidget *parent);
    // The count line's text and the done count of the bar.
    virtual QString countLineFor(int done, int total) const = 0;
    virtual int doneCount() const = 0;
    // Reloads now, or once more after the reload that runs.
    // pulled: the user pulled the list down; only then does the ring show, never for the
    // automatic reloads.
    QCoro::Task<> _reload(bool pulled = false);

    void showEvent(QShowEvent *event) override;

private:
    friend class DownloadLivePageTestPeer;

    void _onDownloadProgress(const Json &payload);
    void _scheduleProgressUiRefresh();
    void redraw();
    void applyFonts();

    Loader _loader;
    bool _board;
    DownloadEntryList _entries;
    bool _loading = true;
    QString _fonttype = QStringLiteral("1");
    DownloadLiveState _live;
    int _dots = 0;
    bool _reloading = false;
    bool _reloadAgain = false;
    int _progressRedraws = 0;
    int _redraws = 0;
    QTimer _dotTimer;
    QTimer _redrawTimer;
    EventBus::ListenerId _progressListener = 0;

    DownloadCenterPageHeader *_header = nullptr;
    QStackedLayout *_stack = nullptr;
    QLabel *_countLabel = nullptr;
    DownloadProgressStrip *_bar = nullptr;
    DownloadEntryListView *_list = nullptr;
};
