#pragma once

#include <QRectF>

class QPainter;

// The strip's chevron: a light-grey triangle spanning its box, pointing right while the strip is
// expanded and left while collapsed.
class ArtworkCompareStripArrowPainter final
{
public:
    explicit ArtworkCompareStripArrowPainter(bool expanded) : _expanded(expanded) {}
    void paint(QPainter &painter, const QRectF &box) const;
    bool shouldRepaint(const ArtworkCompareStripArrowPainter &old) const { return old._expanded != _expanded; }
    bool expanded() const { return _expanded; }

private:
    bool _expanded;
};
