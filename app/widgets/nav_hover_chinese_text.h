#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

class QVariantAnimation;

// A menu item's Chinese name that grows to 1.2 times about its anchor while hovered, animated
// over 200 ms while the animation switch is on and at once while it is off. It covers its item
// (so the grown text is not cut at the text's own box) and lets every pointer event through.
class NavHoverChineseText final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double hoverScale = 1.2;

    // alignment names the anchor inside textBox, such as Qt::AlignBottom | Qt::AlignHCenter.
    NavHoverChineseText(const QString &text, const QFont &font, const QColor &color, bool hovered,
                        Qt::Alignment alignment, QWidget *parent = nullptr);

    const QString &text() const { return _text; }
    const QFont &textFont() const { return _font; }
    double scale() const { return _scale; }
    bool hovered() const { return _hovered; }
    // The box the unscaled text fills, in this widget's coordinates.
    void setTextBox(const QRectF &box);
    void setHovered(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointF anchor() const;

    QString _text;
    QFont _font;
    QColor _color;
    bool _hovered;
    Qt::Alignment _alignment;
    QRectF _box;
    double _scale;
    QVariantAnimation *_animation;
};
