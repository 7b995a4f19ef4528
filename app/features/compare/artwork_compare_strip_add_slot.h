#pragma once

#include "features/compare/artwork_compare_strip_metrics.h"

#include <QWidget>
#include <functional>

// An empty position of the strip: a numbered grey square and "点击对比添加"; a tap anywhere adds.
class ArtworkCompareStripAddSlot final : public QWidget
{
    Q_OBJECT
public:
    ArtworkCompareStripAddSlot(int number, const ArtworkCompareStripMetrics &metrics, std::function<void()> onTap,
                               QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> _onTap;
};
