#pragma once

#include <QHash>
#include <QScrollArea>
#include <QStringList>
#include <optional>

class QFrame;
class QPropertyAnimation;
class ImageView;

// The viewer's bottom strip: one 72 x 72 thumbnail per photo at a fixed pitch of 88, the current
// one framed in white. Thumbnails are made only when they come near the view, so a work of
// hundreds of photos costs only what is on screen. A tap reports the item's index.
class PicLookThumbStrip final : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kPitch = 88;
    static constexpr int kItemSide = 72;
    static constexpr int kBarThickness = 12;
    static constexpr int kScrollMs = 500;

    explicit PicLookThumbStrip(QWidget *parent = nullptr);

    // Each item's picture file (or an application asset ":/images/…"); none shows the black box.
    void setItems(const QList<std::optional<QString>> &pictures);
    int count() const { return int(_pictures.size()); }
    // How a screen reader names the photo at index of count: "第 3 张，共 12 张".
    static QString positionName(int index, int count);
    void setCurrent(int index);
    int current() const { return _current; }
    // Animates the list to clamp(i x 88, 0, the largest offset).
    void scrollToItem(int i);
    int builtCount() const { return int(_built.size()); }
    QWidget *item(int index) const { return _built.value(index); }

Q_SIGNALS:
    // The press that may become a tap: the photo can start decoding while the button is down.
    void pressed(int index);
    void tapped(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void buildVisible();
    QWidget *makeItem(int index);
    void placeMarker();

    QWidget *_content;
    QFrame *_marker;
    QPropertyAnimation *_scroll;
    QList<std::optional<QString>> _pictures;
    QHash<int, QWidget *> _built;
    int _current = -1;
    int _pressedIndex = -1;
};
