/*
 * Drives the grid's scroll state and offset from timers. Each scrolled signal lights the thumb and
 * restarts a 500 ms idle timer that dims it again. A 100 ms single-shot timer attempts the offset
 * restore. When no list has arrived yet, _scrollToIndex sets _restorePending, and the next
 * _scrollWorkGridToTop completes the restore.
 */
#include "features/works/artwork_grid_place.h"

#include "provider/common_datas.h"
#include "features/works/artwork_scroll_thumb.h"
#include "features/works/artwork_works_grid.h"

#include <QTimer>
#include <cmath>

ArtworkGridPlace::ArtworkGridPlace(ArtworkWorksGrid *grid, std::function<bool()> listArrived,
                                   std::function<bool()> returning, QObject *parent)
    : QObject(parent), _grid(grid), _listArrived(std::move(listArrived)), _returning(std::move(returning))
{
    _scrollIdleTimer = new QTimer(this);
    _scrollIdleTimer->setSingleShot(true);
    _scrollIdleTimer->setInterval(kScrollIdleMs);
    connect(_scrollIdleTimer, &QTimer::timeout, this, [this] {
        _isScrolling = false;
        _grid->thumb()->setActive(false);
    });
    connect(_grid, &ArtworkWorksGrid::scrolled, this, [this] { _onScroll(); });

    _restoreTimer = new QTimer(this);
    _restoreTimer->setSingleShot(true);
    connect(_restoreTimer, &QTimer::timeout, this, [this] { _scrollToIndex(); });
    _restoreTimer->start(kRestoreMs);
}

void ArtworkGridPlace::_onScroll()
{
    if (!_isScrolling) {
        _isScrolling = true;
        _grid->thumb()->setActive(true);
    }
    _scrollIdleTimer->start();
}

void ArtworkGridPlace::_scrollWorkGridToTop()
{
    _grid->jumpTo(0);
    // The jump is repeated on the next event-loop turn, once the new list is laid out; a pending
    // restore runs only then, so it adds to the settled offset.
    QTimer::singleShot(0, this, [this] {
        _grid->jumpTo(0);
        if (_restorePending)
            _scrollToIndex();
    });
}

void ArtworkGridPlace::_scrollToIndex()
{
    const double saved = _returning() ? commonDatas::instance().scrollTop() : 0;
    if (saved == 0) {
        _restorePending = false;
        return;
    }
    if (!_listArrived()) {
        _restorePending = true;
        return;
    }
    _restorePending = false;
    _grid->jumpTo(_grid->offset() + int(std::lround(saved)));
}
