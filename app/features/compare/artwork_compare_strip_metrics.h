#pragma once

#include <QMargins>

class QWidget;

// The two size presets of the compare strip (and of the page's top bar, which is as high).
struct ArtworkCompareStripMetrics
{
    int slotSize;
    int titleWidth;
    int titleFontSize;
    int removeFontSize;
    int hintFontSize;
    int numberFontSize;
    int slotGap;
    QMargins barPadding;

    int barHeight() const { return slotSize + barPadding.top() + barPadding.bottom(); }

    static ArtworkCompareStripMetrics large() { return {48, 96, 12, 11, 12, 20, 18, QMargins(12, 6, 14, 6)}; }
    static ArtworkCompareStripMetrics compact() { return {40, 80, 11, 10, 11, 18, 12, QMargins(10, 5, 12, 5)}; }
    // The large preset when the shorter side of context's screen is at least 600 pixels.
    static ArtworkCompareStripMetrics of(const QWidget *context);
};
