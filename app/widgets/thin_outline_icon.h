#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QString>
#include <QWidget>

enum class ThinOutlineIconKind { settings, logout, close, trash };

// A small line icon of the dark panels, stroked with thin round-ended lines at any size.
class ThinOutlineIcon final : public QWidget
{
    Q_OBJECT
public:
    ThinOutlineIcon(ThinOutlineIconKind kind, double size, QColor color, double strokeWidth,
                    QWidget *parent = nullptr);

    ThinOutlineIconKind kind() const { return _kind; }
    double strokeWidth() const { return _strokeWidth; }
    QColor color() const { return _color; }
    // Repaints only when the colour or the stroke width differs.
    void setStyle(QColor color, double strokeWidth);
    void setIconSize(double size);

    // "ThinOutlineIconKind.trash"
    static QString kindText(ThinOutlineIconKind kind);
    // The kind's outline in an area of the given size, top left at the origin.
    static QPainterPath path(ThinOutlineIconKind kind, QSizeF area);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThinOutlineIconKind _kind;
    QColor _color;
    double _strokeWidth;
};
