#pragma once

#include "features/lists/qing_list_action_icon_kind.h"

#include <QColor>
#include <QSizeF>

class QPainter;

// Draws a list card's action glyph in code: the QR outline in the button's colour, or the
// delete panel (a half-black corner panel with a white trash can) that hugs a card's corner.
class QingListActionIconPainter final
{
public:
    QingListActionIconPainter(QingListActionIconKind kind, QColor color) : _kind(kind), _color(color) {}

    void paint(QPainter &painter, const QSizeF &size) const;
    // A painter of another kind or colour needs a repaint.
    bool shouldRepaint(const QingListActionIconPainter &old) const { return old._kind != _kind || old._color != _color; }

    QingListActionIconKind kind() const { return _kind; }
    QColor color() const { return _color; }

private:
    void paintQrcode(QPainter &painter, const QSizeF &size) const;
    void paintDelete(QPainter &painter, const QSizeF &size) const;

    QingListActionIconKind _kind;
    QColor _color;
};
