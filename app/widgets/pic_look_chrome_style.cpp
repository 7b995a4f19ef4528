/*
 * Works out chrome measures from the media size of a widget's context, found through a widget
 * property that boxes set on themselves.
 */
#include "widgets/pic_look_chrome_style.h"

#include <QWidget>

namespace {
const char *const kMediaBoxProperty = "picLookMediaBox";
} // namespace

QSize PicLookChromeStyle::screenSize(const QWidget *context)
{
    if (!context)
        return {};
    // The walk starts at context itself, so the nearest declared box wins over any box further up
    // and over the window.
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (w->property(kMediaBoxProperty).toBool())
            return w->size();
    }
    return context->window()->size();
}

void PicLookChromeStyle::declareMediaBox(QWidget *box, bool declared)
{
    box->setProperty(kMediaBoxProperty, declared);
}

// Example: a 1000 px tall media box gives 140.
double PicLookChromeStyle::sideControlsBottom(const QWidget *context)
{
    return 0.14 * screenSize(context).height();
}

double PicLookChromeStyle::playbackBarRightInset(const QWidget *context)
{
    // Example: a 1000 px wide media box gives 30 + 80 + 40 = 150.
    return 0.03 * screenSize(context).width() + 80 + 40;
}
