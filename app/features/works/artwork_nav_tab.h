#pragma once

#include "commons/json_util.h"

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>

class NavHoverChineseText;

// One level-2 tab or level-3 chip of the works screens: a rounded box filled with the accent
// while selected (black otherwise) and bordered in the accent, its name growing under the
// pointer. The screen owns the hover and selection state and hands every change back in.
class ArtworkNavTab final : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        QFont font;
        QColor accent;
        double height = 30;
        double paddingX = 14;
        double paddingY = 0;
        double radius = 4;
        double borderSelected = 0.7;
        double borderOther = 0.7;
    };

    ArtworkNavTab(Json id, const QString &name, const Style &style, bool selected, bool hovered,
                  std::function<void(const Json &id)> onHover, std::function<void(const Json &id)> onTap,
                  QWidget *parent = nullptr);

    const Json &id() const { return _id; }
    const QString &name() const { return _name; }
    bool isSelected() const { return _selected; }
    bool isHovered() const { return _hovered; }
    void setSelected(bool selected);
    void setHovered(bool hovered);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void makeLabel();

    Json _id;
    QString _name;
    Style _style;
    bool _selected;
    bool _hovered;
    std::function<void(const Json &)> _onHover;
    std::function<void(const Json &)> _onTap;
    NavHoverChineseText *_label = nullptr;
};
