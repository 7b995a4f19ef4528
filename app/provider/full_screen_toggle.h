#pragma once

class commonDatas;

// The full-screen buttons' one rule: switch the window (not waited for) and flip the app's flag
// at once, so the buttons' glyphs follow without waiting for the window.
class FullScreenToggle final
{
public:
    FullScreenToggle() = delete;

    static void toggle(commonDatas &state);
};
