#pragma once

class QScrollArea;

// Scroll areas that lie over a background drawn by something behind them.
class SeeThroughScroll final
{
public:
    SeeThroughScroll() = delete;

    // Turns off the fills of the area's viewport and of its widget; call it after setWidget(),
    // which turns the widget's fill on. A fill over a filled ancestor is a second pass over the
    // same pixels, and a widget that fills yet draws no background of its own (a see-through
    // one) counts as opaque: nothing behind it is drawn, so the gaps between its items would keep
    // whatever the window held there last.
    static void clearFills(QScrollArea *scroll);
};
