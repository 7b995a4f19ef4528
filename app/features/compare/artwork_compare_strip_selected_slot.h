#pragma once

#include "features/compare/artwork_compare_item.h"
#include "features/compare/artwork_compare_strip_metrics.h"

#include <QWidget>
#include <functional>

// One compared work in the strip: its cover, its title on one line and "移除".
class ArtworkCompareStripSelectedSlot final : public QWidget
{
    Q_OBJECT
public:
    ArtworkCompareStripSelectedSlot(const ArtworkCompareItem &item, const ArtworkCompareStripMetrics &metrics,
                                    std::function<void()> onRemove, QWidget *parent = nullptr);
};
