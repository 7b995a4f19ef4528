#pragma once

#include <QWidget>

// The cover of an item without an image: a grey box in the cover aspect (square when coverH is
// 0) with the placeholder picture and "暂无图片" centred in it.
class QingEmptyCover final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("暂无图片");

    QingEmptyCover(double coverW, double coverH, QWidget *parent = nullptr);

    double aspectRatio() const { return _aspect; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _aspect = 1.0;
};
