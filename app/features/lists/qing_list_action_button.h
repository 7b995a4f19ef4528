#pragma once

#include "features/lists/qing_list_action_icon_painter.h"

#include <QWidget>
#include <functional>

// A list card's painted action: a square of 42 px (delete) or 24 px (QR) that takes taps over
// its whole area, transparent parts included.
class QingListActionButton final : public QWidget
{
    Q_OBJECT
public:
    QingListActionButton(QingListActionIconKind kind, std::function<void()> onTap, QColor color,
                         QWidget *parent = nullptr);

    static int sideOf(QingListActionIconKind kind) { return kind == QingListActionIconKind::Delete ? 42 : 24; }

    QingListActionIconKind kind() const { return _painter.kind(); }
    QColor color() const { return _painter.color(); }
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QingListActionIconPainter _painter;
    std::function<void()> _onTap;
};
