#pragma once

#include "commons/json_util.h"
#include "commons/ui/image_source.h"

#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <optional>

class ArtworkCompareCoverLayer;
class ArtworkGridCover;

// One card of a works grid: the cover in the cover aspect (zoomed to 1.08 while hovered when
// the animation switch is on) and the title under it. Work cards carry the compare layer;
// category cards do not. Hover and taps go to the screen, which hands the hover state back.
class ArtworkWorkCard final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF141414;
    static constexpr double kHoverScale = 1.08;
    static constexpr int kTitleInset = 18;
    static constexpr int kTitleGap = 15;

    struct Look
    {
        double coverW = 450;
        double coverH = 270;
        int topSpacing = 0;
        bool showTitle = true;
        QFont titleFont;
        QColor accent;
        bool animate = true;
    };

    // cover: the thumbnail source, or none for an empty box. A work card shows the compare
    // layer; pass compareLayer false for a category card.
    ArtworkWorkCard(Json item, std::optional<ImageSource> cover, const Look &look, bool compareLayer,
                    std::function<void(const Json &id)> onHover, std::function<void(const Json &item)> onTap,
                    QWidget *parent = nullptr);

    // Card height at a width: spacing, cover and, when shown, the title with its gaps.
    static int heightFor(int width, const Look &look);
    // The cover's box in a card of that width.
    static QSize coverSizeFor(int width, const Look &look);

    const Json &item() const { return _item; }
    Json id() const;
    QString title() const;
    bool isHovered() const { return _hovered; }
    std::optional<ImageSource> coverSource() const { return _coverSource; }
    ArtworkGridCover *cover() const { return _cover; }
    ArtworkCompareCoverLayer *compareLayer() const { return _layer; }

    void setHovered(bool hovered);
    void setAnimate(bool animate);
    void setCompareState(bool compareMode, bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Json _item;
    std::optional<ImageSource> _coverSource;
    Look _look;
    bool _hovered = false;
    std::function<void(const Json &)> _onHover;
    std::function<void(const Json &)> _onTap;
    ArtworkGridCover *_cover;
    ArtworkCompareCoverLayer *_layer = nullptr;
    QWidget *_coverBox;
    // The title elided for a width and laid out once: a scrolled grid repaints every card in
    // view each frame, and eliding and shaping the title again each time costs a good part of it.
    QStaticText _titleText;
    int _titleWidth = -1;
};
