#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class ArtworkNavArrowButton;
class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QScrollBar;

// A horizontal row of tabs or chips between two arrow slots. A slot holds its arrow only while
// the row can scroll by more than a pixel, and keeps its 40 pixels either way, so the items do
// not move when the arrows come and go. An arrow tap scrolls the row by 100 pixels over 500 ms.
class ArtworkNavRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kArrowStep = 100;
    static constexpr int kArrowMs = 500;

    // itemGap: space to the right of every item; scrollBar: a thin thumb under the items.
    ArtworkNavRow(int rowHeight, int itemGap, bool scrollBar, QWidget *parent = nullptr);

    // Takes the items (the old ones are deleted later, so one may be the caller of this).
    void setItems(const QList<QWidget *> &items);
    const QList<QPointer<QWidget>> &items() const { return _items; }
    void setAccent(const QColor &color);
    void setRowHeight(int rowHeight);
    int rowHeight() const { return _rowHeight; }

    QScrollBar *scrollBar() const;
    QScrollArea *scrollArea() const { return _area; }
    // Whether the arrows are shown; recomputed on every scroll and range change.
    bool arrowsVisible() const { return _arrowsVisible; }
    bool syncArrowVisibility();
    // Animates toward offset (clamped); -1 / +1 steps are what the arrows do.
    void animateTo(int offset, int durationMs, bool easeOut);
    void scrollByArrow(int direction);
    // Scrolls the row so that item i is centred, animated over durationMs (easing out, or in
    // and out).
    void scrollItemIntoView(int index, int durationMs, bool easeOut = true);
    ArtworkNavArrowButton *leftArrow() const { return _left; }
    ArtworkNavArrowButton *rightArrow() const { return _right; }

Q_SIGNALS:
    void arrowsVisibleChanged(bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int _rowHeight;
    int _itemGap;
    bool _arrowsVisible = false;
    QScrollArea *_area;
    QWidget *_content;
    QHBoxLayout *_contentLayout;
    ArtworkNavArrowButton *_left;
    ArtworkNavArrowButton *_right;
    QPropertyAnimation *_animation;
    QList<QPointer<QWidget>> _items;
};
