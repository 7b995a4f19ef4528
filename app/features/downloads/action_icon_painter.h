#pragma once

#include "features/downloads/download_center_action_icon_kind.h"

#include <QColor>
#include <QPainterPath>
#include <QSizeF>

class QPainter;

// Paints one action glyph with thin round-capped strokes and no fill; every point is a fraction
// of the box, so the glyph's path is checked with numbers.
class _ActionIconPainter final
{
public:
    explicit _ActionIconPainter(DownloadCenterActionIconKind kind, QColor colour = Qt::white, double strokeWidth = 1)
        : _kind(kind), _colour(colour), _strokeWidth(strokeWidth)
    {
    }

    DownloadCenterActionIconKind kind() const { return _kind; }
    // The outline the painter strokes for a box of this size.
    static QPainterPath path(DownloadCenterActionIconKind kind, const QSizeF &box);
    void paint(QPainter &painter, const QSizeF &box) const;
    bool shouldRepaint(const _ActionIconPainter &old) const { return old._kind != _kind; }

private:
    DownloadCenterActionIconKind _kind;
    QColor _colour;
    double _strokeWidth;
};
