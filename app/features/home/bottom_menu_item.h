#pragma once

#include "data/menu_entry.h"
#include "features/home/menu_size_entry.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class NavHoverChineseText;

// One item of the centre and left home menus' bar: the entry's name over its English name in
// capitals, sized by the navigation font. It acts on the press, before any release. The widget
// reaches headroom pixels above its content so the grown name is not cut; only the content
// reacts to the pointer.
class BottomMenuItem final : public QWidget
{
    Q_OBJECT
public:
    BottomMenuItem(const MenuEntry &entry, const MenuSizeEntry &band, std::function<void()> onEnter,
                   std::function<void()> onExit, std::function<void()> onPress, const QColor &textColor,
                   const QString &fontType, double headroom = 0, QWidget *parent = nullptr);

    const MenuEntry &entry() const { return _entry; }
    bool hovered() const { return _hovered; }
    double cnFontSize() const;
    double enFontSize() const;
    // The item proper (without the headroom), in widget coordinates.
    QRectF contentRect() const;
    NavHoverChineseText *chineseText() const { return _chinese; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setHovered(bool hovered);
    double scale() const;

    MenuEntry _entry;
    MenuSizeEntry _band;
    MenuSizeEntry _scaled;
    std::function<void()> _onEnter;
    std::function<void()> _onExit;
    std::function<void()> _onPress;
    QColor _textColor;
    QString _fontType;
    double _headroom;
    bool _hovered = false;
    NavHoverChineseText *_chinese = nullptr;
};
