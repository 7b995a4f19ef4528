#pragma once
// The window a screen benchmark opens its screens in: a navigator that fills it, as in the program.

#include "commons/ui/navigator.h"

#include <QSize>
#include <QWidget>

namespace bench {

// Sizes window and fills it with a new navigator, which it owns; the caller shows it.
inline Navigator *fillWithNavigator(QWidget &window, QSize size)
{
    window.resize(size);
    auto *navigator = new Navigator(&window);
    navigator->setGeometry(window.rect());
    return navigator;
}

} // namespace bench
