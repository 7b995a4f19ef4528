#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QingListActionButton;

// One card of a list grid: the cover, then a title row (one line, cut with an ellipsis, with the
// action button at its right end when there is one), on 0xFF141414, or on the accent colour while
// highlighted. Overlays lie over the whole card, the first lowest. The screen keeps the hovered
// card and hands the highlight back; taps that no button takes go to onTap.
class QingListCardFrame final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF141414;
    static constexpr int kTitlePadding = 10;
    static constexpr double kHoverScale = 1.08;

    struct Overlay
    {
        QWidget *widget = nullptr;
        // None: the overlay fills the card; otherwise it keeps its size at that corner.
        Qt::Alignment alignment = {};
        int margin = 0;
    };

    struct Look
    {
        QColor accent;
        QFont titleFont;
        bool animate = true; // hover zoom of the cover
    };

    // cover: an ArtworkGridCover (zoomed while highlighted) or a QingEmptyCover; the frame takes it.
    QingListCardFrame(bool highlighted, const Look &look, QWidget *cover, QString title,
                      QingListActionButton *action, QList<Overlay> overlays, std::function<void()> onTap,
                      std::function<void(bool)> onHover, QWidget *parent = nullptr);

    // The card's height at a cell width: the card margin, the cover and the title row.
    static int heightFor(int width, double coverW, double coverH, const QFont &titleFont, bool withAction);

    bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);
    void setAnimate(bool animate);
    const QString &title() const { return _title; }
    QWidget *cover() const { return _cover; }
    QingListActionButton *action() const { return _action; }
    QColor titleColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layOut();
    void applyZoom(bool animate);
    int titleRowHeight() const;
    QRect boxRect() const;
    QRect titleRect() const;

    bool _highlighted;
    Look _look;
    QWidget *_cover;
    QString _title;
    // The title cut to the row's width, remade only when the width changes.
    QString _shownTitle;
    int _shownWidth = -1;
    // Measured once: the title font and the action do not change.
    int _titleRowHeight = 0;
    QingListActionButton *_action;
    QList<Overlay> _overlays;
    std::function<void()> _onTap;
    std::function<void(bool)> _onHover;
};
