#pragma once

// The line glyphs of the chrome buttons, in this order.
enum class PicLookChromeIconKind {
    back,
    menu,
    previous,
    next,
    compare,
    layout,
    fullscreen,
    exitFullscreen,
    download,
    close,
    customers,
    addCustomer,
    recordIdle,
    recordActive,
    play,
    pause,
};
