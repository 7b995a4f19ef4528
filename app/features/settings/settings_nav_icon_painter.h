#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;

enum class SettingsNavIconKind { detailImage, cache, animation, navFont };

// The four line icons of the settings sidebar: a picture, a broom, a circular arrow and two
// letters T, stroked in one colour with a 1.35 px round pen, scaled to the area given.
class SettingsNavIconPainter final
{
public:
    SettingsNavIconPainter(SettingsNavIconKind kind, QColor color) : _kind(kind), _color(color) {}

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const SettingsNavIconPainter &old) const { return old._kind != _kind || old._color != _color; }

    SettingsNavIconKind kind() const { return _kind; }
    QColor color() const { return _color; }

private:
    SettingsNavIconKind _kind;
    QColor _color;
};
