#pragma once

#include "features/home/menu_size_entry.h"

#include <QString>
#include <QWidget>
#include <functional>

class NavHoverChineseText;

// One item of the classic home menu's bar: the Chinese name over the English name in capitals,
// both white and sized by the navigation font, with an optional grey divider at the right edge.
// The whole item rectangle reacts to the pointer.
class HomeNavItem final : public QWidget
{
    Q_OBJECT
public:
    HomeNavItem(const QString &name, const QString &englishName, bool divider, const MenuSizeEntry &band,
                const QString &fontType, std::function<void()> onTap, std::function<void()> onTapDown,
                std::function<void()> onEnter, std::function<void()> onExit, QWidget *parent = nullptr);

    const QString &name() const { return _name; }
    QString englishLabel() const { return _englishName.toUpper(); }
    bool hasDivider() const { return _divider; }
    bool hovered() const { return _hovered; }
    // The scaled sizes the item is drawn with.
    const MenuSizeEntry &scaled() const { return _scaled; }
    double cnFontSize() const;
    double enFontSize() const;
    NavHoverChineseText *chineseText() const { return _chinese; }
    // The divider line in item coordinates (empty without a divider).
    QRectF dividerRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF englishBox() const;

    QString _name;
    QString _englishName;
    bool _divider;
    MenuSizeEntry _band;
    MenuSizeEntry _scaled;
    double _scale;
    QString _fontType;
    std::function<void()> _onTap;
    std::function<void()> _onTapDown;
    std::function<void()> _onEnter;
    std::function<void()> _onExit;
    bool _hovered = false;
    NavHoverChineseText *_chinese = nullptr;
};
