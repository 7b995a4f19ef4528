#pragma once

#include <QAccessibleWidget>

// A picture that only decorates: a screen reader passes over it, as the tree marks it invisible
// and gives it neither name nor children.
class DecorativeAccessible final : public QAccessibleWidget
{
public:
    explicit DecorativeAccessible(QWidget *widget);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }

    // Marks widget as decoration.
    static void mark(QWidget *widget);
};
