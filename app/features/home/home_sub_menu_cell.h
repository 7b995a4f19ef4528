#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

// One cell of a home menu's works column: the name centred on a flat colour that changes while
// the pointer is over it; a tap (press and release inside) runs onTap.
class HomeSubMenuCell final : public QWidget
{
    Q_OBJECT
public:
    struct Colors
    {
        QColor normal;
        QColor hover;
        QColor text;
    };

    HomeSubMenuCell(const QString &text, const QFont &font, Colors colors, std::function<void(bool)> onHover,
                    std::function<void()> onTap, QWidget *parent = nullptr);

    const QString &text() const { return _text; }
    bool hovered() const { return _hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _text;
    QFont _font;
    Colors _colors;
    std::function<void(bool)> _onHover;
    std::function<void()> _onTap;
    bool _hovered = false;
};
