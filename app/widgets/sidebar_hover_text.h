#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class HoverGrowth;

// One text row of the function panel: a white label that grows to 1.1 times while the pointer
// is over it, with a faint divider below. Reports taps and pointer entry and exit.
class SidebarHoverText final : public QWidget
{
    Q_OBJECT
public:
    SidebarHoverText(const QString &text, std::function<void()> onTap, double verticalMargin, double verticalPadding,
                     double fontSize, std::optional<QString> fontFamily, std::function<void(bool)> onHoverChanged,
                     QWidget *parent = nullptr);

    const QString &text() const { return _text; }
    bool hovered() const;
    double labelScale() const;
    QFont labelFont() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _setHover(bool hovered);

    QString _text;
    std::function<void()> _onTap;
    double _verticalMargin;
    double _verticalPadding;
    double _fontSize;
    std::optional<QString> _fontFamily;
    std::function<void(bool)> _onHoverChanged;
    HoverGrowth *_growth;
};
