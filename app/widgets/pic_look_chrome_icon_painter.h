#pragma once

#include "widgets/pic_look_chrome_icon_kind.h"

#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

// Draws the glyph of one kind into a square box: white strokes of 1.35 px at every box size,
// round caps and joins; only the centre dot of recordIdle is filled. The shapes are exposed as
// paths so that their geometry can be checked without pixels.
class PicLookChromeIconPainter final
{
public:
    static constexpr double strokeWidth = 1.35;

    explicit PicLookChromeIconPainter(PicLookChromeIconKind kind) : _kind(kind) {}
    PicLookChromeIconKind kind() const { return _kind; }

    // The glyph box side as a fraction of the disc that holds it.
    static double glyphBoxFactor(PicLookChromeIconKind kind);
    // The kind's name as written in code ("exitFullscreen").
    static QString kindName(PicLookChromeIconKind kind);
    // What the glyph means to the user, as a screen reader speaks it ("退出全屏").
    static QString spokenName(PicLookChromeIconKind kind);

    // The stroked outline of the glyph in a box of side `side` with its top left at the origin.
    QPainterPath strokePath(double side) const;
    // The filled parts (the centre dot of recordIdle); empty for the other kinds.
    QPainterPath fillPath(double side) const;

    void paint(QPainter &painter, const QRectF &box) const;
    // Repaint only when the kind differs.
    bool shouldRepaint(const PicLookChromeIconPainter &old) const { return old._kind != _kind; }

private:
    PicLookChromeIconKind _kind;
};
