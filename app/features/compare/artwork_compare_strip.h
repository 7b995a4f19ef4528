#pragma once

#include "features/compare/artwork_compare_item.h"
#include "features/compare/artwork_compare_strip_metrics.h"

#include <QList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QScrollArea;

// The collapsible strip at the right end of the compare page's top bar: a slot per compared work
// with its "移除", then numbered add slots up to three, behind a chevron tab that folds it away.
class ArtworkCompareStrip final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTabWidth = 16;

    ArtworkCompareStrip(QList<ArtworkCompareItem> selected, std::function<void(const ArtworkCompareItem &)> onRemove,
                        std::function<void()> onAdd, QWidget *parent = nullptr);

    void setSelected(const QList<ArtworkCompareItem> &selected);
    bool expanded() const { return _expanded; }
    // Builds the slots again for the current screen size.
    void rebuild();
    const ArtworkCompareStripMetrics &metrics() const { return _metrics; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _toggle();

    void place();

    QList<ArtworkCompareItem> _selected;
    std::function<void(const ArtworkCompareItem &)> _onRemove;
    std::function<void()> _onAdd;
    bool _expanded = true;
    ArtworkCompareStripMetrics _metrics;
    QWidget *_tab;
    QWidget *_bar;
    QScrollArea *_scroll;
    QWidget *_slots = nullptr;
};
