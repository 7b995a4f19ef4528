#pragma once

#include <QObject>
#include <functional>

class ArtworkWorksGrid;
class QTimer;

// Where a works screen's grid stands: the scrolling state (the scroll thumb shows bright while
// the grid moves and for 500 ms after), the jump to the top that every new list makes (again
// after the next frame, once the list is laid out), and the offset saved for a return from the
// viewer. That offset is restored 100 ms after the start, and only on a screen that the viewer's
// way back built: a screen opened anew starts at its top. As every list starts at the top, an
// offset that finds no list yet waits for the first one instead of being lost.
class ArtworkGridPlace final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kScrollIdleMs = 500;
    static constexpr int kRestoreMs = 100;

    // listArrived: whether the screen has shown its first list; returning: whether the screen is
    // the viewer's way back.
    ArtworkGridPlace(ArtworkWorksGrid *grid, std::function<bool()> listArrived, std::function<bool()> returning,
                     QObject *parent);

    bool isScrolling() const { return _isScrolling; }
    void _scrollWorkGridToTop();

private:
    void _onScroll();
    // Adds commonDatas' saved offset to the grid's (nothing when it is 0).
    void _scrollToIndex();

    ArtworkWorksGrid *_grid;
    std::function<bool()> _listArrived;
    std::function<bool()> _returning;
    QTimer *_scrollIdleTimer;
    QTimer *_restoreTimer;
    bool _isScrolling = false;
    bool _restorePending = false;
};
